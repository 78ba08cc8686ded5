// Station shapes for scenarios: a description of everything the library reads and writes on a
// station, how to provision a station in that shape, and a snapshot of what a station holds,
// so that a scenario can say "the station is left in this shape" in one comparison.
// Like the scenarios, this uses only station.h and the standard library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "station.h"

namespace station {

// ---- services ---------------------------------------------------------------------------

// The services of the two groups, in their table order.
inline const std::vector<std::string> kServicesGroup = {"Brenmoor",          "BrenShmService", "OrvaneLauncher",
                                                        "PosixLayerService", "MLNKMonitor",    "ClockSync"};
inline const std::vector<std::string> kMeshGroup = {"MLNK", "Mlnk_Miniport"};

// One start type per service of a group; nullopt: the service is not installed.
using StartTypes = std::vector<std::optional<std::uint32_t>>;

inline const StartTypes kServicesOn = {kAutoStart, kAutoStart, kAutoStart, kAutoStart, kAutoStart, kDisabled};
inline const StartTypes kServicesOff = {kDisabled, kDisabled, kDisabled, kDisabled, kDisabled, kDisabled};
// Orvane Launcher is disabled while the rest is on.
inline const StartTypes kServicesPartly = {kAutoStart, kAutoStart, kDisabled, kAutoStart, kAutoStart, kDisabled};
inline const StartTypes kMeshOn = {kDemandStart, kDemandStart};
inline const StartTypes kMeshOff = {kDisabled, kDisabled};
// The miniport driver is disabled while the protocol driver is on.
inline const StartTypes kMeshPartly = {kDemandStart, kDisabled};

// The group with one service not installed.
inline StartTypes Without(StartTypes group, std::size_t index) {
  group.at(index) = std::nullopt;
  return group;
}

// ---- policies ---------------------------------------------------------------------------

enum class Table { Base, Desktop, Shutdown };

struct PolicyRow {
  Table table;
  Root root;
  const char* subkey;  // below Software\Microsoft\Windows\CurrentVersion\Policies
  const char* name;
};

inline const std::vector<PolicyRow> kPolicyRows = {
    {Table::Base, Root::User, "Explorer", "ForceActiveDesktopOn"},
    {Table::Base, Root::User, "Explorer", "HideSCAHealth"},
    {Table::Base, Root::User, "Explorer", "Intellimenus"},
    {Table::Base, Root::User, "Explorer", "NoFavoritesMenu"},
    {Table::Base, Root::User, "Explorer", "NoRecentDocsHistory"},
    {Table::Base, Root::User, "Explorer", "NoRecentDocsMenu"},
    {Table::Base, Root::User, "Explorer", "NoSMHelp"},
    {Table::Base, Root::User, "Explorer", "NoSMMyPictures"},
    {Table::Base, Root::User, "Explorer", "NoStartMenuMFUprogramsList"},
    {Table::Base, Root::User, "Explorer", "NoStartMenuMyGames"},
    {Table::Base, Root::User, "Explorer", "NoStartMenuMyMusic"},
    {Table::Base, Root::User, "Explorer", "NoTaskGrouping"},
    {Table::Base, Root::User, "Explorer", "NoWelcomeScreen"},
    {Table::Base, Root::User, "Explorer", "NoWindowsUpdate"},
    {Table::Base, Root::User, "Explorer", "RestrictWelcomeCenter"},
    {Table::Base, Root::User, "Explorer\\WAU", "Disabled"},
    {Table::Base, Root::User, "System", "DisableChangePassword"},
    {Table::Desktop, Root::User, "Explorer", "NoActiveDesktop"},
    {Table::Desktop, Root::User, "Explorer", "NoCommonGroups"},
    {Table::Desktop, Root::User, "Explorer", "NoDesktop"},
    {Table::Desktop, Root::User, "Explorer", "NoFind"},
    {Table::Desktop, Root::User, "Explorer", "NoNetworkConnections"},
    {Table::Desktop, Root::User, "Explorer", "NoRun"},
    {Table::Desktop, Root::User, "Explorer", "NoSetFolders"},
    {Table::Desktop, Root::User, "Explorer", "NoSetTaskbar"},
    {Table::Desktop, Root::User, "Explorer", "NoSMConfigurePrograms"},
    {Table::Desktop, Root::User, "Explorer", "NoSMMyDocs"},
    {Table::Desktop, Root::User, "Explorer", "NoStartMenuPinnedList"},
    {Table::Desktop, Root::User, "Explorer", "NoStartMenuSubFolders"},
    {Table::Desktop, Root::User, "Explorer", "NoToolBarsOnTaskBar"},
    {Table::Desktop, Root::User, "Explorer", "NoTrayContextMenu"},
    {Table::Desktop, Root::User, "Explorer", "NoTrayItemsDisplay"},
    {Table::Desktop, Root::User, "System", "DisableLockWorkstation"},
    {Table::Desktop, Root::User, "System", "DisableTaskMgr"},
    {Table::Desktop, Root::User, "Explorer", "NoControlPanel"},
    {Table::Desktop, Root::User, "Explorer", "NoSearchCommInStartMenu"},
    {Table::Desktop, Root::User, "Explorer", "NoSearchFilesInStartMenu"},
    {Table::Desktop, Root::User, "Explorer", "NoSearchProgramsInStartMenu"},
    {Table::Desktop, Root::User, "Explorer", "NoStartMenuMorePrograms"},
    {Table::Desktop, Root::User, "Explorer", "NoStartMenuNetworkPlaces"},
    {Table::Desktop, Root::User, "Explorer", "NoViewContextMenu"},
    {Table::Desktop, Root::User, "NonEnum", "{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
    {Table::Shutdown, Root::Machine, "Explorer", "NoClose"},
};

inline std::string PolicyKey(const PolicyRow& row) { return std::string(kPoliciesKey) + "\\" + row.subkey; }

// The policy values as a whole. "Off" tables hold 0 in every row, as a write of the open
// desktop leaves them; "Unset" tables have no values at all.
enum class Policies {
  None,                  // no policy value exists
  Open,                  // base enforced, desktop and shut down 0
  OpenUnset,             // base enforced, desktop and shut down not set
  Restricted,            // base and desktop enforced, shut down 0
  RestrictedNoShutdown,  // all three enforced
  DesktopRowDisabled,    // as Restricted, but "NoActiveDesktop" (Disable Active Desktop) is 0
};

// The value of one row under a shape; nullopt: not set.
inline std::optional<std::uint32_t> PolicyValue(Policies policies, const PolicyRow& row) {
  const bool base = row.table == Table::Base;
  const bool desktop = row.table == Table::Desktop;
  switch (policies) {
    case Policies::None:
      return std::nullopt;
    case Policies::Open:
      return base ? 1u : 0u;
    case Policies::OpenUnset:
      return base ? std::optional<std::uint32_t>(1u) : std::nullopt;
    case Policies::Restricted:
      return base || desktop ? 1u : 0u;
    case Policies::RestrictedNoShutdown:
      return 1u;
    case Policies::DesktopRowDisabled:
      if (desktop && std::string(row.name) == "NoActiveDesktop") return 0u;
      return base || desktop ? 1u : 0u;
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
using Listing = std::optional<std::vector<std::string>>;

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

inline void MakeFolder(const std::filesystem::path& folder, const Listing& listing) {
  if (!listing) return;
  std::filesystem::create_directories(folder);
  for (const std::string& entry : *listing) {
    if (entry.back() == '/') {
      std::filesystem::create_directories(folder / entry.substr(0, entry.size() - 1));
    } else {
      std::ofstream(folder / entry) << "[InternetShortcut]\n";
    }
  }
}

inline Listing ListFolder(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return std::nullopt;
  if (!std::filesystem::is_directory(folder)) return std::vector<std::string>{"<a file, not a folder>"};
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) name += "/";
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// ---- the whole station ------------------------------------------------------------------

struct Shape {
  int secureStatus = 0;
  int domainController = 0;
  std::optional<std::string> userName;  // logon credentials of a secured station
  std::optional<std::string> autoAdminLogon = "1";
  StartTypes services = kServicesOn;
  StartTypes mesh = kMeshOn;
  Policies policies = Policies::Open;
  Menu menu = Menu::Present;

  // The same station with one thing changed, so that a table says only what differs from an
  // unsecured station that is no domain controller, with automatic logon, both groups on, the
  // open desktop and the menu in place.
  Shape Secure(int status) const { return Changed([&](Shape& s) { s.secureStatus = status; }); }
  Shape DomainController(int status) const { return Changed([&](Shape& s) { s.domainController = status; }); }
  Shape User(std::optional<std::string> name) const { return Changed([&](Shape& s) { s.userName = name; }); }
  Shape Logon(std::optional<std::string> value) const { return Changed([&](Shape& s) { s.autoAdminLogon = value; }); }
  Shape Services(StartTypes types) const { return Changed([&](Shape& s) { s.services = types; }); }
  Shape Mesh(StartTypes types) const { return Changed([&](Shape& s) { s.mesh = types; }); }
  Shape With(Policies value) const { return Changed([&](Shape& s) { s.policies = value; }); }
  Shape With(Menu value) const { return Changed([&](Shape& s) { s.menu = value; }); }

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
  for (std::size_t i = 0; i < kServicesGroup.size(); ++i) {
    if (shape.services.at(i)) station.SetService(kServicesGroup[i], shape.services[i]);
  }
  for (std::size_t i = 0; i < kMeshGroup.size(); ++i) {
    if (shape.mesh.at(i)) station.SetService(kMeshGroup[i], shape.mesh[i]);
  }
  for (const PolicyRow& row : kPolicyRows) {
    if (const auto value = PolicyValue(shape.policies, row)) station.SetDword(row.root, PolicyKey(row), row.name, value);
  }
  MakeFolder(MenuFolder(station), MenuListing(shape.menu));
  MakeFolder(BackupFolder(station), BackupListing(shape.menu));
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
  for (std::size_t i = 0; i < kServicesGroup.size(); ++i) {
    out << kServicesGroup[i] << " " << DescribeStartType(shape.services.at(i)) << "\n";
  }
  for (std::size_t i = 0; i < kMeshGroup.size(); ++i) {
    out << kMeshGroup[i] << " " << DescribeStartType(shape.mesh.at(i)) << "\n";
  }
  for (const PolicyRow& row : kPolicyRows) {
    const auto value = PolicyValue(shape.policies, row);
    out << row.subkey << "\\" << row.name << " "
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
  for (const std::string& name : kServicesGroup) out << name << " " << DescribeStartType(station.ServiceStartType(name)) << "\n";
  for (const std::string& name : kMeshGroup) out << name << " " << DescribeStartType(station.ServiceStartType(name)) << "\n";
  for (const PolicyRow& row : kPolicyRows) {
    out << row.subkey << "\\" << row.name << " " << DescribeValue(station.GetValue(row.root, PolicyKey(row), row.name))
        << "\n";
  }
  out << "WinX " << DescribeListing(ListFolder(MenuFolder(station))) << "\nWinX.TalBak "
      << DescribeListing(ListFolder(BackupFolder(station))) << "\n";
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
