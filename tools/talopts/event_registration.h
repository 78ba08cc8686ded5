// The registration of the event source under which tal64.dll records every change of the
// start options, so that the records show their text instead of a "description cannot be
// found" preamble.
#pragma once

#include <string>

namespace talopts {

inline constexpr const wchar_t* kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Orvane Startup Options";

// Error, warning and information records.
inline constexpr unsigned long kTypesSupported = 0x7;

// Writes the source's key in HKEY_LOCAL_MACHINE with EventMessageFile naming messageFile, a
// full path, and TypesSupported. On failure error says why.
bool WriteEventRegistration(const std::wstring& messageFile, std::string& error);

// Removes the source's key; removed tells whether there was one.
bool RemoveEventRegistration(bool& removed, std::string& error);

}  // namespace talopts
