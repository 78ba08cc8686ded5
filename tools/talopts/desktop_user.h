// Whose desktop options talopts reads and sets: the user it runs as, or the user that
// --for-user names. The checks of what --for-user is given, what becomes of a user that cannot
// be reached, and whether a set run as LocalSystem goes ahead. Pure logic: no Win32.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exit_status.h"
#include "station_facts.h"

namespace talopts {

// How --for-user names its user: a SID ("S-1-5-21-...") or an account name ("user",
// "DOMAIN\user", "user@domain").
enum class UserForm { Sid, Name };

// The form of a --for-user argument; nullopt, with error saying why, for one that is neither:
// empty, with control characters or the characters no account name has (" / [ ] : ; | = , + *
// ? < >), more than one backslash, a SID that is malformed or has more sub-authorities than
// Windows allows (15), or a name longer than Windows allows (a user name 20 characters, a
// domain 15, or 255 as a DNS name, a user principal name 1024). Nothing of the platform is
// asked: what no account can be never reaches it.
std::optional<UserForm> ParseUserArgument(std::string_view text, std::string& error);

// Why the user of --for-user cannot be reached.
enum class UserFailure {
  NoSuchAccount,    // the name or SID names no account here
  NotAUser,         // it names a group or an alias
  NoProfile,        // the account has no profile on this station (no ProfileList entry, no NTUSER.DAT)
  UntrustedFolder,  // its profile or local application data folder lies where none may (user_folders.h)
  Platform,         // the platform refused: a privilege, the hive's load, the redirection
};
// Nothing is written in every case; an account or profile that is not there, or whose folders
// are not taken, is a mistake in what was asked (status 3), a platform that refused is an error
// (status 2).
ExitStatus ExitStatusOf(UserFailure failure);

// The message of a set refused because talopts runs as LocalSystem without --for-user on a
// station where the set would write the desktop options of the system account's own profile;
// empty when the set may go ahead.
std::string LocalSystemRefusal(const StationFacts& facts);

// "NT AUTHORITY\SYSTEM (S-1-5-18)", "an account whose name cannot be looked up (S-1-...)".
std::string AccountText(const std::string& name, const std::string& sid);

}  // namespace talopts
