// A station on the real Win32 API: the registry values, services and folders that tal64.dll
// reads and writes, set up and read back directly. Used by the win32 backend of the scenario
// fixture and by the station set-up tool. Every function throws std::runtime_error, naming
// the call and its error, when the platform refuses; what is already absent is no error.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace win32station {

// Where the stand-in security-status library finds its two answers.
inline constexpr const char* kSecurityKey = "SOFTWARE\\Kalvor\\Orvane\\Security";
inline constexpr const char* kSecureStatus = "SecureStatus";
inline constexpr const char* kDomainController = "DomainController";

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Registry, 64-bit view. SetValue creates the key and its path as needed.
void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
              const std::vector<std::uint8_t>& data);
void SetDword(HKEY root, const std::string& key, const std::string& name, std::uint32_t data);
void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text);
void DeleteValue(HKEY root, const std::string& key, const std::string& name);
void DeleteKeyTree(HKEY root, const std::string& key);
std::optional<RegistryValue> GetValue(HKEY root, const std::string& key, const std::string& name);

// Services, as kernel drivers with a placeholder binary: a driver may have any start type,
// boot and system start included, and nothing ever runs it. SetService creates the service or
// changes the start type of the one there; DeleteService also removes its registry key.
void SetService(const std::string& name, DWORD startType);
void DeleteService(const std::string& name);
std::optional<DWORD> ServiceStartType(const std::string& name);

// The folder %LOCALAPPDATA% names in this process, and the menu folder and its backup in it.
std::filesystem::path LocalAppData();
std::filesystem::path MenuFolder();
std::filesystem::path MenuBackupFolder();

// The profile variables the library expands, as a test may break them; ClearStation gives the
// process its own values back.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);
// The Unix path that Wine maps a Windows path to; the path's parent folder must exist. Throws
// when not run under Wine.
std::string UnixPath(const std::filesystem::path& path);
// A Unix symbolic link at link to the folder target, made by /bin/ln beside Wine: Wine shows it
// as a reparse point (a junction), as a link planted in a profile looks on Windows.
void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target);
// Removes such a link, not what it names.
void RemoveLink(const std::filesystem::path& link);
// C:\tal_outside_profile: a folder outside the profile for links to point to.
std::filesystem::path OutsideProfile();

// Removes everything the library reads or writes: both service groups, the Winlogon value,
// the stored user name, every policy value of the three tables, the security values, the mark
// of a change in progress, the user's record of where their menu is, both menu folders with
// anything set aside beside them, and the folder outside the profile; and gives the profile
// variables their own values back.
void ClearStation();

// A menu of a few entries in the folder localAppData names: in its menu folder, or, hidden, in the
// backup beside an empty menu folder (as the restricted desktop keeps it).
void MakeMenu(const std::filesystem::path& localAppData, bool hidden);

// A second user's profile, as Windows keeps one for a user who has logged on at the station
// before: the folder C:\users\NAME, the ProfileList entry of sid naming it, and the registry hive
// NTUSER.DAT in it (written by RegSaveKeyW with the backup privilege enabled), whose shell
// policies and Power User Menu (in the folder the hive's "Local AppData" names, below the
// profile) are those of the desktop the word's bits ask for. The hive is not loaded. The last
// three fields make a profile that names its folders where none may lie.
struct Profile {
  std::string sid;
  std::string name;                                // the profile folder's name
  std::string localAppData = "AppData\\Local";     // below the profile, as its shell folders name it
  std::filesystem::path home = {};                 // the profile's folder when not C:\users\NAME
  std::string imagePath = {};                      // ProfileList's "ProfileImagePath" when not the folder
  std::string localAppDataValue = {};              // the hive's "Local AppData" when not %USERPROFILE%\localAppData
  std::string shellFoldersLocalAppData = {};       // "Local AppData" under the hive's Shell Folders, when set
  std::filesystem::path Folder() const;            // C:\users\NAME, or home
  std::filesystem::path LocalAppData() const;      // below the folder, at localAppData
  std::filesystem::path MenuFolder() const;
  std::filesystem::path MenuBackupFolder() const;
};
void MakeProfile(const Profile& profile, std::uint32_t word);
// Loads the hive under HKEY_USERS\SID, as when the user is logged on, or unloads it; whether it is.
void LoadProfileHive(const Profile& profile);
void UnloadProfileHive(const Profile& profile);
bool ProfileHiveLoaded(const Profile& profile);
// Unloads the hive when loaded, and removes the ProfileList entry and the profile's folder.
void RemoveProfile(const Profile& profile);

// Runs a program (a command line, found beside this one) to its end and gives its exit code.
DWORD RunProgram(const std::string& commandLine);

}  // namespace win32station
