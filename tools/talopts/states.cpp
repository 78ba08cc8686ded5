#include "states.h"

#include "options.h"

namespace talopts {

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

Findings FindingsOf(const Reading& reading) {
  Findings findings;
  for (const OptionState& state : reading.states()) {
    const bool asRead = state.state == State::On || state.state == State::Off;
    const bool corrected = asRead && (state.state == State::On) != state.inWord;
    if (state.state == State::PartlyOn || state.state == State::Unreadable || corrected) {
      findings.options.push_back(state);
    }
  }
  for (const DiagnosticLine& line : reading.diagnostics().lines) {
    if (line.entry == nullptr) findings.unexplained.push_back(line.text);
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

std::string DescribeReading(const Reading& reading) {
  std::string text = DescribeWord(reading.word());
  std::string otherwise;
  for (const OptionState& state : reading.states()) {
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

}  // namespace talopts
