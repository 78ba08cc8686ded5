// The longest text one reading and one change can write, worked out from the library's own lines
// (its catalogue) as the library writes them, is the one the public header states, and the
// capacity the header tells callers to pass holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "line_catalogue.h"
#include "start_options.h"

namespace {

using tal::catalogue::Kind;
using tal::catalogue::Line;
using tal::catalogue::Subject;

// The lengths of the lines that match, longest first.
std::vector<std::size_t> Lengths(const std::function<bool(const Line&)>& matches) {
  std::vector<std::size_t> lengths;
  for (const Line& line : tal::catalogue::Lines()) {
    if (matches(line)) lengths.push_back(line.text.size());
  }
  std::sort(lengths.rbegin(), lengths.rend());
  return lengths;
}

std::size_t Sum(const std::vector<std::size_t>& lengths, std::size_t count = SIZE_MAX) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < lengths.size() && i < count; ++i) sum += lengths[i];
  return sum;
}

std::size_t Longest(Kind kind, Subject subject) {
  return Sum(Lengths([&](const Line& l) { return l.kind == kind && l.subject == subject; }), 1);
}

// The longest line each policy row can give of the kinds that match, summed over every row.
std::size_t EveryPolicyRow(const std::function<bool(Kind)>& kinds) {
  std::size_t sum = 0;
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      sum += Sum(Lengths([&](const Line& l) { return l.policy == &row && kinds(l.kind); }), 1);
    }
  }
  return sum;
}

struct Longests {
  std::size_t reading = 0;
  std::size_t change = 0;
};

Longests Work() {
  // At most five rules correct one word: the first, one of the two that force manual logon, one
  // of the three that take the restricted desktop away, and the last two.
  const std::size_t rules = Sum(Lengths([](const Line& l) { return l.kind == Kind::Correction; }), 5);
  // A reading: a line saying a change may show in part, then either the rules' lines (when
  // nothing else was wrong) or its other lines: the Winlogon value, each group's access lines
  // or its start-type lines (never both), a line for every policy row (or the one line for the
  // tables together) and the menu folder's line.
  std::size_t others = Longest(Kind::Unreadable, Subject::Winlogon) +
                       std::max(EveryPolicyRow([](Kind kind) { return kind == Kind::Inconsistent; }),
                                Longest(Kind::Inconsistent, Subject::PolicyTables)) +
                       Longest(Kind::Inconsistent, Subject::MenuFolder);
  // A change: the rules' lines, the Winlogon value's, each group's update lines, a line for
  // every policy row, the menu step's line and the mark's; or one refusal, alone.
  std::size_t writes = rules + Longest(Kind::WriteFailed, Subject::Winlogon) +
                       EveryPolicyRow([](Kind kind) { return kind == Kind::WriteFailed; }) +
                       Longest(Kind::WriteFailed, Subject::MenuFolder) + Longest(Kind::WriteFailed, Subject::Station);
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    const auto ofGroup = [&](Kind kind) {
      return Sum(Lengths([&](const Line& l) { return l.kind == kind && l.group == &group; }));
    };
    others += std::max(ofGroup(Kind::Unreadable), ofGroup(Kind::PartlyOn));
    writes += ofGroup(Kind::WriteFailed);
  }
  return {Longest(Kind::InProgress, Subject::Station) + std::max(rules, others),
          std::max(writes, Longest(Kind::Refused, Subject::Station))};
}

TEST(TextLimits, TheHeaderStatesTheLongestTextAndItsCapacityHoldsIt) {
  const Longests longest = Work();
  EXPECT_EQ(TAL_TEXT_LONGEST, std::max(longest.reading, longest.change))
      << "a reading writes at most " << longest.reading << " bytes, a change " << longest.change;
  EXPECT_GT(TAL_TEXT_CAPACITY, TAL_TEXT_LONGEST) << "the capacity holds the longest text and its terminator";
}

}  // namespace
