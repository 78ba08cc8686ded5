// The stations the fault sweep runs on: every kind of station the library tells apart, each made
// on a blank simulated station.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "service_groups.h"
#include "shell_policies.h"
#include "tal_platform.h"

namespace sweep {

enum class Security { Unsecured, Secured, DomainController };
// Nowhere: no menu folder and no backup, on an open desktop (a user who has no menu).
// RefilledOnOpen: a give-back that ended after its policies, before its menu step, on a menu
// folder the shell filled again meanwhile: the backup holds the user's menu, as their record says.
enum class Menu { Present, Hidden, Absent, PresentWithOldBackup, File, Nowhere, RefilledOnOpen };
// Partly on: the mesh group's miniport driver is disabled, the rest on; only mesh on: the
// services group disabled, the mesh group on.
enum class Groups { On, Off, PartlyOn, OnlyMeshOn };
// What else is unusual about the station.
enum class Quirk {
  None,
  NoAutoAdminLogon,        // the Winlogon key without the value
  AutoAdminLogonDword,     // the value as a REG_DWORD, which the read does not take
  NoCredentials,           // a secured station without stored logon credentials
  WinlogonRefusesWriting,  // the Winlogon key denies write access
  MultithreadedCaller,     // the calling thread is already in the multithreaded apartment
  NoPrivateNamespaces,     // the platform offers none: the lock has its global name
  Recorded,                // the user's record says where their menu is, as the menu state has it
};

struct Shape {
  std::string name;
  Security security;
  Menu menu;
  Groups groups;
  Quirk quirk = Quirk::None;
  bool secure() const { return security == Security::Secured; }
  friend void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }
};

const std::vector<Shape>& Shapes();

// A policy row with the table it belongs to, and every row in the order the library reaches them.
struct PolicyRow {
  const tal::PolicyEntry* entry;
  const tal::PolicyEntry* table;
};
const std::vector<PolicyRow>& PolicyRows();
const std::vector<const tal::ServiceEntry*>& ServiceRows();

std::filesystem::path MenuFolder();
std::filesystem::path BackupFolder();
void WriteFile(const std::filesystem::path& path, const std::string& content);

// The desktop mode whose policies agree with the menu state.
tal::DesktopMode DesktopModeOf(Menu menu);
// The user's record a shape starts with: none, or 1 (the backup holds their menu) or 0.
std::optional<DWORD> RecordOf(const Shape& shape);

void Provision(const Shape& shape);

}  // namespace sweep
