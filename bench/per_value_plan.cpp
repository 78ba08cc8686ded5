// per_value_plan.exe: the commands an administrator runs to put a station into the state of a
// word one value at a time, without the library: one "sc config NAME start= TYPE" per service of
// both groups, one "reg add" for the Winlogon value and one per shell policy row. It prints
// them as a JSON array of argument lists, from the library's own tables, for the per-value
// benchmark's play. The Power User Menu folder is nobody's value: the word must keep the open
// desktop of a station that has its menu in place.
//
//   per_value_plan.exe WORD
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"

namespace {

const char* StartTypeName(DWORD type) {
  switch (type) {
    case SERVICE_BOOT_START:
      return "boot";
    case SERVICE_SYSTEM_START:
      return "system";
    case SERVICE_AUTO_START:
      return "auto";
    case SERVICE_DEMAND_START:
      return "demand";
    default:
      return "disabled";
  }
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string List(const std::vector<std::string>& items) {
  std::string list = "[";
  for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + Quoted(items[i]);
  return list + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: per_value_plan.exe WORD\n");
    return 2;
  }
  const unsigned long word = std::strtoul(argv[1], nullptr, 0);
  if ((word & TAL_OPT_RESTRICTED_DESKTOP) != 0) {
    std::fprintf(stderr, "per_value_plan: the restricted desktop moves the menu folder, which is no value\n");
    return 2;
  }
  std::vector<std::string> commands;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) {
      const bool on = (word & group.option) != 0;
      commands.push_back(List({"sc_config", "config", row.keyName, "start=", StartTypeName(on ? row.onStartType : SERVICE_DISABLED)}));
    }
  }
  commands.push_back(List({"reg", "add", std::string("HKLM\\") + tal::kWinlogonKey, "/v", "AutoAdminLogon", "/t",
                           "REG_SZ", "/d", (word & TAL_OPT_MANUAL_LOGON) != 0 ? "0" : "1", "/f", "/reg:64"}));
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    const bool enforced = table.rows == tal::BasePolicies ||
                          (table.rows == tal::ShutdownPolicies && (word & TAL_OPT_RESTRICTED_SHUTDOWN) != 0);
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      const std::string root = row.root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\";
      commands.push_back(List({"reg", "add", root + row.subkey, "/v", row.valueName, "/t", "REG_DWORD", "/d",
                               std::to_string(enforced ? row.enforcedValue : 0), "/f", "/reg:64"}));
    }
  }
  std::printf("[\n");
  for (std::size_t i = 0; i < commands.size(); ++i) std::printf("  %s%s\n", commands[i].c_str(), i + 1 < commands.size() ? "," : "");
  std::printf("]\n");
  return 0;
}
