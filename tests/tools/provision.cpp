// provision.exe: sets up a demo station in the Wine prefix (or on the Windows machine) it runs
// in, so that tal64.dll reads the start-options word asked for. Everything the library knows
// is cleared first; then the services of both groups are created, the Winlogon value, the
// policy values and the Power User Menu folder are written, and the security values are set.
//
//   provision.exe [--word W] [--secure N] [--domain-controller N] [--user NAME]
//                 [--profile SID [--profile-name NAME] [--load-profile 1]
//                  [--profile-image-path PATH] [--profile-local-appdata PATH]]
//
//   --word W               the word to read back (default 0x100: services and mesh networking
//                          off, manual logon, the open desktop with its menu)
//   --secure N             "SecureStatus" of the stand-in security library (default 0)
//   --domain-controller N  "DomainController" (default: not set, the system decides)
//   --user NAME            the stored logon user name of a secured station
//   --profile SID          a second user's profile, C:\users\NAME (--profile-name, default
//                          station-user): its ProfileList entry, its hive and its menu, with the
//                          desktop the word asks for, as the user who logs on at the station
//   --load-profile 1       leaves that hive loaded under HKEY_USERS\SID, as when the user is
//                          logged on
//   --profile-image-path PATH     what its ProfileList entry names, in place of its folder
//   --profile-local-appdata PATH  what its hive's "Local AppData" names, in place of
//                                 %USERPROFILE%\AppData\Local (talopts refuses either where
//                                 no profile's folder may lie)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"
#include "station.h"
#include "win32_station.h"

namespace {

struct Request {
  std::uint32_t word = TAL_OPT_MANUAL_LOGON;
  std::uint32_t secure = 0;
  std::optional<std::uint32_t> domainController;
  std::optional<std::string> user;
  std::optional<win32station::Profile> profile;
  bool loadProfile = false;
};

std::uint32_t Number(const std::string& option, const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0' || value > 0xFFFFFFFFul) {
    throw std::invalid_argument(option + " takes a number, not \"" + text + "\"");
  }
  return static_cast<std::uint32_t>(value);
}

Request Parse(int argc, char** argv) {
  Request request;
  std::optional<std::string> profileSid;
  std::string profileName = "station-user";
  std::string imagePath;
  std::string localAppData;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
    const char* value = argv[++i];
    if (option == "--word") {
      request.word = Number(option, value);
    } else if (option == "--secure") {
      request.secure = Number(option, value);
    } else if (option == "--domain-controller") {
      request.domainController = Number(option, value);
    } else if (option == "--user") {
      request.user = value;
    } else if (option == "--profile") {
      profileSid = value;
    } else if (option == "--profile-name") {
      profileName = value;
    } else if (option == "--profile-image-path") {
      imagePath = value;
    } else if (option == "--profile-local-appdata") {
      localAppData = value;
    } else if (option == "--load-profile") {
      request.loadProfile = Number(option, value) != 0;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  if ((request.word & ~TAL_OPT_VALID_MASK) != 0) throw std::invalid_argument("--word has undefined bits");
  if (profileSid) {
    request.profile = win32station::Profile{.sid = *profileSid, .name = profileName, .imagePath = imagePath,
                                            .localAppDataValue = localAppData};
  } else if (request.loadProfile || !imagePath.empty() || !localAppData.empty()) {
    throw std::invalid_argument("--load-profile, --profile-image-path and --profile-local-appdata need --profile");
  }
  return request;
}

void ProvisionGroup(const tal::ServiceEntry* group, bool on) {
  for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
    win32station::SetService(row->keyName, on ? row->onStartType : SERVICE_DISABLED);
  }
}

void ProvisionPolicies(const tal::PolicyEntry* table, bool enforced) {
  for (const tal::PolicyEntry* row = table; row->subkey != nullptr; ++row) {
    win32station::SetDword(row->root, row->subkey, row->valueName, enforced ? row->enforcedValue : 0);
  }
}

void Provision(const Request& request) {
  win32station::ClearStation();
  const std::uint32_t word = request.word;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) ProvisionGroup(group.rows, (word & group.option) != 0);
  win32station::SetString(HKEY_LOCAL_MACHINE, station::kWinlogonKey, "AutoAdminLogon",
                          (word & TAL_OPT_MANUAL_LOGON) != 0 ? "0" : "1");
  ProvisionPolicies(tal::BasePolicies, true);
  ProvisionPolicies(tal::DesktopPolicies, (word & TAL_OPT_RESTRICTED_DESKTOP) != 0);
  ProvisionPolicies(tal::ShutdownPolicies, (word & TAL_OPT_RESTRICTED_SHUTDOWN) != 0);
  win32station::MakeMenu(win32station::LocalAppData(), (word & TAL_OPT_RESTRICTED_DESKTOP) != 0);
  win32station::SetDword(HKEY_LOCAL_MACHINE, win32station::kSecurityKey, win32station::kSecureStatus, request.secure);
  if (request.domainController) {
    win32station::SetDword(HKEY_LOCAL_MACHINE, win32station::kSecurityKey, win32station::kDomainController,
                           *request.domainController);
  }
  if (request.user) win32station::SetString(HKEY_LOCAL_MACHINE, station::kAutologonKey, "UserName", *request.user);
  if (request.profile) {
    win32station::MakeProfile(*request.profile, word);
    if (request.loadProfile) win32station::LoadProfileHive(*request.profile);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Request request = Parse(argc, argv);
    Provision(request);
    std::printf("Station provisioned for the word 0x%03X (SecureStatus %u", static_cast<unsigned>(request.word),
                static_cast<unsigned>(request.secure));
    if (request.domainController) std::printf(", DomainController %u", static_cast<unsigned>(*request.domainController));
    if (request.user) std::printf(", user %s", request.user->c_str());
    std::printf(").\nPower User Menu folder: %s\n", win32station::MenuFolder().string().c_str());
    std::printf("Its backup folder: %s\n", win32station::MenuBackupFolder().string().c_str());
    if (request.profile) {
      std::printf("Profile of %s: %s (hive %s), its Power User Menu folder: %s\n", request.profile->sid.c_str(),
                  request.profile->Folder().string().c_str(), request.loadProfile ? "loaded" : "not loaded",
                  request.profile->MenuFolder().string().c_str());
    }
    return 0;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "provision: %s\nusage: provision.exe [--word W] [--secure N] [--domain-controller N] "
                         "[--user NAME] [--profile SID [--profile-name NAME] [--load-profile 1] [--profile-image-path PATH] "
                         "[--profile-local-appdata PATH]]\n",
                 error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "provision: %s\n", error.what());
    return 1;
  }
}
