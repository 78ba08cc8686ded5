// What talopts prints: the tables a person reads and the JSON documents a script reads, for
// every command and every way a command ends. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "options.h"
#include "reading.h"
#include "states.h"

namespace talopts {

using Json = nlohmann::ordered_json;

// The tables.
std::string FormatReading(const Reading& reading, const StationFacts& facts);
std::string FormatSetting(const Setting& setting, const StationFacts& facts);
std::string FormatExplain(std::uint32_t word);

// The outcome of `talopts test`.
struct TestOutcome {
  Request asked;
  Reading reading;
  std::vector<Difference> differences;
  int status = 0;  // 0 complies, 1 differs, 2 the reading is ERROR
};
TestOutcome Test(const Request& asked, const Reading& reading, std::optional<bool> secured);
std::string FormatTest(const TestOutcome& outcome, const StationFacts& facts);

// "+restricted-desktop -mesh", or the word's hex and names.
std::string DescribeRequest(const Request& request);

// The message of a change refused on a reading that is not OK (status 4): as standard error
// shows it, and without the program's name in front, as the JSON document has it.
std::string RefusalText(const Reading& inForce, std::optional<bool> secured);
std::string RefusalMessage(const Reading& inForce, std::optional<bool> secured);

// The warning of a set that changes the desktop options of the system account's own profile.
std::string LocalSystemWarning(const StationFacts& facts);
// True when a set on this station writes the desktop options: on every station that is not
// secured the library writes the policies and the menu folder, whatever the word.
bool SetTouchesDesktop(const StationFacts& facts);

// The JSON documents. A word is {word, hex, options: {name: bool...}, undefined_bits}; a reading
// adds result, diagnostics, truncated and states: {name: "on"|"off"|"partly on"|"unreadable"|"not read"}.
Json WordJson(std::uint32_t word);
Json ReadingJson(const Reading& reading, std::optional<bool> secured);
Json FactsJson(const StationFacts& facts);
Json GetJson(const Reading& reading, const StationFacts& facts);
Json SettingJson(const Setting& setting, const StationFacts& facts);
Json TestJson(const TestOutcome& outcome, const StationFacts& facts);
Json RequestJson(const Request& request);
// {"error": {"kind", "message", "command", ...extra}, "exit_status"}. command may be empty.
Json ErrorJson(const std::string& kind, const std::string& command, const std::string& message, int status,
               Json extra = Json::object());
Json RefusalJson(const Reading& inForce, const StationFacts& facts);

}  // namespace talopts
