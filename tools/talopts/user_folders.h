// Where another user's folders may lie (--for-user). The profile folder comes from the machine's
// profile list (ProfileList's "ProfileImagePath"), which only administrators write, and must lie
// below the profiles folder that list names ("ProfilesDirectory"). The local application data
// folder, where the Power User Menu lives, is the standard one below the profile unless the
// user's own hive names another ("Local AppData" under User Shell Folders): the user may write
// that value, so it is taken only inside the profile folder. Each must be a plain absolute path
// on a local drive: a relative path would be found from talopts' current folder, a share or a
// device path would reach beyond the station, and names such as ".." could lead out of the
// folder they seem to lie in. Everything is judged from the text alone, before any file is
// looked at. Pure logic: no Win32.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talopts {

// Why a path is refused.
enum class PathFault {
  Relative,      // no drive and root: found from the current folder
  Share,         // \\server\share
  Device,        // a device path: \\?\C:\..., \\.\C:\... or \??\C:\...
  Variable,      // a %variable% left unexpanded
  NotPlain,      // an empty name, "." or "..", a name ending in a dot or a blank, a character no name has
  DriveRoot,     // C:\ itself
  NetworkDrive,  // a drive letter that stands for a share
  Outside,       // not inside the folder that must hold it
};

// True when the drive of that letter (A-Z, a-z) stands for a share of the network.
using NetworkDriveTest = std::function<bool(char letter)>;

// "C:\Users\kiosk": the plain form of an absolute path on a local drive (backslashes, no
// trailing one), or why it is refused.
struct CheckedPath {
  std::string path;                // in plain form when taken, else as given
  std::optional<PathFault> fault;  // nullopt when taken
};

// The profile folder that ProfileList names for a user (expanded), which must lie below the
// profiles folder it names. On refusal error says which path is refused and why, for the user
// named by who.
std::optional<std::string> ProfileFolder(std::string_view imagePath, std::string_view profilesDirectory,
                                         const std::string& who, const NetworkDriveTest& networkDrive, std::string& error);

// The local application data folder of the profile folder (as ProfileFolder made it): the
// standard one, profile\AppData\Local, when the user's hive names none (value empty), else the
// value (expanded) when it lies inside the profile folder.
std::optional<std::string> LocalAppDataFolder(std::string_view value, const std::string& profile, const std::string& who,
                                              std::string& error);

// The plain form of path, or why it is refused: Relative, Share, Device, Variable, NotPlain,
// DriveRoot or NetworkDrive.
CheckedPath CheckLocalPath(std::string_view path, const NetworkDriveTest& networkDrive);

// True when path lies strictly below folder, both in plain form; names compare as Windows
// compares them in ASCII, without regard to case (other letters must match exactly).
bool LiesBelow(std::string_view path, std::string_view folder);

}  // namespace talopts
