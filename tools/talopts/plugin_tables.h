// talopts' tables as the Ansible collection's action plugin reads them: the options (the task's
// parameter, talopts' name, the bit) and the exit statuses by name, as the Python module
// plugins/module_utils/talopts_tables.py of the collection. The file is made from this text
// (`cmake --build build/native --target ansible_tables`) and a test checks that it is. Pure
// logic: no Win32.
#pragma once

#include <string>

namespace talopts {

// Where the file lies below the source tree.
inline constexpr const char* kPluginTablesFile =
    "integrations/ansible/ansible_collections/kalvor/orvane/plugins/module_utils/talopts_tables.py";

// The file's text.
std::string PluginTables();

}  // namespace talopts
