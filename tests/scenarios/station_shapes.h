// Station shapes for scenarios: a description of everything the library reads and writes on a
// station, how to provision a station in that shape, and a snapshot of what a station holds,
// so that a scenario can say "the station is left in this shape" in one comparison.
// The services and policies come from the library's own tables, so that a row added there is
// provisioned, expected and captured here without a word more.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "station.h"
#include "../support/start_types.h"

namespace station {

// ---- services ----------------------------------------------------------------------------

// Start types keyed by service name; a service of a group that is not named is not installed.
using start_types::GroupOff;
using start_types::GroupOn;
using start_types::StartTypes;
using start_types::With;
using start_types::Without;

inline const StartTypes kServicesOn = GroupOn(tal::ServicesGroup);
inline const StartTypes kServicesOff = GroupOff(tal::ServicesGroup);
// Orvane Launcher is disabled while the rest is on.
inline const StartTypes kServicesPartly = With(kServicesOn, "OrvaneLauncher", kDisabled);
inline const StartTypes kMeshOn = GroupOn(tal::MeshGroup);
inline const StartTypes kMeshOff = GroupOff(tal::MeshGroup);
// The miniport driver is disabled while the protocol driver is on.
inline const StartTypes kMeshPartly = With(kMeshOn, "Mlnk_Miniport", kDisabled);

// The start types of every group's services, by the name of the option that switches the group.
using GroupStartTypes = std::map<std::string, StartTypes>;

// ---- policies ---------------------------------------------------------------------------

// Every row of every policy table of the library, with the table it belongs to.
struct PolicyRow {
  const tal::PolicyEntry* table;
  Root root;
  std::string key;  // the full key path below the root
  std::string name;
};

// Built on first use: the tables' roots are handles, set up when the library's unit is.
inline const std::vector<PolicyRow>& PolicyRows() {
  static const std::vector<PolicyRow> all = [] {
    std::vector<PolicyRow> rows;
    for (const tal::PolicyTable& table : tal::PolicyTables) {
      for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
        rows.push_back({table.rows, row.root == HKEY_LOCAL_MACHINE ? Root::Machine : Root::User, row.subkey,
                        row.valueName});
      }
    }
    return rows;
  }();
  return all;
}

// The key below the policies key, for a snapshot's lines ("Explorer\NoRun").
inline std::string ShortKey(const PolicyRow& row) { return row.key.substr(std::string(tal::kPoliciesKey).size() + 1); }

// The policy values as a whole. "Off" tables hold 0 in every row, as a write of the open
// desktop leaves them; "Unset" tables have no values at all.
enum class Policies {
  None,                  // no policy value exists
  Open,                  // base enforced, desktop and shut down 0
  OpenUnset,             // base enforced, desktop and shut down not set
  Restricted,            // base and desktop enforced, shut down 0
  RestrictedNoShutdown,  // all three enforced
  DesktopRowDisabled,    // as Restricted, but "NoActiveDesktop" (Disable Active Desktop) is 0
  OpenWithOneStray,      // as Open, but "NoDesktop" (Hide and disable all items on the desktop) is 1
};

// The value of one row under a shape; nullopt: not set. Each table holds what the desktop mode
// of the shape gives it: 1 in force, 0 off.
inline std::optional<std::uint32_t> PolicyValue(Policies policies, const PolicyRow& row) {
  const auto inMode = [&](tal::DesktopMode mode) { return tal::Enforces(mode, row.table) ? 1u : 0u; };
  switch (policies) {
    case Policies::None:
      return std::nullopt;
    case Policies::Open:
      return inMode(tal::DesktopMode::Open);
    case Policies::OpenUnset:
      if (inMode(tal::DesktopMode::Open) == 0) return std::nullopt;
      return 1u;
    case Policies::Restricted:
      return inMode(tal::DesktopMode::Restricted);
    case Policies::RestrictedNoShutdown:
      return inMode(tal::DesktopMode::RestrictedNoShutdown);
    case Policies::DesktopRowDisabled:
      if (row.name == "NoActiveDesktop") return 0u;
      return inMode(tal::DesktopMode::Restricted);
    case Policies::OpenWithOneStray:
      if (row.name == "NoDesktop") return 1u;
      return inMode(tal::DesktopMode::Open);
  }
  return std::nullopt;
}

// ---- the Power User Menu folder ---------------------------------------------------------

enum class Menu {
  Absent,          // neither folder
  Present,         // "WinX" with entries, no backup
  Empty,           // an empty "WinX", no backup
  Hidden,          // an empty "WinX" beside "WinX.TalBak" with the entries
  HiddenNoFolder,  // no "WinX"; "WinX.TalBak" with the entries
  Restored,        // "WinX" with the entries beside an empty "WinX.TalBak"
};

// What a menu folder holds, relative to it, with '/' after folders; nullopt: no such folder.

inline const std::vector<std::string> kMenuEntries = {
    "Group1/", "Group1/01 - Desktop.lnk", "Group2/", "Group2/00 - Command Prompt.lnk",
    "Group2/01 - Control Panel.lnk", "Group3/", "Group3/01 - Run.lnk"};

inline Listing MenuListing(Menu menu) {
  const Listing none;
  const Listing empty = std::vector<std::string>{};
  switch (menu) {
    case Menu::Absent: return none;
    case Menu::Present: return kMenuEntries;
    case Menu::Empty: return empty;
    case Menu::Hidden: return empty;
    case Menu::HiddenNoFolder: return none;
    case Menu::Restored: return kMenuEntries;
  }
  return none;
}

inline Listing BackupListing(Menu menu) {
  const Listing none;
  const Listing empty = std::vector<std::string>{};
  switch (menu) {
    case Menu::Absent: return none;
    case Menu::Present: return none;
    case Menu::Empty: return none;
    case Menu::Hidden: return kMenuEntries;
    case Menu::HiddenNoFolder: return kMenuEntries;
    case Menu::Restored: return empty;
  }
  return none;
}

inline std::filesystem::path MenuFolder(Station& station) {
  return station.LocalAppData() / "Microsoft" / "Windows" / "WinX";
}
inline std::filesystem::path BackupFolder(Station& station) {
  return station.LocalAppData() / "Microsoft" / "Windows" / "WinX.TalBak";
}

// The folder with the listing's entries; nothing for no listing.
inline void MakeFolder(Station& station, const std::filesystem::path& folder, const Listing& listing) {
  if (listing) station.MakeFolder(folder, *listing);
}

// Every service of both groups, in table order.
inline std::vector<std::string> ServiceNames() {
  std::vector<std::string> names;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) names.push_back(row.keyName);
  }
  return names;
}

// ---- the whole station ------------------------------------------------------------------

struct Shape {
  int secureStatus = 0;
  int domainController = 0;
  std::optional<std::string> userName;  // logon credentials of a secured station
  std::optional<std::string> autoAdminLogon = "1";
  GroupStartTypes groups = start_types::StationGroups();
  Policies policies = Policies::Open;
  Menu menu = Menu::Present;
  // The user's record of which folder holds their menu (1: the backup, 0: the menu folder); a
  // station is made without one.
  std::optional<std::uint32_t> usersMenuRecord;

  // The start type of a service of either group; nullopt: not installed.
  std::optional<std::uint32_t> StartType(const std::string& name) const {
    for (const auto& [option, types] : groups) {
      if (const auto found = types.find(name); found != types.end()) return found->second;
    }
    return std::nullopt;
  }

  // The same station with one thing changed, so that a table says only what differs from an
  // unsecured station that is no domain controller, with automatic logon, both groups on, the
  // open desktop and the menu in place.
  Shape Secure(int status) const { return Changed([&](Shape& s) { s.secureStatus = status; }); }
  Shape DomainController(int status) const { return Changed([&](Shape& s) { s.domainController = status; }); }
  Shape User(std::optional<std::string> name) const { return Changed([&](Shape& s) { s.userName = name; }); }
  Shape Logon(std::optional<std::string> value) const { return Changed([&](Shape& s) { s.autoAdminLogon = value; }); }
  Shape Group(const std::string& option, StartTypes types) const {
    return Changed([&](Shape& s) { s.groups.at(option) = types; });
  }
  Shape Services(StartTypes types) const { return Group("services", types); }
  Shape Mesh(StartTypes types) const { return Group("mesh", types); }
  Shape With(Policies value) const { return Changed([&](Shape& s) { s.policies = value; }); }
  Shape With(Menu value) const { return Changed([&](Shape& s) { s.menu = value; }); }
  Shape Record(std::optional<std::uint32_t> value) const { return Changed([&](Shape& s) { s.usersMenuRecord = value; }); }

 private:
  template <typename Change>
  Shape Changed(Change change) const {
    Shape shape = *this;
    change(shape);
    return shape;
  }
};

inline void Provision(Station& station, const Shape& shape) {
  station.SetSecureStatus(shape.secureStatus);
  station.SetDomainController(shape.domainController);
  if (shape.userName) station.SetString(Root::Machine, kAutologonKey, "UserName", shape.userName);
  if (shape.autoAdminLogon) station.SetString(Root::Machine, kWinlogonKey, "AutoAdminLogon", shape.autoAdminLogon);
  for (const auto& [option, types] : shape.groups) {
    for (const auto& [name, startType] : types) station.SetService(name, startType);
  }
  for (const PolicyRow& row : PolicyRows()) {
    if (const auto value = PolicyValue(shape.policies, row)) station.SetDword(row.root, row.key, row.name, value);
  }
  MakeFolder(station, MenuFolder(station), MenuListing(shape.menu));
  MakeFolder(station, BackupFolder(station), BackupListing(shape.menu));
  station.SetDword(Root::User, kUserProductKey, kUsersMenuValue, shape.usersMenuRecord);
}

// Everything the library reads or writes, one line per item, so that two states compare as
// text and a difference shows as the lines that differ.
using Snapshot = std::string;

inline std::string DescribeValue(const std::optional<Station::Value>& value) {
  if (!value) return "<not set>";
  std::ostringstream out;
  out << "type " << value->type << ":";
  for (std::uint8_t byte : value->data) out << ' ' << std::hex << int{byte} << std::dec;
  return out.str();
}

inline Station::Value StringValue(const std::string& text) {
  Station::Value value{1 /* REG_SZ */, std::vector<std::uint8_t>(text.begin(), text.end())};
  value.data.push_back(0);
  return value;
}

inline Station::Value DwordValue(std::uint32_t data) {
  return {4 /* REG_DWORD */,
          {static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
           static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)}};
}

inline std::string DescribeListing(const Listing& listing) {
  if (!listing) return "<missing>";
  std::string text = "[";
  for (const std::string& entry : *listing) text += " " + entry;
  return text + " ]";
}

inline std::string DescribeStartType(const std::optional<std::uint32_t>& startType) {
  return startType ? std::to_string(*startType) : "<not installed>";
}

// The snapshot a station in this shape gives.
inline Snapshot Expected(const Shape& shape) {
  std::ostringstream out;
  out << "UserName " << DescribeValue(shape.userName ? std::optional(StringValue(*shape.userName)) : std::nullopt)
      << "\nAutoAdminLogon "
      << DescribeValue(shape.autoAdminLogon ? std::optional(StringValue(*shape.autoAdminLogon)) : std::nullopt)
      << "\n";
  for (const std::string& name : ServiceNames()) out << name << " " << DescribeStartType(shape.StartType(name)) << "\n";
  for (const PolicyRow& row : PolicyRows()) {
    const auto value = PolicyValue(shape.policies, row);
    out << ShortKey(row) << "\\" << row.name << " "
        << DescribeValue(value ? std::optional(DwordValue(*value)) : std::nullopt) << "\n";
  }
  out << "WinX " << DescribeListing(MenuListing(shape.menu)) << "\nWinX.TalBak "
      << DescribeListing(BackupListing(shape.menu)) << "\n";
  return out.str();
}

// The snapshot of what the station holds now.
inline Snapshot Capture(Station& station) {
  std::ostringstream out;
  out << "UserName " << DescribeValue(station.GetValue(Root::Machine, kAutologonKey, "UserName"))
      << "\nAutoAdminLogon " << DescribeValue(station.GetValue(Root::Machine, kWinlogonKey, "AutoAdminLogon"))
      << "\n";
  for (const std::string& name : ServiceNames()) out << name << " " << DescribeStartType(station.ServiceStartType(name)) << "\n";
  for (const PolicyRow& row : PolicyRows()) {
    out << ShortKey(row) << "\\" << row.name << " " << DescribeValue(station.GetValue(row.root, row.key, row.name))
        << "\n";
  }
  out << "WinX " << DescribeListing(station.ListFolder(MenuFolder(station))) << "\nWinX.TalBak "
      << DescribeListing(station.ListFolder(BackupFolder(station))) << "\n";
  return out.str();
}

// ---- records ----------------------------------------------------------------------------

inline constexpr std::uint16_t kErrorRecord = 1;    // EVENTLOG_ERROR_TYPE
inline constexpr std::uint16_t kWarningRecord = 2;  // EVENTLOG_WARNING_TYPE

struct ExpectedRecord {
  std::uint16_t type;
  std::string summary;
  std::string details;
};

// A line in the test output for a check that this backend cannot make, so that nothing is
// left out without a word.
inline void Note(const std::string& backend, const std::string& what) {
  std::cout << "[   NOTE   ] " << backend << ": " << what << "\n";
}
inline void Note(const Station& station, const std::string& what) { Note(station.Backend(), what); }

}  // namespace station
