// Stand-in for the station's security-status library. Both answers are read afresh from the
// registry on every call, so that a test or a set-up script changes them by writing two values:
//   HKEY_LOCAL_MACHINE\SOFTWARE\Kalvor\Orvane\Security, 64-bit view
//     "SecureStatus"      REG_DWORD, returned as it is; 0 when missing or unreadable
//     "DomainController"  REG_DWORD, returned as it is; when it cannot be read, the operating
//                         system's own product type decides (1 on a domain controller, else 0)
#include <windows.h>

#include <optional>

namespace {

constexpr const wchar_t* kSecurityKey = L"SOFTWARE\\Kalvor\\Orvane\\Security";

// The REG_DWORD value, or nothing when the key or value is missing or holds anything else.
std::optional<DWORD> ReadDword(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSecurityKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof data;
  const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return std::nullopt;
  return data;
}

bool OsIsDomainController() {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.wProductType = VER_NT_DOMAIN_CONTROLLER;
  const DWORDLONG condition = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_PRODUCT_TYPE, condition) != FALSE;
}

}  // namespace

extern "C" int getSecureStatus(void) {
  return static_cast<int>(ReadDword(L"SecureStatus").value_or(0));
}

extern "C" int getDomainController(void) {
  if (const auto value = ReadDword(L"DomainController")) return static_cast<int>(*value);
  return OsIsDomainController() ? 1 : 0;
}
