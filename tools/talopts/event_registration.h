// The registration of the event source under which tal64.dll records every change of the
// start options, so that the records show their text instead of a "description cannot be
// found" preamble.
#pragma once

#include <string>
#include <vector>

#include "change_record.h"

namespace talopts {

// The key of tal64.dll's event source in HKEY_LOCAL_MACHINE: the Application log's key and the
// source's name.
inline constexpr const char* kApplicationLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
inline std::string EventSourceKey() { return std::string(kApplicationLogKey) + "\\" + tal::kEventSource; }

// The values of that key: the message file's full path (REG_SZ), and the record types the
// source writes (REG_DWORD): error, warning and information records.
inline constexpr const wchar_t* kEventMessageFileValue = L"EventMessageFile";
inline constexpr const wchar_t* kTypesSupportedValue = L"TypesSupported";
inline constexpr unsigned long kTypesSupported = 0x7;

// Writes the source's key in HKEY_LOCAL_MACHINE with EventMessageFile naming messageFile, a
// full path, and TypesSupported. On failure error says why.
bool WriteEventRegistration(const std::wstring& messageFile, std::string& error);

// True when file is a DLL carrying a message table with message 0, the record's text. On
// false error says what it is not.
bool CarriesMessageTable(const std::wstring& file, std::string& error);

// The names of what ordinary users (Everyone, Authenticated Users, Users, Interactive, Guests)
// may write among the file and its folder, as "the folder C:\\x": whoever can write them can
// change what the events say. Allowing entries are read; denying ones are not weighed, so a
// folder that denies what it also allows is still named.
std::vector<std::string> WritableByOrdinaryUsers(const std::wstring& file);

// Removes the source's key; removed tells whether there was one.
bool RemoveEventRegistration(bool& removed, std::string& error);

}  // namespace talopts
