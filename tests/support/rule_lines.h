// The lines of the consistency rules in a text, told apart by the library's catalogue; shared
// by the exhaustive rule test and the rules' fuzz target.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnostic_lines.h"
#include "line_catalogue.h"

namespace rule_lines {

struct Split {
  std::vector<tal::Rule> rules;  // the rule of each line, in order
  std::vector<std::string> lines;
};

// Splits text into the rules' lines; nullopt when a piece is not a whole line of the rules.
inline std::optional<Split> SplitRuleLines(const std::string& text) {
  Split split;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::string line = text.substr(at, end + 1 - at);
    const tal::catalogue::Line* found = tal::catalogue::Find(line);
    if (found == nullptr || found->kind != tal::catalogue::Kind::Correction) return std::nullopt;
    split.rules.push_back(found->correction->rule);
    split.lines.push_back(std::move(line));
    at = end + 1;
  }
  return split;
}

// True for the rules that take the restricted desktop away.
inline bool TakesTheDesktopAway(tal::Rule rule) {
  return (tal::CorrectionOf(rule).clear & TAL_OPT_RESTRICTED_DESKTOP) != 0;
}

}  // namespace rule_lines
