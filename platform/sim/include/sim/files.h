// Control of the simulated environment and file system.
//
// The file system lives in memory: folders, files with their content, and links. Paths are
// Linux-style paths from its root, written with '\' or '/' separators and optionally on drive
// "C:", which stands for the root: the path functions translate '\' to '/' and convert the
// UTF-32 wchar_t text to UTF-8. Names compare without regard to ASCII case, as on Windows, and
// a folder lists its entries in that order, each as it was created. Text that is no valid
// Unicode fails the call (ERROR_INVALID_NAME) rather than being cut; a path that is not
// absolute names nothing (ERROR_PATH_NOT_FOUND).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sim {

// The user's profile folder (%USERPROFILE%), "/Users/Station" after every reset, which
// empties the file system. LocalAppData() (%LOCALAPPDATA%) is its "AppData/Local", holding
// "Microsoft/Windows" as every profile does.
std::string UserProfile();
std::string LocalAppData();

// A folder, with every folder on the way; a file with its content, likewise.
void MakeFolder(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Makes link a symbolic link to the folder target: a reparse point, which GetFileAttributesW
// reports as such and the other path functions follow, as Windows follows a junction.
void MakeLink(const std::string& link, const std::string& target);
// The entry at path with everything in it; a link goes, not what it names. MoveTree gives it a
// new path, whose folder must exist, as another program might.
void RemoveTree(const std::string& path);
void MoveTree(const std::string& from, const std::string& to);

// A folder's content as a value: files by path below the folder (with '/' separators) with
// their content, folders ending in '/'. A file at the path itself is the entry "". A link
// reads as what it names, and a folder it names is not entered. nullopt when nothing is there.
using Tree = std::map<std::string, std::string>;
std::optional<Tree> ReadTree(const std::string& path);

// Listings (FindFirstFileW) and files (CreateFileW) that are open.
std::uint64_t OpenFindHandles();
std::uint64_t OpenFileHandles();

// The variables that ExpandEnvironmentStringsW substitutes; names compare without regard to
// case. A reset leaves USERPROFILE and LOCALAPPDATA, naming UserProfile() and LocalAppData()
// on drive C: with '\' separators. A value longer than MAX_PATH makes an expansion that no path
// buffer holds.
void SetEnvironmentVariable(const std::string& name, const std::string& value);
void RemoveEnvironmentVariable(const std::string& name);

}  // namespace sim
