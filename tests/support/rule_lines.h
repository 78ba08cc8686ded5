// The lines of the consistency rules, in rule order, and the splitting of a text into them;
// shared by the exhaustive rule test and the rules' fuzz target.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rule_lines {

inline constexpr std::array<const char*, 8> kRuleLines = {
    "Unknown startup flags found.\n",
    "AutoLogon disabled (this is a Domain Controller)\n",
    "AutoLogon disabled (no logon credentials provided)\n",
    "Restricted desktop disabled (using Group Policy)\n",
    "Restricted desktop disabled (Orvane is off)\n",
    "Restricted desktop disabled (not used with manual logon)\n",
    "Shut down access enabled (not using restricted desktop)\n",
    "Mesh networking enabled (Orvane is on)\n",
};
// The three rules that take the restricted desktop away (0-based).
inline constexpr std::size_t kFirstDesktopRule = 3;
inline constexpr std::size_t kLastDesktopRule = 5;

struct Split {
  std::vector<std::size_t> rules;  // the rule number of each line, in order
  std::vector<std::string> lines;
};

// Splits text into rule lines; nullopt when a piece is not a whole line of the rules.
inline std::optional<Split> SplitRuleLines(const std::string& text) {
  Split split;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::string line = text.substr(at, end + 1 - at);
    std::size_t rule = 0;
    while (rule < kRuleLines.size() && line != kRuleLines[rule]) ++rule;
    if (rule == kRuleLines.size()) return std::nullopt;
    split.rules.push_back(rule);
    split.lines.push_back(std::move(line));
    at = end + 1;
  }
  return split;
}

}  // namespace rule_lines
