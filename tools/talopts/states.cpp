#include "states.h"

#include <algorithm>

namespace talopts {
namespace {

// The display names the library's lines give the services of its two groups.
constexpr std::string_view kServicesNames[] = {"FBX protocol driver",  "Brenmoor Shared Memory service",
                                               "Orvane Launcher",      "PosixLayer service",
                                               "MLNK Monitor service", "Clock Sync"};
constexpr std::string_view kMeshNames[] = {"MLNK protocol driver", "MLNK miniport driver"};

// The lines of the consistency rules, in rule order, and what each did to the word.
struct RuleLine {
  std::string_view text;
  std::uint32_t set;
  std::uint32_t clear;
};
constexpr RuleLine kRuleLines[] = {
    {"Unknown startup flags found.", 0, ~TAL_OPT_VALID_MASK},
    {"AutoLogon disabled (this is a Domain Controller)", TAL_OPT_MANUAL_LOGON, 0},
    {"AutoLogon disabled (no logon credentials provided)", TAL_OPT_MANUAL_LOGON, 0},
    {"Restricted desktop disabled (using Group Policy)", 0, TAL_OPT_RESTRICTED_DESKTOP},
    {"Restricted desktop disabled (Orvane is off)", 0, TAL_OPT_RESTRICTED_DESKTOP},
    {"Restricted desktop disabled (not used with manual logon)", 0, TAL_OPT_RESTRICTED_DESKTOP},
    {"Shut down access enabled (not using restricted desktop)", 0, TAL_OPT_RESTRICTED_SHUTDOWN},
    {"Mesh networking enabled (Orvane is on)", TAL_OPT_MESH, 0},
};

struct Prefix {
  std::string_view text;
  LineKind kind;
};

// "<prefix><display name>!" lines about one service.
constexpr Prefix kServicePrefixes[] = {
    {"Unable to access ", LineKind::Unreadable},
    {"Incorrect start type for ", LineKind::PartlyOn},
    {"Unable to update ", LineKind::WriteFailed},
};

// "<prefix><description>" lines about one policy.
constexpr Prefix kPolicyPrefixes[] = {
    {"Policy not set: ", LineKind::Inconsistent},
    {"Policy is not a REG_DWORD: ", LineKind::Inconsistent},
    {"Policy has bad value: ", LineKind::Inconsistent},
    {"Policy disabled: ", LineKind::Inconsistent},
    {"Can't write policy: ", LineKind::WriteFailed},
};

template <std::size_t N>
bool Names(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

constexpr std::uint32_t kDesktopBits = TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN;

// The options a part stands for.
std::uint32_t BitsOf(Part part) {
  switch (part) {
    case Part::Logon:
      return TAL_OPT_MANUAL_LOGON;
    case Part::Services:
      return TAL_OPT_SERVICES;
    case Part::Mesh:
      return TAL_OPT_MESH;
    case Part::Policies:
    case Part::Menu:
      return kDesktopBits;
    case Part::Station:
      return TAL_OPT_VALID_MASK;
    default:
      return 0;
  }
}

bool IsRuleLine(std::string_view line) { return ClassifyLine(line).kind == LineKind::Rule; }

}  // namespace

const char* StateName(State state) {
  switch (state) {
    case State::On:
      return "on";
    case State::Off:
      return "off";
    case State::PartlyOn:
      return "partly on";
    case State::Unreadable:
      return "unreadable";
    case State::NotRead:
      return "not read";
  }
  return "unreadable";
}

const char* PartName(Part part) {
  switch (part) {
    case Part::Logon:
      return "the AutoAdminLogon value";
    case Part::Services:
      return "the Orvane services and drivers";
    case Part::Mesh:
      return "the mesh networking drivers";
    case Part::Policies:
      return "the shell restriction policies";
    case Part::Menu:
      return "the Power User Menu folder";
    case Part::Rules:
      return "the consistency rules";
    case Part::Station:
      return "the station as a whole";
    case Part::Unknown:
      break;
  }
  return "a part talopts does not know";
}

LineInfo ClassifyLine(std::string_view line) {
  for (std::size_t i = 0; i < std::size(kRuleLines); ++i) {
    if (line == kRuleLines[i].text) return {Part::Rules, LineKind::Rule, static_cast<int>(i)};
  }
  if (line == "Unable to access AutoAdminLogon key!") return {Part::Logon, LineKind::Unreadable};
  if (line == "Error updating autologon options!") return {Part::Logon, LineKind::WriteFailed};
  if (line == "One or more policy settings are inconsistent!") return {Part::Policies, LineKind::Inconsistent};
  if (line == "Power User Menu and policy settings are inconsistent!") return {Part::Menu, LineKind::Inconsistent};
  if (line == "A change of the start options is in progress; this reading may show part of it!")
    return {Part::Station, LineKind::Inconsistent};
  for (const Prefix& prefix : kServicePrefixes) {
    if (!line.starts_with(prefix.text) || !line.ends_with('!')) continue;
    const std::string_view name = line.substr(prefix.text.size(), line.size() - prefix.text.size() - 1);
    if (Names(kServicesNames, name)) return {Part::Services, prefix.kind};
    if (Names(kMeshNames, name)) return {Part::Mesh, prefix.kind};
  }
  for (const Prefix& prefix : kPolicyPrefixes) {
    if (line.starts_with(prefix.text) && line.size() > prefix.text.size()) return {Part::Policies, prefix.kind};
  }
  return {};
}

std::uint32_t UndoRuleLines(std::uint32_t word, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const LineInfo info = ClassifyLine(line);
    if (info.kind != LineKind::Rule || info.rule == 0) continue;  // reading never sets an undefined bit
    const RuleLine& rule = kRuleLines[info.rule];
    word = (word & ~rule.set) | rule.clear;
  }
  return word;
}

std::uint32_t DoRuleLines(std::uint32_t word, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const LineInfo info = ClassifyLine(line);
    if (info.kind != LineKind::Rule) continue;
    const RuleLine& rule = kRuleLines[info.rule];
    word = (word & ~rule.clear) | rule.set;
  }
  return word;
}

std::array<OptionState, 5> OptionStates(const Reading& reading, std::optional<bool> secured) {
  const std::vector<std::string>& lines = reading.diagnostics.lines;
  const std::uint32_t held = UndoRuleLines(reading.word, lines);
  std::array<OptionState, 5> states;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const Option& option = kOptions[i];
    OptionState& state = states[i];
    state.option = &option;
    state.inWord = (reading.word & option.bit) != 0;
    const bool on = (held & option.bit) != 0;
    state.state = on ? State::On : State::Off;
    state.why = on ? option.whenSet : option.whenClear;
    if (on != state.inWord) {
      state.why += std::string("; the word read has it ") + (state.inWord ? "on" : "off") + ", as the rules correct it";
    }
  }

  bool explained = false;  // some line ties a fault to an option
  for (const std::string& line : lines) {
    const LineInfo info = ClassifyLine(line);
    if (info.kind == LineKind::Rule) {
      const std::uint32_t changed = (kRuleLines[info.rule].set | kRuleLines[info.rule].clear) & TAL_OPT_VALID_MASK;
      for (OptionState& state : states) {
        if (state.option->bit & changed) state.lines.push_back(line);
      }
      continue;
    }
    const std::uint32_t bits = BitsOf(info.part);
    for (OptionState& state : states) {
      if (!(state.option->bit & bits)) continue;
      state.lines.push_back(line);
      explained = true;
      switch (info.part) {
        case Part::Logon:
          state.state = State::Unreadable;
          state.why = "the AutoAdminLogon value cannot be read";
          break;
        case Part::Services:
        case Part::Mesh:
          if (info.kind == LineKind::Unreadable) {
            state.state = State::Unreadable;
            state.why = "some of its services cannot be read";
          } else if (state.state != State::Unreadable) {
            state.state = State::PartlyOn;
            state.why = info.part == Part::Services ? "some of the Orvane services and drivers start, others do not"
                                                    : "some of the mesh networking drivers start, others do not";
          }
          break;
        case Part::Policies:
          state.state = State::Unreadable;
          state.why = "the shell restriction policies form no desktop";
          break;
        case Part::Menu:
          if (state.state != State::Unreadable) {
            state.state = State::Unreadable;
            state.why = "the Power User Menu folder disagrees with the policies";
          }
          break;
        case Part::Station:
          if (state.state != State::Unreadable) {
            state.state = State::Unreadable;
            state.why = "read while another change was in progress, which it may show in part";
          }
          break;
        default:
          break;
      }
    }
  }

  const bool desktopRead = secured != true;
  if (!desktopRead) {
    for (OptionState& state : states) {
      if (!(state.option->bit & kDesktopBits)) continue;
      state.state = State::NotRead;
      state.why = "a secured station: Group Policy governs the desktop, the library reads nothing of it";
    }
  }

  // An answer that is not OK with no line tying it to an option: on an unsecured station the one
  // such reading is a menu folder whose path cannot be formed (the reading stops there, silently).
  const bool ruleLines = std::any_of(lines.begin(), lines.end(), IsRuleLine);
  if (reading.result != TAL_STATUS_OK && !explained && !ruleLines && !reading.diagnostics.truncated &&
      lines.empty() && desktopRead && reading.result == TAL_STATUS_ADJUSTED) {
    for (OptionState& state : states) {
      if (!(state.option->bit & kDesktopBits)) continue;
      state.state = State::Unreadable;
      state.why = "ADJUSTED without a line: the path of the Power User Menu folder cannot be formed";
    }
  }
  // Lost lines could have been about any option: none of those that no line explains can be trusted.
  if (reading.diagnostics.truncated) {
    for (OptionState& state : states) {
      if (state.state == State::On || state.state == State::Off) {
        state.state = State::Unreadable;
        state.why = "the library's lines were cut short; what they said about it is lost";
      }
    }
  }
  return states;
}

Findings FindingsOf(const Reading& reading, std::optional<bool> secured) {
  Findings findings;
  const std::array<OptionState, 5> states = OptionStates(reading, secured);
  for (const OptionState& state : states) {
    const bool asRead = state.state == State::On || state.state == State::Off;
    const bool corrected = asRead && (state.state == State::On) != state.inWord;
    if (state.state == State::PartlyOn || state.state == State::Unreadable || corrected) {
      findings.options.push_back(state);
    }
  }
  for (const std::string& line : reading.diagnostics.lines) {
    if (ClassifyLine(line).part == Part::Unknown) findings.unexplained.push_back(line);
  }
  return findings;
}

std::vector<Difference> Differences(const std::array<OptionState, 5>& states, const Request& request) {
  std::vector<Difference> differences;
  for (const OptionState& state : states) {
    const std::uint32_t bit = state.option->bit;
    if (request.relative && !((request.set | request.clear) & bit)) continue;
    const bool asked = request.relative ? (request.set & bit) != 0 : (request.word & bit) != 0;
    // The desktop options of a secured station are neither read nor written: the word read has
    // them clear, and off is all a set can ask of them there.
    const bool matches = asked ? state.state == State::On : state.state == State::Off || state.state == State::NotRead;
    if (!matches) differences.push_back({state.option, state.state, asked});
  }
  return differences;
}

bool Complies(const Reading& reading, const std::vector<Difference>& differences) {
  return reading.result == TAL_STATUS_OK && differences.empty();
}

std::vector<std::string> UnexplainedErrorLines(const Setting& setting, std::optional<bool> secured) {
  std::vector<std::string> own;
  if (setting.result != TAL_STATUS_ERROR || !setting.changed) return own;
  const std::vector<std::string>& lines = setting.diagnostics.lines;
  if (setting.diagnostics.truncated || !std::all_of(lines.begin(), lines.end(), IsRuleLine)) return own;

  std::uint32_t intended = DoRuleLines(setting.requested, lines) & TAL_OPT_VALID_MASK;
  if (secured == true) intended &= ~kDesktopBits;  // a secured station's desktop is neither read nor written
  if (!setting.applied) {
    own.push_back("talopts: the set ended in ERROR without a line saying why, and no reading after it was made");
    return own;
  }
  const Reading& after = *setting.applied;
  const std::array<OptionState, 5> states = OptionStates(after, secured);

  // Each part once, in the order of the options, with what the reading after it shows.
  std::vector<Part> parts;
  for (const OptionState& state : states) {
    const std::uint32_t bit = state.option->bit;
    std::vector<Part> named;
    for (const std::string& line : state.lines) {
      const Part part = ClassifyLine(line).part;
      if (part != Part::Rules && std::find(named.begin(), named.end(), part) == named.end()) named.push_back(part);
    }
    const bool asked = (intended & bit) != 0;
    const bool took = state.state == (asked ? State::On : State::Off) || state.state == State::NotRead;
    if (took && named.empty()) continue;
    if (named.empty()) {
      named.push_back(bit == TAL_OPT_SERVICES ? Part::Services
                      : bit == TAL_OPT_MESH   ? Part::Mesh
                      : bit == TAL_OPT_MANUAL_LOGON ? Part::Logon
                                                    : Part::Menu);
    }
    for (const Part part : named) {
      if (std::find(parts.begin(), parts.end(), part) != parts.end()) continue;
      parts.push_back(part);
      std::string text = std::string("talopts: ") + PartName(part) + " did not take the change: " +
                         state.option->name + " was to be " + (asked ? "on" : "off") + ", the reading after it is " +
                         StateName(state.state);
      std::vector<std::string> shown;
      for (const std::string& line : state.lines) {
        if (ClassifyLine(line).part == part) shown.push_back(line);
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
