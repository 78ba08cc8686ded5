#include "shell_policies.h"

#include <algorithm>
#include <iterator>
#include <string>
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
constexpr PolicyEntry BasePolicies[] = {
    // root             subkey     value name                     enforced  description
    {kCurrentUser,      kExplorer, "ForceActiveDesktopOn",        1, "Enable Active Desktop"},
    {kCurrentUser,      kExplorer, "HideSCAHealth",               1, "Remove the Action Center icon"},
    {kCurrentUser,      kExplorer, "Intellimenus",                1, "Turn off personalized menus"},
    {kCurrentUser,      kExplorer, "NoFavoritesMenu",             1, "Remove Favorites menu from Start Menu"},
    {kCurrentUser,      kExplorer, "NoRecentDocsHistory",         1, "Do not keep history of recently opened documents"},
    {kCurrentUser,      kExplorer, "NoRecentDocsMenu",            1, "Remove Recent Items menu from Start Menu"},
    {kCurrentUser,      kExplorer, "NoSMHelp",                    1, "Remove Help menu from Start Menu"},
    {kCurrentUser,      kExplorer, "NoSMMyPictures",              1, "Remove Pictures icon from Start Menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuMFUprogramsList",  1, "Remove frequent programs list from the Start Menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuMyGames",          1, "Remove Games link from Start Menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuMyMusic",          1, "Remove Music icon from Start Menu"},
    {kCurrentUser,      kExplorer, "NoTaskGrouping",              1, "Prevent grouping of taskbar items"},
    {kCurrentUser,      kExplorer, "NoWelcomeScreen",             1, "Don't display the Getting Started welcome screen at logon)"},
    {kCurrentUser,      kExplorer, "NoWindowsUpdate",             1, "Remove links and access to Windows Update"},
    {kCurrentUser,      kExplorer, "RestrictWelcomeCenter",       1, "Do not display the Welcome Center at user logon"},
    {kCurrentUser,      kWau,      "Disabled",                    1, "Prevent Windows Anytime Upgrade from running"},
    {kCurrentUser,      kSystem,   "DisableChangePassword",       1, "Remove Change Password"},
    {kCurrentUser,      nullptr,   nullptr,                       0, nullptr},
};

constexpr PolicyEntry DesktopPolicies[] = {
    // root             subkey     value name                     enforced  description
    {kCurrentUser,      kExplorer, "NoActiveDesktop",             1, "Disable Active Desktop"},
    {kCurrentUser,      kExplorer, "NoCommonGroups",              1, "Remove common program groups from Start Menu"},
    {kCurrentUser,      kExplorer, "NoDesktop",                   1, "Hide and disable all items on the desktop"},
    {kCurrentUser,      kExplorer, "NoFind",                      1, "Remove Search link from Start Menu"},
    {kCurrentUser,      kExplorer, "NoNetworkConnections",        1, "Remove Network Connections from Start Menu"},
    {kCurrentUser,      kExplorer, "NoRun",                       1, "Remove Run menu from Start Menu"},
    {kCurrentUser,      kExplorer, "NoSetFolders",                1, "Remove programs on Settings menu"},
    {kCurrentUser,      kExplorer, "NoSetTaskbar",                1, "Prevent changes to Taskbar and Start Menu Settings"},
    {kCurrentUser,      kExplorer, "NoSMConfigurePrograms",       1, "Remove Default Programs link from the Start menu"},
    {kCurrentUser,      kExplorer, "NoSMMyDocs",                  1, "Remove Documents icon from Start Menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuPinnedList",       1, "Remove pinned programs list from the Start Menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuSubFolders",       1, "Remove user's folders from the Start Menu"},
    {kCurrentUser,      kExplorer, "NoToolBarsOnTaskBar",         1, "Do not display any custom toolbars in the taskbar"},
    {kCurrentUser,      kExplorer, "NoTrayContextMenu",           1, "Remove access to the context menus for the taskbar"},
    {kCurrentUser,      kExplorer, "NoTrayItemsDisplay",          1, "Hide the notification area"},
    {kCurrentUser,      kSystem,   "DisableLockWorkstation",      1, "Remove Lock Computer"},
    {kCurrentUser,      kSystem,   "DisableTaskMgr",              1, "Remove Task Manager"},
    {kCurrentUser,      kExplorer, "NoControlPanel",              1, "Prohibit access to the Control Panel"},
    {kCurrentUser,      kExplorer, "NoSearchCommInStartMenu",     1, "Do not search communications"},
    {kCurrentUser,      kExplorer, "NoSearchFilesInStartMenu",    1, "Do not search for files"},
    {kCurrentUser,      kExplorer, "NoSearchProgramsInStartMenu", 1, "Do not search programs and Control Panel items"},
    {kCurrentUser,      kExplorer, "NoStartMenuMorePrograms",     1, "Remove All Programs list from the Start menu"},
    {kCurrentUser,      kExplorer, "NoStartMenuNetworkPlaces",    1, "Remove Network icon from Start Menu"},
    {kCurrentUser,      kExplorer, "NoViewContextMenu",           1, "Remove Windows Explorer's default context menu"},
    // A shell folder's class identifier names this value, braces included.
    {kCurrentUser,      kNonEnum,  "{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 1, "Remove My Computer from the Start Menu"},
    {kCurrentUser,      nullptr,   nullptr,                       0, nullptr},
};

// Machine-wide: it takes effect for every user of the station.
constexpr PolicyEntry ShutdownPolicies[] = {
    // root              subkey     value name  enforced  description
    {kLocalMachine,      kExplorer, "NoClose",  1, "Remove and prevent access to the Shut Down, Restart, Sleep, and Hibernate commands"},
    {kLocalMachine,       nullptr,   nullptr,    0, nullptr},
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

constexpr std::size_t Length(const char* text) { return std::char_traits<char>::length(text); }

// The longest line a row can give a reading: the longest fixed text, the row's description, the
// line end.
constexpr std::size_t kLongestReadingPrefix =
    std::max({Length(lines::kPolicyNotSet), Length(lines::kPolicyNotDword), Length(lines::kPolicyBadValue),
              Length(lines::kPolicyDisabled)});

constexpr std::size_t ReadingLinesOf(const PolicyEntry* rows) {
  std::size_t size = 0;
  for (; rows->subkey != nullptr; ++rows) {
    size += kLongestReadingPrefix + Length(rows->description) + Length(lines::kPolicyLineEnd);
  }
  return size;
}

// Room, terminator included, for every line that a reading of the largest table gives (the
// unset list of one table), and that a reading of all of them gives (the lines of the desktop
// mode): no line is ever lost inside the library, only in a caller's buffer that is too small.
constexpr std::size_t UnsetListSize() {
  std::size_t largest = 0;
  for (const PolicyTable& table : PolicyTables) largest = std::max(largest, ReadingLinesOf(table.rows));
  return largest + 1;
}
constexpr std::size_t ModeLinesSize() {
  std::size_t all = 0;
  for (const PolicyTable& table : PolicyTables) all += ReadingLinesOf(table.rows);
  return all + 1;
}
constexpr std::size_t kUnsetListSize = UnsetListSize();
constexpr std::size_t kModeLinesSize = ModeLinesSize();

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
  char unsetText[kUnsetListSize] = "";
  const MessageBuffer unsetList{unsetText, static_cast<std::uint32_t>(kUnsetListSize)};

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
  char linesText[kModeLinesSize] = "";
  const MessageBuffer lines{linesText, static_cast<std::uint32_t>(kModeLinesSize)};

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
