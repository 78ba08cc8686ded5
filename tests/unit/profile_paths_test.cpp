// The paths of the user's profile the library works in: which expansions it takes (an absolute
// path on a drive, nothing else), how much room it asks for beside a folder, and how far it looks
// for links on the way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "profile_paths.h"
#include "sim_test.h"

namespace {

struct ExpansionCase {
  const char* name;
  std::string localAppData;
  bool taken;
  friend void PrintTo(const ExpansionCase& c, std::ostream* out) { *out << c.name; }
};

const ExpansionCase kExpansions[] = {
    {"driveC", "C:\\Users\\me\\AppData\\Local", true},
    {"driveLowerA", "a:\\Users\\me", true},
    {"driveUpperA", "A:\\Users\\me", true},
    {"driveLowerZ", "z:\\Users\\me", true},
    {"driveUpperZ", "Z:\\Users\\me", true},
    {"atSignBeforeA", "@:\\Users\\me", false},
    {"bracketAfterZ", "[:\\Users\\me", false},
    {"graveBeforeLowerA", "`:\\Users\\me", false},
    {"braceAfterLowerZ", "{:\\Users\\me", false},
    {"digit", "1:\\Users\\me", false},
    {"driveWithoutSeparator", "C:Users\\me", false},
    {"currentDrive", "\\Users\\me", false},
    {"relative", "Users\\me", false},
    {"share", "\\\\server\\share\\me", false},
    {"devicePath", "\\\\?\\C:\\Users\\me", false},
    {"deviceNamespace", "\\\\.\\C:\\Users\\me", false},
    {"deviceShare", "\\\\?\\UNC\\server\\share\\me", false},
    {"unexpandedVariable", "C:\\Users\\%USERNAME%", false},
    {"longestThatFits", "C:\\" + std::string(MAX_PATH - 4, 'p'), true},
    {"oneTooLong", "C:\\" + std::string(MAX_PATH - 3, 'p'), false},
    {"empty", "", false},
};

class Expansions : public SimTest, public ::testing::WithParamInterface<ExpansionCase> {};

TEST_P(Expansions, ExpandProfilePath) {
  const ExpansionCase& c = GetParam();
  sim::SetEnvironmentVariable("LOCALAPPDATA", c.localAppData);
  tal::PathBuffer path;
  EXPECT_EQ(tal::ExpandProfilePath(L"%LOCALAPPDATA%", path), c.taken);
  if (c.taken) {
    EXPECT_EQ(std::wstring(path), std::wstring(c.localAppData.begin(), c.localAppData.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(LocalAppData, Expansions, ::testing::ValuesIn(kExpansions), CaseName());

TEST(RoomBeside, ANameSetAsideFitsAPathBuffer) {
  const std::wstring longest(MAX_PATH - 1 - tal::kAsideSuffixLength, L'p');
  EXPECT_TRUE(tal::HasRoomBeside(longest.c_str()));
  EXPECT_FALSE(tal::HasRoomBeside((longest + L"p").c_str()));
}

// The sim's profile as the library names it.
std::wstring ProfilePath(const std::string& below = "") {
  const std::string linux = sim::UserProfile() + below;
  std::wstring wide = L"C:";
  for (char c : linux) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

// The walk starts at the profile's own folder and looks at each folder below it once: the two
// folders' common parent is not walked again for the second.
TEST_F(SimTest, TheWalkLooksAtEachFolderFromTheProfileOnce) {
  const std::wstring menu = ProfilePath("/AppData/Local/Microsoft/Windows/WinX");
  const std::wstring backup = menu + L".TalBak";
  sim::MakeFolder(sim::LocalAppData() + "/Microsoft/Windows/WinX");
  sim::MakeFolder(sim::LocalAppData() + "/Microsoft/Windows/WinX.TalBak");
  sim::ResetCallCounters();
  EXPECT_TRUE(tal::AreFreeOfReparsePoints(menu.c_str(), backup.c_str()));
  // The profile itself, AppData, Local, Microsoft, Windows and WinX; then WinX.TalBak alone.
  EXPECT_EQ(sim::Calls(sim::Call::GetFileAttributes), 7u) << sim::CallTrace();
}

// A profile folder named with a separator at its end is the same folder: what lies above it is
// the system's, and a link there is no business of the user's.
TEST_F(SimTest, AProfileNamedWithATrailingSeparatorIsTheSameFolder) {
  // The folder of the profiles moved elsewhere and linked back, as the system may do.
  const std::string profiles = sim::UserProfile().substr(0, sim::UserProfile().rfind('/'));
  sim::MakeFolder(sim::LocalAppData() + "/Microsoft/Windows/WinX");
  sim::MoveTree(profiles, profiles + "-elsewhere");
  sim::MakeLink(profiles, profiles + "-elsewhere");
  const std::wstring menu = ProfilePath("/AppData/Local/Microsoft/Windows/WinX");
  const std::wstring backup = menu + L".TalBak";
  const std::wstring profile = ProfilePath();
  for (const std::wstring& named : {profile, profile + L"\\"}) {
    sim::SetTokenProfile(std::string(named.begin(), named.end()));
    EXPECT_TRUE(tal::AreFreeOfReparsePoints(menu.c_str(), backup.c_str())) << std::string(named.begin(), named.end());
  }
  sim::SetTokenProfile("C:\\Users\\someone");
  EXPECT_FALSE(tal::AreFreeOfReparsePoints(menu.c_str(), backup.c_str()))
      << "outside the profile, the link above it is on the way";
}

}  // namespace
