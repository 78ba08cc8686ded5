/*
 * Lists the stations of the sweep and builds each from its Shape. Provision turns the shape's
 * fields into simulator state: security, the Winlogon value, services, policies, menu files and
 * the user's record. It takes policies from DesktopModeOf and the record from RecordOf, so both
 * follow from the same menu state that decides the files. PolicyRows and ServiceRows flatten the
 * library's tables once; their order matters, because the sweep refers to a row by its index in
 * them.
 */
#include "fault_sweep/station_shapes.h"

#include "registry_paths.h"
#include "sim/sim.h"

namespace sweep {

namespace fs = std::filesystem;
using tal::kAutologonKey;
using tal::kWinlogonKey;

// Every menu state with every group state on an unsecured station, where both matter. A
// secured station never reads or writes the desktop, so its menu state is one; a domain
// controller is always corrected to manual logon, which gives the menu back.
const std::vector<Shape>& Shapes() {
  // Rows with four members leave the quirk at None. The table is built on the first call and lives
  // until the program ends, so the returned reference stays usable.
  static const std::vector<Shape> shapes = {
    {"unsecured_menuPresent_groupsOn", Security::Unsecured, Menu::Present, Groups::On},
    {"unsecured_menuPresent_groupsOff", Security::Unsecured, Menu::Present, Groups::Off},
    {"unsecured_menuPresent_groupsPartlyOn", Security::Unsecured, Menu::Present, Groups::PartlyOn},
    {"unsecured_menuHidden_groupsOn", Security::Unsecured, Menu::Hidden, Groups::On},
    {"unsecured_menuHidden_groupsOff", Security::Unsecured, Menu::Hidden, Groups::Off},
    {"unsecured_menuHidden_groupsPartlyOn", Security::Unsecured, Menu::Hidden, Groups::PartlyOn},
    {"unsecured_menuAbsent_groupsOn", Security::Unsecured, Menu::Absent, Groups::On},
    {"unsecured_menuAbsent_groupsOff", Security::Unsecured, Menu::Absent, Groups::Off},
    {"unsecured_menuAbsent_groupsPartlyOn", Security::Unsecured, Menu::Absent, Groups::PartlyOn},
    {"unsecured_menuOldBackup_groupsOn", Security::Unsecured, Menu::PresentWithOldBackup, Groups::On},
    {"unsecured_menuOldBackup_groupsOff", Security::Unsecured, Menu::PresentWithOldBackup, Groups::Off},
    {"unsecured_menuOldBackup_groupsPartlyOn", Security::Unsecured, Menu::PresentWithOldBackup, Groups::PartlyOn},
    {"secured_groupsOn", Security::Secured, Menu::Present, Groups::On},
    {"secured_groupsOff", Security::Secured, Menu::Present, Groups::Off},
    {"secured_groupsPartlyOn", Security::Secured, Menu::Present, Groups::PartlyOn},
    {"domainController_menuPresent_groupsOn", Security::DomainController, Menu::Present, Groups::On},
    {"domainController_menuHidden_groupsOn", Security::DomainController, Menu::Hidden, Groups::On},
    {"domainController_menuAbsent_groupsOn", Security::DomainController, Menu::Absent, Groups::On},
    {"domainController_menuOldBackup_groupsOn", Security::DomainController, Menu::PresentWithOldBackup, Groups::On},
    {"domainController_menuPresent_groupsOff", Security::DomainController, Menu::Present, Groups::Off},
    {"domainController_menuPresent_groupsPartlyOn", Security::DomainController, Menu::Present, Groups::PartlyOn},
    {"unsecured_menuPresent_onlyMeshOn", Security::Unsecured, Menu::Present, Groups::OnlyMeshOn},
    {"secured_onlyMeshOn", Security::Secured, Menu::Present, Groups::OnlyMeshOn},
    {"unsecured_noAutoAdminLogon", Security::Unsecured, Menu::Present, Groups::On, Quirk::NoAutoAdminLogon},
    {"unsecured_autoAdminLogonDword", Security::Unsecured, Menu::Hidden, Groups::On, Quirk::AutoAdminLogonDword},
    {"secured_noCredentials", Security::Secured, Menu::Present, Groups::On, Quirk::NoCredentials},
    {"unsecured_winlogonRefusesWriting", Security::Unsecured, Menu::Present, Groups::On, Quirk::WinlogonRefusesWriting},
    {"unsecured_menuHidden_multithreadedCaller", Security::Unsecured, Menu::Hidden, Groups::On, Quirk::MultithreadedCaller},
    {"unsecured_menuOldBackup_multithreadedCaller", Security::Unsecured, Menu::PresentWithOldBackup, Groups::On,
     Quirk::MultithreadedCaller},
    {"unsecured_fileForMenu", Security::Unsecured, Menu::File, Groups::On},
    {"domainController_fileForMenu", Security::DomainController, Menu::File, Groups::PartlyOn},
    {"unsecured_noMenuAnywhere", Security::Unsecured, Menu::Nowhere, Groups::On},
    {"unsecured_noPrivateNamespaces", Security::Unsecured, Menu::Hidden, Groups::On, Quirk::NoPrivateNamespaces},
    // Users whose record says where their menu is.
    {"unsecured_menuPresent_recorded", Security::Unsecured, Menu::Present, Groups::On, Quirk::Recorded},
    {"unsecured_menuHidden_recorded", Security::Unsecured, Menu::Hidden, Groups::On, Quirk::Recorded},
    {"unsecured_refilledOnOpen_recorded", Security::Unsecured, Menu::RefilledOnOpen, Groups::On, Quirk::Recorded},
    {"domainController_refilledOnOpen_recorded", Security::DomainController, Menu::RefilledOnOpen, Groups::On,
     Quirk::Recorded},
  };
  return shapes;
}

const std::vector<PolicyRow>& PolicyRows() {
  static const std::vector<PolicyRow> rows = [] {
    std::vector<PolicyRow> all;
    for (const tal::PolicyTable& table : tal::PolicyTables) {
      // Keeps addresses into the library's table, not copies. The table's own address goes along,
      // since tal::Enforces is asked about a table, not about a single entry.
      for (const tal::PolicyEntry& row : tal::Rows(table.rows)) all.push_back({&row, table.rows});
    }
    return all;
  }();
  return rows;
}

const std::vector<const tal::ServiceEntry*>& ServiceRows() {
  static const std::vector<const tal::ServiceEntry*> rows = [] {
    std::vector<const tal::ServiceEntry*> all;
    for (const tal::ServiceGroup& group : tal::ServiceGroups) {
      // The group is dropped here; code that needs it, such as the service loop in Provision,
      // walks tal::ServiceGroups itself.
      for (const tal::ServiceEntry& row : tal::Rows(group.rows)) all.push_back(&row);
    }
    return all;
  }();
  return rows;
}

// Asks the simulator for the profile folder at each call, so the path is never kept from an
// earlier station.
fs::path MenuFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX"; }
fs::path BackupFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX.TalBak"; }

void WriteFile(const fs::path& path, const std::string& content) { sim::WriteFile(path.string(), content); }

namespace {

// The start type a row has in the shape's group state.
DWORD StartTypeOf(Groups groups, const tal::ServiceGroup& group, const tal::ServiceEntry* row) {
  switch (groups) {
    case Groups::On:
      return row->onStartType;
    case Groups::Off:
      return SERVICE_DISABLED;
    case Groups::PartlyOn:
      // The condition groups as (mesh group and not its first row). In the mesh group, row 0 keeps
      // its onStartType and rows 1, 2 and so on are disabled; every other group stays on. Both
      // tests compare addresses, so row must point into the group's own table, not at a copy.
      return group.rows == tal::MeshGroup && row != group.rows ? SERVICE_DISABLED : row->onStartType;
    case Groups::OnlyMeshOn:
      return group.rows == tal::MeshGroup ? row->onStartType : SERVICE_DISABLED;
  }
  // Reached only by a value that is none of the enumerators.
  return row->onStartType;
}

}  // namespace

// The policies agree with the menu folder: an open desktop keeps its menu, a hidden menu goes
// with the restricted desktop, an absent one with the restricted desktop without shut down.
tal::DesktopMode DesktopModeOf(Menu menu) {
  switch (menu) {
    case Menu::Absent:
      return tal::DesktopMode::RestrictedNoShutdown;
    case Menu::Hidden:
      return tal::DesktopMode::Restricted;
    case Menu::Present:
    case Menu::PresentWithOldBackup:
    case Menu::File:
    case Menu::Nowhere:
    // Open although the backup holds the user's menu: the policies were already lifted when the
    // give-back ended. Only the record tells this station from one with an old backup, which is
    // why RecordOf answers 1 here and 0 for PresentWithOldBackup.
    case Menu::RefilledOnOpen:
      break;
  }
  return tal::DesktopMode::Open;
}

std::optional<DWORD> RecordOf(const Shape& shape) {
  // Without the Recorded quirk there is no record whatever the menu state: Hidden alone gives
  // nullopt, Hidden with Recorded gives 1, Present with Recorded gives 0.
  if (shape.quirk != Quirk::Recorded) return std::nullopt;
  switch (shape.menu) {
    case Menu::Hidden:
    case Menu::Absent:
    case Menu::RefilledOnOpen:
      return 1;
    case Menu::Present:
    case Menu::PresentWithOldBackup:
    case Menu::File:
    case Menu::Nowhere:
      break;
  }
  return 0;
}

// Expects a blank station, because it only adds: it removes no file, value or service that an
// earlier shape left. Call sim::Reset first when a station was already made.
void Provision(const Shape& shape) {
  switch (shape.security) {
    case Security::Unsecured:
      break;
    case Security::Secured:
      sim::SetSecureStatus(1);
      if (shape.quirk != Quirk::NoCredentials) sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator");
      break;
    case Security::DomainController:
      sim::SetDomainController(1);
      break;
  }
  switch (shape.quirk) {
    case Quirk::NoAutoAdminLogon:
      // Makes the key alone, so that a read finds the key but not the value.
      sim::CreateKey(HKEY_LOCAL_MACHINE, kWinlogonKey);
      break;
    case Quirk::AutoAdminLogonDword:
      sim::SetDword(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", 1);
      break;
    case Quirk::WinlogonRefusesWriting:
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
      // Comes after the value is set, so the station still has automatic logon on and differs from
      // an ordinary one only in refusing the write.
      sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, sim::KeyRights::Write);
      break;
    case Quirk::MultithreadedCaller:
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
      sim::JoinApartment(sim::Apartment::Multithreaded);
      break;
    case Quirk::NoPrivateNamespaces:
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
      sim::OfferPrivateNamespaces(false);
      break;
    case Quirk::None:
    case Quirk::NoCredentials:
    case Quirk::Recorded:
      // Two of these quirks act elsewhere and need an ordinary Winlogon value here: NoCredentials
      // leaves out the user name above, and so matters only on a secured station, while Recorded
      // takes effect through RecordOf at the end.
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
      break;
  }

  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    // Ends at the row with an empty keyName, so a table needs that closing row. The loop keeps a
    // pointer into the table because StartTypeOf compares it with group.rows.
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      sim::AddService(row->keyName, StartTypeOf(shape.groups, group, row));
    }
  }

  const tal::DesktopMode mode = DesktopModeOf(shape.menu);
  for (const PolicyRow& row : PolicyRows()) {
    const bool enforced = tal::Enforces(mode, row.table);
    // A policy that the mode does not enforce is written as 0 rather than left out, so every
    // policy value exists at the start. For an entry whose enforcedValue is 0 both cases write the
    // same.
    sim::SetDword(row.entry->root, row.entry->subkey, row.entry->valueName, enforced ? row.entry->enforcedValue : 0);
  }

  switch (shape.menu) {
    case Menu::Present:
      WriteFile(MenuFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(MenuFolder() / "Group2" / "02 - Run.lnk", "run");
      break;
    case Menu::Hidden:
      // The folder is there but empty, which is what sets Hidden apart from Absent.
      sim::MakeFolder(MenuFolder().string());
      WriteFile(BackupFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(BackupFolder() / "Group2" / "02 - Run.lnk", "run");
      break;
    case Menu::Absent:
    case Menu::Nowhere:
      // Neither state has a folder or a backup. They differ in the policies written above: Absent
      // gets those of RestrictedNoShutdown, Nowhere those of Open.
      break;
    case Menu::File:
      WriteFile(MenuFolder(), "a file where the menu folder belongs");
      break;
    case Menu::PresentWithOldBackup:
      WriteFile(MenuFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(MenuFolder() / "Group2" / "02 - Run.lnk", "run");
      // Name and content differ from the current menu's entries, so a snapshot shows which of the
      // two menus ended up in a folder.
      WriteFile(BackupFolder() / "Group1" / "01 - Old.lnk", "old");
      break;
    case Menu::RefilledOnOpen:
      // The shell's refill has an entry of its own, distinct from the user's two in the backup, so
      // mixing up the folders shows in a comparison.
      WriteFile(MenuFolder() / "Group1" / "01 - Defaults.lnk", "defaults");
      WriteFile(BackupFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(BackupFolder() / "Group2" / "02 - Run.lnk", "run");
      break;
  }
  // Tests whether there is a record, not its number: a record of 0 is written too, and differs
  // from having none.
  if (const std::optional<DWORD> record = RecordOf(shape)) {
    sim::SetDword(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue, *record);
  }
}

}  // namespace sweep
