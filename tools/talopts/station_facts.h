// What a station's state depends on besides its settings, as talopts finds it: the answers of
// orvsec64.dll and the user whose profile holds the desktop options. Pure logic: no Win32.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talopts {

// The SID of LocalSystem, the account services and management agents run as.
inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";

// The answers of orvsec64.dll (nullopt when it could not be asked) and the user whose profile
// holds the desktop options: the user talopts runs as, or the user --for-user names.
struct StationFacts {
  std::optional<bool> secured;
  std::optional<bool> domainController;
  std::string userName;  // DOMAIN\user of the desktop options; empty when it cannot be looked up
  std::string userSid;   // S-1-5-...; empty when the token cannot be read
  bool credentials = false;  // logon credentials for a secured station's automatic logon are stored
  // With --for-user: the desktop options are those of userSid, in the profile folder named here,
  // and talopts runs as processSid.
  bool forUser = false;
  std::string profile{};
  std::string processSid{};

  // Whether talopts runs as LocalSystem, whoever's desktop it is aimed at.
  bool ProcessIsLocalSystem() const { return (forUser ? processSid : userSid) == kLocalSystemSid; }
  // Whether the desktop options are those of the system account's own profile.
  bool DesktopOfSystemAccount() const { return userSid == kLocalSystemSid; }
  // Whether a set writes the desktop options: on every station that is not secured the library
  // writes the policies and the menu folder, whatever the word.
  bool SetTouchesDesktop() const { return secured != true; }
  // Whether a set would write the desktop options of the system account's own profile, which
  // nobody logs on with: run as LocalSystem, not aimed at another user, on a station whose
  // desktop a set writes. Such a set is never what an agent is sent to do.
  bool SetWritesSystemDesktop() const { return ProcessIsLocalSystem() && !forUser && SetTouchesDesktop(); }
};

}  // namespace talopts
