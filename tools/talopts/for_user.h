// The desktop options of another user (--for-user): while a UserDesktop lives, HKEY_CURRENT_USER
// of this process is that user's registry hive and LOCALAPPDATA and USERPROFILE name their
// profile's folders, so that tal64.dll reads and writes that user's policies and Power User Menu
// folder. The folders come from trusted places only (user_folders.h), judged before any file is
// looked at. The hive is loaded from the profile's NTUSER.DAT when the user is not logged on
// (with the backup and restore privileges enabled for it), and unloaded again; a hive that an
// earlier run loaded and left behind when it was cut short is unloaded first (loaded_hives.h).
// Everything it changes is put back when it goes, and on every path out of Redirect that fails.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_user.h"
#include "handles.h"

namespace talopts {

struct UserError {
  UserFailure failure = UserFailure::Platform;
  std::string message;
};

class UserDesktop {
 public:
  // user is a name (user, DOMAIN\user, user@domain) or a SID, as ParseUserArgument took it. On
  // failure, null, and error says what could not be had; nothing is left changed.
  static std::unique_ptr<UserDesktop> Redirect(const std::string& user, UserError& error);

  UserDesktop(const UserDesktop&) = delete;
  UserDesktop& operator=(const UserDesktop&) = delete;
  ~UserDesktop();

  const std::string& name() const { return name_; }  // DOMAIN\user; empty when it cannot be looked up
  const std::string& sid() const { return sid_; }
  const std::string& profile() const { return profile_; }
  // What Redirect did that the person should know of (a hive left loaded, unloaded), one line each.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  UserDesktop() = default;

  // A privilege of this process's token enabled, and given its former state back when it goes.
  class EnabledPrivilege {
   public:
    EnabledPrivilege(HANDLE token, const TOKEN_PRIVILEGES& previous) : token_(token), previous_(previous) {}
    EnabledPrivilege(const EnabledPrivilege&) = delete;
    EnabledPrivilege& operator=(const EnabledPrivilege&) = delete;
    ~EnabledPrivilege();

   private:
    HANDLE token_;
    TOKEN_PRIVILEGES previous_;
  };

  // The backup and restore privileges, which loading and unloading a hive take, enabled until
  // the desktop goes; false, with error, when they cannot be.
  bool EnableHivePrivileges(const std::string& who, UserError& error);

  // A hive this process loaded under HKEY_USERS; unloaded when it goes, and its record
  // (loaded_hives.h) removed once it is.
  class LoadedHive {
   public:
    explicit LoadedHive(std::wstring sid) : sid_(std::move(sid)) {}
    LoadedHive(const LoadedHive&) = delete;
    LoadedHive& operator=(const LoadedHive&) = delete;
    ~LoadedHive();

   private:
    std::wstring sid_;
  };

  // HKEY_CURRENT_USER mapped to another key for this process; the default mapping is back when
  // it goes.
  class CurrentUserOverride {
   public:
    CurrentUserOverride() = default;
    CurrentUserOverride(const CurrentUserOverride&) = delete;
    CurrentUserOverride& operator=(const CurrentUserOverride&) = delete;
    ~CurrentUserOverride();
  };

  // A variable of the process's environment set, and its former value (or its absence) back
  // when it goes.
  class EnvironmentOverride {
   public:
    EnvironmentOverride(std::wstring name, std::optional<std::wstring> previous)
        : name_(std::move(name)), previous_(std::move(previous)) {}
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride();

   private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
  };

  std::string name_;
  std::string sid_;
  std::string profile_;
  std::vector<std::string> notes_;

  // In the order they are made; they are undone in the opposite order: the environment and the
  // mapping first, then the key closed, the hive unloaded (no handle of this process may be open
  // in it) and the privileges given back last.
  tal::KernelHandle token_;
  std::optional<EnabledPrivilege> backup_;
  std::optional<EnabledPrivilege> restore_;
  std::optional<LoadedHive> hive_;
  tal::RegKey userKey_;
  std::optional<CurrentUserOverride> currentUser_;
  std::optional<EnvironmentOverride> userProfile_;
  std::optional<EnvironmentOverride> localAppData_;
};

}  // namespace talopts
