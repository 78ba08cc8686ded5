// Another user's folders from trusted places only: the profile folder that ProfileList names,
// below its profiles folder, and a local application data folder the user's own hive names only
// inside that profile; each a plain path on a local drive, judged from its text before any file
// is looked at.
#include <optional>
#include <string>

#include "user_folders.h"
#include "sim_test.h"

namespace {

// Runs tables of paths through talopts::ProfileFolder and talopts::LocalAppDataFolder and checks,
// for each row, both the folder returned and the exact message. The first table pairs a profile
// path with the profiles folder it must lie below. The second holds the profile fixed and varies
// the folder named inside it. A row expects either a folder and an empty message, or no folder and
// the full text of the refusal. Both tables build their messages from the same account text, which
// the functions receive as an argument, so a change of wording in a refusal has to be made here
// too.
const std::string kWho = "STATION\\kiosk (S-1-5-21-1-2-3-1001)";

// N: stands for a share, as a drive mapped to one does.
bool NetworkDriveN(char letter) { return letter == 'N' || letter == 'n'; }

// One call of ProfileFolder and its outcome. The rows are filled by position, so a new field
// belongs after the existing ones or each row has to change.
struct ProfileCase {
  const char* name;
  const char* imagePath;
  const char* profilesDirectory;
  // The folder in its cleaned form, not as typed; nullopt means refused.
  std::optional<std::string> folder;
  // Left out by accepted rows: the empty default then makes the test fail if a message comes with
  // a folder.
  std::string error = {};
  // GoogleTest finds this through the argument's type and prints the row's name on a failure, not
  // the bytes of the struct.
  friend void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }
};

// The start shared by refusals of the profile path itself; the path as given follows it. It is
// built from kWho when the program starts, so it must stay below kWho and above the table that
// uses it.
const std::string kProfileOf = "the profile folder that ProfileList names for " + kWho + ", ";

const ProfileCase kProfiles[] = {
    {"standard", "C:\\Users\\kiosk", "C:\\Users", "C:\\Users\\kiosk"},
    {"anyCase", "c:\\users\\Kiosk", "C:\\Users", "c:\\users\\Kiosk"},
    {"forwardSlashesAndATrailingOne", "C:/Users/kiosk/", "C:\\Users\\", "C:\\Users\\kiosk"},
    {"deeperBelow", "D:\\Profiles\\corp\\kiosk", "D:\\Profiles", "D:\\Profiles\\corp\\kiosk"},
    {"relative", "Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "Users\\kiosk, is refused: it is a relative path, which would be found from the current folder"},
    {"relativeToTheDrivesFolder", "C:Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "C:Users\\kiosk, is refused: it is a relative path, which would be found from the current folder"},
    {"rootedWithoutDrive", "\\Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "\\Users\\kiosk, is refused: it is a relative path, which would be found from the current folder"},
    {"share", "\\\\host\\share\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "\\\\host\\share\\kiosk, is refused: it names a share on the network"},
    {"shareWithForwardSlashes", "//host/share/kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "//host/share/kiosk, is refused: it names a share on the network"},
    {"devicePath", "\\\\?\\C:\\Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "\\\\?\\C:\\Users\\kiosk, is refused: it is a device path"},
    {"devicePathWithADot", "\\\\.\\C:\\Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "\\\\.\\C:\\Users\\kiosk, is refused: it is a device path"},
    {"objectManagerPath", "\\??\\C:\\Users\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "\\??\\C:\\Users\\kiosk, is refused: it is a device path"},
    {"driveRoot", "C:\\", "C:\\Users", std::nullopt, kProfileOf + "C:\\, is refused: it is the root of a drive"},
    {"networkDrive", "N:\\Users\\kiosk", "N:\\Users", std::nullopt,
     kProfileOf + "N:\\Users\\kiosk, is refused: its drive stands for a share on the network"},
    {"unexpandedVariable", "%ProfileRoot%\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "%ProfileRoot%\\kiosk, is refused: it holds a variable that does not expand"},
    {"stepUp", "C:\\Users\\..\\Windows", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Users\\..\\Windows, is refused: it is no plain path (an empty name, . or .., a name ending in a "
                  "dot or a blank, or a character no file name has)"},
    {"trailingDot", "C:\\Users\\kiosk.", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Users\\kiosk., is refused: it is no plain path (an empty name, . or .., a name ending in a dot "
                  "or a blank, or a character no file name has)"},
    {"stream", "C:\\Users\\kiosk:hidden", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Users\\kiosk:hidden, is refused: it is no plain path (an empty name, . or .., a name ending in a "
                  "dot or a blank, or a character no file name has)"},
    {"emptyName", "C:\\Users\\\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Users\\\\kiosk, is refused: it is no plain path (an empty name, . or .., a name ending in a dot "
                  "or a blank, or a character no file name has)"},
    {"outsideTheProfilesFolder", "C:\\tal_outside_profile\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\tal_outside_profile\\kiosk, is refused: it lies outside the profiles folder C:\\Users"},
    {"theProfilesFolderItself", "C:\\Users", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Users, is refused: it lies outside the profiles folder C:\\Users"},
    {"nameThatStartsLikeTheProfilesFolder", "C:\\UsersOld\\kiosk", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\UsersOld\\kiosk, is refused: it lies outside the profiles folder C:\\Users"},
    {"systemProfile", "C:\\Windows\\system32\\config\\systemprofile", "C:\\Users", std::nullopt,
     kProfileOf + "C:\\Windows\\system32\\config\\systemprofile, is refused: it lies outside the profiles folder "
                  "C:\\Users"},
    {"noProfilesFolder", "C:\\Users\\kiosk", "", std::nullopt,
     "ProfileList names no profiles folder (ProfilesDirectory), below which the profile folder of " + kWho +
         " must lie"},
    {"profilesFolderOnAShare", "C:\\Users\\kiosk", "\\\\host\\profiles", std::nullopt,
     "the profiles folder that ProfileList names (ProfilesDirectory), \\\\host\\profiles, is refused: it names a share "
     "on the network"},
};

class ProfileFolderTest : public SimTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileFolderTest, ComesFromTheProfileListBelowItsProfilesFolder) {
  const ProfileCase& c = GetParam();
  // Starts empty, so an accepted row also proves that the call wrote no message.
  std::string error;
  // This call must come before the check of error, which it fills. NetworkDriveN answers for the
  // drives, so the networkDrive row does not depend on a mapped drive on the machine. EXPECT
  // rather than ASSERT lets a wrong folder and a wrong message show in one run.
  EXPECT_EQ(talopts::ProfileFolder(c.imagePath, c.profilesDirectory, kWho, NetworkDriveN, error), c.folder);
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(ForUser, ProfileFolderTest, ::testing::ValuesIn(kProfiles), CaseName());

// One call of LocalAppDataFolder. The profile is no field, because every row is judged against
// kProfile.
struct LocalAppDataCase {
  const char* name;
  const char* value;  // as the user's hive names it, expanded; empty: it names none
  std::optional<std::string> folder;
  std::string error = {};
  friend void PrintTo(const LocalAppDataCase& c, std::ostream* out) { *out << c.name; }
};

// Already in the form ProfileFolder returns, without a trailing backslash. The expected folders
// and messages below spell it out, so they change with it.
const std::string kProfile = "C:\\Users\\kiosk";
const std::string kLocalAppDataOf =
    "the local application data folder that the registry of " + kWho + " names (\"Local AppData\" under User Shell "
    "Folders), ";

const LocalAppDataCase kLocalAppData[] = {
    {"noneNamed", "", "C:\\Users\\kiosk\\AppData\\Local"},
    {"standard", "C:\\Users\\kiosk\\AppData\\Local", "C:\\Users\\kiosk\\AppData\\Local"},
    {"movedWithinTheProfile", "c:\\users\\KIOSK\\Local Settings\\Application Data",
     "c:\\users\\KIOSK\\Local Settings\\Application Data"},
    {"theProfileItself", "C:\\Users\\kiosk\\", "C:\\Users\\kiosk"},
    {"anotherProfile", "C:\\Users\\admin\\AppData\\Local", std::nullopt,
     kLocalAppDataOf + "C:\\Users\\admin\\AppData\\Local, is refused: it lies outside the profile folder C:\\Users\\kiosk"},
    {"aProfileWhoseNameStartsTheSame", "C:\\Users\\kiosk2\\AppData\\Local", std::nullopt,
     kLocalAppDataOf +
         "C:\\Users\\kiosk2\\AppData\\Local, is refused: it lies outside the profile folder C:\\Users\\kiosk"},
    {"stepsOutOfTheProfile", "C:\\Users\\kiosk\\..\\admin\\AppData\\Local", std::nullopt,
     kLocalAppDataOf + "C:\\Users\\kiosk\\..\\admin\\AppData\\Local, is refused: it is no plain path (an empty name, . or "
                       ".., a name ending in a dot or a blank, or a character no file name has)"},
    {"share", "\\\\host\\share\\AppData\\Local", std::nullopt,
     kLocalAppDataOf + "\\\\host\\share\\AppData\\Local, is refused: it names a share on the network"},
    {"devicePathIntoTheProfile", "\\\\?\\C:\\Users\\kiosk\\AppData\\Local", std::nullopt,
     kLocalAppDataOf + "\\\\?\\C:\\Users\\kiosk\\AppData\\Local, is refused: it is a device path"},
    {"relative", "AppData\\Local", std::nullopt,
     kLocalAppDataOf + "AppData\\Local, is refused: it is a relative path, which would be found from the current folder"},
    {"unexpandedVariable", "%HOMEDRIVE%\\kiosk\\AppData\\Local", std::nullopt,
     kLocalAppDataOf + "%HOMEDRIVE%\\kiosk\\AppData\\Local, is refused: it holds a variable that does not expand"},
};

class LocalAppDataTest : public SimTest, public ::testing::WithParamInterface<LocalAppDataCase> {};

TEST_P(LocalAppDataTest, IsTakenOnlyInsideTheProfile) {
  const LocalAppDataCase& c = GetParam();
  std::string error;
  // No answer about drives is passed: a folder accepted here lies in the profile, and so on the
  // profile's drive.
  EXPECT_EQ(talopts::LocalAppDataFolder(c.value, kProfile, kWho, error), c.folder);
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(ForUser, LocalAppDataTest, ::testing::ValuesIn(kLocalAppData), CaseName());

}  // namespace
