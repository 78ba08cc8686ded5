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
// the stored user name, every policy value of the three tables, the security values, both
// menu folders with anything set aside beside them, and the folder outside the profile; and
// gives the profile variables their own values back.
void ClearStation();

// Whether the shell's file operation deletes a folder here (a stub only answers E_NOTIMPL).
// Asked once per process, on a scratch folder of its own.
bool ShellDeletes();

// Runs a program (a command line, found beside this one) to its end and gives its exit code.
DWORD RunProgram(const std::string& commandLine);

}  // namespace win32station
