// Control of the simulated environment and file system.
//
// Paths are the Linux paths of the real file system, written with '\' or '/' separators:
// the path functions translate '\' to '/' and convert the UTF-32 wchar_t text to UTF-8. Text
// that is no valid Unicode fails the call (ERROR_INVALID_NAME) rather than being cut.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The Linux folder that %LOCALAPPDATA% names: a new temporary folder for every reset (the
// previous one is removed), holding "Microsoft/Windows" as every profile does.
std::string LocalAppData();

// The variables that ExpandEnvironmentStringsW substitutes; names compare without regard to
// case. A reset leaves only LOCALAPPDATA, naming LocalAppData() with '\' separators. A value
// longer than MAX_PATH makes an expansion that no path buffer holds.
void SetEnvironmentVariable(const std::string& name, const std::string& value);
void RemoveEnvironmentVariable(const std::string& name);

namespace detail {
// The Linux path of a wide Windows-style path; false when the text is no valid Unicode.
bool LinuxPath(const wchar_t* path, std::string& linuxPath);
void ResetFiles();
}  // namespace detail

}  // namespace sim
