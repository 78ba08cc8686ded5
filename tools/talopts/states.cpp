/*
 * Turns a reading of the station, a word plus the library's lines, into a state for each start
 * option, and builds plans, findings and messages on those states. The word read may already carry
 * the rules' corrections, so the correction lines are first undone to get back what the station
 * holds, and the other lines then override single options. OptionStates does this work, and
 * FindingsOf, MakePlan and UnexplainedErrorLines start from its result. MakePlan also runs the
 * rules forward on the word asked for and compares the two sides. A line the catalogue does not
 * know changes no state; FindingsOf passes it on as unexplained.
 */
#include "states.h"

#include <algorithm>

#include "consistency_rules.h"

namespace talopts {
namespace {

using tal::catalogue::Kind;
using tal::catalogue::Subject;

// A line unknown to the catalogue counts as no correction, which makes UnexplainedErrorLines treat
// it as an explanation of the error and stay silent.
bool IsCorrection(std::string_view line) {
  const tal::catalogue::Line* found = FindLine(line);
  return found != nullptr && found->kind == Kind::Correction;
}

// Why an option is unreadable, from the line that says so.
std::string UnreadableWhy(const tal::catalogue::Line& line) {
  switch (line.kind) {
    case Kind::Unreadable:
      // A service row line can come without a service, so the pointer is tested before its name is
      // used; such a line falls through to the general wording of SubjectText.
      if (line.subject == Subject::ServiceRow && line.service != nullptr) {
        return std::string("the ") + line.service->displayName + " is not installed, or this account may not read it";
      }
      return SubjectText(line) + " is missing, or this account may not read it";
    case Kind::Inconsistent:
      if (line.subject == Subject::MenuFolder) return "the Power User Menu folder disagrees with the policies";
      return "the shell restriction policies form no desktop";
    case Kind::InProgress:
      return "read while another change was in progress, which it may show in part";
    case Kind::LinesLost:
      return "some of the library's lines about it were lost";
    case Kind::Correction:
    case Kind::PartlyOn:
    case Kind::WriteFailed:
    case Kind::Refused:
      break;
  }
  return SubjectText(line) + " cannot be read";
}

}  // namespace

// Gives null for a line the catalogue does not hold, so callers test the result before they use
// it.
const tal::catalogue::Line* FindLine(std::string_view line) { return tal::catalogue::Find(line); }

// Names the part to blame when no line names one. UnexplainedErrorLines compares these words with
// those of SubjectText to report a part once, so the texts the two share must stay identical.
std::string SettingText(const tal::StartOption& option) {
  switch (option.setting) {
    case tal::Setting::ServiceGroup:
      return std::string("the services that ") + option.name + " switches";
    case tal::Setting::AutoAdminLogon:
      return "the AutoAdminLogon value";
    case tal::Setting::DesktopMode:
      break;
  }
  // The policies are written with a line for each that fails; the menu folder is the part that
  // can fail without one.
  return "the Power User Menu folder";
}

// The words also serve as a key: UnexplainedErrorLines groups lines by comparing them. Policy rows
// and policy tables share one text and so count as one part, while each named service is a part of
// its own.
std::string SubjectText(const tal::catalogue::Line& line) {
  switch (line.subject) {
    case Subject::Rules:
      return "the consistency rules";
    case Subject::Winlogon:
      return "the AutoAdminLogon value";
    case Subject::ServiceRow:
      if (line.service != nullptr) return std::string("the ") + line.service->displayName;
      return "the services";
    case Subject::PolicyRow:
    case Subject::PolicyTables:
      return "the shell restriction policies";
    case Subject::MenuFolder:
      return "the Power User Menu folder";
    case Subject::Station:
      break;
  }
  return "the station as a whole";
}

// Takes the word after the corrections back to the word before them: bits a correction set are
// removed, bits it cleared are put back. With set 0b01 and clear 0b10, a word of 0b01 becomes
// (0b01 & ~0b01) | 0b10 = 0b10. Lines that are not corrections are passed over, so without
// corrections the word comes back unchanged.
std::uint32_t UndoRuleLines(std::uint32_t word, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const tal::catalogue::Line* found = FindLine(line);
    if (found == nullptr || found->kind != Kind::Correction) continue;
    // A reading never sets an undefined bit, so there is none to give back.
    const StartOptions clear = found->correction->clear & TAL_OPT_VALID_MASK;
    word = (word & ~found->correction->set) | clear;
  }
  return word;
}

// The forward counterpart of UndoRuleLines: with clear 0b010 and set 0, a word of 0b011 becomes
// 0b001. Undefined bits are not masked here, so a caller that wants only defined options masks the
// result itself.
std::uint32_t DoRuleLines(std::uint32_t word, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const tal::catalogue::Line* found = FindLine(line);
    if (found == nullptr || found->kind != Kind::Correction) continue;
    word = (word & ~found->correction->clear) | found->correction->set;
  }
  return word;
}

// Works in passes whose order matters. The held word gives each option on or off, the lines then
// override that, a secured station overrides the lines for the desktop options, and lost lines
// come last because they may only touch what is still plainly on or off.
OptionStateArray OptionStates(const Reading& reading, std::optional<bool> secured) {
  const std::vector<std::string>& lines = reading.diagnostics.lines;
  const std::uint32_t held = UndoRuleLines(reading.word, lines);
  OptionStateArray states;
  // The states stand in the order of the option table, index for index, and each keeps a pointer
  // into that table.
  for (std::size_t i = 0; i < states.size(); ++i) {
    const tal::StartOption& option = tal::kStartOptions[i];
    OptionState& state = states[i];
    state.option = &option;
    state.inWord = (reading.word & option.bit) != 0;
    const bool on = (held & option.bit) != 0;
    state.state = on ? State::On : State::Off;
    state.why = on ? option.whenOn : option.whenOff;
    // Both values are kept, since they can differ: if a rule cleared an option that the station
    // holds on, state is On while inWord is false, and the reason says so.
    if (on != state.inWord) {
      state.why += std::string("; the word read has it ") + (state.inWord ? "on" : "off") + ", as the rules correct it";
    }
  }

  bool explained = false;  // some line ties a fault to an option
  for (const std::string& line : lines) {
    const tal::catalogue::Line* found = FindLine(line);
    if (found == nullptr) continue;
    for (OptionState& state : states) {
      // One line can concern several options; its mask decides which, and each of them gets a copy
      // of the line, corrections included.
      if ((state.option->bit & found->options) == 0) continue;
      state.lines.push_back(line);
      switch (found->kind) {
        case Kind::Correction:
        case Kind::WriteFailed:  // a set's lines: what the reading after it shows decides
        case Kind::Refused:
          break;
        case Kind::PartlyOn:
          explained = true;
          // Unreadable outranks partly on whichever line comes first: this test keeps a later
          // partly-on line from weakening it, and the unreadable kinds below replace a partly-on
          // state.
          if (state.state != State::Unreadable) {
            state.state = State::PartlyOn;
            state.why = "some of its services start, others do not";
          }
          break;
        case Kind::Unreadable:
        case Kind::Inconsistent:
        case Kind::InProgress:
        case Kind::LinesLost:
          explained = true;
          // The first line that makes an option unreadable says why.
          if (state.state != State::Unreadable) {
            state.state = State::Unreadable;
            state.why = UnreadableWhy(*found);
          } else if (found->kind == Kind::Unreadable && found->subject == Subject::ServiceRow) {
            state.why = UnreadableWhy(*found);  // an unreadable service outweighs a partly-on group
          }
          // A setting that cannot be read is no setting a change can write either.
          if (found->kind == Kind::Unreadable) state.mendable = false;
          break;
      }
    }
  }

  // An unknown answer counts as not secured here, so the desktop options keep their states unless
  // the station is known to be secured.
  const bool desktopRead = secured != true;
  if (!desktopRead) {
    for (OptionState& state : states) {
      if (!(state.option->bit & tal::kDesktopOptions)) continue;
      state.state = State::NotRead;
      state.why = "a secured station: Group Policy governs the desktop, the library reads nothing of it";
    }
  }

  // An answer that is not OK with no line tying it to an option: on an unsecured station the one
  // such reading is a menu folder whose path cannot be formed (the reading stops there, silently).
  const bool corrections = std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return IsCorrection(line); });
  // Needs an empty list of lines, so an unknown line is enough to keep the desktop options as the
  // word has them.
  if (!explained && !corrections && !reading.diagnostics.truncated && lines.empty() && desktopRead &&
      reading.result == TAL_STATUS_ADJUSTED) {
    for (OptionState& state : states) {
      if (!(state.option->bit & tal::kDesktopOptions)) continue;
      state.state = State::Unreadable;
      state.why = "ADJUSTED without a line: the path of the Power User Menu folder cannot be formed";
    }
  }
  // Lost lines could have been about any option: none of those that no line explains can be trusted.
  if (reading.diagnostics.truncated) {
    // Partly-on, unreadable and not-read options keep their state and reason, as these already
    // rest on something more definite than the loss of lines.
    for (OptionState& state : states) {
      if (state.state == State::On || state.state == State::Off) {
        state.state = State::Unreadable;
        state.why = "the library's lines were cut short; what they said about it is lost";
      }
    }
  }
  return states;
}

// Picks the options worth telling a person about: partly on, unreadable, or held otherwise than
// the word says. An option that is not read is left out, since that is the normal state of the
// desktop on a secured station.
Findings FindingsOf(const Reading& reading, std::optional<bool> secured) {
  Findings findings;
  const OptionStateArray states = OptionStates(reading, secured);
  for (const OptionState& state : states) {
    const bool asRead = state.state == State::On || state.state == State::Off;
    const bool corrected = asRead && (state.state == State::On) != state.inWord;
    if (state.state == State::PartlyOn || state.state == State::Unreadable || corrected) {
      findings.options.push_back(state);
    }
  }
  for (const std::string& line : reading.diagnostics.lines) {
    if (FindLine(line) == nullptr) findings.unexplained.push_back(line);
  }
  return findings;
}

// Partly on and unreadable match neither answer, so a compared option in one of these states is a
// difference whether it was asked on or off. Options outside compared are skipped whatever their
// state.
std::vector<Difference> Differences(const OptionStateArray& states, std::uint32_t target, std::uint32_t compared) {
  std::vector<Difference> differences;
  for (const OptionState& state : states) {
    const std::uint32_t bit = state.option->bit;
    if ((compared & bit) == 0) continue;
    const bool asked = (target & bit) != 0;
    // The desktop options of a secured station are neither read nor written: the word read has
    // them clear, and off is all a set can ask of them there.
    const bool matches = asked ? state.state == State::On : state.state == State::Off || state.state == State::NotRead;
    if (!matches) differences.push_back({state.option, state.state, asked, state.mendable});
  }
  return differences;
}

// An absolute request is judged on every defined option, a relative one on those it names, those
// the rules change in the result, and those held otherwise than the target. With set 0b01,
// intended and target 0b01 and held 0b10, the last term is 0b11 and brings in the second option,
// which the request did not name.
std::uint32_t ComparedOptions(const Request& request, std::uint32_t held, std::uint32_t intended, std::uint32_t target) {
  if (!request.relative) return TAL_OPT_VALID_MASK;
  return (request.set | request.clear | (intended ^ target) | (held ^ target)) & TAL_OPT_VALID_MASK;
}

// Facts that are unknown are passed to the rules as false, that is, as not secured and not a
// domain controller. The buffer starts as an empty string, so it can be split even if the rules
// write nothing.
Correction CorrectOnStation(std::uint32_t word, const StationFacts& facts) {
  char text[TAL_TEXT_CAPACITY] = "";
  Correction correction{word, {}};
  const tal::StationAnswers answers{facts.secured.value_or(false), facts.domainController.value_or(false),
                                    facts.credentials};
  tal::CorrectByTheRules(correction.word, answers, {text, sizeof text});
  correction.lines = SplitLines(text);
  return correction;
}

// Each step needs the one before: the rules turn the intended word into the target, the target
// decides which options are compared, and only those can become differences. The request is
// resolved against the word as read, while the comparison uses what the station holds.
Plan MakePlan(const Request& asked, const Reading& reading, const StationFacts& facts) {
  Plan plan{asked, reading, asked.Resolve(reading.word), {}, 0, {}, 0};
  plan.target = CorrectOnStation(plan.intended, facts);
  const std::uint32_t held = UndoRuleLines(reading.word, reading.diagnostics.lines);
  plan.compared = ComparedOptions(asked, held, plan.intended, plan.target.word);
  plan.differences = Differences(OptionStates(reading, facts.secured), plan.target.word, plan.compared);
  const bool mendable =
      std::any_of(plan.differences.begin(), plan.differences.end(), [](const Difference& d) { return d.mendable; });
  // One mendable difference is enough for 1, even beside others that no change can mend; 2 means
  // there are differences and none is mendable.
  plan.status = mendable ? 1 : plan.differences.empty() ? 0 : 2;
  return plan;
}

// Moves the news of lost lines out of the text and into the truncated flag, which is only ever
// raised here. OptionStates then handles the loss in its last pass, which spares options that
// other lines explain, instead of treating it as a line about certain options.
Diagnostics WithLostLinesMarked(Diagnostics diagnostics) {
  std::vector<std::string> kept;
  for (std::string& line : diagnostics.lines) {
    const tal::catalogue::Line* found = FindLine(line);
    if (found != nullptr && found->kind == Kind::LinesLost) {
      diagnostics.truncated = true;
    } else {
      kept.push_back(std::move(line));
    }
  }
  diagnostics.lines = std::move(kept);
  return diagnostics;
}

// Appends to the word only what it does not tell by itself. With option a held on but clear in the
// word, and b partly on, the ending is "; a on as held, b partly on"; if nothing differs the word
// stands alone.
std::string DescribeReading(std::uint32_t word, const OptionStateArray& states) {
  std::string text = DescribeWord(word);
  std::string otherwise;
  for (const OptionState& state : states) {
    const std::string name = state.option->name;
    switch (state.state) {
      case State::On:
      case State::Off:
        // The word the rules corrected says otherwise of what the station holds.
        if ((state.state == State::On) != state.inWord) {
          otherwise += (otherwise.empty() ? "" : ", ") + name + " " + StateName(state.state) + " as held";
        }
        break;
      case State::PartlyOn:
      case State::Unreadable:
        otherwise += (otherwise.empty() ? "" : ", ") + name + " " + StateName(state.state);
        break;
      case State::NotRead:
        break;
    }
  }
  return otherwise.empty() ? text : text + "; " + otherwise;
}

// Supplies lines for a set that ended in ERROR after changing something, when the library gave
// none or only corrections. Any other line, or lost lines, yields an empty result, since the error
// may be explained there. Past that test at least one line is returned.
std::vector<std::string> UnexplainedErrorLines(const Setting& setting, std::optional<bool> secured) {
  std::vector<std::string> own;
  if (setting.result != TAL_STATUS_ERROR || !setting.changed) return own;
  const std::vector<std::string>& lines = setting.diagnostics.lines;
  if (setting.diagnostics.truncated ||
      !std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return IsCorrection(line); })) {
    return own;
  }

  // What the options were to be is the requested word with the set's own corrections applied, so
  // an option the rules turned off is not reported as a failure.
  std::uint32_t intended = DoRuleLines(setting.requested, lines) & TAL_OPT_VALID_MASK;
  if (secured == true) intended &= ~tal::kDesktopOptions;  // a secured station's desktop is neither read nor written
  if (!setting.applied) {
    own.push_back("talopts: the set ended in ERROR without a line saying why, and no reading after it was made");
    return own;
  }
  const OptionStateArray states = OptionStates(*setting.applied, secured);

  // Each part once, in the order of the options, with what the reading after it shows.
  std::vector<std::string> parts;
  for (const OptionState& state : states) {
    std::vector<std::string> named;
    // These lines belong to the reading made after the set, not to the set itself, and tell which
    // parts of the option are at fault.
    for (const std::string& line : state.lines) {
      const tal::catalogue::Line* found = FindLine(line);
      if (found == nullptr || found->kind == Kind::Correction) continue;
      const std::string part = SubjectText(*found);
      if (std::find(named.begin(), named.end(), part) == named.end()) named.push_back(part);
    }
    const bool asked = (intended & state.option->bit) != 0;
    const bool took = state.state == (asked ? State::On : State::Off) || state.state == State::NotRead;
    // An option that came out as asked is still reported if a line of the later reading names a
    // part of it.
    if (took && named.empty()) continue;
    if (named.empty()) named.push_back(SettingText(*state.option));
    for (const std::string& part : named) {
      // Options that share a part yield one message, worded for the first of them in table order.
      if (std::find(parts.begin(), parts.end(), part) != parts.end()) continue;
      parts.push_back(part);
      std::string text = "talopts: " + part + " did not take the change: " + state.option->name + " was to be " +
                         (asked ? "on" : "off") + ", the reading after it is " + StateName(state.state);
      std::vector<std::string> shown;
      for (const std::string& line : state.lines) {
        const tal::catalogue::Line* found = FindLine(line);
        // Only the lines about this part are quoted, so an option with two faulty parts does not
        // repeat the same lines under both.
        if (found != nullptr && found->kind != Kind::Correction && SubjectText(*found) == part) shown.push_back(line);
      }
      if (!shown.empty()) {
        text += " (";
        for (std::size_t i = 0; i < shown.size(); ++i) text += (i ? "; " : "") + shown[i];
        text += ")";
      }
      own.push_back(text);
    }
  }
  if (own.empty()) {
    own.push_back("talopts: the set ended in ERROR without a line saying why, and the reading after it shows every "
                  "option as it was to be");
  }
  return own;
}

}  // namespace talopts
