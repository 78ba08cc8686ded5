// The diagnostics buffer holds the longest text one call can produce, worked out as
// diagnostics_buffer.h explains, with every line counted from the library's own catalogue, so
// that a row added to a table or a line added to the library is counted here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics_buffer.h"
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

TEST(DiagnosticsCapacity, HoldsTheLongestTextOfAReadingAndOfASet) {
  // At most five rules fire in one run: the first, one of the two that force manual logon, one
  // of the three that take the restricted desktop away, and the last two.
  const std::size_t rules = Sum(Lengths([](const Line& l) { return l.kind == Kind::Correction; }), 5);
  constexpr std::size_t kPolicyReadLines = 999;  // one append of a 1000-byte working buffer
  const auto single = [](Kind kind, Subject subject) {
    return Sum(Lengths([&](const Line& l) { return l.kind == kind && l.subject == subject; }), 1);
  };

  // A group's reading text is its access lines or its start-type lines, never both.
  std::size_t reading = single(Kind::InProgress, Subject::Station) + single(Kind::Unreadable, Subject::Winlogon) +
                        kPolicyReadLines + single(Kind::Inconsistent, Subject::MenuFolder);
  std::size_t setting = rules + single(Kind::WriteFailed, Subject::Winlogon) +
                        Sum(Lengths([](const Line& l) { return l.kind == Kind::WriteFailed && l.policy != nullptr; }));
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    const auto ofGroup = [&](Kind kind) {
      return Sum(Lengths([&](const Line& l) { return l.kind == kind && l.group == &group; }));
    };
    reading += std::max(ofGroup(Kind::Unreadable), ofGroup(Kind::PartlyOn));
    setting += ofGroup(Kind::WriteFailed);
  }
  const std::size_t longest = std::max(reading, std::max(rules, setting));
  // Room to spare: the lines can grow a good deal before a call fills the buffer.
  EXPECT_GE(talopts::DiagnosticsBuffer::kCapacity, 4 * (longest + 1))
      << "reading " << reading << ", set " << setting;
  // The capacity the public header tells every caller to pass holds it too, with a quarter
  // to spare.
  EXPECT_GE(TAL_TEXT_CAPACITY, 5 * (longest + 1) / 4) << "reading " << reading << ", set " << setting;
}

}  // namespace
