#include "win32_station.h"


#include <stdexcept>

#include "handles.h"
#include "power_user_menu.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "station.h"

namespace win32station {
namespace {

using tal::RegKey;
using tal::ServiceHandle;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// Never run: the services are drivers that nothing starts while the station is provisioned.
constexpr const char* kPlaceholderBinary = "System32\\drivers\\tal_placeholder.sys";

[[noreturn]] void Fail(const std::string& what, DWORD error) {
  throw std::runtime_error(what + " failed with error " + std::to_string(error));
}

std::string Describe(HKEY root, const std::string& key, const std::string& name = "") {
  std::string text = root == HKEY_LOCAL_MACHINE ? "HKLM\\" : root == HKEY_CURRENT_USER ? "HKCU\\" : "?\\";
  text += key;
  if (!name.empty()) text += " \"" + name + "\"";
  return text;
}

bool IsAbsent(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// One connection for the life of the process: connecting is the dearest call of the service
// control manager under Wine (some 6 ms, against 1 ms for any other).
SC_HANDLE Manager() {
  static const SC_HANDLE manager = [] {
    SC_HANDLE handle = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (handle == nullptr) Fail("OpenSCManagerA", GetLastError());
    return handle;
  }();
  return manager;
}

}  // namespace

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
              const std::vector<std::uint8_t>& data) {
  RegKey handle;
  LONG status = CreateKey(handle, root, key.c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY);
  if (status != ERROR_SUCCESS) Fail("RegCreateKeyExA " + Describe(root, key), status);
  // For a string type the registry also stores the byte after the data when that byte is a
  // terminator the caller seems to have left out; a byte that is none keeps the data exact.
  std::vector<std::uint8_t> bytes(data);
  bytes.push_back(0xFF);
  status = RegSetValueExA(handle.get(), name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) Fail("RegSetValueExA " + Describe(root, key, name), status);
}

void SetDword(HKEY root, const std::string& key, const std::string& name, std::uint32_t data) {
  std::vector<std::uint8_t> bytes(sizeof data);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(data >> (8 * i));
  SetValue(root, key, name, REG_DWORD, bytes);
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  SetValue(root, key, name, REG_SZ, bytes);
}

void DeleteValue(HKEY root, const std::string& key, const std::string& name) {
  RegKey handle;
  LONG status = OpenKey(handle, root, key.c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY);
  if (IsAbsent(status)) return;
  if (status != ERROR_SUCCESS) Fail("RegOpenKeyExA " + Describe(root, key), status);
  status = RegDeleteValueA(handle.get(), name.c_str());
  if (status != ERROR_SUCCESS && !IsAbsent(status)) Fail("RegDeleteValueA " + Describe(root, key, name), status);
}

void DeleteKeyTree(HKEY root, const std::string& key) {
  {
    RegKey handle;
    LONG status = OpenKey(handle, root, key.c_str(), KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    if (IsAbsent(status)) return;
    if (status != ERROR_SUCCESS) Fail("RegOpenKeyExA " + Describe(root, key), status);
    status = RegDeleteTreeA(handle.get(), nullptr);
    if (status != ERROR_SUCCESS) Fail("RegDeleteTreeA " + Describe(root, key), status);
  }
  const LONG status = RegDeleteKeyExA(root, key.c_str(), KEY_WOW64_64KEY, 0);
  if (status != ERROR_SUCCESS && !IsAbsent(status)) Fail("RegDeleteKeyExA " + Describe(root, key), status);
}

std::optional<RegistryValue> GetValue(HKEY root, const std::string& key, const std::string& name) {
  RegKey handle;
  LONG status = OpenKey(handle, root, key.c_str(), KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  if (IsAbsent(status)) return std::nullopt;
  if (status != ERROR_SUCCESS) Fail("RegOpenKeyExA " + Describe(root, key), status);
  RegistryValue value;
  DWORD size = 0;
  do {
    status = RegQueryValueExA(handle.get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    if (IsAbsent(status)) return std::nullopt;
    if (status != ERROR_SUCCESS) Fail("RegQueryValueExA " + Describe(root, key, name), status);
    value.data.resize(size);
    status = RegQueryValueExA(handle.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
  } while (status == ERROR_MORE_DATA);
  if (status != ERROR_SUCCESS) Fail("RegQueryValueExA " + Describe(root, key, name), status);
  value.data.resize(size);
  return value;
}

void SetService(const std::string& name, DWORD startType) {
  ServiceHandle created(CreateServiceA(Manager(), name.c_str(), name.c_str(), SERVICE_CHANGE_CONFIG,
                                       SERVICE_KERNEL_DRIVER, startType, SERVICE_ERROR_IGNORE,
                                       kPlaceholderBinary, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (created) return;
  if (GetLastError() != ERROR_SERVICE_EXISTS) Fail("CreateServiceA " + name, GetLastError());
  ServiceHandle existing(OpenServiceA(Manager(), name.c_str(), SERVICE_CHANGE_CONFIG));
  if (!existing) Fail("OpenServiceA " + name, GetLastError());
  if (!ChangeServiceConfigA(existing.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr)) {
    Fail("ChangeServiceConfigA " + name, GetLastError());
  }
}

void DeleteService(const std::string& name) {
  {
    ServiceHandle service(OpenServiceA(Manager(), name.c_str(), DELETE));
    if (service) {
      if (!::DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        Fail("DeleteService " + name, GetLastError());
      }
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
      Fail("OpenServiceA " + name, GetLastError());
    }
  }
  // The manager drops the service once the last handle is closed; its key must go with it.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + name);
}

std::optional<DWORD> ServiceStartType(const std::string& name) {
  ServiceHandle service(OpenServiceA(Manager(), name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return std::nullopt;
    Fail("OpenServiceA " + name, GetLastError());
  }
  // The largest configuration there is, so that one call answers.
  std::vector<std::uint8_t> buffer(8 * 1024);
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service.get(), config, static_cast<DWORD>(buffer.size()), &needed)) {
    Fail("QueryServiceConfigA " + name, GetLastError());
  }
  return config->dwStartType;
}

std::filesystem::path LocalAppData() {
  const wchar_t* const kTemplate = L"%LOCALAPPDATA%";
  std::wstring expanded(MAX_PATH, L'\0');
  DWORD length = ExpandEnvironmentStringsW(kTemplate, expanded.data(), static_cast<DWORD>(expanded.size()));
  if (length > expanded.size()) {
    expanded.resize(length);
    length = ExpandEnvironmentStringsW(kTemplate, expanded.data(), length);
  }
  if (length == 0) Fail("ExpandEnvironmentStringsW %LOCALAPPDATA%", GetLastError());
  expanded.resize(length - 1);
  if (expanded == kTemplate) throw std::runtime_error("%LOCALAPPDATA% is not set in this process");
  return expanded;
}

std::filesystem::path MenuFolder() { return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX"; }

std::filesystem::path MenuBackupFolder() { return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX.TalBak"; }

void ClearStation() {
  for (const tal::ServiceEntry* group : {tal::ServicesGroup, tal::MeshGroup}) {
    for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) DeleteService(row->keyName);
  }
  DeleteValue(HKEY_LOCAL_MACHINE, station::kWinlogonKey, "AutoAdminLogon");
  DeleteKeyTree(HKEY_LOCAL_MACHINE, station::kAutologonKey);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey);
  for (const tal::PolicyEntry* table : {tal::BasePolicies, tal::DesktopPolicies, tal::ShutdownPolicies}) {
    for (const tal::PolicyEntry* row = table; row->subkey != nullptr; ++row) {
      DeleteValue(row->root, row->subkey, row->valueName);
    }
  }
  for (const auto& folder : {MenuFolder(), MenuBackupFolder()}) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) throw std::runtime_error("removing " + folder.string() + ": " + error.message());
  }
}

namespace {

bool ProbeShellDeletes() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) Fail("GetTempPathW", GetLastError());
  const std::filesystem::path scratch =
      std::filesystem::path(temp) / (L"tal_shell_probe_" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(scratch / L"inner");
  // The library's own deletion, so that the probe asks exactly what a menu swap will.
  const bool deleted = tal::DeletePathWithShell(scratch.c_str()) && !std::filesystem::exists(scratch);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return deleted;
}

}  // namespace

bool ShellDeletes() {
  static const bool deletes = ProbeShellDeletes();
  return deletes;
}

DWORD RunProgram(const std::string& commandLine) {
  std::string command = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("CreateProcessA " + commandLine + ": error " + std::to_string(GetLastError()));
  }
  const tal::KernelHandle thread(process.hThread);
  const tal::KernelHandle child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD exitCode = 0;
  const BOOL known = GetExitCodeProcess(child.get(), &exitCode);
  if (!known) throw std::runtime_error("GetExitCodeProcess " + commandLine);
  return exitCode;
}

}  // namespace win32station
