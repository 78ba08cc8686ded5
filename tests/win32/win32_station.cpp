#include "win32_station.h"


#include <fstream>
#include <functional>
#include <stdexcept>

#include "handles.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "station.h"

namespace win32station {
namespace {

using tal::RegKey;
using tal::ServiceHandle;

using tal::kServicesKey;
// Never run: the services are drivers that nothing starts while the station is provisioned.
constexpr const char* kPlaceholderBinary = "System32\\drivers\\tal_placeholder.sys";

[[noreturn]] void Fail(const std::string& what, DWORD error) {
  throw std::runtime_error(what + " failed with error " + std::to_string(error));
}

std::string Describe(HKEY root, const std::string& key, const std::string& name = "") {
  std::string text = root == HKEY_LOCAL_MACHINE ? "HKLM\\" : root == HKEY_CURRENT_USER ? "HKCU\\" : root == HKEY_USERS ? "HKU\\" : "?\\";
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
  // The size is that of data, so the extra byte is there to be looked at but is not stored: for
  // three bytes of data, bytes holds four and three are written.
  status = RegSetValueExA(handle.get(), name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) Fail("RegSetValueExA " + Describe(root, key, name), status);
}

void SetDword(HKEY root, const std::string& key, const std::string& name, std::uint32_t data) {
  std::vector<std::uint8_t> bytes(sizeof data);
  // Lowest byte first, as REG_DWORD is stored: 0x103 becomes 03 01 00 00.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(data >> (8 * i));
  SetValue(root, key, name, REG_DWORD, bytes);
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The terminator belongs to the stored data: the text 1 is written as the two bytes 31 00.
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

// RegDeleteTreeA with no subkey empties the key but leaves it standing, and RegDeleteKeyExA
// refuses a key that still has subkeys, hence the two steps. The inner block closes the handle in
// between, because a deleted key lingers until its last handle is closed.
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
  // The value may grow between the question for its size and the reading of it. The reading then
  // ends in ERROR_MORE_DATA and both are done again, with the type read afresh.
  do {
    status = RegQueryValueExA(handle.get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    if (IsAbsent(status)) return std::nullopt;
    if (status != ERROR_SUCCESS) Fail("RegQueryValueExA " + Describe(root, key, name), status);
    value.data.resize(size);
    status = RegQueryValueExA(handle.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
  } while (status == ERROR_MORE_DATA);
  if (status != ERROR_SUCCESS) Fail("RegQueryValueExA " + Describe(root, key, name), status);
  // The value may also have shrunk, and size now says how many bytes were really read.
  value.data.resize(size);
  return value;
}

void SetService(const std::string& name, DWORD startType) {
  // Creating comes first; only when the name is taken is the existing service opened and its start
  // type alone changed, everything else being passed as no change or null.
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
      // The leading :: reaches the Windows function, which this function's name hides. A service
      // already marked for deletion needs no second request.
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
  // The strings of the configuration lie in buffer too, so no pointer from config may outlive this
  // call; the start type is returned by value.
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service.get(), config, static_cast<DWORD>(buffer.size()), &needed)) {
    Fail("QueryServiceConfigA " + name, GetLastError());
  }
  return config->dwStartType;
}

namespace {

// The process's own profile variables, read before any test changes them.
struct ProfileEnvironment {
  std::optional<std::wstring> userProfile;
  std::optional<std::wstring> localAppData;
};

std::optional<std::wstring> Variable(const wchar_t* name) {
  wchar_t value[32768];
  // The result is 0 for an unset or an empty variable, and the size needed when the buffer is too
  // small; otherwise it is the length without the terminator.
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  if (length == 0 || length >= 32768) return std::nullopt;
  return std::wstring(value, length);
}

const ProfileEnvironment& OwnEnvironment() {
  // Read at the first call and kept, so that call has to come before the first change of either
  // variable.
  static const ProfileEnvironment own{Variable(L"USERPROFILE"), Variable(L"LOCALAPPDATA")};
  return own;
}

// Each char is widened by itself, so the text has to be ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Runs a Unix program beside Wine. It is not waited for through a handle, so the caller waits
// for what it does.
void RunUnix(const wchar_t* program, const std::wstring& arguments) {
  std::wstring command = std::wstring(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Fail("CreateProcessW " + std::filesystem::path(program).string(), GetLastError());
  }
  const tal::KernelHandle thread(process.hThread);
  const tal::KernelHandle child(process.hProcess);
}

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
  // test it would pass for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void WaitFor(const std::function<bool()>& done, const std::string& what) {
  // Looks every 10 ms for about five seconds; the look after the loop catches what happened during
  // the last sleep.
  for (int i = 0; i < 500 && !done(); ++i) Sleep(10);
  if (!done()) throw std::runtime_error(what);
}

}  // namespace

void RemoveLink(const std::filesystem::path& link) {
  // rm without -r takes away the link and leaves its target; given a real folder it removes
  // nothing, and the wait ends in an exception.
  RunUnix(L"/bin/rm", L"-f " + Wide(UnixPath(link)));
  WaitFor([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; }, "link stays: " + link.string());
}

std::string UnixPath(const std::filesystem::path& path) {
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  static const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) throw std::runtime_error("not under Wine: no wine_get_unix_file_name");
  // Only the parent is translated, and the last name is appended as it stands, since a link about
  // to be made does not exist yet: a parent of /p and the name WinX give /p/WinX.
  char* parent = unixFileName(path.parent_path().c_str());
  if (parent == nullptr) throw std::runtime_error("no Unix path for " + path.parent_path().string());
  std::string unix = std::string(parent) + "/" + path.filename().string();
  // Wine allocates the result on the process heap and leaves it to the caller to free; unix
  // already holds a copy.
  HeapFree(GetProcessHeap(), 0, parent);
  return unix;
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  // Called for its effect: the original variables are kept before the line below can change them.
  OwnEnvironment();
  // Without a value the variable is removed, and a failure is then ignored, as it may not have
  // been set at all.
  if (!SetEnvironmentVariableW(Wide(name).c_str(), value ? Wide(*value).c_str() : nullptr) && value) {
    Fail("SetEnvironmentVariableW " + name, GetLastError());
  }
}

void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  RunUnix(L"/bin/ln", L"-s " + Wide(UnixPath(target)) + L" " + Wide(UnixPath(link)));
  WaitFor([&] { return IsLink(link); }, "no link appeared at " + link.string());
}

std::filesystem::path OutsideProfile() { return L"C:\\tal_outside_profile"; }

std::filesystem::path LocalAppData() {
  // The variable as first read wins, so the folder stays the same while a test points LOCALAPPDATA
  // elsewhere.
  if (OwnEnvironment().localAppData) return *OwnEnvironment().localAppData;
  const wchar_t* const kTemplate = L"%LOCALAPPDATA%";
  std::wstring expanded(MAX_PATH, L'\0');
  DWORD length = ExpandEnvironmentStringsW(kTemplate, expanded.data(), static_cast<DWORD>(expanded.size()));
  if (length > expanded.size()) {
    expanded.resize(length);
    length = ExpandEnvironmentStringsW(kTemplate, expanded.data(), length);
  }
  if (length == 0) Fail("ExpandEnvironmentStringsW %LOCALAPPDATA%", GetLastError());
  // The length counts the terminator: for the four characters C:\x it is 5, and 4 remain.
  expanded.resize(length - 1);
  // A variable that is not set is left in the text as it was written, so an unchanged template
  // means there is no folder.
  if (expanded == kTemplate) throw std::runtime_error("%LOCALAPPDATA% is not set in this process");
  return expanded;
}

std::filesystem::path MenuFolder() { return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX"; }

std::filesystem::path MenuBackupFolder() { return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX.TalBak"; }

void ClearStation() {
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) DeleteService(row.keyName);
  }
  DeleteValue(HKEY_LOCAL_MACHINE, station::kWinlogonKey, "AutoAdminLogon");
  DeleteKeyTree(HKEY_LOCAL_MACHINE, station::kAutologonKey);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey);
  // The mark of a change that did not finish and the user's record of where their menu is
  // would otherwise outlive the station they belonged to.
  DeleteValue(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue);
  DeleteValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue);
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) DeleteValue(row.root, row.subkey, row.valueName);
  }
  const ProfileEnvironment& own = OwnEnvironment();
  SetEnvironmentVariableW(L"USERPROFILE", own.userProfile ? own.userProfile->c_str() : nullptr);
  SetEnvironmentVariableW(L"LOCALAPPDATA", own.localAppData ? own.localAppData->c_str() : nullptr);

  // Links a test planted on the way to the menu folder go first, as links, so that nothing is
  // removed through them; then the menu folders, whatever was set aside beside them, and the
  // folder outside the profile.
  const std::filesystem::path windows = MenuFolder().parent_path();
  for (std::filesystem::path folder = windows; folder != LocalAppData().parent_path(); folder = folder.parent_path()) {
    if (IsLink(folder)) RemoveLink(folder);
  }
  std::filesystem::create_directories(windows);
  std::vector<std::filesystem::path> doomed = {OutsideProfile()};
  for (const auto& entry : std::filesystem::directory_iterator(windows)) {
    if (entry.path().filename().wstring().rfind(L"WinX", 0) == 0) doomed.push_back(entry.path());
  }
  for (const auto& folder : doomed) {
    if (IsLink(folder)) {
      RemoveLink(folder);
      continue;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) throw std::runtime_error("removing " + folder.string() + ": " + error.message());
  }
}

void MakeMenu(const std::filesystem::path& localAppData, bool hidden) {
  const std::filesystem::path windows = localAppData / L"Microsoft" / L"Windows";
  // Hidden, the entries lie in the backup folder and the last line leaves an empty WinX in place;
  // otherwise they lie in WinX.
  const std::filesystem::path entries = windows / (hidden ? L"WinX.TalBak" : L"WinX");
  for (const char* entry : {"Group1\\01 - Desktop.lnk", "Group2\\00 - Command Prompt.lnk", "Group3\\01 - Run.lnk"}) {
    const std::filesystem::path file = entries / entry;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[InternetShortcut]\n";
  }
  std::filesystem::create_directories(windows / L"WinX");
}

namespace {

constexpr const char* kProfileList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Where the shell keeps the expanded folders for programs of old, which it does not read itself.
constexpr const char* kCachedShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Where a hive is put together before it is saved: a key of this machine's own, gone afterwards.
constexpr const char* kHiveScratch = "SOFTWARE\\Kalvor\\TalProfileHive";

// Enables a privilege of this process's token; it stays enabled, as a test program needs it again.
void EnablePrivilege(const wchar_t* name) {
  tal::KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
    Fail("OpenProcessToken", GetLastError());
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) Fail("LookupPrivilegeValueW", GetLastError());
  // The call succeeds even when the token does not hold the privilege; only the last error,
  // ERROR_NOT_ALL_ASSIGNED, tells.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) || GetLastError() != ERROR_SUCCESS)
    Fail("AdjustTokenPrivileges", GetLastError());
}

void SetExpandString(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  SetValue(root, key, name, REG_EXPAND_SZ, bytes);
}

}  // namespace

std::filesystem::path Profile::Folder() const { return home.empty() ? std::filesystem::path(L"C:\\users") / name : home; }
std::filesystem::path Profile::LocalAppData() const { return Folder() / localAppData; }
std::filesystem::path Profile::MenuFolder() const { return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX"; }
std::filesystem::path Profile::MenuBackupFolder() const {
  return LocalAppData() / L"Microsoft" / L"Windows" / L"WinX.TalBak";
}

void MakeProfile(const Profile& profile, std::uint32_t word) {
  RemoveProfile(profile);
  std::filesystem::create_directories(profile.Folder());
  // The hive: the user's own policy rows, which live under HKEY_CURRENT_USER; the machine-wide
  // rows are the station's.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kHiveScratch);
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    const bool enforced = table.rows == tal::BasePolicies ||
                          (table.rows == tal::DesktopPolicies && (word & TAL_OPT_RESTRICTED_DESKTOP) != 0) ||
                          (table.rows == tal::ShutdownPolicies && (word & TAL_OPT_RESTRICTED_SHUTDOWN) != 0);
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      if (row.root != HKEY_CURRENT_USER) continue;
      SetDword(HKEY_LOCAL_MACHINE, std::string(kHiveScratch) + "\\" + row.subkey, row.valueName,
               enforced ? row.enforcedValue : 0);
    }
  }
  SetExpandString(HKEY_LOCAL_MACHINE, std::string(kHiveScratch) + "\\" + kShellFolders, "Local AppData",
                  profile.localAppDataValue.empty() ? "%USERPROFILE%\\" + profile.localAppData : profile.localAppDataValue);
  if (!profile.shellFoldersLocalAppData.empty()) {
    SetString(HKEY_LOCAL_MACHINE, std::string(kHiveScratch) + "\\" + kCachedShellFolders, "Local AppData",
              profile.shellFoldersLocalAppData);
  }
  EnablePrivilege(L"SeBackupPrivilege");
  {
    RegKey scratch;
    LONG status = OpenKey(scratch, HKEY_LOCAL_MACHINE, kHiveScratch, KEY_READ | KEY_WOW64_64KEY);
    if (status != ERROR_SUCCESS) Fail("RegOpenKeyExA " + Describe(HKEY_LOCAL_MACHINE, kHiveScratch), status);
    status = RegSaveKeyW(scratch.get(), (profile.Folder() / L"NTUSER.DAT").c_str(), nullptr);
    if (status != ERROR_SUCCESS) Fail("RegSaveKeyW " + (profile.Folder() / "NTUSER.DAT").string(), status);
  }
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kHiveScratch);
  SetExpandString(HKEY_LOCAL_MACHINE, kProfileList + profile.sid, "ProfileImagePath",
                  profile.imagePath.empty() ? profile.Folder().string() : profile.imagePath);
  MakeMenu(profile.LocalAppData(), (word & TAL_OPT_RESTRICTED_DESKTOP) != 0);
}

bool ProfileHiveLoaded(const Profile& profile) {
  RegKey hive;
  return OpenKey(hive, HKEY_USERS, profile.sid.c_str(), KEY_READ) == ERROR_SUCCESS;
}

void LoadProfileHive(const Profile& profile) {
  EnablePrivilege(L"SeBackupPrivilege");
  EnablePrivilege(L"SeRestorePrivilege");
  const LONG status = RegLoadKeyW(HKEY_USERS, Wide(profile.sid).c_str(), (profile.Folder() / L"NTUSER.DAT").c_str());
  if (status != ERROR_SUCCESS) Fail("RegLoadKeyW HKEY_USERS\\" + profile.sid, status);
}

// Every handle into the hive has to be closed first, or Windows refuses to unload it.
void UnloadProfileHive(const Profile& profile) {
  EnablePrivilege(L"SeBackupPrivilege");
  EnablePrivilege(L"SeRestorePrivilege");
  const LONG status = RegUnLoadKeyW(HKEY_USERS, Wide(profile.sid).c_str());
  if (status != ERROR_SUCCESS) Fail("RegUnLoadKeyW HKEY_USERS\\" + profile.sid, status);
}

void RemoveProfile(const Profile& profile) {
  // A loaded hive keeps NTUSER.DAT open, so it is unloaded before the folder is removed. Nothing
  // here minds a profile that does not exist, which MakeProfile relies on.
  if (ProfileHiveLoaded(profile)) UnloadProfileHive(profile);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kProfileList + profile.sid);
  std::error_code error;
  std::filesystem::remove_all(profile.Folder(), error);
  if (error) throw std::runtime_error("removing " + profile.Folder().string() + ": " + error.message());
}

DWORD RunProgram(const std::string& commandLine) {
  // CreateProcessA may write to the command line, hence the copy; with no program named apart, the
  // first word of the line is the program.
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
