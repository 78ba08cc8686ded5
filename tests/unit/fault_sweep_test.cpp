// Every platform failure at every point of both exports, on stations of every kind.
//
// For each station shape the sweep makes the k-th site call fail, for k = 1, 2, ... until a
// call runs with no fault injected: once (only that call fails, in each way its site can fail)
// and from then on (that call and every later one fail). After every run it checks what must
// hold whatever failed: the caller's invalid-parameter handler is back, nothing is still held,
// the message buffer is terminated within its capacity and nothing past it was touched, the
// entries of the menu folder that a swap moves are still in its source, its destination or a
// folder set aside.
//
// It also predicts the exact outcome of every run, from the order in which the exports reach
// the station and from nothing the faulted run did. A failed read looks like a missing setting
// (a policy counts as not set, a service as missing, the Winlogon value as unreadable), so a
// read fails exactly like the fault-free read of a station without that setting; a failed
// write turns the result into an error with the setting's own line, leaves that one setting as
// it was and every other setting written; a failed close or release changes nothing; a failure
// while recording the change loses only the record. The menu folders follow a model of the
// swap's contract (ModelSwap) given which of its steps fail. From then on, every setting whose
// calls came before the first failure keeps what was written, every later one what it held,
// and the folders again follow the model.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "consistency_rules.h"
#include "diagnostic_lines.h"
#include "folder_entries.h"
#include "line_catalogue.h"
#include "power_user_menu.h"
#include "station_lock.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim_test.h"
#include "support/lock_names.h"
#include "support/sentinel_buffer.h"
#include "start_options.h"

namespace {

namespace fs = std::filesystem;
using sim::Call;

using tal::kAutologonKey;
using tal::kWinlogonKey;

// ---- the station shapes ---------------------------------------------------------------------

enum class Security { Unsecured, Secured, DomainController };
// Nowhere: no menu folder and no backup, on an open desktop (a user who has no menu).
enum class Menu { Present, Hidden, Absent, PresentWithOldBackup, File, Nowhere };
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
};

struct Shape {
  std::string name;
  Security security;
  Menu menu;
  Groups groups;
  Quirk quirk = Quirk::None;
  bool secure() const { return security == Security::Secured; }
};

// Every menu state with every group state on an unsecured station, where both matter. A
// secured station never reads or writes the desktop, so its menu state is one; a domain
// controller is always corrected to manual logon, which gives the menu back.
const Shape kShapes[] = {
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
};

// What the library reads and writes, in the order in which it reaches them.
struct PolicyRow {
  const tal::PolicyEntry* entry;
  const tal::PolicyEntry* table;
};

const std::vector<PolicyRow>& PolicyRows() {
  static const std::vector<PolicyRow> rows = [] {
    std::vector<PolicyRow> all;
    for (const tal::PolicyTable& table : tal::PolicyTables) {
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
      for (const tal::ServiceEntry& row : tal::Rows(group.rows)) all.push_back(&row);
    }
    return all;
  }();
  return rows;
}

fs::path MenuFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX"; }
fs::path BackupFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX.TalBak"; }

void WriteFile(const fs::path& path, const std::string& content) { sim::WriteFile(path.string(), content); }

// The start type a row has in the shape's group state.
DWORD StartTypeOf(Groups groups, const tal::ServiceGroup& group, const tal::ServiceEntry* row) {
  switch (groups) {
    case Groups::On:
      return row->onStartType;
    case Groups::Off:
      return SERVICE_DISABLED;
    case Groups::PartlyOn:
      return group.rows == tal::MeshGroup && row != group.rows ? SERVICE_DISABLED : row->onStartType;
    case Groups::OnlyMeshOn:
      return group.rows == tal::MeshGroup ? row->onStartType : SERVICE_DISABLED;
  }
  return row->onStartType;
}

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
      break;
  }
  return tal::DesktopMode::Open;
}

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
      sim::CreateKey(HKEY_LOCAL_MACHINE, kWinlogonKey);
      break;
    case Quirk::AutoAdminLogonDword:
      sim::SetDword(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", 1);
      break;
    case Quirk::WinlogonRefusesWriting:
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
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
      sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
      break;
  }

  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      sim::AddService(row->keyName, StartTypeOf(shape.groups, group, row));
    }
  }

  const tal::DesktopMode mode = DesktopModeOf(shape.menu);
  for (const PolicyRow& row : PolicyRows()) {
    const bool enforced = tal::Enforces(mode, row.table);
    sim::SetDword(row.entry->root, row.entry->subkey, row.entry->valueName, enforced ? row.entry->enforcedValue : 0);
  }

  switch (shape.menu) {
    case Menu::Present:
      WriteFile(MenuFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(MenuFolder() / "Group2" / "02 - Run.lnk", "run");
      break;
    case Menu::Hidden:
      sim::MakeFolder(MenuFolder().string());
      WriteFile(BackupFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(BackupFolder() / "Group2" / "02 - Run.lnk", "run");
      break;
    case Menu::Absent:
    case Menu::Nowhere:
      break;
    case Menu::File:
      WriteFile(MenuFolder(), "a file where the menu folder belongs");
      break;
    case Menu::PresentWithOldBackup:
      WriteFile(MenuFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
      WriteFile(MenuFolder() / "Group2" / "02 - Run.lnk", "run");
      WriteFile(BackupFolder() / "Group1" / "01 - Old.lnk", "old");
      break;
  }
}

// ---- the state of the station ---------------------------------------------------------------

using sim::Tree;
std::optional<Tree> ReadTree(const fs::path& path) { return sim::ReadTree(path.string()); }

struct ValueName {
  HKEY root;
  std::string key;
  std::string name;
  bool operator<(const ValueName& other) const {
    return std::tie(root, key, name) < std::tie(other.root, other.key, other.name);
  }
  bool operator==(const ValueName&) const = default;
};

struct Snapshot {
  std::map<ValueName, std::optional<sim::RegValue>> values;
  std::map<std::string, std::optional<DWORD>> services;
  std::optional<Tree> menu;
  std::optional<Tree> backup;
  std::map<std::string, Tree> aside;  // beside them: "WinX.<stamp>" and "WinX.TalBak.<stamp>"
  bool operator==(const Snapshot&) const = default;
};

ValueName AutoAdminLogonValue() { return {HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"}; }
ValueName ChangeMarkValue() { return {HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue}; }
ValueName UserNameValue() { return {HKEY_LOCAL_MACHINE, kAutologonKey, "UserName"}; }
ValueName PolicyValue(const PolicyRow& row) { return {row.entry->root, row.entry->subkey, row.entry->valueName}; }

Snapshot TakeSnapshot() {
  Snapshot s;
  std::vector<ValueName> names = {AutoAdminLogonValue(), UserNameValue(), ChangeMarkValue()};
  for (const PolicyRow& row : PolicyRows()) names.push_back(PolicyValue(row));
  for (const ValueName& v : names) s.values[v] = sim::GetValue(v.root, v.key, v.name);
  for (const tal::ServiceEntry* row : ServiceRows()) s.services[row->keyName] = sim::ServiceStartType(row->keyName);
  s.menu = ReadTree(MenuFolder());
  s.backup = ReadTree(BackupFolder());
  const fs::path windows = MenuFolder().parent_path();
  for (const auto& [path, content] : ReadTree(windows).value_or(Tree{})) {
    const std::string name = path.substr(0, path.find('/'));
    if (name.rfind("WinX.", 0) == 0 && name != "WinX.TalBak" && !s.aside.count(name)) {
      s.aside[name] = ReadTree(windows / name).value_or(Tree{});
    }
  }
  return s;
}

std::string Describe(const Snapshot& s) {
  std::ostringstream out;
  for (const auto& [name, value] : s.values) {
    out << name.key << "\\" << name.name << "=";
    if (!value) {
      out << "<none>";
    } else {
      out << "type " << value->type << " [";
      for (std::uint8_t b : value->data) out << int(b) << ' ';
      out << "]";
    }
    out << "\n";
  }
  for (const auto& [name, type] : s.services) out << name << "=" << (type ? std::to_string(*type) : "<none>") << "\n";
  for (const auto& [label, tree] : {std::pair{"WinX", &s.menu}, std::pair{"WinX.TalBak", &s.backup}}) {
    out << label << ":";
    if (!*tree) out << " <none>";
    if (*tree) {
      for (const auto& [path, content] : **tree) out << " " << path << "(" << content << ")";
    }
    out << "\n";
  }
  for (const auto& [name, tree] : s.aside) {
    out << name << ":";
    for (const auto& [path, content] : tree) out << " " << path << "(" << content << ")";
    out << "\n";
  }
  return out.str();
}

void PrintTo(const Snapshot& s, std::ostream* out) { *out << "\n" << Describe(s); }

// ---- one call -------------------------------------------------------------------------------

void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

struct Fault {
  std::uint64_t at = 0;  // 0: no fault
  sim::FaultMode mode = sim::FaultMode::Once;
  std::optional<sim::Failure> failure;  // the site's first way when none is named
};

struct Outcome {
  std::uint32_t result = 0;
  StartOptions word = 0;
  std::string text;
  Snapshot before;
  Snapshot after;
  std::vector<sim::EventRecord> records;
  std::vector<sim::TracedCall> trace;
  std::uint64_t injected = 0;
};

constexpr std::uint32_t kRoomy = 4096;  // holds every line a call can produce
constexpr std::uint32_t kSmall = 40;    // overflows at the first long line

// A single failure is checked line by line, in a buffer that holds them all; failures from then
// on only for what must hold of any buffer, in one that keeps overflowing.
std::uint32_t CapacityFor(sim::FaultMode mode) {
  switch (mode) {
    case sim::FaultMode::Once:
      return kRoomy;
    case sim::FaultMode::FromThenOn:
      break;
  }
  return kSmall;
}

enum class Export { Get, Set };

// Sets up the shape on a blank station, lets edit change it, then makes one exported call with
// the fault armed, and checks what must hold after any call.
Outcome RunExport(const Shape& shape, Export which, StartOptions requested, const Fault& fault,
            const std::function<void()>& edit = {}, std::uint32_t capacity = kRoomy) {
  sim::Reset();
  Provision(shape);
  if (edit) edit();
  Outcome out;
  out.before = TakeSnapshot();

  SentinelBuffer buffer("", capacity);
  _set_invalid_parameter_handler(CallersHandler);
  sim::ResetCallCounters();
  if (fault.at != 0) sim::FailAt(fault.at, fault.mode, fault.failure);
  StartOptions word = 0xdeadbeef;
  if (which == Export::Get) {
    out.result = TalGetStartOptions(&word, buffer.text(), buffer.capacity());
  } else {
    out.result = TalSetStartOptions(requested, buffer.text(), buffer.capacity());
  }
  out.injected = sim::FaultsInjected();
  out.trace = sim::Trace();
  sim::ClearFaults();

  out.word = word;
  out.text = buffer.Text();
  out.after = TakeSnapshot();
  out.records = sim::EventRecords();

  EXPECT_TRUE(out.result == TAL_STATUS_OK || out.result == TAL_STATUS_ADJUSTED || out.result == TAL_STATUS_ERROR)
      << std::hex << out.result;
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler) << "the caller's handler is back";
  EXPECT_EQ(sim::Leaks(), "");
  EXPECT_EQ(buffer.Problems(capacity == kRoomy), "") << "message buffer";
  EXPECT_LE(out.records.size(), 1u);
  for (const sim::EventRecord& record : out.records) {
    EXPECT_EQ(record.type, out.result == TAL_STATUS_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE);
  }
  if (which == Export::Get) {
    EXPECT_EQ(out.after, out.before) << "reading changes nothing";
  }
  return out;
}

// Every entry that the swap's source held before is in the source, the destination or a folder
// set aside after; only an empty folder may be gone.
void ExpectSwapKeptEntries(const Snapshot& before, const Snapshot& after, bool restore) {
  const std::optional<Tree>& source = restore ? before.backup : before.menu;
  const std::optional<Tree>& sourceAfter = restore ? after.backup : after.menu;
  const std::optional<Tree>& destinationAfter = restore ? after.menu : after.backup;
  if (!source) return;
  const auto holds = [](const std::optional<Tree>& tree, const std::string& path, const std::string& content) {
    return tree && tree->count(path) && tree->at(path) == content;
  };
  for (const auto& [path, content] : *source) {
    bool kept = holds(sourceAfter, path, content) || holds(destinationAfter, path, content);
    for (const auto& [name, tree] : after.aside) kept = kept || holds(tree, path, content);
    EXPECT_TRUE(kept) << "menu entry lost: " << path << "\n" << Describe(after);
  }
}

// ---- what each site call of a fault-free run was for ----------------------------------------

// What a site call of a fault-free run was for. Closing and releasing calls are Release
// whatever they close: a failing one must change nothing. Unknown: a call that touches
// something the sweep does not know, which it names and does not fail.
enum class Purpose { Lock, Reading, Marker, Winlogon, Credentials, Service, Policy, Menu, Record, Release, Unknown };

struct Site {
  Call call;
  Purpose part;
  int row = -1;  // the service or policy row
  bool probe = false;  // a size probe, which a larger size told is no failure for
  std::string subject;  // what it touched, for the names of sites the sweep does not know
  bool inReading = false;  // part of the reading a change makes of the options in force
};

// A failure that the library must take in its stride: a failing close, a size probe told of
// more room than it needs, or no boundary descriptor, which is what a platform without private
// namespaces answers: the lock is then taken under its global name.
bool Harmless(const Site& site, const sim::Failure& failure) {
  return site.part == Purpose::Release || (site.probe && failure.code == ERROR_INSUFFICIENT_BUFFER) ||
         site.call == Call::CreateBoundaryDescriptor;
}

bool IsLockCall(Call c) {
  return c == Call::CreateMutex || c == Call::OpenMutex || c == Call::WaitForSingleObject ||
         c == Call::CreateBoundaryDescriptor || c == Call::CreateWellKnownSid ||
         c == Call::AddSIDToBoundaryDescriptor || c == Call::DeleteBoundaryDescriptor ||
         c == Call::CreatePrivateNamespace || c == Call::OpenPrivateNamespace || c == Call::ClosePrivateNamespace;
}

// The refusal of a change whose lock call failed once in this way: a name of another kind of
// object, an access list that shuts the change out (of the namespace; the mutex is opened after a
// create that is denied, and found missing), or else a lock that could not be had.
const char* LockRefusal(const Site& site, const sim::Failure& way) {
  if (site.call == Call::CreateMutex && way.code == ERROR_INVALID_HANDLE) return tal::lines::kChangeLockNameTaken;
  if (site.call == Call::CreatePrivateNamespace && way.code == ERROR_ACCESS_DENIED) return tal::lines::kChangeLockDenied;
  return tal::lines::kChangeUnlocked;
}

// ---- what each site call touched, told by its subject ----------------------------------------

std::string RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// A registry subject: "HKLM\<key>", or "HKLM\<key> "<value>"".
struct RegistrySubject {
  std::string key;
  std::optional<std::string> value;
};

RegistrySubject SplitRegistrySubject(const std::string& subject) {
  const std::size_t quote = subject.find(" \"");
  if (quote == std::string::npos || !subject.ends_with('"')) return {subject, std::nullopt};
  return {subject.substr(0, quote), subject.substr(quote + 2, subject.size() - quote - 3)};
}

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

int PolicyRowOf(const std::string& key, const std::string& value) {
  const std::vector<PolicyRow>& rows = PolicyRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tal::PolicyEntry& entry = *rows[i].entry;
    if (SameName(key, RootName(entry.root) + "\\" + entry.subkey) && SameName(value, entry.valueName)) return static_cast<int>(i);
  }
  return -1;
}

bool IsPolicyKey(const std::string& key) {
  for (const PolicyRow& row : PolicyRows()) {
    if (SameName(key, RootName(row.entry->root) + "\\" + row.entry->subkey)) return true;
  }
  return false;
}

int ServiceRowOf(std::string name) {
  if (name.ends_with(" (size probe)")) name.resize(name.size() - std::strlen(" (size probe)"));
  const std::vector<const tal::ServiceEntry*>& rows = ServiceRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (SameName(name, rows[i]->keyName)) return static_cast<int>(i);
  }
  return -1;
}

// The Windows form of a path of the sim, as the library names it.
std::string LibraryPath(const fs::path& path) {
  std::string text = "C:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

bool InProfile(const std::string& path) {
  const std::string profile = LibraryPath(sim::UserProfile());
  return path.size() >= profile.size() && SameName(path.substr(0, profile.size()), profile);
}

// What a call touched, by its subject alone; nullopt for a call that names nothing of its own (a
// connection to the service manager, an allocation, COM's set-up), which serves the next call
// that does. A registry key opened or created for a policy names its row by the value the next
// call on it reads or writes (row -1 here, settled by the caller).
std::optional<Site> TouchedBy(const sim::TracedCall& traced) {
  const Call c = traced.call;
  const std::string& subject = traced.subject;
  Site site{c, Purpose::Unknown, -1, subject.ends_with("(size probe)"), subject};
  switch (c) {
    case Call::CreateMutex:
    case Call::OpenMutex:
    case Call::WaitForSingleObject:
    case Call::CreateBoundaryDescriptor:
    case Call::AddSIDToBoundaryDescriptor:
    case Call::CreatePrivateNamespace:
    case Call::OpenPrivateNamespace:
      if (lock_names::NamesTheLock(subject)) site.part = Purpose::Lock;
      return site;
    // The SID and the access list name nothing of the lock's own: they serve the call that
    // takes them.
    case Call::CreateWellKnownSid:
    case Call::ConvertStringSecurityDescriptorToSecurityDescriptor:
      return std::nullopt;
    case Call::RegOpenKeyEx:
    case Call::RegCreateKeyEx:
    case Call::RegQueryValueEx:
    case Call::RegSetValueEx: {
      const RegistrySubject reg = SplitRegistrySubject(subject);
      if (SameName(reg.key, std::string("HKLM\\") + kWinlogonKey)) {
        site.part = Purpose::Winlogon;
      } else if (SameName(reg.key, std::string("HKLM\\") + kAutologonKey)) {
        site.part = Purpose::Credentials;
      } else if (SameName(reg.key, std::string("HKLM\\") + tal::kProductKey)) {
        site.part = Purpose::Marker;
      } else if (IsPolicyKey(reg.key)) {
        site.part = Purpose::Policy;
        if (reg.value) site.row = PolicyRowOf(reg.key, *reg.value);
        if (reg.value && site.row < 0) site.part = Purpose::Unknown;
      }
      return site;
    }
    case Call::OpenService:
    case Call::QueryServiceConfig:
    case Call::ChangeServiceConfig:
      site.row = ServiceRowOf(subject);
      if (site.row >= 0) site.part = Purpose::Service;
      return site;
    case Call::GetTokenInformation:
    case Call::RegisterEventSource:
    case Call::ReportEvent:
      if (subject.rfind("TokenUser", 0) == 0 || subject == "Orvane Startup Options") site.part = Purpose::Record;
      return site;
    case Call::ExpandEnvironmentStrings:
      if (subject.find("%LOCALAPPDATA%") != std::string::npos) site.part = Purpose::Menu;
      return site;
    case Call::GetUserProfileDirectory:
    case Call::GetFileAttributes:
    case Call::PathFileExists:
    case Call::PathIsDirectoryEmpty:
    case Call::MoveFileEx:
    case Call::CreateDirectory:
    case Call::RemoveDirectory:
    // The comparison of folders in the way with those set aside: a listing names its pattern,
    // a file's open and reads its path.
    case Call::FindFirstFile:
    case Call::FindNextFile:
    case Call::CreateFile:
    case Call::ReadFile:
      if (InProfile(subject)) site.part = Purpose::Menu;
      return site;
    case Call::SHCreateItemFromParsingName:
    case Call::DeleteItem:
    case Call::PerformOperations:
      // The shell names the item by its Linux path.
      if (subject.rfind(fs::path(sim::UserProfile()).string(), 0) == 0) site.part = Purpose::Menu;
      return site;
    // Calls that name nothing of their own: a connection to the service manager, the token,
    // an allocation, COM's set-up and the shell's operation object.
    case Call::OpenSCManager:
    case Call::OpenProcessToken:
    case Call::LocalAlloc:
    case Call::CoInitializeEx:
    case Call::CoCreateInstance:
    case Call::SetOperationFlags:
      return std::nullopt;
    // The closes and releases are told apart before a subject is asked for.
    case Call::RegCloseKey:
    case Call::CloseServiceHandle:
    case Call::LocalFree:
    case Call::CloseHandle:
    case Call::DeregisterEventSource:
    case Call::CoUninitialize:
    case Call::Release:
    case Call::ReleaseMutex:
    case Call::FindClose:
    case Call::DeleteBoundaryDescriptor:
    case Call::ClosePrivateNamespace:
    case Call::Count:
      return site;
  }
  return site;  // a kind this switch does not name is one the sweep does not know
}

// Every site call by what it touched: releases as releases, a call that names nothing of its own
// as the next one that does, a key opened for a policy as the row its next call names.
std::vector<Site> ByWhatTheyTouch(const std::vector<sim::TracedCall>& trace) {
  std::vector<Site> sites(trace.size());
  std::optional<Site> next;  // the next call, going backwards, that names what it touched
  for (std::size_t i = trace.size(); i-- > 0;) {
    const Call c = trace[i].call;
    if (sim::IsRelease(c)) {
      sites[i] = {c, Purpose::Release, -1, false, trace[i].subject};
      continue;
    }
    std::optional<Site> touched = TouchedBy(trace[i]);
    if (touched && touched->part == Purpose::Policy && touched->row < 0) {
      touched->row = next && next->part == Purpose::Policy ? next->row : -1;
      if (touched->row < 0) touched->part = Purpose::Unknown;
    }
    if (touched) {
      sites[i] = *touched;
      next = touched;
    } else {
      sites[i] = next ? Site{c, next->part, next->row, false, next->subject} : Site{c, Purpose::Unknown, -1, false, trace[i].subject};
      // A size probe's allocation is no probe.
      sites[i].probe = false;
    }
  }
  return sites;
}

// Checks that every service row, and every policy row when the desktop is read, was touched:
// each one of the library's tables is reached.
void ExpectEveryRowTouched(const std::vector<Site>& sites, bool desktop, const char* what) {
  std::set<int> services;
  std::set<int> policies;
  for (const Site& site : sites) {
    if (site.part == Purpose::Service) services.insert(site.row);
    if (site.part == Purpose::Policy) policies.insert(site.row);
  }
  for (std::size_t i = 0; i < ServiceRows().size(); ++i) {
    EXPECT_TRUE(services.count(static_cast<int>(i))) << what << " never touches service " << ServiceRows()[i]->keyName;
  }
  for (std::size_t i = 0; desktop && i < PolicyRows().size(); ++i) {
    EXPECT_TRUE(policies.count(static_cast<int>(i))) << what << " never touches policy "
                                                     << PolicyRows()[i].entry->valueName;
  }
}

// The reading: the wait for a change in progress, then the Winlogon value, each service of both
// groups, on an unsecured station each policy row and the menu folder, on a secured one the
// stored credentials when the rules run.
std::vector<Site> ClassifyReading(const std::vector<sim::TracedCall>& trace, bool secure) {
  std::vector<Site> sites = ByWhatTheyTouch(trace);
  ExpectEveryRowTouched(sites, !secure, "the reading");
  return sites;
}

// Applying: the station-wide lock, the reading (readingCalls calls, whose failures only change
// the previous settings of the record), then on a secured station the stored credentials for the
// rules, the Winlogon value, each service, on an unsecured station each policy row and the menu
// folder, and last the record.
std::vector<Site> ClassifyApplying(const std::vector<sim::TracedCall>& trace, std::size_t readingCalls, bool secure) {
  std::vector<Site> sites = ByWhatTheyTouch(trace);
  std::size_t lockCalls = 0;
  // The lock's releases on the way in (its access list, once the mutex is made) belong to it.
  while (lockCalls < sites.size() && (sites[lockCalls].part == Purpose::Lock || sites[lockCalls].part == Purpose::Release)) {
    ++lockCalls;
  }
  for (std::size_t i = lockCalls; i < lockCalls + readingCalls && i < sites.size(); ++i) sites[i].inReading = true;
  const std::vector<Site> writes(sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls + readingCalls)), sites.end());
  ExpectEveryRowTouched(writes, !secure, "applying");
  const std::vector<Site> reading(sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls)),
                                  sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls + readingCalls)));
  ExpectEveryRowTouched(reading, !secure, "applying's reading");
  return sites;
}

// The sites the sweep does not know, named once each at the end of a sweep: they are not made to
// fail, and everything else is checked as usual.
void ReportUnknownSites(const std::vector<Site>& sites) {
  std::set<std::string> named;
  for (const Site& site : sites) {
    if (site.part != Purpose::Unknown) continue;
    const std::string name = std::string(sim::CallName(site.call)) + " touching \"" + site.subject + "\"";
    if (named.insert(name).second) ADD_FAILURE() << "a call the sweep does not know what for: " << name;
  }
}

std::string Name(const Site& site) {
  std::ostringstream out;
  out << sim::CallName(site.call) << " (";
  switch (site.part) {
    case Purpose::Lock: out << "station-wide lock"; break;
    case Purpose::Reading: out << "reading"; break;
    case Purpose::Marker: out << "mark of a change"; break;
    case Purpose::Winlogon: out << "Winlogon value"; break;
    case Purpose::Credentials: out << "stored credentials"; break;
    case Purpose::Service: out << "service " << ServiceRows()[site.row]->keyName; break;
    case Purpose::Policy: out << "policy " << PolicyRows()[site.row].entry->valueName; break;
    case Purpose::Menu: out << "menu folder"; break;
    case Purpose::Record: out << "record"; break;
    case Purpose::Release: out << "release"; break;
    case Purpose::Unknown: out << "unknown: " << site.subject; break;
  }
  out << ")";
  return out.str();
}

std::string Where(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites,
                  const std::optional<sim::Failure>& failure) {
  std::ostringstream out;
  out << sim::FaultModeName(mode) << " at call " << k << ": "
      << (k <= sites.size() ? Name(sites[k - 1]) : "past the last call");
  if (failure && k <= sites.size()) out << " failing with " << sim::FailureName(sites[k - 1].call, *failure);
  return out.str();
}

// The ways the k-th call is made to fail: once, in each way its site fails; from then on, each
// site in its first way.
std::vector<std::optional<sim::Failure>> WaysToFail(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites) {
  if (mode == sim::FaultMode::FromThenOn || k > sites.size()) return {std::nullopt};
  std::vector<std::optional<sim::Failure>> ways;
  for (const sim::Failure& failure : sim::Failures(sites[k - 1].call)) ways.push_back(failure);
  return ways;
}

// ---- the sweep ------------------------------------------------------------------------------

class FaultSweep : public SimTest, public ::testing::WithParamInterface<Shape> {};

// The station that a failed read makes the reading see: the fault-free reading of it must give
// exactly what the failing one gave.
// A read of the stored user name told that it is longer than its buffer sees a long name.
bool SeesALongName(const Site& site, const sim::Failure& failure) {
  return site.part == Purpose::Credentials && site.call == Call::RegQueryValueEx && failure.code == ERROR_MORE_DATA;
}

// The stored credentials as a failure makes the rules see them: a long name, or none.
std::function<void()> CredentialsAsSeen(const Site& site, const sim::Failure& failure) {
  if (SeesALongName(site, failure)) {
    return [] { sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", std::string(64, 'n')); };
  }
  return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName"); };
}

std::function<void()> StationAsSeen(const Site& site, const sim::Failure& failure) {
  switch (site.part) {
    case Purpose::Winlogon:
      return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"); };
    case Purpose::Credentials:
      return CredentialsAsSeen(site, failure);
    case Purpose::Service: {
      const std::string name = ServiceRows()[site.row]->keyName;
      return [name] { sim::RemoveService(name); };
    }
    case Purpose::Policy: {
      const PolicyRow row = PolicyRows()[site.row];
      return [row] { sim::DeleteValue(row.entry->root, row.entry->subkey, row.entry->valueName); };
    }
    case Purpose::Lock:
      // Without the lock the reading goes ahead as it would with no change in progress.
      return [] {};
    case Purpose::Menu: {
      // The backup is looked at only where an open desktop has no menu: one whose path cannot be
      // formed, or that cannot be told empty, may keep a menu, as one that holds an entry does.
      const bool backup = site.subject.ends_with("WinX.TalBak");
      const fs::path folder = backup ? BackupFolder() : MenuFolder();
      if (backup && site.call != Call::PathFileExists) return [] { WriteFile(BackupFolder() / "entry.lnk", "entry"); };
      if (site.call == Call::ExpandEnvironmentStrings) {
        // A profile path that no path buffer holds: the menu folder's path cannot be formed.
        return [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(300, 'p')); };
      }
      if (site.call == Call::PathFileExists) return [folder] { sim::RemoveTree(folder.string()); };
      // A failed emptiness test calls the folder not empty, as a file is anyway.
      return [] {
        if (ReadTree(MenuFolder()).value_or(Tree{}).count("") == 0) WriteFile(MenuFolder() / "entry.lnk", "entry");
      };
    }
    case Purpose::Reading:
    case Purpose::Marker:
    case Purpose::Record:
    case Purpose::Release:
    case Purpose::Unknown:
      break;
  }
  ADD_FAILURE() << "no reading part: " << Name(site);
  return {};
}

TEST_P(FaultSweep, Reading) {
  const Shape& shape = GetParam();
  const Outcome clean = RunExport(shape, Export::Get, 0, {});
  const std::vector<Site> sites = ClassifyReading(clean.trace, shape.secure());
  const std::size_t calls = clean.trace.size();
  std::size_t lastService = 0;
  std::size_t menuPath = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].part == Purpose::Service) lastService = i + 1;
    if (sites[i].call == Call::ExpandEnvironmentStrings) menuPath = i + 1;
  }

  std::uint64_t runs = 0;
  for (sim::FaultMode mode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
    std::uint64_t k = 1;
    for (bool past = false; !past; k += past ? 0 : 1) {
     for (const std::optional<sim::Failure>& way : WaysToFail(mode, k, sites)) {
      SCOPED_TRACE(Where(mode, k, sites, way));
      const Outcome faulted = RunExport(shape, Export::Get, 0, {k, mode, way}, {}, CapacityFor(mode));
      ++runs;
      if (faulted.injected == 0) {
        past = true;
        break;
      }
      ASSERT_LE(k, calls) << "a run made more calls than the fault-free one";
      const Site& site = sites[k - 1];
      if (site.part == Purpose::Unknown) continue;  // named at the end
      // The mark cannot be read: it says nothing, as when it is not set.
      if (mode == sim::FaultMode::Once && (Harmless(site, *way) || site.part == Purpose::Marker)) {
        EXPECT_EQ(faulted.word, clean.word);
        EXPECT_EQ(faulted.result, clean.result);
        EXPECT_EQ(faulted.text, clean.text);
      } else if (mode == sim::FaultMode::Once) {
        const Outcome seen = RunExport(shape, Export::Get, 0, {}, StationAsSeen(site, *way));
        EXPECT_EQ(faulted.word, seen.word);
        EXPECT_EQ(faulted.result, seen.result);
        EXPECT_EQ(faulted.text, seen.text);
        // Whatever else the reading finds: an unreadable setting is an error with its own line,
        // a menu folder without a path leaves the reading unjudged.
        if (site.part == Purpose::Winlogon) {
          EXPECT_EQ(faulted.result, TAL_STATUS_ERROR);
          EXPECT_NE(faulted.text.find("Unable to access AutoAdminLogon key!\n"), std::string::npos);
        } else if (site.part == Purpose::Service) {
          EXPECT_EQ(faulted.result, TAL_STATUS_ERROR);
          const std::string line = std::string("Unable to access ") + ServiceRows()[site.row]->displayName + "!\t\n";
          EXPECT_NE(faulted.text.find(line), std::string::npos);
        } else if (site.call == Call::ExpandEnvironmentStrings && !site.subject.ends_with("WinX.TalBak")) {
          EXPECT_NE(faulted.result, TAL_STATUS_OK);
          EXPECT_EQ(faulted.text.find("Power User Menu"), std::string::npos);
        }
      } else if (k <= lastService) {
        EXPECT_EQ(faulted.result, TAL_STATUS_ERROR) << "some service cannot be read";
      } else if (k <= menuPath) {
        EXPECT_NE(faulted.result, TAL_STATUS_OK) << "the menu folder's path cannot be formed";
      }
      if (HasFailure()) return;
     }
    }
    EXPECT_EQ(k, calls + 1) << "every call of the fault-free run was made to fail";
  }
  ReportUnknownSites(sites);
  RecordProperty("siteCalls", static_cast<int>(calls));
  RecordProperty("faultedRuns", static_cast<int>(runs));
}

// ---- the menu swap, as its contract says it goes ---------------------------------------------

// The steps of a swap, in their order: both paths formed; where the user's menu was known, a look
// at the folder that holds it; the source looked at, the look for links, the destination cleared
// (set aside, and deleted when it is an empty folder, or put back when that fails), the source
// moved and an empty folder made in its place.
enum class SwapStep {
  ExpandSource, ExpandDestination, UsersExists, UsersEmpty, SourceExists, SourceEmpty, ProfileFolder, LookForLinks,
  DestinationExists, LookForNewest, SetAside, AsideEmpty, AsideExists, DeleteAside, PutBack, SourceStillThere, Move,
  Recreate,
};

// Which way, if any, a step fails.
using StepFailure = std::function<std::optional<sim::Failure>(SwapStep)>;

// The name a folder set aside gets at the sim's standing clock, 2026-01-01T00:00:00Z.
constexpr const char* kAsideStamp = ".20260101T000000.0000000Z";

struct MenuFolders {
  std::optional<Tree> menu;
  std::optional<Tree> backup;
  std::map<std::string, Tree> aside;
};

MenuFolders FoldersOf(const Snapshot& s) { return {s.menu, s.backup, s.aside}; }

Snapshot WithFolders(Snapshot s, const MenuFolders& folders) {
  s.menu = folders.menu;
  s.backup = folders.backup;
  s.aside = folders.aside;
  return s;
}

// What a swap leaves: the folders, and what the change says of it.
struct SwapResult {
  MenuFolders folders;
  tal::MenuOutcome outcome = tal::MenuOutcome::Failed;
};

// The line a change writes for what its menu step made of the folders.
std::string MenuLine(tal::MenuOutcome outcome) {
  switch (outcome) {
    case tal::MenuOutcome::Done: return "";
    case tal::MenuOutcome::PathRefused: return tal::lines::kMenuPathRefused;
    case tal::MenuOutcome::LinkOnPath: return tal::lines::kMenuLinkOnPath;
    case tal::MenuOutcome::Failed: break;
  }
  return tal::lines::kMenuNotMoved;
}

// The result a change gives when its other settings gave `beside` and its menu step `outcome`.
std::uint32_t WithMenuOutcome(std::uint32_t beside, tal::MenuOutcome outcome) {
  switch (outcome) {
    case tal::MenuOutcome::Done: return beside;
    case tal::MenuOutcome::PathRefused:
    case tal::MenuOutcome::LinkOnPath:
    case tal::MenuOutcome::Failed: break;
  }
  return TAL_STATUS_ERROR;
}

// The folders after a swap whose steps fail as fails says, and its outcome. A folder is present
// when it is there and not an empty folder (a failed emptiness test says "not empty"); a failed
// existence test says "not there"; a failed action ends the swap.
SwapResult ModelSwap(MenuFolders f, bool hide, tal::UsersMenu users, const StepFailure& fails) {
  using enum SwapStep;
  using tal::MenuOutcome;
  SwapResult result;
  const auto done = [&](MenuOutcome outcome) {
    result.folders = f;
    result.outcome = outcome;
    return result;
  };
  const auto isEmptyFolder = [](const std::optional<Tree>& t) { return t && t->empty(); };
  const auto present = [&](const std::optional<Tree>& t, SwapStep exists, SwapStep empty) {
    return t && !fails(exists) && (!isEmptyFolder(t) || fails(empty));
  };
  // A folder that cannot be looked at leaves the path unjudged; one reported missing ends the
  // look along that path, with nothing below it to fear.
  const auto linkOnPath = [&] {
    const auto failure = fails(LookForLinks);
    return failure && failure->code != ERROR_FILE_NOT_FOUND;
  };
  if (fails(ExpandSource) || fails(ExpandDestination)) return done(MenuOutcome::PathRefused);

  if (hide && users == tal::UsersMenu::InBackup && present(f.backup, UsersExists, UsersEmpty)) {
    // The menu folder holds a refill: it is set aside, and the user's menu stays the backup.
    if (!present(f.menu, SourceExists, SourceEmpty)) return done(MenuOutcome::Done);
    if (linkOnPath()) return done(MenuOutcome::LinkOnPath);
    if (const auto failure = fails(SetAside)) {
      if (failure->partial) f.aside[std::string("WinX") + kAsideStamp] = Tree{};  // the name was taken
      return done(MenuOutcome::Failed);
    }
    f.aside[std::string("WinX") + kAsideStamp] = *f.menu;
    f.menu.reset();
    if (fails(Recreate)) return done(MenuOutcome::Failed);
    f.menu = Tree{};
    return done(MenuOutcome::Done);
  }
  if (!hide && users == tal::UsersMenu::InMenuFolder && present(f.menu, UsersExists, UsersEmpty)) {
    return done(MenuOutcome::Done);  // the user's menu is where it belongs
  }

  std::optional<Tree>& source = hide ? f.menu : f.backup;
  std::optional<Tree>& destination = hide ? f.backup : f.menu;
  const std::string asideName = std::string(hide ? "WinX.TalBak" : "WinX") + kAsideStamp;
  if (!present(source, SourceExists, SourceEmpty)) return done(MenuOutcome::Done);  // nothing to move
  if (linkOnPath()) return done(MenuOutcome::LinkOnPath);
  if (destination && !fails(DestinationExists)) {
    if (const auto failure = fails(SetAside)) {
      if (failure->partial) f.aside[asideName] = Tree{};  // the name was taken
      return done(MenuOutcome::Failed);
    }
    const Tree aside = *destination;
    destination.reset();
    const bool empty = aside.empty() && !fails(AsideEmpty);
    if (!empty || fails(AsideExists)) {
      f.aside[asideName] = aside;  // kept, or a deletion that found nothing to delete
    } else if (fails(DeleteAside)) {
      if (const auto failure = fails(PutBack)) {
        f.aside[asideName] = aside;
        if (failure->partial) destination = Tree{};  // the name was taken
      } else {
        destination = aside;
      }
      return done(MenuOutcome::Failed);
    }
  }
  // A source that seems gone is not moved, and cannot be made again where it still is; the move
  // never replaces a destination that is still there.
  if (fails(SourceStillThere) || destination) return done(MenuOutcome::Failed);
  if (const auto failure = fails(Move)) {
    if (failure->partial) destination = Tree{};  // the name was taken
    return done(MenuOutcome::Failed);
  }
  destination = source;
  source.reset();
  if (fails(Recreate)) return done(MenuOutcome::Failed);
  source = Tree{};
  return done(MenuOutcome::Done);
}

// The step of the swap each of its calls in a fault-free trace belongs to, told by what it
// touched and by where in the swap it comes: the look at the user's menu comes before any look at
// the source.
std::map<std::size_t, SwapStep> SwapStepsOf(const std::vector<sim::TracedCall>& trace, const std::vector<Site>& sites,
                                            bool hide) {
  const std::string source = LibraryPath(hide ? MenuFolder() : BackupFolder());
  const std::string destination = LibraryPath(hide ? BackupFolder() : MenuFolder());
  std::map<std::size_t, SwapStep> steps;
  int sourceTests = 0;
  bool sourceSeen = false;  // a call on the source was made
  using enum SwapStep;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (sites[i].part != Purpose::Menu || sites[i].inReading) continue;
    const std::string& subject = trace[i].subject;
    const bool onSource = subject == source;
    SwapStep step = DeleteAside;  // the shell's calls
    switch (trace[i].call) {
      case Call::ExpandEnvironmentStrings:
        // The template names the folder: the source is the menu folder when hiding, the backup
        // when giving back.
        step = subject.ends_with("WinX.TalBak") != hide ? ExpandSource : ExpandDestination;
        break;
      case Call::OpenProcessToken:
      case Call::GetUserProfileDirectory: step = ProfileFolder; break;
      case Call::GetFileAttributes: step = LookForLinks; break;
      case Call::PathFileExists:
        if (onSource) {
          step = sourceTests++ == 0 ? SourceExists : SourceStillThere;
        } else if (!sourceSeen) {
          step = UsersExists;
        } else {
          step = subject == destination ? DestinationExists : AsideExists;
        }
        break;
      case Call::PathIsDirectoryEmpty:
        step = onSource ? SourceEmpty : !sourceSeen ? UsersEmpty : AsideEmpty;
        break;
      case Call::MoveFileEx:
        step = subject.rfind(destination + " -> ", 0) == 0 ? SetAside
               : subject.rfind(source + " -> ", 0) == 0 && subject.find(" -> " + destination) != std::string::npos ? Move
               : subject.rfind(source + " -> ", 0) == 0 ? SetAside  // a refill set aside beside the menu folder
                                                        : PutBack;
        break;
      case Call::CreateDirectory: step = Recreate; break;
      // What is set aside is compared with the newest folder set aside before it; without one,
      // or when the look fails, it is simply kept.
      case Call::FindFirstFile:
      case Call::FindNextFile:
      case Call::CreateFile:
      case Call::ReadFile: step = LookForNewest; break;
      default: break;
    }
    if (onSource) sourceSeen = true;
    steps[i + 1] = step;
  }
  return steps;
}

// ---- applying -------------------------------------------------------------------------------

// What a fault-free application did, and what every faulted one is judged against.
struct Application {
  StartOptions requested = 0;
  bool hide = false;  // the swap hides the menu (else it gives it back)
  tal::DesktopMode mode = tal::DesktopMode::Open;
  tal::UsersMenu users = tal::UsersMenu::Unknown;  // where the reading before the change found the user's menu
  Outcome clean;
  std::vector<Site> sites;
  std::map<std::size_t, SwapStep> swapSteps;  // by call number
  std::uint32_t resultBesideSwap = 0;          // the result the other settings give
  std::string textBesideSwap;                  // the lines the other settings give
  std::size_t reportAt = 0;                    // the call number of the record's report
  std::size_t markBegunAt = 0;                 // the call numbers of the writes of the mark
  std::size_t markFinishedAt = 0;

  // A setting written, the call number of its last call, and whether it already failed in the
  // fault-free run (a failure there changes nothing more).
  struct Setting {
    std::optional<ValueName> value;
    std::string service;
    std::size_t last = 0;
    bool counts = true;  // a single failure makes the result an error
    // Failures from then on make it an error: also the write of a 0, whose look at what the
    // value still holds then fails too and leaves it in doubt.
    bool countsFromThenOn = true;
    bool failedClean = false;
  };
  std::map<std::string, Setting> settings;
};

// A failure of the swap's own calls on this station: from a multithreaded apartment the shell
// cannot be had.
std::optional<sim::Failure> StationFailure(const Shape& shape, SwapStep step) {
  if (shape.quirk == Quirk::MultithreadedCaller && step == SwapStep::DeleteAside) return sim::Failure{RPC_E_CHANGED_MODE};
  return std::nullopt;
}

std::string SettingKey(const Site& site) {
  switch (site.part) {
    case Purpose::Winlogon: return "winlogon";
    case Purpose::Service: return "service " + std::string(ServiceRows()[site.row]->keyName);
    case Purpose::Policy: return "policy " + std::string(PolicyRows()[site.row].entry->valueName);
    case Purpose::Lock:
    case Purpose::Reading:
    case Purpose::Marker:
    case Purpose::Credentials:
    case Purpose::Menu:
    case Purpose::Record:
    case Purpose::Release:
    case Purpose::Unknown:
      break;
  }
  return "";
}

// Where a change finds the user's menu: from the desktop mode its reading sees on the station as
// edit leaves it. A secured station's desktop is not read.
tal::UsersMenu UsersSeen(const Shape& shape, const std::function<void()>& edit) {
  if (shape.secure()) return tal::UsersMenu::Unknown;
  sim::Reset();
  Provision(shape);
  if (edit) edit();
  tal::DesktopMode mode = tal::DesktopMode::Inconsistent;
  const bool formed = tal::ReadDesktopMode(mode, {});
  sim::Reset();
  if (!formed) return tal::UsersMenu::Unknown;
  switch (mode) {
    case tal::DesktopMode::Open: return tal::UsersMenu::InMenuFolder;
    case tal::DesktopMode::Restricted:
    case tal::DesktopMode::RestrictedNoShutdown: return tal::UsersMenu::InBackup;
    case tal::DesktopMode::Inconsistent: break;
  }
  return tal::UsersMenu::Unknown;
}

Application PlanApplying(const Shape& shape, StartOptions requested, std::size_t readingCalls) {
  Application a;
  a.requested = requested;
  StartOptions applied = requested;
  tal::ValidateStartOptions(applied, shape.secure(), {});  // the station's own answers
  a.hide = (applied & TAL_OPT_RESTRICTED_DESKTOP) != 0;
  a.mode = !a.hide ? tal::DesktopMode::Open
           : (applied & TAL_OPT_RESTRICTED_SHUTDOWN) ? tal::DesktopMode::RestrictedNoShutdown
                                                     : tal::DesktopMode::Restricted;
  a.clean = RunExport(shape, Export::Set, requested, {});
  a.sites = ClassifyApplying(a.clean.trace, readingCalls, shape.secure());
  a.swapSteps = SwapStepsOf(a.clean.trace, a.sites, a.hide);

  for (std::size_t i = 0; i < a.sites.size(); ++i) {
    const Site& s = a.sites[i];
    if (s.call == Call::ReportEvent) a.reportAt = i + 1;
    if (s.part == Purpose::Marker && s.call == Call::RegSetValueEx) (a.markBegunAt == 0 ? a.markBegunAt : a.markFinishedAt) = i + 1;
    const std::string key = SettingKey(s);
    if (key.empty()) continue;
    Application::Setting& setting = a.settings[key];
    setting.last = i + 1;
    if (s.part == Purpose::Winlogon) setting.value = AutoAdminLogonValue();
    if (s.part == Purpose::Service) setting.service = ServiceRows()[s.row]->keyName;
    if (s.part == Purpose::Policy) {
      const PolicyRow& row = PolicyRows()[s.row];
      setting.value = PolicyValue(row);
      // A policy that could not be lifted counts while it still holds anything but 0.
      const std::optional<sim::RegValue>& held = a.clean.before.values.at(PolicyValue(row));
      const bool lifted = !held || *held == sim::DwordValue(0);
      setting.counts = (tal::Enforces(a.mode, row.table) && row.entry->enforcedValue != 0) || !lifted;
    }
  }
  // A setting whose write never happened fault-free: the Winlogon value that could not be read
  // or opened for writing, a policy key that could not be created.
  for (auto& [key, setting] : a.settings) {
    const Call writing = key == "winlogon" ? Call::RegSetValueEx : key.rfind("service", 0) == 0 ? Call::ChangeServiceConfig
                                                                                              : Call::RegSetValueEx;
    bool wrote = false;
    for (std::size_t i = 0; i < a.sites.size(); ++i) wrote = wrote || (SettingKey(a.sites[i]) == key && a.sites[i].call == writing);
    setting.failedClean = !wrote;
  }

  // What the other settings give on their own: the lines of the fault-free run but the menu
  // step's, and the result they make.
  a.users = UsersSeen(shape, {});
  a.resultBesideSwap = TAL_STATUS_OK;
  for (std::size_t at = 0; at < a.clean.text.size();) {
    const std::size_t end = a.clean.text.find('\n', at);
    const std::string line = a.clean.text.substr(at, end + 1 - at);
    at = end + 1;
    const tal::catalogue::Line* known = tal::catalogue::Find(line);
    if (known != nullptr && known->subject == tal::catalogue::Subject::MenuFolder) continue;
    a.textBesideSwap += line;
    if (known != nullptr && known->kind == tal::catalogue::Kind::WriteFailed) a.resultBesideSwap = TAL_STATUS_ERROR;
    if (known != nullptr && known->kind == tal::catalogue::Kind::Correction && a.resultBesideSwap == TAL_STATUS_OK) {
      a.resultBesideSwap = TAL_STATUS_ADJUSTED;
    }
  }
  return a;
}

// The call each step makes, for the way it fails from then on (the first way of its call).
Call CallOf(SwapStep step) {
  switch (step) {
    case SwapStep::ExpandSource:
    case SwapStep::ExpandDestination: return Call::ExpandEnvironmentStrings;
    case SwapStep::ProfileFolder: return Call::OpenProcessToken;
    case SwapStep::SourceEmpty:
    case SwapStep::UsersEmpty:
    case SwapStep::AsideEmpty: return Call::PathIsDirectoryEmpty;
    case SwapStep::LookForLinks: return Call::GetFileAttributes;
    case SwapStep::SetAside:
    case SwapStep::PutBack:
    case SwapStep::Move: return Call::MoveFileEx;
    case SwapStep::DeleteAside: return Call::CoInitializeEx;
    case SwapStep::Recreate: return Call::CreateDirectory;
    case SwapStep::LookForNewest: return Call::FindFirstFile;
    case SwapStep::SourceExists:
    case SwapStep::UsersExists:
    case SwapStep::DestinationExists:
    case SwapStep::AsideExists:
    case SwapStep::SourceStillThere: break;
  }
  return Call::PathFileExists;
}

// The folders and the swap's answer when call k fails in the given way, once or from then on
// (k 0: no failure). From then on, a step fails when any of its fault-free calls comes at k or
// later, or when the fault-free run never made it (it is reached only after a failure).
SwapResult ExpectedSwap(const Shape& shape, const Application& a, std::uint64_t k, sim::FaultMode mode,
                        const std::optional<sim::Failure>& way, tal::UsersMenu users) {
  const auto fails = [&](SwapStep step) -> std::optional<sim::Failure> {
    if (k != 0 && mode == sim::FaultMode::Once) {
      const auto it = a.swapSteps.find(k);
      if (it != a.swapSteps.end() && it->second == step) return way.value_or(sim::Failures(CallOf(step)).front());
    }
    if (k != 0 && mode == sim::FaultMode::FromThenOn) {
      bool made = false;
      bool reached = false;
      for (const auto& [call, s] : a.swapSteps) {
        made = made || s == step;
        reached = reached || (s == step && call >= k);
      }
      if (reached || !made) return sim::Failures(CallOf(step)).front();
    }
    return StationFailure(shape, step);
  };
  if (shape.secure()) return {FoldersOf(a.clean.before), tal::MenuOutcome::Done};
  return ModelSwap(FoldersOf(a.clean.before), a.hide, users, fails);
}

// The menu step of the fault-free run, as the model has it.
SwapResult CleanSwap(const Shape& shape, const Application& a) {
  return ExpectedSwap(shape, a, 0, sim::FaultMode::Once, std::nullopt, a.users);
}

// A single failure: the result, the text, the whole station with its folders and the record,
// exactly.
void ExpectSingleFault(const Shape& shape, const Application& a, std::uint64_t k, const sim::Failure& way,
                       const Outcome& faulted, std::map<std::pair<StartOptions, bool>, Outcome>& credentialsAsSeen) {
  const Site& site = a.sites[k - 1];
  const Snapshot& before = a.clean.before;
  Snapshot after = a.clean.after;
  std::uint32_t result = a.clean.result;
  std::string text = a.clean.text;
  std::size_t records = 1;
  const std::string key = site.inReading ? "" : SettingKey(site);
  const bool settingFailedClean = !key.empty() && a.settings.at(key).failedClean;
  // The menu step as the failure leaves it: the folders, its line and what it makes the result.
  tal::UsersMenu users = a.users;
  std::optional<SwapResult> swap;
  const Purpose part = Harmless(site, way) || settingFailedClean ? Purpose::Release
                       : site.inReading                          ? Purpose::Reading
                                                                 : site.part;
  switch (part) {
    case Purpose::Release:
      break;
    case Purpose::Reading:
      // Only the record's previous settings can differ, and where the reading finds the user's
      // menu: a policy it cannot read forms no desktop mode.
      if (site.part == Purpose::Policy) {
        users = UsersSeen(shape, StationAsSeen(site, way));
        swap = ExpectedSwap(shape, a, 0, sim::FaultMode::Once, std::nullopt, users);
      }
      break;
    case Purpose::Lock:
      after = before;  // without the lock nothing is read, written or recorded
      result = TAL_STATUS_ERROR;
      text = LockRefusal(site, way);
      records = 0;
      break;
    case Purpose::Credentials:
    {
      const std::pair<StartOptions, bool> asSeen{a.requested, SeesALongName(site, way)};
      if (!credentialsAsSeen.count(asSeen)) {
        credentialsAsSeen[asSeen] = RunExport(shape, Export::Set, a.requested, {}, CredentialsAsSeen(site, way));
      }
      const Outcome& seen = credentialsAsSeen.at(asSeen);
      after = seen.after;
      after.values[UserNameValue()] = before.values.at(UserNameValue());
      result = seen.result;
      text = seen.text;
      break;
    }
    case Purpose::Winlogon:
      after.values[AutoAdminLogonValue()] = before.values.at(AutoAdminLogonValue());
      result = TAL_STATUS_ERROR;
      text = a.textBesideSwap + "Error updating autologon options!\n" + MenuLine(CleanSwap(shape, a).outcome);
      break;
    case Purpose::Service: {
      const tal::ServiceEntry* row = ServiceRows()[site.row];
      after.services[row->keyName] = before.services.at(row->keyName);
      result = TAL_STATUS_ERROR;
      text = a.textBesideSwap + "Unable to update " + row->displayName + "!\t\n" + MenuLine(CleanSwap(shape, a).outcome);
      break;
    }
    case Purpose::Policy: {
      const Application::Setting& setting = a.settings.at(key);
      after.values[*setting.value] = before.values.at(*setting.value);
      if (setting.counts) {
        result = TAL_STATUS_ERROR;
        text = a.textBesideSwap + "Can't write policy: " + PolicyRows()[site.row].entry->description + "\t\n" +
               MenuLine(CleanSwap(shape, a).outcome);
      }
      break;
    }
    case Purpose::Menu:
      swap = ExpectedSwap(shape, a, k, sim::FaultMode::Once, way, users);
      break;
    case Purpose::Record:
      records = 0;
      break;
    case Purpose::Marker:
      // A mark that cannot be set changes nothing; one that cannot be cleared stays set.
      if (k > a.reportAt) after.values[ChangeMarkValue()] = sim::DwordValue(1);
      break;
    case Purpose::Unknown:
      ADD_FAILURE() << "no expectation for " << Name(site);
      break;
  }
  if (swap) {
    after = WithFolders(after, swap->folders);
    result = WithMenuOutcome(a.resultBesideSwap, swap->outcome);
    text = a.textBesideSwap + MenuLine(swap->outcome);
  }
  EXPECT_EQ(faulted.result, result);
  EXPECT_EQ(faulted.text, text);
  EXPECT_EQ(faulted.after, after) << Describe(faulted.after);
  EXPECT_EQ(faulted.records.size(), records);
}

// Failures from the k-th call on: every setting whose calls all came before keeps what was
// written, every other one what it held; the folders are what the swap makes of failing from
// then on; only a run whose record was reported has one.
void ExpectFailuresFromThenOn(const Shape& shape, const Application& a, std::uint64_t k, const Outcome& faulted) {
  Snapshot after = a.clean.after;
  bool writeFailed = false;
  for (const auto& [key, setting] : a.settings) {
    if (setting.last < k) continue;
    if (setting.value) after.values[*setting.value] = a.clean.before.values.at(*setting.value);
    if (!setting.service.empty()) after.services[setting.service] = a.clean.before.services.at(setting.service);
    writeFailed = writeFailed || (setting.countsFromThenOn && !setting.failedClean);
  }
  const SwapResult swap = ExpectedSwap(shape, a, k, sim::FaultMode::FromThenOn, std::nullopt, a.users);
  after = WithFolders(after, swap.folders);
  // The mark: never set, set and never cleared, or cleared.
  if (k <= a.markBegunAt) {
    after.values[ChangeMarkValue()] = a.clean.before.values.at(ChangeMarkValue());
  } else if (k <= a.markFinishedAt) {
    after.values[ChangeMarkValue()] = sim::DwordValue(1);
  }
  EXPECT_EQ(faulted.after, after) << Describe(faulted.after);
  EXPECT_EQ(faulted.result, writeFailed ? TAL_STATUS_ERROR : WithMenuOutcome(a.resultBesideSwap, swap.outcome));
  EXPECT_EQ(faulted.records.size(), k > a.reportAt ? 1u : 0u) << "the record is the last thing written";
}

// One request that restricts the desktop (hiding the menu) and one that opens it (giving the
// menu back), corrected on every kind of station.
constexpr StartOptions kRequests[] = {0x603, 0x001};

// The reading inside a change is the export's reading without its wait for the lock and its look
// at the mark of a change: the change holds the lock itself, and marks itself.
std::size_t ReadingCalls(const Shape& shape) {
  const std::vector<sim::TracedCall> trace = RunExport(shape, Export::Get, 0, {}).trace;
  const std::string mark = std::string("HKLM\\") + tal::kProductKey;
  return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const sim::TracedCall& t) {
    const bool lock = IsLockCall(t.call) || lock_names::NamesTheLock(t.subject) || t.subject == "<mutex>";
    return !lock && SplitRegistrySubject(t.subject).key != mark;
  }));
}

// Runs the application with call k failing, for every k until a run injects nothing, and hands
// each faulted outcome to check.
void SweepApplying(const Shape& shape, sim::FaultMode mode,
                   const std::function<void(const Application&, std::uint64_t, const std::optional<sim::Failure>&,
                                            const Outcome&)>& check) {
  const std::size_t readingCalls = ReadingCalls(shape);
  std::uint64_t runs = 0;
  for (StartOptions requested : kRequests) {
    SCOPED_TRACE(::testing::Message() << "requested 0x" << std::hex << requested);
    const Application a = PlanApplying(shape, requested, readingCalls);
    ASSERT_EQ(a.clean.records.size(), 1u);
    ASSERT_GT(a.markBegunAt, 0u) << "the mark is set before the first write";
    ASSERT_GT(a.markFinishedAt, a.reportAt) << "and cleared after the record";
    EXPECT_EQ(a.clean.after.values.at(ChangeMarkValue()), sim::DwordValue(0));
    ASSERT_FALSE(::testing::Test::HasFailure());
    const SwapResult expected = CleanSwap(shape, a);
    EXPECT_EQ(a.clean.after, WithFolders(a.clean.after, expected.folders)) << "the swap's model meets the fault-free run";
    EXPECT_EQ(a.clean.text, a.textBesideSwap + MenuLine(expected.outcome));
    EXPECT_EQ(a.clean.result, WithMenuOutcome(a.resultBesideSwap, expected.outcome));

    std::uint64_t k = 1;
    for (bool past = false; !past; k += past ? 0 : 1) {
      for (const std::optional<sim::Failure>& way : WaysToFail(mode, k, a.sites)) {
        SCOPED_TRACE(Where(mode, k, a.sites, way));
        const Outcome faulted = RunExport(shape, Export::Set, requested, {k, mode, way}, {}, CapacityFor(mode));
        ++runs;
        if (faulted.injected == 0) {
          past = true;
          break;
        }
        ASSERT_LE(k, a.sites.size()) << "a run made more calls than the fault-free one";
        if (a.sites[k - 1].part == Purpose::Unknown) continue;  // named at the end
        ExpectSwapKeptEntries(a.clean.before, faulted.after, !a.hide);
        check(a, k, way, faulted);
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_EQ(k, a.sites.size() + 1) << "every call of the fault-free run was made to fail";
    ReportUnknownSites(a.sites);
  }
  ::testing::Test::RecordProperty("faultedRuns", static_cast<int>(runs));
}

TEST_P(FaultSweep, ApplyingWithOneFailure) {
  const Shape& shape = GetParam();
  std::map<std::pair<StartOptions, bool>, Outcome> credentialsAsSeen;  // the station as a failed read sees it
  SweepApplying(shape, sim::FaultMode::Once,
                [&](const Application& a, std::uint64_t k, const std::optional<sim::Failure>& way, const Outcome& faulted) {
                  ExpectSingleFault(shape, a, k, *way, faulted, credentialsAsSeen);
                });
}

TEST_P(FaultSweep, ApplyingWithFailuresFromThenOn) {
  const Shape& shape = GetParam();
  SweepApplying(shape, sim::FaultMode::FromThenOn,
                [&](const Application& a, std::uint64_t k, const std::optional<sim::Failure>&, const Outcome& faulted) {
                  ExpectFailuresFromThenOn(shape, a, k, faulted);
                });
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaultSweep, ::testing::ValuesIn(kShapes), CaseName());

// The comparison of a folder in the way with the newest one set aside, which the swap is to
// make, is told apart as the menu folder's: each of its calls in the profile is a menu-folder
// site or a release.
TEST_F(SimTest, ComparisonsOfTheMenuFoldersAreMenuFolderSites) {
  const fs::path backup = MenuFolder().string() + ".TalBak";
  const fs::path aside = backup.string() + ".20260101T000000.0000000Z";
  const fs::path justSetAside = backup.string() + ".20270101T000000.0000000Z";
  for (const fs::path& folder : {aside, justSetAside}) {
    WriteFile(folder / "Group1" / "01 - Desktop.lnk", "desktop");
    WriteFile(folder / "Group2" / "02 - Run.lnk", "run");
  }
  const auto wide = [](const fs::path& path) {
    const std::string text = LibraryPath(path);
    return std::wstring(text.begin(), text.end());
  };
  ASSERT_TRUE(tal::HasSetAsideTwin(wide(backup).c_str(), wide(fs::path(backup.string() + ".20270101T000000.0000000Z")).c_str()));
  std::set<Call> calls;
  for (const Site& site : ByWhatTheyTouch(sim::Trace())) {
    calls.insert(site.call);
    EXPECT_TRUE(site.part == Purpose::Menu || site.part == Purpose::Release) << Name(site);
  }
  EXPECT_EQ(calls, (std::set<Call>{Call::GetFileAttributes, Call::FindFirstFile, Call::FindNextFile, Call::FindClose,
                                   Call::CreateFile, Call::ReadFile, Call::CloseHandle}));
}

}  // namespace
