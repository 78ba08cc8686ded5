#include "loaded_hives.h"

#include <tlhelp32.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "handles.h"
#include "win32_text.h"

namespace talopts {
namespace {

// The product's key, above kLoadedHivesKey, made as any other key; the records below it are
// volatile. (A volatile key made for a missing parent would make the parent volatile too, and no
// lasting key could be made below it again.)
constexpr std::wstring_view kProductKey = L"SOFTWARE\\Kalvor\\Orvane";
constexpr const wchar_t* kProcessValue = L"Process";
constexpr const wchar_t* kStartedValue = L"Started";

constexpr REGSAM k64 = KEY_WOW64_64KEY;

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::wstring RecordKey(const std::wstring& sid) { return std::wstring(kLoadedHivesKey) + L"\\" + sid; }

static_assert(std::wstring_view(kLoadedHivesKey).starts_with(kProductKey));

}  // namespace

bool RecordHiveLoad(const std::wstring& sid, std::string& error) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const DWORD process = GetCurrentProcessId();
  const std::uint64_t started = Ticks(created);

  tal::RegKey product;
  tal::RegKey record;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::wstring(kProductKey).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY | k64, nullptr, product.put(), nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(sid).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                             KEY_SET_VALUE | k64, nullptr, record.put(), nullptr);
  }
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(record.get(), kProcessValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&process),
                            sizeof process);
  }
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(record.get(), kStartedValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&started),
                            sizeof started);
  }
  if (status != ERROR_SUCCESS) {
    error = "cannot record under HKEY_LOCAL_MACHINE\\" + Utf8(RecordKey(sid)) +
            " that this run loads the hive, so that a later run could unload it were this one cut short: " +
            WindowsErrorText(static_cast<DWORD>(status));
    return false;
  }
  return true;
}

void ForgetHiveLoad(const std::wstring& sid) { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RecordKey(sid).c_str(), k64, 0); }

std::optional<DWORD> HiveLeftByEndedRun(const std::wstring& sid) {
  DWORD process = 0;
  std::uint64_t started = 0;
  DWORD size = sizeof process;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, RecordKey(sid).c_str(), kProcessValue, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                   nullptr, &process, &size) != ERROR_SUCCESS)
    return std::nullopt;
  size = sizeof started;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, RecordKey(sid).c_str(), kStartedValue, RRF_RT_REG_QWORD | RRF_SUBKEY_WOW6464KEY,
                   nullptr, &started, &size) != ERROR_SUCCESS)
    return std::nullopt;

  tal::KernelHandle handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  // No process has that id any more; one that cannot be opened for another reason may be it.
  if (!handle.get()) return GetLastError() == ERROR_INVALID_PARAMETER ? std::optional(process) : std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(handle.get(), &created, &exited, &kernel, &user)) return std::nullopt;
  // The id now names another process, or the one that loaded the hive has ended.
  if (Ticks(created) != started || WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0) return process;
  return std::nullopt;
}

bool AnyProcessRunsAs(PSID sid) {
  HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (list == INVALID_HANDLE_VALUE) return true;
  const tal::KernelHandle snapshot(list);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // The system's own processes, and those it protects, cannot be opened; no user's are among them.
    tal::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    tal::KernelHandle token;
    if (!process.get() || !OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) continue;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> owner(size);
    if (size != 0 && GetTokenInformation(token.get(), TokenUser, owner.data(), size, &size) &&
        EqualSid(reinterpret_cast<const TOKEN_USER*>(owner.data())->User.Sid, sid))
      return true;
  }
  return false;
}

}  // namespace talopts
