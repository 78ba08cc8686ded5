// The answers of the library as talopts keeps them: a reading, a set, their lines; and the facts
// of the station a reading depends on. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "start_options.h"

namespace talopts {

// "OK", "ADJUSTED", "ERROR"; any other code as its hex value.
std::string ResultName(std::uint32_t result);

// 0 OK, 1 ADJUSTED, 2 ERROR; a code outside the three counts as ERROR.
int ExitStatus(std::uint32_t result);

// The exit statuses of talopts beyond the three results.
inline constexpr int kUsageStatus = 3;    // a usage error, or no usable tal64.dll: nothing written
inline constexpr int kRefusedStatus = 4;  // a change refused on a reading that is not OK: nothing written
inline constexpr int kOutputStatus = 5;   // the output could not be written; standard error says whether anything was set

struct Diagnostics {
  std::vector<std::string> lines;  // without their line ends
  bool truncated = false;          // lines were lost to a full buffer
  bool operator==(const Diagnostics&) const = default;
};

// Splits the library's text into lines. A line ends in "\n", or in "\t\n" (the lines about
// services, policies and the menu folder); a last line without an end is kept as it is.
std::vector<std::string> SplitLines(std::string_view text);

// One reading of the options in force; two are the same when they say the same: word, result
// and lines.
struct Reading {
  std::uint32_t word = 0;
  std::uint32_t result = 0;
  Diagnostics diagnostics;
  bool operator==(const Reading&) const = default;
};

// What the station's state depends on besides its settings, as talopts found it: the answers of
// orvsec64.dll (nullopt when it could not be asked) and the user whose profile holds the desktop
// options: the user talopts runs as, or the user --for-user names.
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
  bool ProcessIsLocalSystem() const;
  // Whether the desktop options are those of the system account's own profile.
  bool DesktopOfSystemAccount() const;
};

// One `set`: what was read first, asked for, answered, and read back.
struct Setting {
  std::optional<Reading> inForce;
  std::uint32_t requested = 0;  // the word handed to the library
  bool changed = false;  // TalSetStartOptions was called
  std::uint32_t result = 0;
  Diagnostics diagnostics;
  std::vector<std::string> ownLines;  // talopts' lines for an ERROR the library did not explain
  std::optional<Reading> applied;     // the reading after the set; none when nothing was called
  std::vector<std::string> warnings;
};

}  // namespace talopts
