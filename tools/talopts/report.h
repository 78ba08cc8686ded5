// What talopts prints: results by name, the library's diagnostics line by line, the tables a
// person reads and the JSON objects a script reads. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "start_options.h"

namespace talopts {

// "OK", "ADJUSTED", "ERROR"; any other code as its hex value.
std::string ResultName(std::uint32_t result);

// 0 OK, 1 ADJUSTED, 2 ERROR; a code outside the three counts as ERROR.
int ExitStatus(std::uint32_t result);

struct Diagnostics {
  std::vector<std::string> lines;  // without their line ends
  bool truncated = false;          // lines were lost to a full buffer
  bool operator==(const Diagnostics&) const = default;
};

// Splits the library's text into lines. A line ends in "\n", or in "\t\n" (the lines about
// services, policies and the menu folder); a last line without an end is kept as it is.
std::vector<std::string> SplitLines(std::string_view text);

// One reading of the options in force.
struct Reading {
  std::uint32_t word = 0;
  std::uint32_t result = 0;
  Diagnostics diagnostics;
};

// One `set`: what was read first (for changes), asked for, answered, and read back.
struct Setting {
  std::optional<Reading> inForce;
  std::uint32_t requested = 0;
  std::uint32_t result = 0;
  Diagnostics diagnostics;
  Reading applied;
};

// The tables.
std::string FormatReading(const Reading& reading);
std::string FormatSetting(const Setting& setting);
std::string FormatExplain(std::uint32_t word);

// The JSON objects. A word is {word, hex, options: {name: bool...}, undefined_bits}; a reading
// adds result, diagnostics and truncated.
nlohmann::ordered_json WordJson(std::uint32_t word);
nlohmann::ordered_json ReadingJson(const Reading& reading);
nlohmann::ordered_json SettingJson(const Setting& setting);

}  // namespace talopts
