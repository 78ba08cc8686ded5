// A simulated station for the tests of the two exports, set up from the library's own tables.
#pragma once

#include <filesystem>
#include <string>

#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim/sim.h"
#include "support/start_types.h"

namespace exports {

namespace fs = std::filesystem;

using tal::kWinlogonKey;
// The key of "NoClose", below HKEY_LOCAL_MACHINE.
constexpr const char* kMachineExplorerPolicies = tal::kExplorerPolicies;

inline fs::path MenuFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX"; }
inline fs::path BackupFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX.TalBak"; }

inline void InstallGroup(const tal::ServiceEntry* group, bool on) {
  for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
    sim::AddService(row->keyName, on ? row->onStartType : SERVICE_DISABLED);
  }
}

inline void WriteTable(const tal::PolicyEntry* rows, std::uint32_t value) {
  for (const tal::PolicyEntry* row = rows; row->subkey != nullptr; ++row) {
    sim::SetDword(row->root, row->subkey, row->valueName, value);
  }
}

inline bool TableHolds(const tal::PolicyEntry* rows, std::uint32_t value) {
  for (const tal::PolicyEntry* row = rows; row->subkey != nullptr; ++row) {
    if (sim::GetValue(row->root, row->subkey, row->valueName) != sim::DwordValue(value)) return false;
  }
  return true;
}

// An unsecured station that is no domain controller and reads as 0x003: the groups of services and
// mesh networking on (any other installed and disabled), automatic logon, the open desktop and a
// menu with one entry.
inline void OpenStation() {
  for (const tal::ServiceGroup& group : tal::ServiceGroups) InstallGroup(group.rows, start_types::OnAtAStation(group));
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    WriteTable(table.rows, tal::Enforces(tal::DesktopMode::Open, table.rows) ? 1 : 0);
  }
  sim::WriteFile((MenuFolder() / "entry.lnk").string(), "entry");
}

}  // namespace exports
