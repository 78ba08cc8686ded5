// What talopts prints: the tables a person reads and the JSON documents a script reads, for
// every command and every way a command ends. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "change.h"
#include "exit_status.h"
#include "options.h"
#include "plan.h"
#include "reading.h"
#include "station_facts.h"
#include "states.h"

namespace talopts {

using Json = nlohmann::ordered_json;

// The note under the library's lines when some were lost.
inline constexpr const char* kLinesLostNote =
    "(lines lost: a list of the library's, or this buffer, was too small for them all, and the earlier lines were "
    "dropped)";

// The station's facts in words, as the tables show them: secured or not, a domain controller or
// not, and the user whose profile holds the desktop options (name and SID).
std::string SecuredText(std::optional<bool> secured);
std::string DomainControllerText(std::optional<bool> domainController);
std::string UserText(const StationFacts& facts);

// The tables.
std::string FormatReading(const Reading& reading, const StationFacts& facts);
// A set with what it asked for and what the rules make of it, and each option before, to be and
// after.
std::string FormatSetting(const Setting& setting, const StationFacts& facts);
// A word decoded, and, when the station's facts are known, what the rules make of it there.
std::string FormatExplain(std::uint32_t word, const std::optional<StationFacts>& facts);

// The outcome of `talopts test`: the plan of the request on the station, whose status gives the
// exit status.
std::string FormatTest(const Plan& plan, const StationFacts& facts);

// The line of a set with --if-needed that called nothing because what differs no change can mend.
std::string NothingToMendLine(const Plan& plan);

// "+restricted-desktop -mesh", or the word's hex and names.
std::string DescribeRequest(const Request& request);

// The message of a change refused on a reading that is not OK (status 4): as standard error
// shows it, and without the program's name in front, as the JSON document has it.
std::string RefusalText(const Reading& inForce);
std::string RefusalMessage(const Reading& inForce);

// The JSON documents. A word is {word, hex, options: {name: bool...}, undefined_bits}; a reading
// adds result, diagnostics, truncated and states: {name: "on"|"off"|"partly on"|"unreadable"|"not read"}.
Json WordJson(std::uint32_t word);
Json ReadingJson(const Reading& reading);
Json FactsJson(const StationFacts& facts);
Json GetJson(const Reading& reading, const StationFacts& facts);
Json SettingJson(const Setting& setting, const StationFacts& facts);
Json TestJson(const Plan& plan, const StationFacts& facts);
Json ExplainJson(std::uint32_t word, const std::optional<StationFacts>& facts);
Json RequestJson(const Request& request);
// {"error": {"kind", "message", "command", ...extra}, "exit_status"}. command may be empty.
Json ErrorJson(const std::string& kind, const std::string& command, const std::string& message, ExitStatus status,
               Json extra = Json::object());
Json RefusalJson(const Reading& inForce, const StationFacts& facts);
// The error document of a set refused because talopts runs as LocalSystem without --for-user.
Json LocalSystemRefusalJson(const StationFacts& facts);

}  // namespace talopts
