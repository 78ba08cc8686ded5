// The Ansible collection's copy of talopts' tables is what the tables make: a table changed
// without it fails here, and says how to make it again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "plugin_tables.h"

namespace {

TEST(PluginTables, TheCollectionHasTaloptsOwn) {
  std::ifstream file(std::string(TAL_SOURCE_TREE) + "/" + talopts::kPluginTablesFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), talopts::PluginTables())
      << talopts::kPluginTablesFile << " is not what talopts' tables make: cmake --build build/native --target "
      << "ansible_tables writes it anew";
}

}  // namespace
