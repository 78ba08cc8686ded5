// Every platform failure at every point of both exports, on stations of every kind.
//
// For each station shape the sweep makes the k-th site call fail, for k = 1, 2, ... until a
// call runs with no fault injected: once (only that call fails) and from then on (that call and
// every later one fail). After every run it checks what must hold whatever failed: the caller's
// invalid-parameter handler is back, nothing is still held, the message buffer is terminated
// within its capacity and nothing past it was touched, the entries of the menu folder that a
// swap moves are still in its source or its destination.
//
// With a single failure it also checks the exact outcome. What a failed call stands for follows
// from the order in which the exports reach the station: a failed read looks like a missing
// setting (a policy counts as not set, a service as missing, the Winlogon value as unreadable),
// so a read fails exactly like the fault-free read of a station without that setting; a failed
// write turns the result into an error with the setting's own line, leaves that one setting as
// it was and every other setting written; a failure while recording the change loses only the
// record.
#include <algorithm>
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
#include <tuple>
#include <vector>

#include "consistency_rules.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim_test.h"
#include "start_options.h"

namespace {

namespace fs = std::filesystem;
using sim::Call;

using tal::kAutologonKey;
using tal::kWinlogonKey;

// ---- the station shapes ---------------------------------------------------------------------

enum class Security { Unsecured, Secured, DomainController };
enum class Menu { Present, Hidden, Absent, PresentWithOldBackup };
enum class Groups { On, Off, PartlyOn };

struct Shape {
  std::string name;
  Security security;
  Menu menu;
  Groups groups;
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

void Provision(const Shape& shape) {
  sim::SetSecureStatus(shape.security == Security::Secured ? 1 : 0);
  sim::SetDomainController(shape.security == Security::DomainController ? 1 : 0);
  if (shape.secure()) sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator");
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");

  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      DWORD startType = shape.groups == Groups::Off ? SERVICE_DISABLED : row->onStartType;
      // Partly on: the mesh group's miniport driver is disabled, its protocol driver is not.
      if (shape.groups == Groups::PartlyOn && group.rows == tal::MeshGroup && row != group.rows) startType = SERVICE_DISABLED;
      sim::AddService(row->keyName, startType);
    }
  }

  // The policies agree with the menu folder: an open desktop keeps its menu, a hidden menu goes
  // with the restricted desktop, an absent one with the restricted desktop without shut down.
  const tal::DesktopMode mode = shape.menu == Menu::Absent   ? tal::DesktopMode::RestrictedNoShutdown
                                : shape.menu == Menu::Hidden ? tal::DesktopMode::Restricted
                                                             : tal::DesktopMode::Open;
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
  bool operator==(const Snapshot&) const = default;
};

ValueName AutoAdminLogonValue() { return {HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"}; }
ValueName UserNameValue() { return {HKEY_LOCAL_MACHINE, kAutologonKey, "UserName"}; }
ValueName PolicyValue(const PolicyRow& row) { return {row.entry->root, row.entry->subkey, row.entry->valueName}; }

Snapshot TakeSnapshot() {
  Snapshot s;
  std::vector<ValueName> names = {AutoAdminLogonValue(), UserNameValue()};
  for (const PolicyRow& row : PolicyRows()) names.push_back(PolicyValue(row));
  for (const ValueName& v : names) s.values[v] = sim::GetValue(v.root, v.key, v.name);
  for (const tal::ServiceEntry* row : ServiceRows()) s.services[row->keyName] = sim::ServiceStartType(row->keyName);
  s.menu = ReadTree(MenuFolder());
  s.backup = ReadTree(BackupFolder());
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
  return out.str();
}

void PrintTo(const Snapshot& s, std::ostream* out) { *out << "\n" << Describe(s); }

// ---- one call -------------------------------------------------------------------------------

void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

// The caller's buffer: capacity bytes holding the empty string, the rest of it and a guard
// behind it filled with a marker, so that every byte the library writes shows.
class SentinelBuffer {
 public:
  static constexpr char kMarker = '\x5A';
  static constexpr std::size_t kGuard = 64;

  explicit SentinelBuffer(std::uint32_t capacity) : capacity_(capacity), bytes_(capacity + kGuard, kMarker) {
    bytes_[0] = '\0';
  }
  char* text() { return bytes_.data(); }
  std::uint32_t capacity() const { return capacity_; }

  // What is wrong with the buffer after a call; empty when nothing is.
  std::string Problems(bool untouchedBehindText) const {
    if (std::any_of(bytes_.begin() + capacity_, bytes_.end(), [](char c) { return c != kMarker; })) {
      return "written past its capacity";
    }
    const void* end = std::memchr(bytes_.data(), '\0', capacity_);
    if (end == nullptr) return "no terminator within its capacity";
    if (untouchedBehindText) {
      const auto behind = static_cast<const char*>(end) + 1;
      if (std::any_of(behind, bytes_.data() + capacity_, [](char c) { return c != kMarker; })) {
        return "written behind its terminator";
      }
    }
    return {};
  }
  std::string Text() const { return std::memchr(bytes_.data(), '\0', capacity_) ? bytes_.data() : ""; }

 private:
  std::uint32_t capacity_;
  std::vector<char> bytes_;
};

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
std::uint32_t CapacityFor(sim::FaultMode mode) { return mode == sim::FaultMode::Once ? kRoomy : kSmall; }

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

  SentinelBuffer buffer(capacity);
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

// Every entry that the swap's source held before is in the source or the destination after;
// only the destination's old content may be gone.
void ExpectSwapKeptEntries(const Snapshot& before, const Snapshot& after, bool restore) {
  const std::optional<Tree>& source = restore ? before.backup : before.menu;
  const std::optional<Tree>& sourceAfter = restore ? after.backup : after.menu;
  const std::optional<Tree>& destinationAfter = restore ? after.menu : after.backup;
  if (!source) return;
  for (const auto& [path, content] : *source) {
    const bool kept = (sourceAfter && sourceAfter->count(path) && sourceAfter->at(path) == content) ||
                      (destinationAfter && destinationAfter->count(path) && destinationAfter->at(path) == content);
    EXPECT_TRUE(kept) << "menu entry lost: " << path << "\n" << Describe(after);
  }
}

// ---- what each site call of a fault-free run was for ----------------------------------------

// What a site call of a fault-free run was for. Closing and releasing calls are Release
// whatever they close: a failing one must change nothing.
enum class Purpose { Lock, Reading, Winlogon, Credentials, Service, Policy, Menu, Record, Release };

struct Site {
  Call call;
  Purpose part;
  int row = -1;  // the service or policy row
  bool probe = false;  // a size probe, which a larger size told is no failure for
};

// A failure that the library must take in its stride: a failing close, or a size probe told of
// more room than it needs.
bool Harmless(const Site& site, const sim::Failure& failure) {
  return site.part == Purpose::Release || (site.probe && failure.code == ERROR_INSUFFICIENT_BUFFER);
}

bool IsMenuCall(Call c) {
  switch (c) {
    case Call::ExpandEnvironmentStrings:
    case Call::GetFileAttributes:
    case Call::PathFileExists:
    case Call::PathIsDirectoryEmpty:
    case Call::MoveFileEx:
    case Call::CreateDirectory:
    case Call::CoInitializeEx:
    case Call::SHCreateItemFromParsingName:
    case Call::CoCreateInstance:
    case Call::SetOperationFlags:
    case Call::DeleteItem:
    case Call::PerformOperations:
      return true;
    default:
      return false;
  }
}

bool IsFolderTest(Call c) { return c == Call::PathFileExists || c == Call::PathIsDirectoryEmpty; }

bool IsLockCall(Call c) {
  return c == Call::CreateMutex || c == Call::OpenMutex || c == Call::WaitForSingleObject;
}

bool IsRecordCall(Call c) {
  return c == Call::LocalAlloc || c == Call::OpenProcessToken || c == Call::GetTokenInformation ||
         c == Call::RegisterEventSource || c == Call::ReportEvent;
}

// The reading: the Winlogon value, each service of both groups (one connection per service), on
// an unsecured station each policy row and the menu folder, on a secured one the stored
// credentials when the rules run.
std::vector<Site> ClassifyReading(const std::vector<sim::TracedCall>& trace, bool secure) {
  std::vector<Site> sites;
  std::vector<Site> named;  // the sites that are no release
  bool winlogon = false;
  int service = -1;
  int policy = -1;
  for (const sim::TracedCall& traced : trace) {
    const Call c = traced.call;
    Site site{c, Purpose::Reading};
    if (sim::IsRelease(c)) {
      sites.push_back({c, Purpose::Release});
      continue;
    }
    if (IsLockCall(c) && named.empty()) {
      site.part = Purpose::Lock;  // waiting for a change in progress
    } else if (c == Call::RegOpenKeyEx) {
      if (!winlogon) {
        site.part = Purpose::Winlogon;
        winlogon = true;
      } else if (!secure) {
        site = {c, Purpose::Policy, ++policy};
      } else {
        site.part = Purpose::Credentials;
      }
    } else if (c == Call::RegQueryValueEx && !named.empty() && named.back().call == Call::RegOpenKeyEx) {
      site = {c, named.back().part, named.back().row};
    } else if (c == Call::OpenSCManager) {
      site = {c, Purpose::Service, ++service};
    } else if ((c == Call::OpenService || c == Call::QueryServiceConfig || c == Call::LocalAlloc) && service >= 0) {
      site = {c, Purpose::Service, service};
      site.probe = c == Call::QueryServiceConfig && named.back().call == Call::OpenService;
    } else if (IsMenuCall(c) && !secure) {
      site.part = Purpose::Menu;
    } else {
      ADD_FAILURE() << "a call the reading does not make here: " << sim::CallName(c);
    }
    sites.push_back(site);
    named.push_back(site);
  }
  EXPECT_EQ(service + 1, static_cast<int>(ServiceRows().size())) << "one connection per service";
  if (!secure) {
    EXPECT_EQ(policy + 1, static_cast<int>(PolicyRows().size())) << "one key per policy row";
  }
  return sites;
}

// Applying: the station-wide lock, the reading, on a secured station the stored credentials for
// the rules, then the Winlogon value, each service, on an unsecured station each policy row and
// the menu folder, and last the record.
std::vector<Site> ClassifyApplying(const std::vector<sim::TracedCall>& trace, std::size_t readingCalls, bool secure) {
  std::vector<Site> sites;
  std::vector<Site> named;  // the sites that are no release
  bool credentials = false;
  bool winlogon = false;
  int service = -1;
  int policy = -1;
  int menuExpansions = 0;  // the menu folder's, the backup's, then the profile's
  std::size_t lockCalls = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const Call c = trace[i].call;
    Site site{c, Purpose::Reading};
    if (sim::IsRelease(c)) {
      sites.push_back({c, Purpose::Release});
      continue;
    }
    const Site* last = named.empty() ? nullptr : &named.back();
    if (named.size() == lockCalls && IsLockCall(c)) {
      site.part = Purpose::Lock;
      ++lockCalls;
    } else if (i < lockCalls + readingCalls) {
      // part of the reading
    } else if (c == Call::RegOpenKeyEx && secure && !credentials && !winlogon) {
      site.part = Purpose::Credentials;
      credentials = true;
    } else if (c == Call::RegOpenKeyEx && !winlogon) {
      site.part = Purpose::Winlogon;
      winlogon = true;
    } else if (c == Call::RegQueryValueEx && last && (last->part == Purpose::Credentials || last->part == Purpose::Winlogon)) {
      site.part = last->part;
    } else if (c == Call::RegSetValueEx && last && last->part == Purpose::Winlogon && service < 0) {
      site.part = Purpose::Winlogon;
    } else if (c == Call::OpenSCManager) {
      site = {c, Purpose::Service, ++service};
    } else if ((c == Call::OpenService || c == Call::ChangeServiceConfig) && last && last->part == Purpose::Service) {
      site = {c, Purpose::Service, service};
    } else if (c == Call::RegCreateKeyEx && !secure) {
      site = {c, Purpose::Policy, ++policy};
    } else if (c == Call::RegSetValueEx && last && last->part == Purpose::Policy) {
      site = {c, Purpose::Policy, policy};
    } else if (IsMenuCall(c) && !secure) {
      site.part = Purpose::Menu;
      if (c == Call::ExpandEnvironmentStrings) site.row = menuExpansions++;
    } else if (IsRecordCall(c)) {
      site.part = Purpose::Record;
      site.probe = c == Call::GetTokenInformation && last && last->call == Call::OpenProcessToken;
    } else {
      ADD_FAILURE() << "a call applying does not make here: " << sim::CallName(c) << " (#" << i + 1 << ")";
    }
    sites.push_back(site);
    named.push_back(site);
  }
  EXPECT_EQ(service + 1, static_cast<int>(ServiceRows().size())) << "one connection per service";
  if (!secure) {
    EXPECT_EQ(policy + 1, static_cast<int>(PolicyRows().size())) << "one key per policy row";
  }
  return sites;
}

bool IsProfileExpansion(const Site& site) {
  return site.part == Purpose::Menu && site.call == Call::ExpandEnvironmentStrings && site.row >= 2;
}

std::string Name(const Site& site) {
  std::ostringstream out;
  out << sim::CallName(site.call) << " (";
  switch (site.part) {
    case Purpose::Lock: out << "station-wide lock"; break;
    case Purpose::Reading: out << "reading"; break;
    case Purpose::Winlogon: out << "Winlogon value"; break;
    case Purpose::Credentials: out << "stored credentials"; break;
    case Purpose::Service: out << "service " << ServiceRows()[site.row]->keyName; break;
    case Purpose::Policy: out << "policy " << PolicyRows()[site.row].entry->valueName; break;
    case Purpose::Menu: out << "menu folder"; break;
    case Purpose::Record: out << "record"; break;
    case Purpose::Release: out << "release"; break;
  }
  out << ")";
  return out.str();
}

std::string Where(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites,
                  const std::optional<sim::Failure>& failure) {
  std::ostringstream out;
  out << (mode == sim::FaultMode::Once ? "once" : "from then on") << " at call " << k << ": "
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
std::function<void()> StationAsSeen(const Site& site) {
  switch (site.part) {
    case Purpose::Winlogon:
      return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"); };
    case Purpose::Credentials:
      return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName"); };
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
    case Purpose::Menu:
      if (site.call == Call::ExpandEnvironmentStrings) {
        // A profile path that no path buffer holds: the menu folder's path cannot be formed.
        return [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(300, 'p')); };
      }
      if (site.call == Call::PathFileExists) return [] { sim::RemoveTree(MenuFolder().string()); };
      // A failed emptiness test calls the folder not empty.
      return [] { WriteFile(MenuFolder() / "entry.lnk", "entry"); };
    default:
      ADD_FAILURE() << "no reading part: " << Name(site);
      return {};
  }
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
      if (mode == sim::FaultMode::Once && Harmless(site, *way)) {
        EXPECT_EQ(faulted.word, clean.word);
        EXPECT_EQ(faulted.result, clean.result);
        EXPECT_EQ(faulted.text, clean.text);
      } else if (mode == sim::FaultMode::Once) {
        const Outcome seen = RunExport(shape, Export::Get, 0, {}, StationAsSeen(site));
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
        } else if (site.call == Call::ExpandEnvironmentStrings) {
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
  RecordProperty("siteCalls", static_cast<int>(calls));
  RecordProperty("faultedRuns", static_cast<int>(runs));
}

TEST_P(FaultSweep, Applying) {
  const Shape& shape = GetParam();
  // The reading inside a change is the export's reading without its wait for the lock: the
  // change holds the lock itself.
  const std::vector<sim::TracedCall> getTrace = RunExport(shape, Export::Get, 0, {}).trace;
  const std::size_t readingCalls = static_cast<std::size_t>(std::count_if(
      getTrace.begin(), getTrace.end(), [](const sim::TracedCall& t) { return !IsLockCall(t.call); }));
  std::uint64_t runs = 0;
  std::string siteCalls;

  // One request that restricts the desktop (hiding the menu) and one that opens it (giving the
  // menu back), corrected on every kind of station.
  for (StartOptions requested : {StartOptions{0x603}, StartOptions{0x001}}) {
    SCOPED_TRACE(::testing::Message() << "requested 0x" << std::hex << requested);
    StartOptions applied = requested;
    tal::ValidateStartOptions(applied, shape.secure(), {});  // the station's own answers
    const bool restore = (applied & TAL_OPT_RESTRICTED_DESKTOP) == 0;
    const tal::DesktopMode mode = restore ? tal::DesktopMode::Open
                                  : (applied & TAL_OPT_RESTRICTED_SHUTDOWN) ? tal::DesktopMode::RestrictedNoShutdown
                                                                            : tal::DesktopMode::Restricted;

    const Outcome clean = RunExport(shape, Export::Set, requested, {});
    ASSERT_NE(clean.result, TAL_STATUS_ERROR) << clean.text << "every shape is one on which every write succeeds";
    ASSERT_EQ(clean.records.size(), 1u);
    const std::vector<Site> sites = ClassifyApplying(clean.trace, readingCalls, shape.secure());
    ASSERT_FALSE(HasFailure());
    const std::size_t calls = clean.trace.size();
    const Snapshot& before = clean.before;

    // The last call of each setting: a setting whose calls all came before the first failure
    // keeps what was written; one reached by failures from then on keeps what it held.
    struct Setting {
      ValueName value;
      std::string service;
      std::size_t last = 0;
      bool counts = true;  // a failure makes the result an error
    };
    std::map<std::string, Setting> settings;
    bool menuReached = false;
    std::size_t lastMenu = 0;
    std::size_t reportAt = 0;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      const Site& s = sites[i];
      if (s.part == Purpose::Winlogon) settings["winlogon"] = {AutoAdminLogonValue(), "", i + 1, true};
      if (s.part == Purpose::Service) settings["service" + std::to_string(s.row)] = {{}, ServiceRows()[s.row]->keyName, i + 1, true};
      if (s.part == Purpose::Policy) {
        const PolicyRow& row = PolicyRows()[s.row];
        const bool enforce = tal::Enforces(mode, row.table);
        settings["policy" + std::to_string(s.row)] = {PolicyValue(row), "", i + 1, enforce && row.entry->enforcedValue != 0};
      }
      if (s.part == Purpose::Menu) {
        menuReached = true;
        lastMenu = i + 1;
      }
      if (s.call == Call::ReportEvent) reportAt = i + 1;
    }
    EXPECT_EQ(menuReached, !shape.secure());
    // The state after a run in which the given settings kept what they held.
    const auto expectedAfter = [&](const std::function<bool(const Setting&)>& keptOld) {
      Snapshot s = clean.after;
      for (const auto& [key, setting] : settings) {
        if (!keptOld(setting)) continue;
        if (setting.service.empty()) {
          s.values[setting.value] = before.values.at(setting.value);
        } else {
          s.services[setting.service] = before.services.at(setting.service);
        }
      }
      return s;
    };
    const auto withoutFolders = [](Snapshot s) {
      s.menu.reset();
      s.backup.reset();
      return s;
    };

    std::optional<Outcome> withoutCredentials;  // a secured station whose credentials cannot be read

    for (sim::FaultMode faultMode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
      std::uint64_t k = 1;
      for (bool past = false; !past; k += past ? 0 : 1) {
       for (const std::optional<sim::Failure>& way : WaysToFail(faultMode, k, sites)) {
        SCOPED_TRACE(Where(faultMode, k, sites, way));
        const Outcome faulted = RunExport(shape, Export::Set, requested, {k, faultMode, way}, {}, CapacityFor(faultMode));
        ++runs;
        if (faulted.injected == 0) {
          past = true;
          break;
        }
        ASSERT_LE(k, calls) << "a run made more calls than the fault-free one";
        const Site& site = sites[k - 1];
        ExpectSwapKeptEntries(before, faulted.after, restore);

        if (faultMode == sim::FaultMode::FromThenOn) {
          const auto reached = [k](const Setting& s) { return s.last >= k; };
          EXPECT_EQ(withoutFolders(faulted.after), withoutFolders(expectedAfter(reached)))
              << "settings written before the first failure stay written\n" << Describe(faulted.after);
          const bool writeFailed = std::any_of(settings.begin(), settings.end(),
                                               [&](const auto& s) { return s.second.counts && reached(s.second); });
          if (writeFailed) {
            EXPECT_EQ(faulted.result, TAL_STATUS_ERROR);
          } else if (menuReached && k <= lastMenu) {
            // Failing tests of the source read as nothing to move.
            EXPECT_TRUE(faulted.result == clean.result || faulted.result == TAL_STATUS_ERROR);
          } else {
            EXPECT_EQ(faulted.result, clean.result);
          }
          EXPECT_EQ(faulted.records.size(), k > reportAt ? 1u : 0u) << "the record is the last thing written";
          if (HasFailure()) return;
          continue;
        }

        Snapshot after = clean.after;
        std::uint32_t result = clean.result;
        std::string text = clean.text;  // the lines of the rules: every write succeeded
        std::size_t records = 1;
        switch (Harmless(site, *way) ? Purpose::Release : site.part) {
          case Purpose::Release:
            break;  // nothing differs
          case Purpose::Lock:
            // Without the lock nothing is read, written or recorded.
            after = before;
            result = TAL_STATUS_ERROR;
            text = "Unable to lock out other changes of the start options; nothing was changed!\n";
            records = 0;
            break;
          case Purpose::Reading:
            break;  // only the record's previous settings can differ
          case Purpose::Credentials:
            if (!withoutCredentials) {
              withoutCredentials = RunExport(shape, Export::Set, requested, {}, [] {
                sim::DeleteValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName");
              });
            }
            after = withoutCredentials->after;
            after.values[UserNameValue()] = before.values.at(UserNameValue());
            result = withoutCredentials->result;
            text = withoutCredentials->text;
            break;
          case Purpose::Winlogon:
            after.values[AutoAdminLogonValue()] = before.values.at(AutoAdminLogonValue());
            result = TAL_STATUS_ERROR;
            text += "Error updating autologon options!\n";
            break;
          case Purpose::Service: {
            const tal::ServiceEntry* row = ServiceRows()[site.row];
            after.services[row->keyName] = before.services.at(row->keyName);
            result = TAL_STATUS_ERROR;
            text += std::string("Unable to update ") + row->displayName + "!\t\n";
            break;
          }
          case Purpose::Policy: {
            const Setting& setting = settings.at("policy" + std::to_string(site.row));
            after.values[setting.value] = before.values.at(setting.value);
            if (setting.counts) {
              result = TAL_STATUS_ERROR;
              text += std::string("Can't write policy: ") + PolicyRows()[site.row].entry->description + "\t\n";
            }
            break;
          }
          case Purpose::Menu:
            // A failed test reads as the negative answer (a folder that is not there, or not
            // empty), which may well leave nothing to do; a failed action is the swap's failure.
            // Either way the folders keep every entry of the source.
            // Without the profile's own folder, the look for links starts at the root instead.
            if (IsFolderTest(site.call) || site.call == Call::GetFileAttributes || IsProfileExpansion(site)) {
              EXPECT_TRUE(faulted.result == clean.result || faulted.result == TAL_STATUS_ERROR);
              result = faulted.result;
            } else {
              result = TAL_STATUS_ERROR;
            }
            if (site.call == Call::ExpandEnvironmentStrings && !IsProfileExpansion(site)) {
              EXPECT_EQ(faulted.after.menu, before.menu) << "without both paths nothing is touched";
              EXPECT_EQ(faulted.after.backup, before.backup) << "without both paths nothing is touched";
            }
            after.menu = faulted.after.menu;
            after.backup = faulted.after.backup;
            break;
          case Purpose::Record:
            records = 0;
            break;
        }
        EXPECT_EQ(faulted.result, result);
        EXPECT_EQ(faulted.text, text);
        EXPECT_EQ(faulted.after, after) << Describe(faulted.after);
        EXPECT_EQ(faulted.records.size(), records);
        if (HasFailure()) return;
       }
      }
      EXPECT_EQ(k, calls + 1) << "every call of the fault-free run was made to fail";
    }
    siteCalls += (siteCalls.empty() ? "" : " ") + std::to_string(calls);
  }
  RecordProperty("siteCalls", siteCalls);
  RecordProperty("faultedRuns", static_cast<int>(runs));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaultSweep, ::testing::ValuesIn(kShapes), CaseName());

}  // namespace
