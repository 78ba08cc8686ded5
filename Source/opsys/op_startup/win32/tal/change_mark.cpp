#include "change_mark.h"

#include "handles.h"
#include "registry_paths.h"

namespace tal {
namespace {

bool WriteMark(DWORD mark) {
  RegKey key;
  if (CreateKey(key, HKEY_LOCAL_MACHINE, kProductKey, KEY_SET_VALUE | KEY_WOW64_64KEY) != ERROR_SUCCESS) return false;
  return RegSetValueExA(key.get(), kChangeMarkValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark), sizeof mark) ==
         ERROR_SUCCESS;
}

}  // namespace

void MarkChangeBegun() { WriteMark(1); }

bool MarkChangeFinished() { return WriteMark(0); }

bool ChangeLeftUnfinished() {
  RegKey key;
  if (OpenKey(key, HKEY_LOCAL_MACHINE, kProductKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY) != ERROR_SUCCESS) return false;
  DWORD mark = 0;
  DWORD type = REG_NONE;
  // Goes in as the room available: a longer value fails the query and counts as no mark.
  DWORD size = sizeof mark;
  if (RegQueryValueExA(key.get(), kChangeMarkValue, nullptr, &type, reinterpret_cast<BYTE*>(&mark), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  return type == REG_DWORD && mark != 0;
}

}  // namespace tal
