#include "report.h"

#include <algorithm>
#include <cstdio>

#include "desktop_user.h"
#include "exit_status.h"

namespace talopts {
namespace {

// A label and its value, lined up: "Result       OK".
std::string Field(const char* label, const std::string& value) {
  char line[32];
  // Only the label passes through the fixed buffer. The value is appended as a string, so a long
  // path or list of names is not cut.
  std::snprintf(line, sizeof line, "%-13s", label);
  return line + value + "\n";
}

std::string WordField(const char* label, std::uint32_t word) {
  return Field(label, HexWord(word) + "  " + DescribeWord(word));
}

std::string Row(const std::string& name, const std::string& state, const std::string& meaning) {
  char row[64];
  // The two padded columns and their blanks take 20 + 1 + 11 + 1 = 33 characters of the 64; the
  // meaning, which can be long, is appended outside the buffer.
  std::snprintf(row, sizeof row, "%-20s %-11s ", name.c_str(), state.c_str());
  return row + meaning + "\n";
}

// The columns start at 0, 21 and 33, which are the widths 20 and 11 in Row plus a blank after
// each. A change of width in one place needs the same change in the other.
constexpr const char* kRowsHeader = "Option               State       Meaning\n";

// Empty when every bit of the word belongs to an option, so callers append it without a test of
// their own.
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

std::string StateRows(const Reading& reading) {
  std::string rows = kRowsHeader;
  for (const OptionState& state : reading.states()) rows += Row(state.option->name, StateName(state.state), state.why);
  return rows + UndefinedRow(reading.word());
}

// The diagnostics, one per line as the library wrote them, indented under their label.
std::string DiagnosticLines(const Diagnostics& diagnostics, const std::vector<std::string>& own = {}) {
  std::string text;
  for (const DiagnosticLine& line : diagnostics.lines) text += "  " + line.text + "\n";
  if (diagnostics.truncated) text += std::string("  ") + kLinesLostNote + "\n";
  for (const std::string& line : own) text += "  " + line + "\n";
  return text;
}

std::string DiagnosticsField(const Diagnostics& diagnostics, const std::vector<std::string>& own = {}) {
  // A truncated answer is not "none" even when no line of it survived: the loss itself has to be
  // shown.
  if (diagnostics.lines.empty() && !diagnostics.truncated && own.empty()) return Field("Diagnostics", "none");
  return "Diagnostics\n" + DiagnosticLines(diagnostics, own);
}

std::string FactsFields(const StationFacts& facts) {
  return Field("Station", SecuredText(facts.secured) + ", " + DomainControllerText(facts.domainController)) +
         Field("Desktop of", UserText(facts));
}

Json DiagnosticsJson(const Diagnostics& diagnostics) { return Json(diagnostics.Texts()); }

// An unknown answer becomes null and not false, so a reader of the document can tell "unsecured"
// from "could not be asked".
Json OptionalBool(std::optional<bool> value) { return value ? Json(*value) : Json(); }

Json OptionNames(std::uint32_t bits) {
  // A default Json is null; starting from an array makes a mask without options come out as [].
  Json names = Json::array();
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (bits & option.bit) names.push_back(option.name);
  }
  return names;
}

std::string FindingText(const OptionState& state) {
  std::string text = StateName(state.state);
  // The bit is told only beside a plain on or off, where it may disagree with the state, as in
  // "off (on in the word read)". The other states have no counterpart in a single bit.
  if (state.state == State::On || state.state == State::Off) text += std::string(" (") + (state.inWord ? "on" : "off") + " in the word read)";
  return text;
}

// The word and what the options read as: a word read is never taken for more than it says.
std::string ReadingHeadline(const Reading& reading) { return HexWord(reading.word()) + "  " + DescribeReading(reading); }

std::string CorrectionText(const Correction& correction) {
  std::string text = HexWord(correction.word) + "  " + DescribeWord(correction.word);
  if (correction.lines.empty()) return text + "  (the rules change nothing)";
  text += "  (";
  // The separator goes before each line but the first, so two lines a and b give "(a; b)".
  for (std::size_t i = 0; i < correction.lines.size(); ++i) text += (i ? "; " : "") + correction.lines[i];
  return text + ")";
}

}  // namespace

std::string SecuredText(std::optional<bool> secured) {
  if (!secured) return "secured or not: unknown (orvsec64.dll could not be asked)";
  return *secured ? "secured (the desktop options are left to Group Policy)" : "unsecured";
}

std::string DomainControllerText(std::optional<bool> domainController) {
  if (!domainController) return "a domain controller or not: unknown";
  return *domainController ? "a domain controller (it never logs on automatically)" : "not a domain controller";
}

std::string UserText(const StationFacts& facts) {
  std::string user = AccountText(facts.userName, facts.userSid);
  if (facts.forUser) user += ", profile " + facts.profile + " (--for-user)";
  // This looks at the owner of the desktop options, not at the process: talopts run as LocalSystem
  // with --for-user for an ordinary user gets no such remark.
  if (facts.DesktopOfSystemAccount()) user += ": the system account's own profile, which nobody logs on with";
  return user;
}

std::string FormatReading(const Reading& reading, const StationFacts& facts) {
  return Field("Word", ReadingHeadline(reading)) + Field("Result", ResultName(reading.result())) + FactsFields(facts) +
         "\n" + StateRows(reading) + "\n" + DiagnosticsField(reading.diagnostics());
}

namespace {

// Each option before the set, as the set is to leave it (the target word), and as read after.
std::string ChangeRows(const Setting& setting) {
  char header[96];
  std::snprintf(header, sizeof header, "%-20s %-11s %-6s %s\n", "Option", "Before", "To be", "After");
  std::string rows = header;
  const OptionStateArray& before = setting.plan.reading.states();
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool toBe = (setting.plan.target.word & before[i].option->bit) != 0;
    char row[96];
    std::snprintf(row, sizeof row, "%-20s %-11s %-6s %s\n", before[i].option->name, StateName(before[i].state),
                  toBe ? "on" : "off", setting.made ? StateName(setting.made->after.states()[i].state) : "-");
    rows += row;
  }
  return rows;
}

}  // namespace

std::string FormatSetting(const Setting& setting, const StationFacts& facts) {
  const Plan& plan = setting.plan;
  std::string text = Field("Requested", DescribeRequest(plan.asked));
  if (plan.target.word != plan.intended || !plan.target.lines.empty()) {
    text += Field("The rules", CorrectionText(plan.target));
  }
  text += FactsFields(facts);
  if (!setting.made) {
    text += Field("Changed", plan.status == PlanStatus::AsAsked
                                 ? "no: the options in force are those asked for; nothing was set"
                                 : "no: " + NothingToMendLine(plan));
  } else {
    text += Field("Changed", "yes: the start options were set");
    text += Field("Result", ResultName(setting.made->answer.result));
    text += DiagnosticsField(setting.made->answer.diagnostics, setting.made->ownLines);
  }
  text += '\n';
  text += ChangeRows(setting);
  text += '\n';
  text += Field("Before", ReadingHeadline(plan.reading) + "  (read: " + ResultName(plan.reading.result()) + ")");
  text += DiagnosticLines(plan.reading.diagnostics());
  if (setting.made) {
    const Reading& after = setting.made->after;
    text += Field("After", ReadingHeadline(after) + "  (read: " + ResultName(after.result()) + ")");
    text += DiagnosticLines(after.diagnostics());
  }
  return text;
}

// Needs at least one difference. Each adds a text ending in ";" and pop_back takes off the last
// one; with an empty list it would take the colon. FormatSetting calls it only for a status other
// than 0.
std::string NothingToMendLine(const Plan& plan) {
  std::string text = "what differs, no change can mend:";
  for (const Difference& difference : plan.differences) {
    text += std::string(" ") + difference.option->name + " is " + StateName(difference.state) + ";";
  }
  text.pop_back();
  return text;
}

std::string FormatExplain(std::uint32_t word, const std::optional<StationFacts>& facts) {
  std::string text = WordField("Word", word);
  if (facts) {
    text += Field("The rules", CorrectionText(CorrectOnStation(word, *facts)));
    text += FactsFields(*facts);
  } else {
    text += Field("The rules", "cannot be judged here: tal64.dll and orvsec64.dll could not be loaded");
  }
  // Explain has a word but no reading, so the rows come from the bits alone and can say only on or
  // off.
  return text + "\n" + WordRows(word);
}

std::string DescribeRequest(const Request& request) {
  if (!request.relative) return HexWord(request.word) + "  " + DescribeWord(request.word);
  std::string text;
  // A request that clears nothing is shown as names, whether typed as "services,mesh" or as
  // "+services +mesh"; the two parse to the same masks and cannot be told apart here.
  if (request.clear == 0) {
    // Option names: those on, the others as they are.
    for (const tal::StartOption& option : tal::kStartOptions) {
      if (request.set & option.bit) text += std::string(text.empty() ? "" : ",") + option.name;
    }
    return text + "  (the others as they are)";
  }
  // Bits to set come first and bits to clear after them, each in table order and not as typed:
  // "-mesh +services" is shown as "+services -mesh".
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (request.set & option.bit) text += std::string(text.empty() ? "" : " ") + "+" + option.name;
  }
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (request.clear & option.bit) text += std::string(text.empty() ? "" : " ") + "-" + option.name;
  }
  return text;
}

std::string FormatTest(const Plan& outcome, const StationFacts& facts) {
  std::string text = Field("Asked", DescribeRequest(outcome.asked));
  if (outcome.target.word != outcome.intended || !outcome.target.lines.empty()) {
    text += Field("The rules", CorrectionText(outcome.target));
  }
  const std::string differ = std::to_string(outcome.differences.size()) +
                             (outcome.differences.size() == 1 ? " option differs" : " options differ");
  switch (outcome.status) {
    case PlanStatus::AsAsked:
      text += Field("Test", "passes: every option asked for reads as the rules make it on this station");
      break;
    case PlanStatus::Mendable: {
      const auto mendable = std::count_if(outcome.differences.begin(), outcome.differences.end(),
                                          [](const Difference& d) { return d.mendable; });
      const bool all = static_cast<std::size_t>(mendable) == outcome.differences.size();
      text += Field("Test", "fails: " + differ + (all ? "; a set can make it so"
                                                      : "; a set can mend " + std::to_string(mendable) + " of them"));
      break;
    }
    case PlanStatus::Unmendable:
      text += Field("Test", "fails: " + differ + ", which no set can mend (a setting that cannot be read)");
      break;
  }
  if (!outcome.differences.empty()) {
    text += "Differences\n";
    for (const Difference& difference : outcome.differences) {
      char row[120];
      std::snprintf(row, sizeof row, "  %-20s is %-11s asked %s%s\n", difference.option->name, StateName(difference.state),
                    difference.asked ? "on" : "off", difference.mendable ? "" : "  (no set can mend it)");
      text += row;
    }
  }
  return text + "\n" + FormatReading(outcome.reading, facts);
}

std::string RefusalMessage(const Reading& inForce) {
  const bool failed = inForce.result() != TAL_STATUS_OK && inForce.result() != TAL_STATUS_ADJUSTED;
  std::string text = "the options in force read as " + ResultName(inForce.result()) +
                     ", so the change was not applied and nothing was written.\n";
  const Findings findings = FindingsOf(inForce);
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
    text += "A whole WORD is applied as given; --force applies the change to the word read (" +
            HexWord(inForce.word()) + "  " + DescribeWord(inForce.word()) + ")";
  }
  return text;
}

std::string RefusalText(const Reading& inForce) { return "talopts set: " + RefusalMessage(inForce) + "\n"; }

// Every option gets a key, true or false, so a reader need not know the table to see which are
// off. GetJson, RequestJson and ExplainJson merge these keys into their own object, so a key added
// here must not clash with theirs.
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

Json ReadingJson(const Reading& reading) {
  Json json = WordJson(reading.word());
  json["result"] = ResultName(reading.result());
  json["diagnostics"] = DiagnosticsJson(reading.diagnostics());
  json["truncated"] = reading.diagnostics().truncated;
  Json states = Json::object();
  for (const OptionState& state : reading.states()) states[state.option->name] = StateName(state.state);
  json["states"] = states;
  return json;
}

// "local_system" speaks of the account talopts runs as, while "name" and "sid" are those of the
// desktop's user; with --for-user these are two accounts. "profile" is null without --for-user.
Json FactsJson(const StationFacts& facts) {
  return {
      {"secured", OptionalBool(facts.secured)},
      {"domain_controller", OptionalBool(facts.domainController)},
      {"desktop_user",
       {{"name", facts.userName},
        {"sid", facts.userSid},
        {"local_system", facts.ProcessIsLocalSystem()},
        {"for_user", facts.forUser},
        {"profile", facts.forUser ? Json(facts.profile) : Json()}}},
  };
}

Json GetJson(const Reading& reading, const StationFacts& facts) {
  Json json = {{"command", "get"}};
  json.update(ReadingJson(reading));
  json["station"] = FactsJson(facts);
  json["exit_status"] = Code(StatusOfResult(reading.result()));
  return json;
}

// "form" tells which keys follow: "word" brings those of WordJson, "changes" the two lists "set"
// and "clear", either of which may be empty.
Json RequestJson(const Request& request) {
  if (!request.relative) {
    Json json = {{"form", "word"}};
    json.update(WordJson(request.word));
    return json;
  }
  return {{"form", "changes"}, {"set", OptionNames(request.set)}, {"clear", OptionNames(request.clear)}};
}

namespace {

Json TargetJson(const Correction& target) {
  Json json = WordJson(target.word);
  json["corrections"] = Json(target.lines);
  return json;
}

}  // namespace

Json SettingJson(const Setting& setting, const StationFacts& facts) {
  const Plan& plan = setting.plan;
  const std::optional<Made>& made = setting.made;
  Json json = {{"command", "set"}, {"changed", made.has_value()}};
  json["in_force"] = ReadingJson(plan.reading);
  json["asked"] = RequestJson(plan.asked);
  json["requested"] = WordJson(plan.intended);
  json["target"] = TargetJson(plan.target);
  json["result"] = made ? Json(ResultName(made->answer.result)) : Json();
  json["diagnostics"] = made ? DiagnosticsJson(made->answer.diagnostics) : Json::array();
  json["truncated"] = made && made->answer.diagnostics.truncated;
  json["talopts_lines"] = made ? Json(made->ownLines) : Json::array();
  json["applied"] = made ? ReadingJson(made->after) : Json();
  // Each option before, as the set is to leave it, and as read after (null when nothing was read).
  Json options = Json::array();
  const OptionStateArray& before = plan.reading.states();
  for (std::size_t i = 0; i < before.size(); ++i) {
    options.push_back({{"option", before[i].option->name},
                       {"before", StateName(before[i].state)},
                       {"to_be", (plan.target.word & before[i].option->bit) != 0 ? "on" : "off"},
                       {"after", made ? Json(StateName(made->after.states()[i].state)) : Json()}});
  }
  json["options"] = options;
  // Kept for the scripts that read it: no set warns now.
  json["warnings"] = Json::array();
  json["station"] = FactsJson(facts);
  json["exit_status"] = Code(ExitStatusOf(setting));
  return json;
}

Json TestJson(const Plan& plan, const StationFacts& facts) {
  Json differences = Json::array();
  for (const Difference& difference : plan.differences) {
    differences.push_back({{"option", difference.option->name},
                           {"state", StateName(difference.state)},
                           {"asked", difference.asked ? "on" : "off"},
                           {"mendable", difference.mendable}});
  }
  return {
      {"command", "test"},
      {"complies", plan.status == PlanStatus::AsAsked},
      {"asked", RequestJson(plan.asked)},
      {"target", TargetJson(plan.target)},
      {"reading", ReadingJson(plan.reading)},
      {"differences", differences},
      {"station", FactsJson(facts)},
      {"exit_status", Code(ExitStatusOf(plan.status))},
  };
}

Json ExplainJson(std::uint32_t word, const std::optional<StationFacts>& facts) {
  Json json = {{"command", "explain"}};
  json.update(WordJson(word));
  json["on_this_station"] = facts ? TargetJson(CorrectOnStation(word, *facts)) : Json();
  json["station"] = facts ? FactsJson(*facts) : Json();
  json["exit_status"] = Code(ExitStatus::Ok);
  return json;
}

Json ErrorJson(const std::string& kind, const std::string& command, const std::string& message, ExitStatus status,
               Json extra) {
  Json error = {{"kind", kind}, {"command", command.empty() ? Json() : Json(command)}, {"message", message}};
  error.update(extra);
  return {{"error", error}, {"exit_status", Code(status)}};
}

Json RefusalJson(const Reading& inForce, const StationFacts& facts) {
  const Findings findings = FindingsOf(inForce);
  Json options = Json::array();
  for (const OptionState& state : findings.options) {
    options.push_back({{"option", state.option->name},
                       {"state", StateName(state.state)},
                       {"in_word", state.inWord},
                       {"lines", Json(state.lines)}});
  }
  Json extra = {{"options", options},
                {"unexplained_lines", Json(findings.unexplained)},
                {"in_force", ReadingJson(inForce)},
                {"station", FactsJson(facts)}};
  // The message as the other error documents have it: without the program's name in front.
  return ErrorJson("refused", "set", RefusalMessage(inForce), ExitStatus::Refused, extra);
}

Json LocalSystemRefusalJson(const StationFacts& facts) {
  return ErrorJson("local_system", "set", LocalSystemRefusal(facts), ExitStatus::Refused, {{"station", FactsJson(facts)}});
}

}  // namespace talopts
