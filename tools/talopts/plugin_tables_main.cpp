// talopts_plugin_tables SOURCE_TREE: writes the Ansible collection's copy of talopts' tables
// into the source tree at SOURCE_TREE.
#include <fstream>
#include <iostream>
#include <string>

#include "plugin_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: talopts_plugin_tables SOURCE_TREE\n";
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/" + talopts::kPluginTablesFile;
  std::ofstream out(path, std::ios::binary);
  out << talopts::PluginTables();
  if (!out.good()) {
    std::cerr << "talopts_plugin_tables: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
