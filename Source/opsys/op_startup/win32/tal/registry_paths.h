// The registry keys the library reads and writes, spelt once for the library, its tests, the
// fuzz targets and the benchmarks.
#pragma once

namespace tal {

// "AutoAdminLogon": whether Windows logs on automatically.
inline constexpr const char* kWinlogonKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// "UserName": the logon credentials of a secured station.
inline constexpr const char* kAutologonKey = "SOFTWARE\\Kalvor\\Orvane\\Autologon";
// The product's own key: the mark of a change of the start options that has begun.
inline constexpr const char* kProductKey = "SOFTWARE\\Kalvor\\Orvane";
inline constexpr const char* kChangeMarkValue = "StartOptionsChangeBegun";
// The product's key among each user's own settings (below HKEY_CURRENT_USER): the record of
// which folder holds that user's Power User Menu, a REG_DWORD, 1 for the backup "WinX.TalBak"
// and 0 for the menu folder "WinX".
inline constexpr const char* kUserProductKey = "Software\\Kalvor\\Orvane";
inline constexpr const char* kUsersMenuValue = "PowerUserMenuInBackup";
// One key per service, named after it.
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// The shell restriction policies, below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
inline constexpr const char* kPoliciesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies";
inline constexpr const char* kExplorerPolicies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
inline constexpr const char* kWauPolicies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\WAU";
inline constexpr const char* kSystemPolicies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
inline constexpr const char* kNonEnumPolicies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\NonEnum";

}  // namespace tal
