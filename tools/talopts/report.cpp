#include "report.h"

#include <cstdio>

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

std::string Row(const std::string& name, const std::string& state, const std::string& meaning) {
  char row[64];
  std::snprintf(row, sizeof row, "%-20s %-11s ", name.c_str(), state.c_str());
  return row + meaning + "\n";
}

constexpr const char* kRowsHeader = "Option               State       Meaning\n";

std::string UndefinedRow(std::uint32_t word) {
  const std::uint32_t undefined = word & ~TAL_OPT_VALID_MASK;
  return undefined ? Row("undefined bits", "on", HexWord(undefined) + " name no option; the library drops them") : "";
}

// The rows of a word alone, as explain decodes it.
std::string WordRows(std::uint32_t word) {
  std::string rows = kRowsHeader;
  for (const tal::StartOption& option : tal::kStartOptions) {
    const bool set = (word & option.bit) != 0;
    rows += Row(option.name, set ? "on" : "off", set ? option.whenOn : option.whenOff);
  }
  return rows + UndefinedRow(word);
}

std::string StateRows(const Reading& reading, std::optional<bool> secured) {
  std::string rows = kRowsHeader;
  for (const OptionState& state : OptionStates(reading, secured)) {
    rows += Row(state.option->name, StateName(state.state), state.why);
  }
  return rows + UndefinedRow(reading.word);
}

// The diagnostics, one per line as the library wrote them, indented under their label.
std::string DiagnosticLines(const Diagnostics& diagnostics, const std::vector<std::string>& own = {}) {
  std::string text;
  for (const std::string& line : diagnostics.lines) text += "  " + line + "\n";
  if (diagnostics.truncated) text += std::string("  ") + kTruncatedNote + "\n";
  for (const std::string& line : own) text += "  " + line + "\n";
  return text;
}

std::string DiagnosticsField(const Diagnostics& diagnostics, const std::vector<std::string>& own = {}) {
  if (diagnostics.lines.empty() && !diagnostics.truncated && own.empty()) return Field("Diagnostics", "none");
  return "Diagnostics\n" + DiagnosticLines(diagnostics, own);
}

std::string SecuredText(std::optional<bool> secured) {
  if (!secured) return "secured or not: unknown (orvsec64.dll could not be asked)";
  return *secured ? "secured (the desktop options are left to Group Policy)" : "unsecured";
}

std::string DomainControllerText(std::optional<bool> domainController) {
  if (!domainController) return "a domain controller or not: unknown";
  return *domainController ? "a domain controller (it never logs on automatically)" : "not a domain controller";
}

std::string UserText(const StationFacts& facts) {
  std::string user = facts.userName.empty() ? "an account whose name cannot be looked up" : facts.userName;
  if (!facts.userSid.empty()) user += " (" + facts.userSid + ")";
  if (facts.LocalSystem()) user += ": the system account's own profile, which nobody logs on with";
  return user;
}

std::string FactsFields(const StationFacts& facts) {
  return Field("Station", SecuredText(facts.secured) + ", " + DomainControllerText(facts.domainController)) +
         Field("Desktop of", UserText(facts));
}

Json DiagnosticsJson(const Diagnostics& diagnostics) { return Json(diagnostics.lines); }

Json OptionalBool(std::optional<bool> value) { return value ? Json(*value) : Json(); }

Json OptionNames(std::uint32_t bits) {
  Json names = Json::array();
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (bits & option.bit) names.push_back(option.name);
  }
  return names;
}

std::string FindingText(const OptionState& state) {
  std::string text = StateName(state.state);
  if (state.state == State::On || state.state == State::Off) text += std::string(" (") + (state.inWord ? "on" : "off") + " in the word read)";
  return text;
}

}  // namespace

std::string FormatReading(const Reading& reading, const StationFacts& facts) {
  return WordField("Word", reading.word) + Field("Result", ResultName(reading.result)) + FactsFields(facts) + "\n" +
         StateRows(reading, facts.secured) + "\n" + DiagnosticsField(reading.diagnostics);
}

std::string FormatSetting(const Setting& setting, const StationFacts& facts) {
  std::string text;
  if (setting.inForce) {
    text += Field("In force", HexWord(setting.inForce->word) + "  " + DescribeWord(setting.inForce->word) +
                                  "  (read: " + ResultName(setting.inForce->result) + ")");
    text += DiagnosticLines(setting.inForce->diagnostics);
  }
  text += WordField("Requested", setting.requested);
  if (!setting.changed) {
    text += Field("Changed", "no: the options in force are those asked for; nothing was called or written");
    if (setting.inForce) text += "\n" + FormatReading(*setting.inForce, facts);
    return text;
  }
  text += Field("Result", ResultName(setting.result));
  text += Field("Changed", "yes: TalSetStartOptions was called");
  text += DiagnosticsField(setting.diagnostics, setting.ownLines);
  for (const std::string& warning : setting.warnings) text += "Warning: " + warning + "\n";
  if (setting.applied) {
    text += "\nNow in force, as read back:\n";
    text += FormatReading(*setting.applied, facts);
  }
  return text;
}

std::string FormatExplain(std::uint32_t word) { return WordField("Word", word) + "\n" + WordRows(word); }

std::string DescribeRequest(const Request& request) {
  if (!request.relative) return HexWord(request.word) + "  " + DescribeWord(request.word);
  std::string text;
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (request.set & option.bit) text += std::string(text.empty() ? "" : " ") + "+" + option.name;
  }
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (request.clear & option.bit) text += std::string(text.empty() ? "" : " ") + "-" + option.name;
  }
  return text;
}

TestOutcome Test(const Request& asked, const Reading& reading, std::optional<bool> secured) {
  TestOutcome outcome{asked, reading, Differences(OptionStates(reading, secured), asked), 0};
  if (reading.result == TAL_STATUS_ERROR || (reading.result != TAL_STATUS_OK && reading.result != TAL_STATUS_ADJUSTED)) {
    outcome.status = 2;
  } else {
    outcome.status = Complies(reading, outcome.differences) ? 0 : 1;
  }
  return outcome;
}

std::string FormatTest(const TestOutcome& outcome, const StationFacts& facts) {
  std::string text = Field("Asked", DescribeRequest(outcome.asked));
  switch (outcome.status) {
    case 0:
      text += Field("Test", "passes: the reading is OK and every option asked for is as asked");
      break;
    case 1:
      text += Field("Test", outcome.differences.empty()
                                ? "fails: the reading is " + ResultName(outcome.reading.result) +
                                      " (see its diagnostics), though each option asked for reads as asked"
                                : "fails: " + std::to_string(outcome.differences.size()) +
                                      (outcome.differences.size() == 1 ? " option differs" : " options differ"));
      break;
    default:
      text += Field("Test", "cannot tell: the reading is ERROR");
      break;
  }
  if (!outcome.differences.empty()) {
    text += "Differences\n";
    for (const Difference& difference : outcome.differences) {
      char row[96];
      std::snprintf(row, sizeof row, "  %-20s is %-11s asked %s\n", difference.option->name, StateName(difference.state),
                    difference.asked ? "on" : "off");
      text += row;
    }
  }
  return text + "\n" + FormatReading(outcome.reading, facts);
}

std::string RefusalMessage(const Reading& inForce, std::optional<bool> secured) {
  const bool failed = inForce.result != TAL_STATUS_OK && inForce.result != TAL_STATUS_ADJUSTED;
  std::string text = "the options in force read as " + ResultName(inForce.result) +
                     ", so the change was not applied and nothing was written.\n";
  const Findings findings = FindingsOf(inForce, secured);
  if (!findings.options.empty()) {
    text += "Options that could not be read as a whole:\n";
    for (const OptionState& state : findings.options) {
      std::string lines;
      for (std::size_t i = 0; i < state.lines.size(); ++i) lines += (i ? "; " : "") + state.lines[i];
      char row[64];
      std::snprintf(row, sizeof row, "  %-20s ", state.option->name);
      text += row + FindingText(state) + (lines.empty() ? ": " + state.why : ": " + lines) + "\n";
    }
  }
  for (const std::string& line : findings.unexplained) text += "A line talopts cannot tie to an option: " + line + "\n";
  if (findings.options.empty() && findings.unexplained.empty()) {
    text += "The library gave no line that ties this to an option.\n";
  }
  if (failed) {
    text += "A reading that failed says nothing of the settings it could not read: --force does not apply to it.";
  } else {
    text += "A whole WORD is applied as given; --force applies the change to the word read (" + HexWord(inForce.word) +
            "  " + DescribeWord(inForce.word) + ")";
  }
  return text;
}

std::string RefusalText(const Reading& inForce, std::optional<bool> secured) {
  return "talopts set: " + RefusalMessage(inForce, secured) + "\n";
}

bool SetTouchesDesktop(const StationFacts& facts) { return facts.secured != true; }

std::string LocalSystemWarning(const StationFacts& facts) {
  if (!facts.LocalSystem() || !SetTouchesDesktop(facts)) return {};
  return "talopts runs as LocalSystem (S-1-5-18): the set writes the desktop options (shell restriction policies and "
         "Power User Menu folder) of the system account's own profile, which nobody logs on with, not those of the "
         "user of the station";
}

Json WordJson(std::uint32_t word) {
  Json options = Json::object();
  for (const tal::StartOption& option : tal::kStartOptions) options[option.name] = (word & option.bit) != 0;
  return {
      {"word", word},
      {"hex", HexWord(word)},
      {"options", options},
      {"undefined_bits", word & ~TAL_OPT_VALID_MASK},
  };
}

Json ReadingJson(const Reading& reading, std::optional<bool> secured) {
  Json json = WordJson(reading.word);
  json["result"] = ResultName(reading.result);
  json["diagnostics"] = DiagnosticsJson(reading.diagnostics);
  json["truncated"] = reading.diagnostics.truncated;
  Json states = Json::object();
  for (const OptionState& state : OptionStates(reading, secured)) states[state.option->name] = StateName(state.state);
  json["states"] = states;
  return json;
}

Json FactsJson(const StationFacts& facts) {
  return {
      {"secured", OptionalBool(facts.secured)},
      {"domain_controller", OptionalBool(facts.domainController)},
      {"desktop_user",
       {{"name", facts.userName}, {"sid", facts.userSid}, {"local_system", facts.LocalSystem()}}},
  };
}

Json GetJson(const Reading& reading, const StationFacts& facts) {
  Json json = {{"command", "get"}};
  json.update(ReadingJson(reading, facts.secured));
  json["station"] = FactsJson(facts);
  json["exit_status"] = ExitStatus(reading.result);
  return json;
}

Json RequestJson(const Request& request) {
  if (!request.relative) {
    Json json = {{"form", "word"}};
    json.update(WordJson(request.word));
    return json;
  }
  return {{"form", "changes"}, {"set", OptionNames(request.set)}, {"clear", OptionNames(request.clear)}};
}

Json SettingJson(const Setting& setting, const StationFacts& facts) {
  Json json = {{"command", "set"}, {"changed", setting.changed}};
  json["in_force"] = setting.inForce ? ReadingJson(*setting.inForce, facts.secured) : Json();
  json["requested"] = WordJson(setting.requested);
  json["result"] = setting.changed ? Json(ResultName(setting.result)) : Json();
  json["diagnostics"] = DiagnosticsJson(setting.diagnostics);
  json["truncated"] = setting.diagnostics.truncated;
  json["talopts_lines"] = Json(setting.ownLines);
  json["applied"] = setting.applied ? ReadingJson(*setting.applied, facts.secured) : Json();
  json["warnings"] = Json(setting.warnings);
  json["station"] = FactsJson(facts);
  json["exit_status"] = setting.changed ? ExitStatus(setting.result) : 0;
  return json;
}

Json TestJson(const TestOutcome& outcome, const StationFacts& facts) {
  Json differences = Json::array();
  for (const Difference& difference : outcome.differences) {
    differences.push_back({{"option", difference.option->name},
                           {"state", StateName(difference.state)},
                           {"asked", difference.asked ? "on" : "off"}});
  }
  return {
      {"command", "test"},
      {"complies", outcome.status == 0},
      {"asked", RequestJson(outcome.asked)},
      {"reading", ReadingJson(outcome.reading, facts.secured)},
      {"differences", differences},
      {"station", FactsJson(facts)},
      {"exit_status", outcome.status},
  };
}

Json ErrorJson(const std::string& kind, const std::string& command, const std::string& message, int status,
               Json extra) {
  Json error = {{"kind", kind}, {"command", command.empty() ? Json() : Json(command)}, {"message", message}};
  error.update(extra);
  return {{"error", error}, {"exit_status", status}};
}

Json RefusalJson(const Reading& inForce, const StationFacts& facts) {
  const Findings findings = FindingsOf(inForce, facts.secured);
  Json options = Json::array();
  for (const OptionState& state : findings.options) {
    options.push_back({{"option", state.option->name},
                       {"state", StateName(state.state)},
                       {"in_word", state.inWord},
                       {"lines", Json(state.lines)}});
  }
  Json extra = {{"options", options},
                {"unexplained_lines", Json(findings.unexplained)},
                {"in_force", ReadingJson(inForce, facts.secured)},
                {"station", FactsJson(facts)}};
  // The message as the other error documents have it: without the program's name in front.
  return ErrorJson("refused", "set", RefusalMessage(inForce, facts.secured), kRefusedStatus, extra);
}

}  // namespace talopts
