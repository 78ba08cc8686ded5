#include "logon_credentials.h"

#include "handles.h"
#include "registry_paths.h"

namespace tal {
namespace {

// Read rights only: a caller who may read the credentials but not change them reads them as an
// administrator does.
constexpr REGSAM kAutologonAccess = KEY_READ | KEY_WOW64_64KEY;

}  // namespace

bool HasAutologonCredentials() {
  RegKey key;
  if (OpenKey(key, HKEY_LOCAL_MACHINE, kAutologonKey, kAutologonAccess) != ERROR_SUCCESS) return false;
  char userName[40];
  userName[0] = '\0';
  DWORD size = sizeof userName;
  const LONG status =
      RegQueryValueExA(key.get(), "UserName", nullptr, nullptr, reinterpret_cast<BYTE*>(userName), &size);
  // A name longer than the buffer (a user principal name, say) is a name all the same; only an
  // empty value, a missing one or a missing key stand for no credentials.
  if (status == ERROR_MORE_DATA) return true;
  if (status != ERROR_SUCCESS) return false;
  return userName[0] != '\0';
}

}  // namespace tal
