#include "dialog_logic.h"

#include <algorithm>
#include <cctype>

#include "desktop_user.h"
#include "diagnostic_lines.h"
#include "line_catalogue.h"
#include "registry_paths.h"
#include "report.h"

namespace talopts::gui {
namespace {

using tal::catalogue::Kind;
using tal::catalogue::Subject;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The label with '&' before the first letter that no other control uses: the first letter of
// a word of four letters or more if one is free (a word a person reads the label by, not
// "the" or "on"), else any letter.
std::string WithMnemonic(const std::string& text, std::string& used) {
  std::vector<std::size_t> candidates;
  for (std::size_t at = 0; at < text.size();) {
    if (!IsLetter(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsLetter(text[end])) ++end;
    if (end - at >= 4) candidates.push_back(at);
    at = end;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (IsLetter(text[at])) candidates.push_back(at);
  }
  for (const std::size_t at : candidates) {
    if (used.find(Upper(text[at])) != std::string::npos) continue;
    used += Upper(text[at]);
    std::string label;
    // A '&' of the text itself is no mnemonic: doubled, it shows as itself.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i == at) label += '&';
      label += text[i];
      if (text[i] == '&') label += '&';
    }
    return label;
  }
  return text;
}

// The label of an option's box: what it means when on, as a sentence, and its name.
std::string LabelText(const tal::StartOption& option) {
  std::string text = option.whenOn;
  if (!text.empty()) text[0] = Upper(text[0]);
  return text + " (" + option.name + ")";
}

Check CheckOf(State state) {
  switch (state) {
    case State::On:
      return Check::Checked;
    case State::Off:
    case State::NotRead:  // the word read has them clear, and a set leaves them alone there
      return Check::Unchecked;
    case State::PartlyOn:
    case State::Unreadable:  // neither on nor off as far as anybody can tell
      return Check::Indeterminate;
  }
  return Check::Indeterminate;
}

// A box whose setting a change can write: not one that cannot be read, nor the desktop of a
// secured station, which Group Policy governs.
bool Changeable(State state) {
  switch (state) {
    case State::On:
    case State::Off:
    case State::PartlyOn:
      return true;
    case State::Unreadable:
    case State::NotRead:
      break;
  }
  return false;
}

std::string ReasonOf(const OptionState& state) {
  switch (state.state) {
    case State::On:
    case State::Off:
      // As held, before the rules corrected the word read: why says so.
      if ((state.state == State::On) != state.inWord) return state.why;
      return {};
    case State::PartlyOn:
    case State::Unreadable:
    case State::NotRead:
      break;
  }
  return std::string(StateName(state.state)) + ": " + state.why;
}

// What an option is to be after a change: what the rules make of the request, or as it is where
// the library leaves it alone.
std::string ToBe(const OptionState& before, std::uint32_t target) {
  if (before.state == State::NotRead) return StateName(State::NotRead);
  return (target & before.option->bit) != 0 ? StateName(State::On) : StateName(State::Off);
}

std::string Row(const std::string& name, const std::string& before, const std::string& after) {
  return name + "\t" + before + "\t" + after;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string ReadingText(const Reading& reading) {
  return ResultName(reading.result()) + "  " + HexWord(reading.word()) + "  " + DescribeReading(reading);
}

// The rights a write that failed needs, from the line that says it failed; empty for a line about
// anything else, or a failure no rights would mend (a menu folder whose path is refused).
std::string RightsFor(const tal::catalogue::Line& line) {
  switch (line.kind) {
    case Kind::WriteFailed:
      break;
    case Kind::Refused:
      if (line.text == tal::lines::kChangeLockDenied) {
        return "Taking the lock of the start options needs an administrator: only the Administrators group and "
               "SYSTEM may make or open it";
      }
      return {};
    case Kind::Correction:
    case Kind::Unreadable:
    case Kind::PartlyOn:
    case Kind::Inconsistent:
    case Kind::InProgress:
    case Kind::LinesLost:
      return {};
  }
  switch (line.subject) {
    case Subject::Winlogon:
      return std::string("Writing the AutoAdminLogon value needs write access to HKEY_LOCAL_MACHINE\\") +
             tal::kWinlogonKey;
    case Subject::ServiceRow:
      return "Setting the start type of a service needs SC_MANAGER_CREATE_SERVICE on the service control manager "
             "and SERVICE_ALL_ACCESS on the service";
    case Subject::PolicyRow:
      return std::string("Writing the shell restriction policies needs write access to HKEY_LOCAL_MACHINE\\") +
             tal::kPoliciesKey + " and HKEY_CURRENT_USER\\" + tal::kPoliciesKey;
    case Subject::MenuFolder:
      if (line.text == tal::lines::kMenuNotMoved) {
        return "Moving the Power User Menu folder needs write access to the user's profile folder";
      }
      return {};
    case Subject::Rules:
    case Subject::PolicyTables:
    case Subject::Station:
      break;
  }
  return {};
}

// Run as LocalSystem on a station whose desktop a change writes, a change would write the system
// account's own profile, which nobody logs on with; the dialog has no other user to name, so it
// refuses every change there, as talopts does without --for-user.
std::string LocalSystemRefused() {
  return "The dialog runs as LocalSystem (" + std::string(kLocalSystemSid) +
         "): a change would write the desktop options of the system account's own profile, which nobody logs on "
         "with, so no change is made. Run the dialog as the user whose desktop is meant.";
}

// The warning of a run as LocalSystem; empty on any other run.
std::string WarningOf(const StationFacts& facts) {
  return facts.SetWritesSystemDesktop() ? "Warning: " + LocalSystemRefused() : std::string();
}

// The reading and the lines said when a change did not go ahead.
Report NotApplied(const std::string& headline, std::vector<std::string> items) {
  return {kRefusedTitle, headline, std::move(items)};
}

// A change that did not go ahead, in the dialog's words or talopts'.
Report ReportOf(const Refused& refused) {
  switch (refused.why) {
    case Refusal::SystemDesktop:
      return NotApplied(LocalSystemRefused(), {});
    case Refusal::Lock:
      return NotApplied("The change was not made: " + refused.lockLine->text, RightsNeeded({*refused.lockLine}));
    case Refusal::Changed:
      return NotApplied("The start options changed since the dialog read them, so the change was not made and "
                        "nothing was written.",
                        {"The dialog now shows them as they are: check the boxes and apply again."});
    // The rule of `talopts set +OPT -OPT` without --force: a change only on a reading that is OK.
    case Refusal::NotOk:
      break;
  }
  std::vector<std::string> lines = Split(RefusalMessage(*refused.reading));
  const std::string headline = lines.empty() ? std::string() : lines.front();
  if (!lines.empty()) lines.erase(lines.begin());
  return NotApplied(headline, std::move(lines));
}

// Each option before the change and after it, as the rules make the request on this station, and
// what the rules change.
Report ConfirmationOf(const Plan& plan) {
  Report report{kConfirmTitle,
                "Apply the change? The start options are to be " + HexWord(plan.target.word) + "  " +
                    DescribeWord(plan.target.word) + ".",
                {Row("Option", "Now", "After")}};
  for (const OptionState& before : plan.reading.states()) {
    const std::string now = StateName(before.state);
    const std::string after = ToBe(before, plan.target.word);
    report.items.push_back(Row(before.option->name, now, after) + (now == after ? "" : "\tchanges"));
  }
  for (const std::string& line : plan.target.lines) report.items.push_back("The rules: " + line);
  return report;
}

}  // namespace

const char* CheckName(Check check) {
  switch (check) {
    case Check::Unchecked:
      return "unchecked";
    case Check::Checked:
      return "checked";
    case Check::Indeterminate:
      return "indeterminate";
  }
  return "indeterminate";
}

char MnemonicOf(std::string_view label) {
  for (std::size_t at = 0; at + 1 < label.size(); ++at) {
    if (label[at] != '&') continue;
    if (label[at + 1] == '&') {
      ++at;
      continue;
    }
    return Upper(label[at + 1]);
  }
  return 0;
}

std::string ReservedMnemonics() {
  std::string letters;
  for (const char* label : {TALGUI_LINES_LABEL, TALGUI_REFRESH, TALGUI_APPLY, TALGUI_CLOSE}) {
    if (const char letter = MnemonicOf(label)) letters += letter;
  }
  return letters;
}

std::array<std::string, tal::kOptionCount> BoxLabels() {
  std::array<std::string, tal::kOptionCount> labels;
  std::string used = ReservedMnemonics();
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = WithMnemonic(LabelText(tal::kStartOptions[i]), used);
  return labels;
}

StationView ViewOf(const Reading& reading, const StationFacts& facts) {
  StationView view;
  const OptionStateArray& states = reading.states();
  const std::array<std::string, tal::kOptionCount> labels = BoxLabels();
  for (std::size_t i = 0; i < states.size(); ++i) {
    BoxView& box = view.boxes[i];
    box.option = states[i].option;
    box.state = states[i].state;
    box.check = CheckOf(box.state);
    box.enabled = Changeable(box.state);
    box.label = labels[i];
    box.reason = ReasonOf(states[i]);
  }
  view.reading = ReadingText(reading);
  view.station = SecuredText(facts.secured) + ", " + DomainControllerText(facts.domainController);
  view.desktop = UserText(facts);
  view.warning = WarningOf(facts);
  view.lines = reading.diagnostics().Texts();
  if (reading.diagnostics().truncated) view.lines.push_back(kLinesLostNote);
  return view;
}

Check NextCheck(Check asRead, Check now) {
  switch (now) {
    case Check::Checked:
      return Check::Unchecked;
    case Check::Unchecked:
      // A box read partly on comes back round to leaving the option as it is.
      return asRead == Check::Indeterminate ? Check::Indeterminate : Check::Checked;
    case Check::Indeterminate:
      break;
  }
  return Check::Checked;
}

Checks ChecksOf(const StationView& view) {
  Checks checks;
  for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = view.boxes[i].check;
  return checks;
}

Request RequestOf(const StationView& view, const Checks& now) {
  Request request{.relative = true};
  for (std::size_t i = 0; i < now.size(); ++i) {
    const BoxView& box = view.boxes[i];
    if (!box.enabled) continue;
    switch (now[i]) {
      case Check::Checked:
        if (box.state != State::On) request.set |= box.option->bit;
        break;
      case Check::Unchecked:
        if (box.state != State::Off) request.clear |= box.option->bit;
        break;
      case Check::Indeterminate:
        break;
    }
  }
  return request;
}

bool AsksForChange(const Request& request) { return !request.relative || (request.set | request.clear) != 0; }

std::optional<Proposal> Propose(const Request& request, const Reading& shown, const StationFacts& facts) {
  if (!AsksForChange(request)) return std::nullopt;
  Proposal proposal{{request, false, false, shown}, std::nullopt, {}};
  if (const std::optional<Refused> refused = RefusalOn(proposal.change, shown, facts)) {
    proposal.refusal = ReportOf(*refused);
  } else {
    // The person confirms the plan made on the reading shown; the lock is not held while they
    // think, since every other change would wait for them.
    proposal.confirmation = ConfirmationOf(MakePlan(request, shown, facts));
  }
  return proposal;
}

std::vector<std::string> RightsNeeded(const std::vector<DiagnosticLine>& lines) {
  std::vector<std::string> rights;
  for (const DiagnosticLine& line : lines) {
    if (line.entry == nullptr) continue;
    const std::string text = RightsFor(*line.entry);
    if (!text.empty() && std::find(rights.begin(), rights.end(), text) == rights.end()) rights.push_back(text);
  }
  if (!rights.empty()) {
    rights.push_back("A change needs an administrator's rights: start talopts-gui.exe as an administrator (elevated); "
                     "a reading needs no more than a user's");
  }
  return rights;
}

Report ResultOf(const Setting& setting) {
  const Plan& plan = setting.plan;
  if (!setting.made) {
    return NotApplied("Nothing was set: the start options are as the boxes ask, as the rules make them here.", {});
  }
  const Made& made = *setting.made;
  Report report{kResultTitle, ResultName(made.answer.result) + ": ", {}};
  switch (made.answer.result) {
    case TAL_STATUS_OK:
      report.headline += "the change was made.";
      break;
    case TAL_STATUS_ADJUSTED:
      report.headline += "the change was made as the library's rules corrected it:";
      break;
    default:
      report.headline += "not all of the change took:";
      break;
  }
  report.items = made.answer.diagnostics.Texts();
  if (made.answer.diagnostics.truncated) report.items.push_back(kLinesLostNote);
  report.items.insert(report.items.end(), made.ownLines.begin(), made.ownLines.end());
  // talopts' own lines already name what did not take when the library said nothing of it.
  if (made.ownLines.empty()) {
    for (const Difference& difference : Differences(made.after.states(), plan.target.word, TAL_OPT_VALID_MASK)) {
      report.items.push_back(std::string("Did not take: ") + difference.option->name + " is " +
                             StateName(difference.state) + ", was to be " + (difference.asked ? "on" : "off"));
    }
  }
  for (const std::string& rights : RightsNeeded(made.answer.diagnostics.lines)) report.items.push_back(rights);

  report.items.push_back(Row("Option", "Before", "After"));
  const OptionStateArray& before = plan.reading.states();
  for (std::size_t i = 0; i < before.size(); ++i) {
    report.items.push_back(
        Row(before[i].option->name, StateName(before[i].state), StateName(made.after.states()[i].state)));
  }
  report.items.push_back("Read back: " + ReadingText(made.after));
  return report;
}

ApplyOutcome OutcomeOf(const ChangeOutcome& outcome) {
  if (const auto* refused = std::get_if<Refused>(&outcome)) {
    // A reading made afresh under the lock is what the dialog shows from then on.
    return {refused->why == Refusal::Changed ? refused->reading : std::nullopt, ReportOf(*refused)};
  }
  const Setting& setting = std::get<Setting>(outcome);
  return {setting.made ? std::optional(setting.made->after) : std::nullopt, ResultOf(setting)};
}

ApplyOutcome Apply(const Proposal& proposal, const StationFacts& facts, Station& station, const WaitingNotice& waiting) {
  if (proposal.refusal) return {std::nullopt, proposal.refusal};
  return OutcomeOf(Change(proposal.change, facts, station, waiting));
}

std::string WorkingText(Work work) {
  switch (work) {
    case Work::Reading:
      return "Reading the start options...";
    case Work::Applying:
      break;
  }
  return "Applying the change...";
}

std::string WaitingText(Work work, std::chrono::milliseconds patience) {
  const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count());
  switch (work) {
    // A reading waits inside the library for a change in progress, which it does not tell.
    case Work::Reading:
      return "Still reading: the library waits up to " + seconds +
             " seconds for a change of the start options in progress to finish.";
    case Work::Applying:
      break;
  }
  return "Waiting for another change of the start options to finish: up to " + seconds +
         " seconds, then nothing is changed.";
}

}  // namespace talopts::gui
