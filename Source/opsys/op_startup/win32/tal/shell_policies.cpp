#include "shell_policies.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "bounded_text.h"
#include "diagnostic_lines.h"
#include "handles.h"
#include "registry_paths.h"

namespace tal {
namespace {

// Short names for the table columns.
constexpr const char* kExplorer = kExplorerPolicies;
constexpr const char* kWau = kWauPolicies;
constexpr const char* kSystem = kSystemPolicies;
constexpr const char* kNonEnum = kNonEnumPolicies;

}  // namespace

// clang-format off
const PolicyEntry BasePolicies[] = {
    // root             subkey     value name                     enforced  description
    {HKEY_CURRENT_USER, kExplorer, "ForceActiveDesktopOn",        1, "Enable Active Desktop"},
    {HKEY_CURRENT_USER, kExplorer, "HideSCAHealth",               1, "Remove the Action Center icon"},
    {HKEY_CURRENT_USER, kExplorer, "Intellimenus",                1, "Turn off personalized menus"},
    {HKEY_CURRENT_USER, kExplorer, "NoFavoritesMenu",             1, "Remove Favorites menu from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoRecentDocsHistory",         1, "Do not keep history of recently opened documents"},
    {HKEY_CURRENT_USER, kExplorer, "NoRecentDocsMenu",            1, "Remove Recent Items menu from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoSMHelp",                    1, "Remove Help menu from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoSMMyPictures",              1, "Remove Pictures icon from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuMFUprogramsList",  1, "Remove frequent programs list from the Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuMyGames",          1, "Remove Games link from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuMyMusic",          1, "Remove Music icon from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoTaskGrouping",              1, "Prevent grouping of taskbar items"},
    {HKEY_CURRENT_USER, kExplorer, "NoWelcomeScreen",             1, "Don't display the Getting Started welcome screen at logon)"},
    {HKEY_CURRENT_USER, kExplorer, "NoWindowsUpdate",             1, "Remove links and access to Windows Update"},
    {HKEY_CURRENT_USER, kExplorer, "RestrictWelcomeCenter",       1, "Do not display the Welcome Center at user logon"},
    {HKEY_CURRENT_USER, kWau,      "Disabled",                    1, "Prevent Windows Anytime Upgrade from running"},
    {HKEY_CURRENT_USER, kSystem,   "DisableChangePassword",       1, "Remove Change Password"},
    {nullptr,           nullptr,   nullptr,                       0, nullptr},
};

const PolicyEntry DesktopPolicies[] = {
    // root             subkey     value name                     enforced  description
    {HKEY_CURRENT_USER, kExplorer, "NoActiveDesktop",             1, "Disable Active Desktop"},
    {HKEY_CURRENT_USER, kExplorer, "NoCommonGroups",              1, "Remove common program groups from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoDesktop",                   1, "Hide and disable all items on the desktop"},
    {HKEY_CURRENT_USER, kExplorer, "NoFind",                      1, "Remove Search link from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoNetworkConnections",        1, "Remove Network Connections from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoRun",                       1, "Remove Run menu from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoSetFolders",                1, "Remove programs on Settings menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoSetTaskbar",                1, "Prevent changes to Taskbar and Start Menu Settings"},
    {HKEY_CURRENT_USER, kExplorer, "NoSMConfigurePrograms",       1, "Remove Default Programs link from the Start menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoSMMyDocs",                  1, "Remove Documents icon from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuPinnedList",       1, "Remove pinned programs list from the Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuSubFolders",       1, "Remove user's folders from the Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoToolBarsOnTaskBar",         1, "Do not display any custom toolbars in the taskbar"},
    {HKEY_CURRENT_USER, kExplorer, "NoTrayContextMenu",           1, "Remove access to the context menus for the taskbar"},
    {HKEY_CURRENT_USER, kExplorer, "NoTrayItemsDisplay",          1, "Hide the notification area"},
    {HKEY_CURRENT_USER, kSystem,   "DisableLockWorkstation",      1, "Remove Lock Computer"},
    {HKEY_CURRENT_USER, kSystem,   "DisableTaskMgr",              1, "Remove Task Manager"},
    {HKEY_CURRENT_USER, kExplorer, "NoControlPanel",              1, "Prohibit access to the Control Panel"},
    {HKEY_CURRENT_USER, kExplorer, "NoSearchCommInStartMenu",     1, "Do not search communications"},
    {HKEY_CURRENT_USER, kExplorer, "NoSearchFilesInStartMenu",    1, "Do not search for files"},
    {HKEY_CURRENT_USER, kExplorer, "NoSearchProgramsInStartMenu", 1, "Do not search programs and Control Panel items"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuMorePrograms",     1, "Remove All Programs list from the Start menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoStartMenuNetworkPlaces",    1, "Remove Network icon from Start Menu"},
    {HKEY_CURRENT_USER, kExplorer, "NoViewContextMenu",           1, "Remove Windows Explorer's default context menu"},
    // A shell folder's class identifier names this value, braces included.
    {HKEY_CURRENT_USER, kNonEnum,  "{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 1, "Remove My Computer from the Start Menu"},
    {nullptr,           nullptr,   nullptr,                       0, nullptr},
};

// Machine-wide: it takes effect for every user of the station.
const PolicyEntry ShutdownPolicies[] = {
    // root              subkey     value name  enforced  description
    {HKEY_LOCAL_MACHINE, kExplorer, "NoClose",  1, "Remove and prevent access to the Shut Down, Restart, Sleep, and Hibernate commands"},
    {nullptr,            nullptr,   nullptr,    0, nullptr},
};
// clang-format on

constexpr PolicyTable PolicyTables[kPolicyTableCount] = {
    {"base", BasePolicies},
    {"desktop", DesktopPolicies},
    {"shutdown", ShutdownPolicies},
};

namespace {

// A row of DesktopModes, saying of every policy table whether the mode enforces it: a row that
// leaves a table out does not compile.
template <typename... Enforced>
constexpr ModeTables Mode(DesktopMode mode, Enforced... enforced) {
  static_assert(sizeof...(enforced) == kPolicyTableCount, "a desktop mode says of every policy table whether it enforces it");
  return {mode, {enforced...}};
}

}  // namespace

// clang-format off
constexpr ModeTables DesktopModes[kDesktopModeCount] = {
    //                                       base   desktop  shutdown
    Mode(DesktopMode::Open,                 true,  false,   false),
    Mode(DesktopMode::Restricted,           true,  true,    false),
    Mode(DesktopMode::RestrictedNoShutdown, true,  true,    true),
};
// clang-format on

namespace {

// Every place of both tables is filled: a table or a mode added to the count alone does not
// compile, and no two rows name the same table or mode.
constexpr bool EveryPlaceFilled() {
  for (std::size_t i = 0; i < kPolicyTableCount; ++i) {
    if (PolicyTables[i].name == nullptr || PolicyTables[i].rows == nullptr) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(PolicyTables[j].name) == PolicyTables[i].name) return false;
    }
  }
  for (std::size_t i = 0; i < kDesktopModeCount; ++i) {
    if (DesktopModes[i].mode == DesktopMode::Inconsistent) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (DesktopModes[j].mode == DesktopModes[i].mode) return false;
    }
  }
  return true;
}
static_assert(EveryPlaceFilled(), "every policy table and every desktop mode has its own row");

}  // namespace

std::span<const PolicyEntry> Rows(const PolicyEntry* table) {
  std::size_t count = 0;
  while (table[count].subkey != nullptr) ++count;
  return {table, count};
}

const ModeTables* FindDesktopMode(DesktopMode mode) {
  for (const ModeTables& row : DesktopModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

namespace {

// The place of a table in PolicyTables; kPolicyTableCount when it is none of them.
std::size_t TableIndex(const PolicyEntry* table) {
  std::size_t index = 0;
  while (index < kPolicyTableCount && PolicyTables[index].rows != table) ++index;
  return index;
}

bool EnforcedInEveryMode(std::size_t index) {
  for (const ModeTables& row : DesktopModes) {
    if (!row.enforces[index]) return false;
  }
  return true;
}

}  // namespace

bool Enforces(DesktopMode mode, const PolicyEntry* table) {
  const std::size_t index = TableIndex(table);
  if (index == kPolicyTableCount) return false;
  const ModeTables* found = FindDesktopMode(mode);
  return found != nullptr ? found->enforces[index] : EnforcedInEveryMode(index);
}

std::size_t PolicyRowCount() {
  std::size_t count = 0;
  for (const PolicyTable& table : PolicyTables) count += Rows(table.rows).size();
  return count;
}

namespace {

constexpr std::uint32_t kTextSize = 1000;

enum class Reading { NotSet, WrongType, Set, BadValue, Disabled };

Reading ReadPolicy(const PolicyEntry& row) {
  RegKey key;
  if (OpenKey(key, row.root, row.subkey, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
    return Reading::NotSet;
  }
  // Zero-filled before the query: a REG_DWORD stored with fewer than four bytes is judged by
  // the bytes it has, and nothing the query did not write is ever looked at.
  DWORD data = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LONG status =
      RegQueryValueExA(key.get(), row.valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  key.reset();

  // A failed query covers a missing value and data longer than four bytes (ERROR_MORE_DATA).
  if (status != ERROR_SUCCESS) return Reading::NotSet;
  if (type != REG_DWORD) return Reading::WrongType;
  if (data == row.enforcedValue) return Reading::Set;
  return data != 0 ? Reading::BadValue : Reading::Disabled;
}

// Whether the policy is off: its key or value does not exist, or it holds a REG_DWORD 0. A key
// or value that cannot be read leaves it in doubt, and so not lifted.
bool IsLifted(const PolicyEntry& row) {
  RegKey key;
  LONG status = OpenKey(key, row.root, row.subkey, KEY_READ | KEY_WOW64_64KEY);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  DWORD data = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  status = RegQueryValueExA(key.get(), row.valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  return status == ERROR_SUCCESS && type == REG_DWORD && data == 0;
}

void AppendPolicyLine(const MessageBuffer& buffer, const char* fixedText, const PolicyEntry& row) {
  buffer.Append(fixedText);
  buffer.Append(row.description);
  buffer.Append(lines::kPolicyLineEnd);
}

}  // namespace

bool CheckPolicyTable(const PolicyEntry* rows, bool& allSet, const MessageBuffer& buffer) {
  allSet = false;
  if (rows[0].subkey == nullptr) return true;

  bool result = true;
  unsigned setCount = 0;
  unsigned unsetCount = 0;
  // Lines of missing and disabled rows matter only when the table turns out mixed, so they
  // wait here and follow any wrong-type and bad-value lines.
  char unsetText[kTextSize] = "";
  const MessageBuffer unsetList{unsetText, kTextSize};

  for (const PolicyEntry* row = rows; row->subkey != nullptr; ++row) {
    switch (ReadPolicy(*row)) {
      case Reading::NotSet:
        ++unsetCount;
        AppendPolicyLine(unsetList, lines::kPolicyNotSet, *row);
        break;
      case Reading::WrongType:
        AppendPolicyLine(buffer, lines::kPolicyNotDword, *row);
        result = false;
        break;
      case Reading::Set:
        ++setCount;
        break;
      case Reading::BadValue:
        AppendPolicyLine(buffer, lines::kPolicyBadValue, *row);
        result = false;
        break;
      case Reading::Disabled:
        ++unsetCount;
        AppendPolicyLine(unsetList, lines::kPolicyDisabled, *row);
        break;
    }
  }

  if (setCount == 0) return result;  // off, or failed on its own lines: unset lines say nothing
  if (unsetCount != 0) {
    buffer.Append(unsetText);
    return false;
  }
  allSet = result;
  return result;
}

bool ReadDesktopMode(DesktopMode& mode, const MessageBuffer& buffer) {
  char linesText[kTextSize] = "";
  const MessageBuffer lines{linesText, kTextSize};

  // Every table is read, so that the lines of all of them are collected.
  bool enforced[kPolicyTableCount] = {};
  bool judged = true;
  for (std::size_t i = 0; i < kPolicyTableCount; ++i) {
    if (!CheckPolicyTable(PolicyTables[i].rows, enforced[i], lines)) judged = false;
  }

  bool result = false;
  if (judged) {
    // A table that is not enforced here is off; the mode is the one that enforces exactly the
    // tables found enforced.
    DesktopMode found = DesktopMode::Inconsistent;
    for (const ModeTables& row : DesktopModes) {
      if (std::equal(std::begin(row.enforces), std::end(row.enforces), std::begin(enforced))) found = row.mode;
    }
    mode = found;
    result = found != DesktopMode::Inconsistent;
  }

  // The generic line stands for a failure that has no lines of its own.
  if (linesText[0] != '\0') {
    buffer.Append(linesText);
  } else if (!result) {
    buffer.Append(lines::kPoliciesFormNoMode);
  }
  return result;
}

bool WritePolicyTable(const PolicyEntry* rows, bool enforce, const MessageBuffer& buffer) {
  bool result = true;
  for (const PolicyEntry* row = rows; row->subkey != nullptr; ++row) {
    // A policy switched off holds 0; its value is never deleted.
    const DWORD data = enforce ? row->enforcedValue : 0;
    RegKey key;
    LONG status = CreateKey(key, row->root, row->subkey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    if (status == ERROR_SUCCESS) {
      status = RegSetValueExA(key.get(), row->valueName, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof data);
    }
    // A policy that could not be put in force is a failure, and so is one that could not be
    // lifted and still holds something: the user would stay restricted. One whose 0 could not
    // be written but that is not set or already 0 is lifted all the same.
    if (status != ERROR_SUCCESS && (data != 0 || !IsLifted(*row))) {
      AppendPolicyLine(buffer, lines::kPolicyNotWritten, *row);
      result = false;
    }
  }
  return result;
}

bool ApplyDesktopMode(DesktopMode mode, const MessageBuffer& buffer) {
  // A table that every mode enforces is written whatever mode was asked for; the others only
  // for a mode of the list, as it says.
  const ModeTables* found = FindDesktopMode(mode);
  bool written = true;
  for (std::size_t i = 0; i < kPolicyTableCount; ++i) {
    if (found == nullptr && !EnforcedInEveryMode(i)) continue;
    const bool enforce = found != nullptr ? found->enforces[i] : true;
    if (!WritePolicyTable(PolicyTables[i].rows, enforce, buffer)) written = false;
  }
  return found != nullptr && written;
}

}  // namespace tal
