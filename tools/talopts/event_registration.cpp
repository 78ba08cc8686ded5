#include "event_registration.h"

#include <windows.h>

#include "handles.h"
#include "win32_text.h"

namespace talopts {
bool WriteEventRegistration(const std::wstring& messageFile, std::string& error) {
  // The event log reads EventMessageFile as a list separated by ';', so such a path would
  // name other files.
  if (messageFile.find(L';') != std::wstring::npos) {
    error = "cannot register " + Utf8(messageFile) + ": a path with ';' reads as a list of files";
    return false;
  }
  tal::RegKey key;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) {
    error = "cannot create the key HKEY_LOCAL_MACHINE\\" + Utf8(kEventSourceKey) + ": " + WindowsErrorText(status);
    return false;
  }
  // REG_SZ: the path is literal, so a '%' in a folder name must not be expanded.
  const DWORD bytes = static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(messageFile.c_str()), bytes);
  if (status == ERROR_SUCCESS) {
    const DWORD types = kTypesSupported;
    status = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof types);
  }
  if (status != ERROR_SUCCESS) {
    error = "cannot write the values of HKEY_LOCAL_MACHINE\\" + Utf8(kEventSourceKey) + ": " +
            WindowsErrorText(status);
    return false;
  }
  return true;
}

bool RemoveEventRegistration(bool& removed, std::string& error) {
  const LONG status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, KEY_WOW64_64KEY, 0);
  removed = status == ERROR_SUCCESS;
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  error = "cannot remove the key HKEY_LOCAL_MACHINE\\" + Utf8(kEventSourceKey) + ": " + WindowsErrorText(status);
  return false;
}

}  // namespace talopts
