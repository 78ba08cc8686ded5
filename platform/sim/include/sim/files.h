// Control of the simulated environment and file system.
//
// Paths are the Linux paths of the real file system, written with '\' or '/' separators and
// optionally on drive "C:", which stands for the Linux root: the path functions translate '\'
// to '/' and convert the UTF-32 wchar_t text to UTF-8. Text that is no valid Unicode fails the
// call (ERROR_INVALID_NAME) rather than being cut; a path that is not absolute names nothing
// (ERROR_PATH_NOT_FOUND), so no test ever touches the folder it runs in.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The user's profile folder (%USERPROFILE%): a new temporary folder for every reset (the
// previous one is removed). LocalAppData() (%LOCALAPPDATA%) is its "AppData/Local", holding
// "Microsoft/Windows" as every profile does.
std::string UserProfile();
std::string LocalAppData();

// Makes link a symbolic link to the folder target: a reparse point, which GetFileAttributesW
// reports as such and the other path functions follow, as Windows follows a junction.
void MakeLink(const std::string& link, const std::string& target);

// The variables that ExpandEnvironmentStringsW substitutes; names compare without regard to
// case. A reset leaves USERPROFILE and LOCALAPPDATA, naming UserProfile() and LocalAppData()
// with '\' separators. A value longer than MAX_PATH makes an expansion that no path buffer
// holds.
void SetEnvironmentVariable(const std::string& name, const std::string& value);
void RemoveEnvironmentVariable(const std::string& name);

}  // namespace sim
