// The manual (tools/talopts/README.md) lists the options as the library's option table has
// them: name, bit and both meanings, in the table's order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "option_table.h"

namespace {

// The rows of the manual's table under "## Options", as they stand.
std::vector<std::string> ManualOptionRows() {
  std::ifstream manual(TALOPTS_SOURCE_DIR "/README.md");
  std::vector<std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Options";
    if (inSection && line.rfind("| `", 0) == 0) rows.push_back(line);
  }
  return rows;
}

TEST(Manual, ListsEveryOptionOfTheTable) {
  std::vector<std::string> expected;
  for (const tal::StartOption& option : tal::kStartOptions) {
    char bit[8];
    std::snprintf(bit, sizeof bit, "0x%03X", static_cast<unsigned>(option.bit));
    expected.push_back(std::string("| `") + option.name + "` | " + bit + " | " + option.whenOn + " | " +
                       option.whenOff + " |");
  }
  EXPECT_EQ(ManualOptionRows(), expected);
}

}  // namespace
