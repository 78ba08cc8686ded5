#include "auto_logon.h"

#include "handles.h"
#include "registry_paths.h"

namespace tal {
namespace {

constexpr const char* kAutoAdminLogon = "AutoAdminLogon";

// The value is read into room for one character and its terminator; anything longer fails.
// The buffer starts zeroed, so a value with no data reads as manual logon.
bool QueryAutoAdminLogon(HKEY key, char (&value)[2]) {
  DWORD size = sizeof value;
  return RegQueryValueExA(key, kAutoAdminLogon, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                          &size) == ERROR_SUCCESS;
}

}  // namespace

bool ReadAutoAdminLogon(bool& automatic) {
  RegKey key;
  if (OpenKey(key, HKEY_LOCAL_MACHINE, kWinlogonKey, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
    return false;
  }
  char value[2] = {'\0', '\0'};
  const bool read = QueryAutoAdminLogon(key.get(), value);
  automatic = value[0] == '1';
  return read;
}

bool WriteAutoAdminLogon(bool automatic) {
  RegKey key;
  if (OpenKey(key, HKEY_LOCAL_MACHINE, kWinlogonKey,
               KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
    return false;
  }
  // Only an existing value that the read accepts is replaced.
  char present[2] = {'\0', '\0'};
  if (!QueryAutoAdminLogon(key.get(), present)) return false;
  const char data[2] = {automatic ? '1' : '0', '\0'};
  return RegSetValueExA(key.get(), kAutoAdminLogon, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data), sizeof data) == ERROR_SUCCESS;
}

}  // namespace tal
