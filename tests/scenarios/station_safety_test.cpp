// A station that is not a quiet single profile: menu folders that something filled again, a
// profile whose paths are missing or relative, and links planted on the way to the menu folder.
// Every case ends with every menu entry the user had still where it was or set aside, and with
// nothing created, moved or deleted outside the profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostic_lines.h"
#include "scenario_checks.h"
#include "station.h"
#include "station_shapes.h"

namespace {

using namespace station;

const Listing kDefaults = std::vector<std::string>{"Group1/", "Group1/01 - Default.lnk"};
const Listing kOlderMenu = std::vector<std::string>{"Group1/", "Group1/01 - Older desktop.lnk"};

// What a swap set aside beside the two named folders: name and listing, in name order.
std::vector<std::pair<std::string, Listing>> SetAside(Station& station) {
  std::vector<std::pair<std::string, Listing>> found;
  const std::filesystem::path windows = MenuFolder(station).parent_path();
  for (const std::string& name : station.Names(windows)) {
    if (name.rfind("WinX.", 0) == 0 && name != "WinX.TalBak") found.emplace_back(name, station.ListFolder(windows / name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool IsTimeStamped(const std::string& name, const std::string& folder) {
  // "WinX.TalBak.20261223T211609.1234567Z": the folder's name, a dot, the time in UTC.
  const std::string stamp = name.substr(folder.size());
  if (name.rfind(folder + ".", 0) != 0 || stamp.size() != 25 || stamp[9] != 'T' || stamp.back() != 'Z') return false;
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23}) {
    if (stamp[i] < '0' || stamp[i] > '9') return false;
  }
  return true;
}

// The menu folder was filled again after a hide; giving the menu back sets that content aside
// instead of deleting it, and needs no shell to do so.
TEST(StationSafety, GiveBackSetsARefilledMenuFolderAside) {
  auto station = MakeStation();
  Provision(*station, Shape{}.With(Policies::Restricted).With(Menu::Hidden));
  MakeFolder(*station, MenuFolder(*station), kDefaults);
  TextBuffer buffer;
  EXPECT_EQ(station->Set(0x003, buffer.text(), buffer.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_EQ(station->ListFolder(MenuFolder(*station)), Listing(kMenuEntries));
  EXPECT_EQ(station->ListFolder(BackupFolder(*station)), Listing(std::vector<std::string>{}));
  const auto aside = SetAside(*station);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(IsTimeStamped(aside[0].first, "WinX")) << aside[0].first;
  EXPECT_EQ(aside[0].second, kDefaults);
}

// An older copy in the backup folder is set aside, not deleted, when the menu is hidden again.
TEST(StationSafety, HideSetsAnOlderBackupAside) {
  auto station = MakeStation();
  Provision(*station, Shape{});
  MakeFolder(*station, BackupFolder(*station), kOlderMenu);
  TextBuffer buffer;
  EXPECT_EQ(station->Set(0x203, buffer.text(), buffer.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(station->ListFolder(MenuFolder(*station)), Listing(std::vector<std::string>{}));
  EXPECT_EQ(station->ListFolder(BackupFolder(*station)), Listing(kMenuEntries));
  const auto aside = SetAside(*station);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(IsTimeStamped(aside[0].first, "WinX.TalBak")) << aside[0].first;
  EXPECT_EQ(aside[0].second, kOlderMenu);
}

// Something fills the hidden menu folder again (a shell's defaults at a logon), and the restricted
// desktop is asked for once more, as a remediation that finds the station out of line does: the
// user's own menu stays the backup, the refill is what is set aside, and giving the desktop back
// returns the user's menu.
TEST(StationSafety, HidingARefilledMenuAgainKeepsTheUsersMenuAsTheBackup) {
  auto station = MakeStation();
  Provision(*station, Shape{});
  ASSERT_EQ(station->Set(0x203, nullptr, 0), TAL_STATUS_OK);
  MakeFolder(*station, MenuFolder(*station), kDefaults);
  TextBuffer buffer;
  EXPECT_EQ(station->Set(0x203, buffer.text(), buffer.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_EQ(station->ListFolder(BackupFolder(*station)), Listing(kMenuEntries)) << "the user's menu";
  EXPECT_EQ(station->ListFolder(MenuFolder(*station)), Listing(std::vector<std::string>{}));
  const auto aside = SetAside(*station);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(IsTimeStamped(aside[0].first, "WinX")) << aside[0].first;
  EXPECT_EQ(aside[0].second, kDefaults);

  EXPECT_EQ(station->Set(0x003, nullptr, 0), TAL_STATUS_OK);
  EXPECT_EQ(station->ListFolder(MenuFolder(*station)), Listing(kMenuEntries)) << "the user's menu is given back";
}

struct ProfileCase {
  const char* name;
  // Breaks the profile of a station whose menu is in place; returns the folder where the menu
  // entries are to be found afterwards, unchanged.
  std::filesystem::path (*arm)(Station& station);
  const char* line;  // the set's line for the menu folder it refused to move
};

void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kPathRefused = tal::lines::kMenuPathRefused;

const ProfileCase kProfileCases[] = {
    {"localAppDataUnset",
     [](Station& s) {
       s.SetEnvironment("LOCALAPPDATA", std::nullopt);
       return MenuFolder(s);
     },
     kPathRefused},
    {"localAppDataRelative",
     [](Station& s) {
       s.SetEnvironment("LOCALAPPDATA", "AppData\\Local");
       return MenuFolder(s);
     },
     kPathRefused},
    {"localAppDataWithoutDrive",
     [](Station& s) {
       const std::string path = s.LibraryPath(s.LocalAppData());
       s.SetEnvironment("LOCALAPPDATA", path.substr(2));  // "\users\..." on the current drive
       return MenuFolder(s);
     },
     kPathRefused},
    {"windowsFolderIsALinkOutOfTheProfile",
     [](Station& s) {
       const std::filesystem::path windows = MenuFolder(s).parent_path();
       const std::filesystem::path target = s.OutsideProfile() / "Windows";
       s.MakeFolder(s.OutsideProfile(), {});
       s.MoveFolder(windows, target);
       s.MakeLink(windows, target);
       return target / "WinX";
     },
     "Power User Menu folder not moved: a link or an unreadable folder lies on its path!\t\n"},
};

class UntrustedProfile : public ::testing::TestWithParam<ProfileCase> {};

// The menu swap refuses to act: the set fails with its reason and nothing in the menu folders
// touched; a reading cannot judge the menu folder. Nothing appears where a relative path would point.
TEST_P(UntrustedProfile, MenuFoldersAreLeftAlone) {
  auto station = MakeStation();
  Provision(*station, Shape{});
  const std::filesystem::path menu = GetParam().arm(*station);
  const std::filesystem::path backup = menu.parent_path() / "WinX.TalBak";

  TextBuffer set;
  EXPECT_EQ(station->Set(0x203, set.text(), set.capacity()), TAL_STATUS_ERROR);
  EXPECT_EQ(set.Text(), GetParam().line);
  EXPECT_EQ(station->ListFolder(menu), Listing(kMenuEntries));
  EXPECT_EQ(station->ListFolder(backup), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists("%LOCALAPPDATA%"));
  EXPECT_FALSE(std::filesystem::exists("AppData"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path().root_path() / "users" / "AppData"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, UntrustedProfile, ::testing::ValuesIn(kProfileCases), CaseName());

}  // namespace
