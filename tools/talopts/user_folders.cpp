#include "user_folders.h"

#include "options.h"

namespace talopts {
namespace {

// Where a profile keeps its local application data when its hive names no other folder.
constexpr std::string_view kStandardLocalAppData = "\\AppData\\Local";

// Windows takes both as separators.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name that means what it says: Windows drops a trailing dot or blank (so "." and ".." too,
// which it reads as steps), and takes none of these characters in a name.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string Reason(PathFault fault, const std::string& container) {
  switch (fault) {
    case PathFault::Relative:
      return "it is a relative path, which would be found from the current folder";
    case PathFault::Share:
      return "it names a share on the network";
    case PathFault::Device:
      return "it is a device path";
    case PathFault::Variable:
      return "it holds a variable that does not expand";
    case PathFault::NotPlain:
      return "it is no plain path (an empty name, . or .., a name ending in a dot or a blank, or a character no "
             "file name has)";
    case PathFault::DriveRoot:
      return "it is the root of a drive";
    case PathFault::NetworkDrive:
      return "its drive stands for a share on the network";
    case PathFault::Outside:
      return "it lies outside " + container;
  }
  return {};
}

// "<subject>, <path>, is refused: <reason>".
std::string Refusal(const std::string& subject, std::string_view path, PathFault fault, const std::string& container = {}) {
  return subject + ", " + std::string(path) + ", is refused: " + Reason(fault, container);
}

}  // namespace

CheckedPath CheckLocalPath(std::string_view path, const NetworkDriveTest& networkDrive) {
  const auto refused = [&](PathFault fault) { return CheckedPath{std::string(path), fault}; };
  if (path.find('%') != std::string_view::npos) return refused(PathFault::Variable);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const bool device = path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3]);
    return refused(device ? PathFault::Device : PathFault::Share);
  }
  if (path.size() >= 4 && IsSeparator(path[0]) && path[1] == '?' && path[2] == '?' && IsSeparator(path[3]))
    return refused(PathFault::Device);
  if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != ':' || !IsSeparator(path[2]))
    return refused(PathFault::Relative);

  std::string_view names = path.substr(3);
  if (!names.empty() && IsSeparator(names.back())) names.remove_suffix(1);  // "C:\Users\kiosk\"
  if (names.empty()) return refused(PathFault::DriveRoot);
  std::string plain{path[0], ':'};
  for (;;) {
    std::size_t end = 0;
    while (end < names.size() && !IsSeparator(names[end])) ++end;
    const std::string_view name = names.substr(0, end);
    if (!IsPlainName(name)) return refused(PathFault::NotPlain);
    plain += '\\';
    plain += name;
    if (end == names.size()) break;
    names.remove_prefix(end + 1);
  }
  if (networkDrive && networkDrive(path[0])) return refused(PathFault::NetworkDrive);
  return {plain, std::nullopt};
}

bool LiesBelow(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path[folder.size()] == '\\' &&
         SameIgnoringAsciiCase(path.substr(0, folder.size()), folder);
}

std::optional<std::string> ProfileFolder(std::string_view imagePath, std::string_view profilesDirectory,
                                         const std::string& who, const NetworkDriveTest& networkDrive, std::string& error) {
  const std::string subject = "the profile folder that ProfileList names for " + who;
  const CheckedPath profile = CheckLocalPath(imagePath, networkDrive);
  if (profile.fault) {
    error = Refusal(subject, imagePath, *profile.fault);
    return std::nullopt;
  }
  if (profilesDirectory.empty()) {
    error = "ProfileList names no profiles folder (ProfilesDirectory), below which the profile folder of " + who +
            " must lie";
    return std::nullopt;
  }
  const CheckedPath profiles = CheckLocalPath(profilesDirectory, networkDrive);
  if (profiles.fault) {
    error = Refusal("the profiles folder that ProfileList names (ProfilesDirectory)", profilesDirectory, *profiles.fault);
    return std::nullopt;
  }
  if (!LiesBelow(profile.path, profiles.path)) {
    error = Refusal(subject, imagePath, PathFault::Outside, "the profiles folder " + profiles.path);
    return std::nullopt;
  }
  return profile.path;
}

std::optional<std::string> LocalAppDataFolder(std::string_view value, const std::string& profile, const std::string& who,
                                              std::string& error) {
  if (value.empty()) return std::string(profile).append(kStandardLocalAppData);
  const std::string subject =
      "the local application data folder that the registry of " + who + " names (\"Local AppData\" under User Shell Folders)";
  // Inside the profile folder it is on the profile's drive, which ProfileFolder judged.
  const CheckedPath folder = CheckLocalPath(value, nullptr);
  if (folder.fault) {
    error = Refusal(subject, value, *folder.fault);
    return std::nullopt;
  }
  if (!SameIgnoringAsciiCase(folder.path, profile) && !LiesBelow(folder.path, profile)) {
    error = Refusal(subject, value, PathFault::Outside, "the profile folder " + profile);
    return std::nullopt;
  }
  return folder.path;
}

}  // namespace talopts
