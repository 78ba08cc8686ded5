// The diagnostics buffer holds the longest text one call can produce, worked out as
// diagnostics_buffer.h explains, with the lines that name services and policies counted from
// the library's own tables, so that a row added there is counted here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "diagnostics_buffer.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"

namespace {

// "<fixed text><display name>!\t\n" for every service of the group.
std::size_t ServiceLines(const char* fixedText, const tal::ServiceEntry* group) {
  std::size_t length = 0;
  for (const tal::ServiceEntry& row : tal::Rows(group)) length += std::strlen(fixedText) + std::strlen(row.displayName) + 3;
  return length;
}

// "Can't write policy: <description>\t\n" for every policy row.
std::size_t PolicyWriteLines() {
  std::size_t length = 0;
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      length += std::strlen("Can't write policy: ") + std::strlen(row.description) + 2;
    }
  }
  return length;
}

TEST(DiagnosticsCapacity, HoldsTheLongestTextOfAReadingAndOfASet) {
  constexpr std::size_t kRuleLines = 232;  // the longest five lines of the consistency rules
  constexpr std::size_t kPolicyReadLines = 999;  // one append of a 1000-byte working buffer
  const std::size_t autologonRead = std::strlen("Unable to access AutoAdminLogon key!\n");
  const std::size_t menuLine = std::strlen("Power User Menu and policy settings are inconsistent!\t\n");
  const std::size_t autologonWrite = std::strlen("Error updating autologon options!\n");

  // A group's reading text is its access lines or its start-type lines, never both.
  std::size_t reading = autologonRead + kPolicyReadLines + menuLine;
  std::size_t setting = kRuleLines + autologonWrite + PolicyWriteLines();
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    reading += std::max(ServiceLines("Unable to access ", group.rows),
                        ServiceLines("Incorrect start type for ", group.rows));
    setting += ServiceLines("Unable to update ", group.rows);
  }
  const std::size_t longest = std::max(reading, std::max(kRuleLines, setting));
  // Room to spare: the lines can grow a good deal before a call fills the buffer.
  EXPECT_GE(talopts::DiagnosticsBuffer::kCapacity, 4 * (longest + 1))
      << "reading " << reading << ", set " << setting;
  // The capacity the public header tells every caller to pass holds it too, with a quarter
  // to spare.
  EXPECT_GE(TAL_TEXT_CAPACITY, 5 * (longest + 1) / 4) << "reading " << reading << ", set " << setting;
}

}  // namespace
