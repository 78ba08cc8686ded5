#include "plugin_tables.h"

#include <cstdio>

#include "exit_status.h"
#include "option_table.h"

namespace talopts {

std::string PluginTables() {
  std::string text =
      "# -*- coding: utf-8 -*-\n"
      "# Made from talopts' tables by `cmake --build build/native --target ansible_tables`\n"
      "# (tools/talopts/plugin_tables.cpp); not to be edited by hand: talopts.PluginTables checks\n"
      "# that it is what the tables make.\n"
      "\"\"\"The start options of the library's option table and talopts' exit statuses.\"\"\"\n"
      "\n"
      "# The task's parameter of each option, talopts' name for it and its bit, in the order of the\n"
      "# library's option table.\n"
      "OPTIONS = (\n";
  for (const tal::StartOption& option : tal::kStartOptions) {
    std::string parameter = option.name;
    for (char& c : parameter) c = c == '-' ? '_' : c;
    char bit[16];
    std::snprintf(bit, sizeof bit, "0x%03X", static_cast<unsigned>(option.bit));
    text += "    (\"" + parameter + "\", \"" + option.name + "\", " + bit + "),\n";
  }
  text +=
      ")\n"
      "\n"
      "# talopts' exit statuses by name.\n"
      "EXIT_STATUSES = {\n";
  for (const ExitStatusRow& row : kExitStatuses) {
    text += "    \"" + std::string(row.name) + "\": " + std::to_string(Code(row.status)) + ",\n";
  }
  return text + "}\n";
}

}  // namespace talopts
