#include "report.h"

#include <cstdio>

#include "options.h"

namespace talopts {
namespace {

constexpr const char* kTruncatedNote =
    "(cut short: the diagnostics did not fit in the buffer, and the library dropped earlier lines)";

// A label and its value, lined up: "Result       OK".
std::string Field(const char* label, const std::string& value) {
  char line[32];
  std::snprintf(line, sizeof line, "%-13s", label);
  return line + value + "\n";
}

std::string WordField(const char* label, std::uint32_t word) {
  return Field(label, HexWord(word) + "  " + DescribeWord(word));
}

std::string OptionRows(std::uint32_t word) {
  std::string rows = "Option               State  Meaning\n";
  for (const Option& option : kOptions) {
    const bool set = (word & option.bit) != 0;
    char row[160];
    std::snprintf(row, sizeof row, "%-20s %-6s %s\n", option.name, set ? "on" : "off",
                  set ? option.whenSet : option.whenClear);
    rows += row;
  }
  if (const std::uint32_t undefined = word & ~TAL_OPT_VALID_MASK) {
    rows += "undefined bits       on     " + HexWord(undefined) + " name no option; the library drops them\n";
  }
  return rows;
}

// The diagnostics, one per line as the library wrote them, indented under their label.
std::string DiagnosticLines(const Diagnostics& diagnostics) {
  std::string text;
  for (const std::string& line : diagnostics.lines) text += "  " + line + "\n";
  if (diagnostics.truncated) text += std::string("  ") + kTruncatedNote + "\n";
  return text;
}

std::string DiagnosticsField(const Diagnostics& diagnostics) {
  if (diagnostics.lines.empty() && !diagnostics.truncated) return Field("Diagnostics", "none");
  return "Diagnostics\n" + DiagnosticLines(diagnostics);
}

nlohmann::ordered_json DiagnosticsJson(const Diagnostics& diagnostics) {
  return nlohmann::ordered_json(diagnostics.lines);
}

}  // namespace

std::string ResultName(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK:
      return "OK";
    case TAL_STATUS_ADJUSTED:
      return "ADJUSTED";
    case TAL_STATUS_ERROR:
      return "ERROR";
    default:
      return HexWord(result);
  }
}

int ExitStatus(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK:
      return 0;
    case TAL_STATUS_ADJUSTED:
      return 1;
    default:
      return 2;
  }
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\t')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string FormatReading(const Reading& reading) {
  return WordField("Word", reading.word) + Field("Result", ResultName(reading.result)) + "\n" +
         OptionRows(reading.word) + "\n" + DiagnosticsField(reading.diagnostics);
}

std::string FormatSetting(const Setting& setting) {
  std::string text;
  if (setting.inForce) {
    text += Field("In force", HexWord(setting.inForce->word) + "  " + DescribeWord(setting.inForce->word) +
                                  "  (read: " + ResultName(setting.inForce->result) + ")");
    text += DiagnosticLines(setting.inForce->diagnostics);
  }
  text += WordField("Requested", setting.requested);
  text += Field("Result", ResultName(setting.result));
  text += DiagnosticsField(setting.diagnostics);
  text += "\nNow in force, as read back:\n";
  text += FormatReading(setting.applied);
  return text;
}

std::string FormatExplain(std::uint32_t word) { return WordField("Word", word) + "\n" + OptionRows(word); }

nlohmann::ordered_json WordJson(std::uint32_t word) {
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  for (const Option& option : kOptions) options[option.name] = (word & option.bit) != 0;
  return {
      {"word", word},
      {"hex", HexWord(word)},
      {"options", options},
      {"undefined_bits", word & ~TAL_OPT_VALID_MASK},
  };
}

nlohmann::ordered_json ReadingJson(const Reading& reading) {
  nlohmann::ordered_json json = WordJson(reading.word);
  json["result"] = ResultName(reading.result);
  json["diagnostics"] = DiagnosticsJson(reading.diagnostics);
  json["truncated"] = reading.diagnostics.truncated;
  return json;
}

nlohmann::ordered_json SettingJson(const Setting& setting) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["in_force"] = setting.inForce ? ReadingJson(*setting.inForce) : nlohmann::ordered_json();
  json["requested"] = WordJson(setting.requested);
  json["result"] = ResultName(setting.result);
  json["diagnostics"] = DiagnosticsJson(setting.diagnostics);
  json["truncated"] = setting.diagnostics.truncated;
  json["applied"] = ReadingJson(setting.applied);
  return json;
}

}  // namespace talopts
