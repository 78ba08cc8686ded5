/*
 * Makes this process work on another user's registry and folders for as long as a UserDesktop
 * lives. Redirect resolves the account, has its profile folder judged, opens or loads its hive,
 * and then points HKEY_CURRENT_USER, USERPROFILE and LOCALAPPDATA at that user. What has to be
 * undone is held by guard members of the object under construction, so a failing step just returns
 * nullptr and the destructors take back what was done before it. The redirections hold for the
 * whole process, so code that should see the user's settings has to run while the object exists.
 */
#include "for_user.h"

#include <sddl.h>

#include <vector>

#include "loaded_hives.h"
#include "options.h"
#include "user_folders.h"
#include "win32_text.h"

namespace talopts {
namespace {

constexpr const wchar_t* kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Relative to the root of the user's hive, and opened through userKey_.
constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Starts with a backslash because it is appended straight to the profile folder.
constexpr const wchar_t* kHiveFile = L"\\NTUSER.DAT";

UserError Failure(UserFailure failure, std::string message) { return {failure, std::move(message)}; }

// The SID of the user, as text and as a SID, from either form of --for-user.
struct Account {
  // UTF-8; empty when a SID was given that cannot be looked up, which AccountText puts into words.
  std::string name;
  // Also the name of the user's subkey, both under ProfileList and under HKEY_USERS.
  std::wstring sid;
  // An own copy, because the buffer FindAccount got the SID in is gone once it returns.
  std::vector<BYTE> binary;
};

// The SID must be valid, since its length is read from its own header: S-1-5-21-1-2-3-1001 has
// five sub-authorities and takes 8 + 5 * 4 = 28 bytes.
std::vector<BYTE> SidBytes(PSID sid) {
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// A drive letter that stands for a share: a drive mapped to one.
bool IsNetworkDrive(char letter) {
  // GetDriveTypeW wants the root with its backslash, so 'Z' becomes "Z:\".
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

std::optional<std::wstring> SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  const tal::LocalMemory owner(text);
  return std::wstring(text);
}

std::string AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return {};
  return Utf8(domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name));
}

// ParseUserArgument only picks the branch here, and its message is dropped. The SID branch does
// not ask what kind of account it has; a SID without a profile is turned down later, when Redirect
// finds no ProfileList entry.
std::optional<Account> FindAccount(const std::string& user, UserError& error) {
  std::string ignored;
  const std::wstring wide = Wide(user);
  switch (ParseUserArgument(user, ignored).value_or(UserForm::Name)) {
    case UserForm::Sid: {
      PSID sid = nullptr;
      if (!ConvertStringSidToSidW(wide.c_str(), &sid)) {
        error = Failure(UserFailure::NoSuchAccount, "--for-user " + Quoted(user) + " is not a SID this station takes: " +
                                                        WindowsErrorText(GetLastError()));
        return std::nullopt;
      }
      const tal::LocalMemory owner(sid);
      const std::optional<std::wstring> text = SidText(sid);
      if (!text) {
        error = Failure(UserFailure::Platform, "cannot write the SID of " + Quoted(user) + " as text: " +
                                                   WindowsErrorText(GetLastError()));
        return std::nullopt;
      }
      // A SID needs no account that this station can look up: a domain's user with a profile here
      // is reached all the same.
      return Account{AccountName(sid), *text, SidBytes(sid)};
    }
    case UserForm::Name: {
      // SECURITY_MAX_SID_SIZE is room for any SID, so no first call to learn the size is needed.
      std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
      DWORD sidSize = static_cast<DWORD>(sid.size());
      wchar_t domain[256];
      DWORD domainSize = 256;
      SID_NAME_USE use = SidTypeUnknown;
      if (!LookupAccountNameW(nullptr, wide.c_str(), sid.data(), &sidSize, domain, &domainSize, &use)) {
        // Kept at once, because the calls that build the message could change the last error. The
        // code also decides the exit status: ERROR_NONE_MAPPED becomes NoSuchAccount (3), anything
        // else Platform (2).
        const DWORD code = GetLastError();
        error = Failure(code == ERROR_NONE_MAPPED ? UserFailure::NoSuchAccount : UserFailure::Platform,
                        "no account named " + Quoted(user) + " can be found from this station: " + WindowsErrorText(code));
        return std::nullopt;
      }
      if (use != SidTypeUser) {
        error = Failure(UserFailure::NotAUser, "--for-user " + Quoted(user) +
                                                   " names a group or another kind of account, not a user");
        return std::nullopt;
      }
      const std::optional<std::wstring> text = SidText(sid.data());
      if (!text) {
        error = Failure(UserFailure::Platform, "cannot write the SID of " + Quoted(user) + " as text: " +
                                                   WindowsErrorText(GetLastError()));
        return std::nullopt;
      }
      const std::string name = AccountName(sid.data());
      // The looked-up name is preferred because it shows the domain; what the user typed stands in
      // when the lookup fails.
      return Account{name.empty() ? user : name, *text, SidBytes(sid.data())};
    }
  }
  return std::nullopt;
}

// A string value of a key, REG_EXPAND_SZ as it stands (expand says whether to expand it with
// this process's environment); nullopt when it is missing or no string.
std::optional<std::wstring> StringValue(HKEY key, const wchar_t* subkey, const wchar_t* name, bool expand, LONG& status) {
  // REG_EXPAND_SZ is asked for only with RRF_NOEXPAND; without it RRF_RT_REG_SZ takes both kinds.
  const DWORD flags = expand ? RRF_RT_REG_SZ : RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  // The first call asks for the size in bytes, the second reads. For 10 bytes the buffer gets 10 /
  // 2 + 1 = 6 characters. If the value outgrows that in between, the second call fails, and status
  // tells the caller why.
  DWORD size = 0;
  status = RegGetValueW(key, subkey, name, flags, nullptr, nullptr, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegGetValueW(key, subkey, name, flags, nullptr, text.data(), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(text.data());
}

// A variable that is set but empty gives nullopt, just like a missing one. The size from the first
// call counts the terminator, the length from the second does not, so length >= size means the
// value grew in between.
std::optional<std::wstring> Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<wchar_t> value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  return std::wstring(value.data(), length);
}

// Uses this process's environment, so the outcome depends on what USERPROFILE holds at the time of
// the call. Names that are not defined stay in the text as they are.
std::optional<std::wstring> Expanded(const std::wstring& text) {
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<wchar_t> expanded(size, L'\0');
  if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size) == 0) return std::nullopt;
  return std::wstring(expanded.data());
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Destroys the members in the reverse order of their declaration, and that order matters: a hive
// cannot be unloaded while a key in it is open, and unloading needs the privileges still enabled.
UserDesktop::~UserDesktop() = default;

// previous_ lists only what enabling changed, so a privilege that was already enabled before stays
// enabled.
UserDesktop::EnabledPrivilege::~EnabledPrivilege() {
  AdjustTokenPrivileges(token_, FALSE, &previous_, sizeof previous_, nullptr, nullptr);
}

// The record goes only once the hive is really unloaded; otherwise it stays, so that a later run
// can still find the hive.
UserDesktop::LoadedHive::~LoadedHive() {
  if (RegUnLoadKeyW(HKEY_USERS, sid_.c_str()) == ERROR_SUCCESS) ForgetHiveLoad(sid_);
}

// A null key gives HKEY_CURRENT_USER its default meaning back.
UserDesktop::CurrentUserOverride::~CurrentUserOverride() { RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }

UserDesktop::EnvironmentOverride::~EnvironmentOverride() {
  // Passing nullptr deletes the variable, which is right for one that did not exist before.
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

bool UserDesktop::EnableHivePrivileges(const std::string& who, UserError& error) {
  // Redirect may ask twice, once to unload a leftover hive and once to load it again; an open
  // token means the first call did the work. A failed call is not repeated, because Redirect gives
  // up on it.
  if (token_.get()) return true;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) {
    error = Failure(UserFailure::Platform, "cannot open this process's token: " + WindowsErrorText(GetLastError()));
    return false;
  }
  for (const auto& [privilege, owner] :
       {std::pair{L"SeBackupPrivilege", &backup_}, std::pair{L"SeRestorePrivilege", &restore_}}) {
    TOKEN_PRIVILEGES enable{};
    enable.PrivilegeCount = 1;
    enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    TOKEN_PRIVILEGES previous{};
    DWORD size = sizeof previous;
    if (!LookupPrivilegeValueW(nullptr, privilege, &enable.Privileges[0].Luid) ||
        !AdjustTokenPrivileges(token_.get(), FALSE, &enable, sizeof previous, &previous, &size)) {
      error = Failure(UserFailure::Platform, "cannot enable " + Utf8(privilege) + " to load the hive of " + who + ": " +
                                                 WindowsErrorText(GetLastError()));
      return false;
    }
    // AdjustTokenPrivileges succeeds without enabling a privilege the token lacks.
    const bool assigned = GetLastError() != ERROR_NOT_ALL_ASSIGNED;
    // The guard is set before the outcome is judged, so every return below leaves the undoing to
    // it. For a privilege the token lacks, previous lists nothing and nothing is restored.
    owner->emplace(token_.get(), previous);
    if (!assigned) {
      error = Failure(UserFailure::Platform, "cannot enable " + Utf8(privilege) + " to load the hive of " + who +
                                                 ": this account does not hold it (run as an administrator or "
                                                 "LocalSystem)");
      return false;
    }
  }
  return true;
}

// Returns nullptr with error filled in, or an object whose destruction ends the redirection.
std::unique_ptr<UserDesktop> UserDesktop::Redirect(const std::string& user, UserError& error) {
  std::optional<Account> account = FindAccount(user, error);
  if (!account) return nullptr;
  std::unique_ptr<UserDesktop> desktop(new UserDesktop);
  desktop->name_ = account->name;
  desktop->sid_ = Utf8(account->sid);
  const std::string who = AccountText(desktop->name_, desktop->sid_);

  // The profile the station keeps for the SID: its folder, and in it the user's hive. The folder
  // is judged before any file is looked at.
  LONG status = ERROR_SUCCESS;
  const std::optional<std::wstring> imagePath =
      StringValue(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + account->sid).c_str(), L"ProfileImagePath",
                  true, status);
  if (!imagePath || imagePath->empty()) {
    // ERROR_SUCCESS gets here when the value exists but is empty. Both cases mean there is no
    // profile (status 3), while any other code is a failure to read (status 2).
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_SUCCESS) {
      error = Failure(UserFailure::NoProfile, who + " has no profile on this station: ProfileList names no folder for it");
    } else {
      error = Failure(UserFailure::Platform, "cannot read the profile of " + who + " from ProfileList: " +
                                                 WindowsErrorText(static_cast<DWORD>(status)));
    }
    return nullptr;
  }
  const std::optional<std::wstring> profilesDirectory =
      StringValue(HKEY_LOCAL_MACHINE, kProfileList, L"ProfilesDirectory", true, status);
  // A missing ProfilesDirectory is no error here: ProfileFolder is then given an empty string and
  // decides. Only a value that could not be read stops the run.
  if (!profilesDirectory && status != ERROR_FILE_NOT_FOUND && status != ERROR_SUCCESS) {
    error = Failure(UserFailure::Platform, "cannot read the profiles folder from ProfileList: " +
                                               WindowsErrorText(static_cast<DWORD>(status)));
    return nullptr;
  }
  std::string refusal;
  const std::optional<std::string> profile = ProfileFolder(
      Utf8(*imagePath), profilesDirectory ? Utf8(*profilesDirectory) : std::string(), who, IsNetworkDrive, refusal);
  if (!profile) {
    error = Failure(UserFailure::UntrustedFolder, refusal);
    return nullptr;
  }
  // From here on the folder that ProfileFolder returned is used, not the raw registry text.
  desktop->profile_ = *profile;
  const std::wstring profileFolder = Wide(*profile);

  // A user who is logged on has their hive loaded already, and it stays as it is. A hive that an
  // earlier run loaded and left when it was cut short, and that no logged-on user has taken on,
  // is unloaded, and loaded again as for a user who is not logged on.
  const REGSAM access = KEY_READ | KEY_WRITE;
  // The result steers the blocks below: success means the hive is loaded, ERROR_FILE_NOT_FOUND
  // that it must be loaded, and any other code falls through to the check after them.
  status = RegOpenKeyExW(HKEY_USERS, account->sid.c_str(), 0, access, desktop->userKey_.put());
  if (status == ERROR_SUCCESS) {
    const std::optional<DWORD> leftBy = HiveLeftByEndedRun(account->sid);
    // Both conditions are needed: the record alone does not show that the hive is idle, since the
    // user may have logged on since and be using it.
    if (leftBy && !AnyProcessRunsAs(account->binary.data())) {
      // RegUnLoadKeyW fails while this process holds a key of the hive open.
      desktop->userKey_.reset();
      if (!desktop->EnableHivePrivileges(who, error)) return nullptr;
      const std::string left = "the hive of " + who + " was still loaded by an earlier run of talopts (process " +
                               std::to_string(*leftBy) + ") that ended before it could unload it";
      const LONG unloaded = RegUnLoadKeyW(HKEY_USERS, account->sid.c_str());
      if (unloaded != ERROR_SUCCESS) {
        error = Failure(UserFailure::Platform, left + ", and it cannot be unloaded: " +
                                                   WindowsErrorText(static_cast<DWORD>(unloaded)));
        return nullptr;
      }
      ForgetHiveLoad(account->sid);
      desktop->notes_.push_back(left + "; it was unloaded");
      // Sends control into the next block, which loads the hive afresh and gives it a guard that
      // unloads it at the end.
      status = ERROR_FILE_NOT_FOUND;
    }
  }
  if (status == ERROR_FILE_NOT_FOUND) {
    const std::wstring hiveFile = profileFolder + kHiveFile;
    if (!FileExists(hiveFile)) {
      error = Failure(UserFailure::NoProfile, "the profile of " + who + " holds no registry hive (looked for " +
                                                  Utf8(hiveFile) + ")");
      return nullptr;
    }
    if (!desktop->EnableHivePrivileges(who, error)) return nullptr;
    // The record first: a run cut short after the load leaves it for the next run to find.
    std::string recordError;
    if (!RecordHiveLoad(account->sid, recordError)) {
      error = Failure(UserFailure::Platform, recordError);
      return nullptr;
    }
    status = RegLoadKeyW(HKEY_USERS, account->sid.c_str(), hiveFile.c_str());
    if (status != ERROR_SUCCESS) {
      // Nothing was loaded, so a record left behind would make a later run take a hive loaded by
      // somebody else for a leftover.
      ForgetHiveLoad(account->sid);
      error = Failure(UserFailure::Platform, "cannot load the hive of " + who + " from " + Utf8(hiveFile) + ": " +
                                                 WindowsErrorText(static_cast<DWORD>(status)));
      return nullptr;
    }
    // Set before the key is opened, so the hive is unloaded again even if opening it fails. A hive
    // that was already loaded for its user never gets this guard and stays loaded.
    desktop->hive_.emplace(account->sid);
    status = RegOpenKeyExW(HKEY_USERS, account->sid.c_str(), 0, access, desktop->userKey_.put());
  }
  if (status != ERROR_SUCCESS) {
    error = Failure(UserFailure::Platform, "cannot open the registry hive of " + who + ": " +
                                               WindowsErrorText(static_cast<DWORD>(status)));
    return nullptr;
  }

  status = RegOverridePredefKey(HKEY_CURRENT_USER, desktop->userKey_.get());
  if (status != ERROR_SUCCESS) {
    error = Failure(UserFailure::Platform, "cannot point HKEY_CURRENT_USER at the hive of " + who + ": " +
                                               WindowsErrorText(static_cast<DWORD>(status)));
    return nullptr;
  }
  // Created only after the override took effect, so its destructor has something to undo.
  desktop->currentUser_.emplace();

  // USERPROFILE first: the user's own shell folders name their local application data through it.
  // What they name is the user's to write, and is taken only inside the profile folder.
  desktop->userProfile_.emplace(L"USERPROFILE", Environment(L"USERPROFILE"));
  if (!SetEnvironmentVariableW(L"USERPROFILE", profileFolder.c_str())) {
    error = Failure(UserFailure::Platform, "cannot set USERPROFILE: " + WindowsErrorText(GetLastError()));
    return nullptr;
  }
  std::string named;
  if (const std::optional<std::wstring> folder =
          StringValue(desktop->userKey_.get(), kShellFolders, L"Local AppData", false, status)) {
    named = Utf8(Expanded(*folder).value_or(*folder));
  }
  const std::optional<std::string> localAppData = LocalAppDataFolder(named, *profile, who, refusal);
  if (!localAppData) {
    error = Failure(UserFailure::UntrustedFolder, refusal);
    return nullptr;
  }
  // The same order as for USERPROFILE: remember the old value first, then set the new one.
  desktop->localAppData_.emplace(L"LOCALAPPDATA", Environment(L"LOCALAPPDATA"));
  if (!SetEnvironmentVariableW(L"LOCALAPPDATA", Wide(*localAppData).c_str())) {
    error = Failure(UserFailure::Platform, "cannot set LOCALAPPDATA: " + WindowsErrorText(GetLastError()));
    return nullptr;
  }
  return desktop;
}

}  // namespace talopts
