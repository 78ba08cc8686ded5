#include "menu_record.h"

#include <optional>

#include "handles.h"
#include "registry_paths.h"

namespace tal {
namespace {

// The value's data: 1 while the backup holds the user's menu, 0 once the menu folder does.
constexpr DWORD kInBackup = 1;
constexpr DWORD kInMenuFolder = 0;

}  // namespace

bool ReadUsersMenuRecord(UsersMenu& recorded) {
  recorded = UsersMenu::Unknown;
  RegKey key;
  LONG status = OpenKey(key, HKEY_CURRENT_USER, kUserProductKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  DWORD data = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  status = RegQueryValueExA(key.get(), kUsersMenuValue, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  // Data longer than a REG_DWORD is no record of ours, like any other type or value.
  if (status == ERROR_MORE_DATA) return true;
  if (status != ERROR_SUCCESS) return false;
  if (type == REG_DWORD && size == sizeof data && data == kInBackup) recorded = UsersMenu::InBackup;
  if (type == REG_DWORD && size == sizeof data && data == kInMenuFolder) recorded = UsersMenu::InMenuFolder;
  return true;
}

namespace {

// The value that says where; none for Unknown, which is never written.
std::optional<DWORD> DataOf(UsersMenu where) {
  switch (where) {
    case UsersMenu::InBackup:
      return kInBackup;
    case UsersMenu::InMenuFolder:
      return kInMenuFolder;
    case UsersMenu::Unknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

bool WriteUsersMenuRecord(UsersMenu where) {
  const std::optional<DWORD> value = DataOf(where);
  if (!value) return false;
  const DWORD data = *value;
  RegKey key;
  if (CreateKey(key, HKEY_CURRENT_USER, kUserProductKey, KEY_SET_VALUE | KEY_WOW64_64KEY) != ERROR_SUCCESS) return false;
  return RegSetValueExA(key.get(), kUsersMenuValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

}  // namespace tal
