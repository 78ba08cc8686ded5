// Which users' hives talopts has loaded (--for-user) and not yet unloaded: a record of the process
// that loaded each, kept under HKEY_LOCAL_MACHINE in a volatile key, which goes at a restart as the
// hives do. A run that is killed before it unloads what it loaded leaves its record behind, and a
// later run tells from it that the hive is a leftover rather than a logged-on user's.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace talopts {

// Under HKEY_LOCAL_MACHINE, one volatile key per SID, with the REG_DWORD "Process" and the
// REG_QWORD "Started" (that process's creation time, a FILETIME).
inline constexpr const wchar_t* kLoadedHivesKey = L"SOFTWARE\\Kalvor\\Orvane\\TaloptsLoadedHives";

// Records this process as the one that loads the hive of sid, before it loads it. False, with
// error, when the record cannot be written (the hive is then not loaded).
bool RecordHiveLoad(const std::wstring& sid, std::string& error);

// Removes the record of sid's hive, once it is unloaded.
void ForgetHiveLoad(const std::wstring& sid);

// The process id of the talopts run that loaded sid's hive, when that run has ended; nullopt
// when there is no record, or its process still runs or cannot be told to have ended.
std::optional<DWORD> HiveLeftByEndedRun(const std::wstring& sid);

// Whether any process of the station runs as the user of sid: a logged-on user owns their hive.
// True when the processes cannot be looked at.
bool AnyProcessRunsAs(PSID sid);

}  // namespace talopts
