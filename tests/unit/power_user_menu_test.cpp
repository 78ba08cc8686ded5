// The Power User Menu folder: what each state of the menu and backup folders reads as, what
// hiding and giving back leave on disk, and that no entry of the folder being moved is lost.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "folder_entries.h"
#include "power_user_menu.h"
#include "registry_paths.h"
#include "sim_test.h"

namespace {

namespace fs = std::filesystem;

fs::path WindowsFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows"; }
fs::path MenuPath() { return WindowsFolder() / "WinX"; }
fs::path BackupPath() { return WindowsFolder() / "WinX.TalBak"; }

// A Linux path as the library would name it: wide, with '\' separators.
std::wstring Wide(const fs::path& path) {
  std::wstring wide;
  for (char c : path.string()) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

// Files (with their content) and empty folders below a path; a file at the path itself is "".
using Listing = std::map<std::string, std::string>;
constexpr const char* kEmptyFolder = "<empty folder>";

const Listing kEntries = {
    {"Group1/1 - Desktop.lnk", "desktop"},
    {"Group2/1 - Run.lnk", "run"},
    {"Group2/2 - Search.lnk", "search"},
    {"Group3", kEmptyFolder},
};
const Listing kOldEntries = {{"Group1/1 - Desktop.lnk", "older desktop"}, {"Group1/2 - Help.lnk", "help"}};
const Listing kFile = {{"", "a file where the folder belongs"}};

void Write(const fs::path& root, const Listing& listing) {
  for (const auto& [relative, content] : listing) {
    const fs::path path = relative.empty() ? root : root / relative;
    if (content == kEmptyFolder) {
      sim::MakeFolder(path.string());
    } else {
      sim::WriteFile(path.string(), content);
    }
  }
}

Listing List(const fs::path& root) {
  Listing listing;
  const std::optional<sim::Tree> tree = sim::ReadTree(root.string());
  if (!tree) return listing;
  for (auto it = tree->begin(); it != tree->end(); ++it) {
    const std::string& relative = it->first;
    if (relative.empty() || relative.back() != '/') {
      listing[relative] = it->second;
      continue;
    }
    // A folder is listed only when nothing is below it.
    const auto next = std::next(it);
    if (next == tree->end() || next->first.rfind(relative, 0) != 0) {
      listing[relative.substr(0, relative.size() - 1)] = kEmptyFolder;
    }
  }
  return listing;
}

enum class Folder { Missing, Empty, Entries, OldEntries, File, Other };

std::ostream& operator<<(std::ostream& out, Folder folder) {
  static const char* const names[] = {"Missing", "Empty", "Entries", "OldEntries", "File", "Other"};
  return out << names[static_cast<int>(folder)];
}

void Make(const fs::path& path, Folder folder) {
  switch (folder) {
    case Folder::Empty: sim::MakeFolder(path.string()); break;
    case Folder::Entries: Write(path, kEntries); break;
    case Folder::OldEntries: Write(path, kOldEntries); break;
    case Folder::File: Write(path, kFile); break;
    default: break;
  }
}

Folder State(const fs::path& path) {
  if (!sim::ReadTree(path.string())) return Folder::Missing;
  const Listing listing = List(path);
  if (listing.empty()) return Folder::Empty;
  if (listing == kEntries) return Folder::Entries;
  if (listing == kOldEntries) return Folder::OldEntries;
  if (listing == kFile) return Folder::File;
  return Folder::Other;
}

// %LOCALAPPDATA% padded with separators, which the file system folds into one, so that the
// backup folder's expanded path has this length: a path that is too long still names the real
// folders, and its first 259 characters name the profile folder itself.
void PadLocalAppData(std::size_t backupPathLength) {
  std::string value = "C:" + sim::LocalAppData();
  for (char& c : value) {
    if (c == '/') c = '\\';
  }
  const std::size_t tail = std::string("\\Microsoft\\Windows\\WinX.TalBak").size();
  value.append(backupPathLength - tail - value.size(), '\\');
  sim::SetEnvironmentVariable("LOCALAPPDATA", value);
}

// What every use of the shell must have asked for.
void ExpectShellUsedAsIntended() {
  for (DWORD flags : sim::Com().initFlags) EXPECT_EQ(flags, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  for (DWORD context : sim::Com().createContexts) EXPECT_EQ(context, CLSCTX_ALL);
  for (DWORD flags : sim::Com().operationFlags) EXPECT_EQ(flags, 0x614u);
  EXPECT_EQ(sim::Com().overReleases, 0u);
  EXPECT_EQ(sim::Com().outlivedCom, 0u) << "every object is released before COM is uninitialised";
  EXPECT_EQ(sim::ComInitDepth(), 0);
}

// ---- presence -----------------------------------------------------------------------------

struct PresenceCase {
  const char* name;
  Folder menu;
  bool present;
  friend void PrintTo(const PresenceCase& c, std::ostream* out) { *out << c.name; }
};

const PresenceCase kPresenceCases[] = {
    {"missing", Folder::Missing, false},
    {"empty", Folder::Empty, false},
    {"entries", Folder::Entries, true},
    {"fileAtTheMenuPath", Folder::File, true},
};

class MenuPresence : public SimTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(MenuPresence, IsPowerUserMenuPresent) {
  const PresenceCase& c = GetParam();
  Make(MenuPath(), c.menu);
  bool present = !c.present;
  EXPECT_TRUE(tal::IsPowerUserMenuPresent(present));
  EXPECT_EQ(present, c.present);
  EXPECT_EQ(sim::Calls(sim::Call::PathIsDirectoryEmpty), c.menu == Folder::Missing ? 0u : 1u)
      << "the emptiness test is made only for a path that exists";
  EXPECT_EQ(State(MenuPath()), c.menu);
}

INSTANTIATE_TEST_SUITE_P(Folders, MenuPresence, ::testing::ValuesIn(kPresenceCases), CaseName());

TEST_F(SimTest, PresenceCannotBeToldWithoutAWholePath) {
  for (bool tooLong : {false, true}) {
    sim::Reset();
    Make(MenuPath(), Folder::Entries);
    if (tooLong) {
      PadLocalAppData(300);
    } else {
      sim::FailCall(sim::Call::ExpandEnvironmentStrings);
    }
    bool present = false;
    EXPECT_FALSE(tal::IsPowerUserMenuPresent(present)) << tooLong;
    EXPECT_FALSE(present) << "not written";
    EXPECT_EQ(sim::Calls(sim::Call::PathFileExists), 0u);
  }
}

// ---- swapping -----------------------------------------------------------------------------

struct SwapCase {
  const char* name;
  tal::MenuSwap swap;
  Folder menu, backup;  // before
  bool ok;
  Folder menuAfter, backupAfter;
  Folder setAside;  // what was renamed aside beside the destination; Missing for nothing
  bool shell;       // the shell was asked to delete something
  void (*arm)() = nullptr;
  friend void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }
};

constexpr tal::MenuSwap kHide = tal::MenuSwap::Hide;
constexpr tal::MenuSwap kGiveBack = tal::MenuSwap::GiveBack;

// The name a folder set aside gets at the sim's standing clock, 2026-01-01T00:00:00Z.
fs::path AsidePath(const fs::path& destination) {
  return destination.string() + ".20260101T000000.0000000Z";
}

// Every folder or file beside the two named folders whose name continues theirs: what a swap
// set aside. At most one is expected in a single swap.
std::vector<fs::path> SetAsideFolders() {
  std::vector<fs::path> found;
  const std::optional<sim::Tree> windows = sim::ReadTree(WindowsFolder().string());
  if (!windows) return found;
  for (const auto& [relative, content] : *windows) {
    const std::string name = relative.substr(0, relative.find('/'));
    const bool top = relative.find('/') == std::string::npos || relative.find('/') + 1 == relative.size();
    if (top && name.rfind("WinX.", 0) == 0 && name != "WinX.TalBak") found.push_back(WindowsFolder() / name);
  }
  return found;
}

Folder SetAsideState() {
  const std::vector<fs::path> found = SetAsideFolders();
  EXPECT_LE(found.size(), 1u);
  return found.empty() ? Folder::Missing : State(found.front());
}

void Protect(const fs::path& path) { sim::ProtectFromDeletion(path.string()); }

const SwapCase kSwapCases[] = {
    // clang-format off
    // name                               swap       menu              backup              ok     menu after         backup after        set aside           shell
    {"hideWithoutFolders",                kHide,     Folder::Missing,  Folder::Missing,    true,  Folder::Missing,   Folder::Missing,    Folder::Missing,    false},
    {"hideEmptyMenu",                     kHide,     Folder::Empty,    Folder::Missing,    true,  Folder::Empty,     Folder::Missing,    Folder::Missing,    false},
    {"secondHideDoesNothing",             kHide,     Folder::Empty,    Folder::Entries,    true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false},
    {"hideMenu",                          kHide,     Folder::Entries,  Folder::Missing,    true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false},
    {"hideSetsOlderBackupAside",          kHide,     Folder::Entries,  Folder::OldEntries, true,  Folder::Empty,     Folder::Entries,    Folder::OldEntries, false},
    {"hideRemovesEmptyBackup",            kHide,     Folder::Entries,  Folder::Empty,      true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false},
    {"hideFileAtMenuPath",                kHide,     Folder::File,     Folder::Missing,    true,  Folder::Empty,     Folder::File,       Folder::Missing,    false},
    {"hideSetsFileAtBackupPathAside",     kHide,     Folder::Entries,  Folder::File,       true,  Folder::Empty,     Folder::Entries,    Folder::File,       false},
    {"giveBack",                          kGiveBack, Folder::Empty,    Folder::Entries,    true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false},
    {"giveBackWithoutMenuFolder",         kGiveBack, Folder::Missing,  Folder::Entries,    true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false},
    {"giveBackSetsRefilledMenuAside",     kGiveBack, Folder::OldEntries, Folder::Entries,  true,  Folder::Entries,   Folder::Empty,      Folder::OldEntries, false},
    {"giveBackFileAtBackupPath",          kGiveBack, Folder::Empty,    Folder::File,       true,  Folder::File,      Folder::Empty,      Folder::Missing,    false},
    {"secondGiveBackDoesNothing",         kGiveBack, Folder::Entries,  Folder::Empty,      true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false},
    {"giveBackEmptyBackupLeavesEmptyMenu", kGiveBack, Folder::Empty,   Folder::Empty,      true,  Folder::Empty,     Folder::Empty,      Folder::Missing,    false},
    {"giveBackWithoutFolders",            kGiveBack, Folder::Missing,  Folder::Missing,    true,  Folder::Missing,   Folder::Missing,    Folder::Missing,    false},
    // An empty destination that cannot be removed stays; the source stays as it was.
    {"hideWhenEmptyBackupCannotBeRemoved", kHide,    Folder::Entries,  Folder::Empty,      false, Folder::Entries,   Folder::Empty,      Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::RemoveDirectory); }},
    {"giveBackWhenEmptyMenuCannotBeRemoved", kGiveBack, Folder::Empty, Folder::Entries,    false, Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::RemoveDirectory); }},
    // Something filled the empty folder between the look and its removal: it is not removed.
    {"hideWhenEmptyBackupFillsMeanwhile", kHide,     Folder::Entries,  Folder::Empty,      false, Folder::Entries,   Folder::Empty,      Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::RemoveDirectory, 1, sim::FaultMode::Once, sim::Failure{ERROR_DIR_NOT_EMPTY}); }},
    // A look at a folder that cannot tell whether it is there changes nothing.
    {"folderThatCannotBeToldThere",       kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::OldEntries, Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::PathFileExists, 2, sim::FaultMode::Once, sim::Failure{ERROR_ACCESS_DENIED}); }},
    // Told that the menu folder is not there, the hide has nothing to move, and says it is not done.
    {"menuReportedMissing",               kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::OldEntries, Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::PathFileExists, 1); }},
    // Nothing is undone, and nothing is lost.
    {"hideWhenSettingAsideFails",         kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::OldEntries, Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::MoveFileEx, 1); }},
    {"hideWhenMoveFails",                 kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::Missing,    Folder::OldEntries, false,
     [] { sim::FailCall(sim::Call::MoveFileEx, 2); }},
    {"hideWhenRecreationFails",           kHide,     Folder::Entries,  Folder::Missing,    false, Folder::Missing,   Folder::Entries,    Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::CreateDirectory); }},
    {"giveBackWhenRecreationFails",       kGiveBack, Folder::Empty,    Folder::Entries,    false, Folder::Entries,   Folder::Missing,    Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::CreateDirectory); }},
    // A thread already in the multithreaded apartment, which cannot use the shell, needs none.
    {"hideOverEmptyBackupInMultithreadedApartment", kHide, Folder::Entries, Folder::Empty, true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"giveBackInMultithreadedApartment",  kGiveBack, Folder::Empty,    Folder::Entries,    true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"hideOverOlderBackupInMultithreadedApartment", kHide, Folder::Entries, Folder::OldEntries, true, Folder::Empty, Folder::Entries,    Folder::OldEntries, false,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"hideWithoutBackupInMultithreadedApartment", kHide, Folder::Entries, Folder::Missing, true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"hideInSingleThreadedApartment",     kHide,     Folder::Entries,  Folder::Empty,      true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { sim::JoinApartment(sim::Apartment::SingleThreaded); }},
    // No path, no change.
    {"sourcePathFails",                   kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::OldEntries, Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::ExpandEnvironmentStrings, 1); }},
    {"destinationPathFails",              kGiveBack, Folder::Empty,    Folder::Entries,    false, Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { sim::FailCall(sim::Call::ExpandEnvironmentStrings, 2); }},
    // A hide is made only where its undoing can set the menu folder aside: the backup's path
    // leaves room for a time stamp.
    {"backupPathOfLongestLength",         kHide,     Folder::Entries,  Folder::Missing,    true,  Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { PadLocalAppData(234); }},
    {"backupPathLeavesNoRoomForAStamp",   kHide,     Folder::Entries,  Folder::Missing,    false, Folder::Entries,   Folder::Missing,    Folder::Missing,    false,
     [] { PadLocalAppData(235); }},
    // A menu hidden where no stamp fits beside it is given back all the same over an empty menu
    // folder, which is deleted where it is; one that holds entries is never deleted.
    {"giveBackOverEmptyMenuWithoutRoom",  kGiveBack, Folder::Empty,    Folder::Entries,    true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false,
     [] { PadLocalAppData(259); }},
    {"giveBackWithoutMenuFolderOrRoom",   kGiveBack, Folder::Missing,  Folder::Entries,    true,  Folder::Entries,   Folder::Empty,      Folder::Missing,    false,
     [] { PadLocalAppData(259); }},
    {"giveBackOverRefillWithoutRoom",     kGiveBack, Folder::OldEntries, Folder::Entries,  false, Folder::OldEntries, Folder::Entries,   Folder::Missing,    false,
     [] { PadLocalAppData(259); }},
    {"backupPathOneTooLong",              kHide,     Folder::Entries,  Folder::Missing,    false, Folder::Entries,   Folder::Missing,    Folder::Missing,    false,
     [] { PadLocalAppData(260); }},
    {"bothPathsTooLong",                  kGiveBack, Folder::Empty,    Folder::Entries,    false, Folder::Empty,     Folder::Entries,    Folder::Missing,    false,
     [] { PadLocalAppData(300); }},
    {"asideNameTooLong",                  kHide,     Folder::Entries,  Folder::OldEntries, false, Folder::Entries,   Folder::OldEntries, Folder::Missing,    false,
     [] { PadLocalAppData(259); }},
    // clang-format on
};

class MenuSwaps : public SimTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(MenuSwaps, SwapPowerUserMenu) {
  const SwapCase& c = GetParam();
  Make(MenuPath(), c.menu);
  Make(BackupPath(), c.backup);
  if (c.arm != nullptr) c.arm();
  const sim::Apartment apartment = sim::CurrentApartment();

  EXPECT_EQ(tal::SwapPowerUserMenu(c.swap), c.ok);
  EXPECT_EQ(State(MenuPath()), c.menuAfter);
  EXPECT_EQ(State(BackupPath()), c.backupAfter);
  EXPECT_EQ(SetAsideState(), c.setAside);
  if (c.setAside != Folder::Missing) {
    const fs::path destination = c.swap == kHide ? BackupPath() : MenuPath();
    EXPECT_EQ(SetAsideFolders(), std::vector<fs::path>{AsidePath(destination)}) << "named for its time, beside it";
  }
  EXPECT_EQ(!sim::Com().initFlags.empty(), c.shell);
  EXPECT_EQ(sim::CurrentApartment(), apartment) << "the thread is left in its apartment";
  ExpectShellUsedAsIntended();
}

INSTANTIATE_TEST_SUITE_P(Folders, MenuSwaps, ::testing::ValuesIn(kSwapCases), CaseName());

// Each of the time-stamped names sorts by time and none is taken twice: a name that exists
// moves the stamp on by a tick.
TEST_F(SimTest, FoldersSetAsideAreNamedForTheirTimeAndNeverReuseAName) {
  sim::SetSystemTime(134117817729876543ull);  // 2026-01-01T22:56:12.9876543Z
  for (int round = 0; round < 3; ++round) {
    // Each round a user without a record, whose backup holds no menu of theirs.
    sim::DeleteValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue);
    Make(MenuPath(), Folder::Entries);
    Make(BackupPath(), Folder::OldEntries);
    sim::WriteFile((BackupPath() / "round.lnk").string(), std::to_string(round));  // no copy of another
    EXPECT_TRUE(tal::SwapPowerUserMenu(kHide));
  }
  std::vector<std::string> names;
  for (const fs::path& path : SetAsideFolders()) names.push_back(path.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"WinX.TalBak.20260101T225612.9876543Z",
                                             "WinX.TalBak.20260101T225612.9876544Z",
                                             "WinX.TalBak.20260101T225612.9876545Z"}));
  for (const fs::path& path : SetAsideFolders()) EXPECT_NE(State(path), Folder::Missing);

  // Leap days and the turn of a year come out as the calendar has them.
  const std::pair<std::uint64_t, const char*> stamps[] = {
      {133537247990000000ull, "20240229T235959.0000000Z"},
      {133801631990000001ull, "20241231T235959.0000001Z"},
      {125911584000000000ull, "20000101T000000.0000000Z"},
  };
  for (const auto& [ticks, stamp] : stamps) {
    sim::Reset();
    sim::SetSystemTime(ticks);
    Make(MenuPath(), Folder::Entries);
    Make(BackupPath(), Folder::OldEntries);
    EXPECT_TRUE(tal::SwapPowerUserMenu(kHide));
    EXPECT_EQ(SetAsideFolders(), std::vector<fs::path>{BackupPath().string() + "." + stamp});
  }
}

// A name set aside that exists is never taken over: the next tick is tried, sixteen times in
// all; where every one of them is taken, the swap fails before it moves anything.
TEST_F(SimTest, ASwapTriesSixteenNamesSetAside) {
  constexpr std::uint64_t kTicks = 134117817729876543ull;  // 2026-01-01T22:56:12.9876543Z
  for (const int taken : {15, 16}) {
    SCOPED_TRACE(std::to_string(taken) + " names taken");
    sim::Reset();
    sim::SetSystemTime(kTicks);
    Make(MenuPath(), Folder::Entries);
    Make(BackupPath(), Folder::OldEntries);
    for (int tick = 0; tick < taken; ++tick) {
      wchar_t stamp[tal::kAsideStampLength + 1];
      tal::FormatAsideStamp(kTicks + static_cast<std::uint64_t>(tick), stamp);
      sim::MakeFolder(BackupPath().string() + "." + std::string(std::begin(stamp), std::end(stamp) - 1));
    }
    sim::ResetCallCounters();
    EXPECT_EQ(tal::SwapPowerUserMenu(kHide), taken < 16);
    EXPECT_EQ(State(MenuPath()), taken < 16 ? Folder::Empty : Folder::Entries);
    // Each name tried is one move; the move of the menu follows only a backup set aside.
    EXPECT_EQ(sim::Calls(sim::Call::MoveFileEx), taken < 16 ? static_cast<std::uint64_t>(taken) + 2 : 16u);
  }
}

// ---- paths that cannot be trusted ---------------------------------------------------------

struct PathCase {
  const char* name;
  void (*arm)();
  friend void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }
};

// The profile's own folder, from which the links below are planted.
fs::path Profile() { return sim::UserProfile(); }
fs::path Outside() { return fs::path(sim::UserProfile()).parent_path() / (fs::path(sim::UserProfile()).filename().string() + "-outside"); }

// Replaces the folder at path by a link to a copy of it outside the profile.
void Redirect(const fs::path& path) {
  sim::MakeFolder(Outside().string());
  const fs::path target = Outside() / path.filename();
  sim::MoveTree(path.string(), target.string());
  sim::MakeLink(path.string(), target.string());
}

const PathCase kUntrustedPaths[] = {
    {"localAppDataUnset", [] { sim::RemoveEnvironmentVariable("LOCALAPPDATA"); }},
    {"localAppDataRelative", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "AppData\\Local"); }},
    {"localAppDataOnTheCurrentDrive",
     [] { sim::SetEnvironmentVariable("LOCALAPPDATA", sim::LocalAppData()); }},  // "/tmp/...": no drive
    {"localAppDataOnAShareWithoutAServer", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\\\share\\profile"); }},
    // No reading or change reaches a share or a device: only a path on a drive is the station's.
    {"localAppDataOnAShare", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\server\\share\\profile"); }},
    {"localAppDataAsADevicePath", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\?\\C:" + sim::LocalAppData()); }},
    {"localAppDataOnADeviceNamespace", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\.\\C:" + sim::LocalAppData()); }},
    {"localAppDataAsAShareOfTheDevice",
     [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\?\\UNC\\server\\share\\profile"); }},
    {"localAppDataHoldsAnUnknownVariable",
     [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "C:" + sim::LocalAppData() + "\\%SUBFOLDER%"); }},
    {"appDataIsALink", [] { Redirect(Profile() / "AppData"); }},
    {"localIsALink", [] { Redirect(Profile() / "AppData" / "Local"); }},
    {"microsoftIsALink", [] { Redirect(WindowsFolder().parent_path()); }},
    {"windowsIsALink", [] { Redirect(WindowsFolder()); }},
    {"menuIsALink", [] { Redirect(MenuPath()); }},
    {"backupIsALink", [] { Redirect(BackupPath()); }},
    // Outside the profile every folder below the root is looked at.
    {"linkAboveLocalAppDataOutsideTheProfile",
     [] {
       sim::SetTokenProfile("C:\\Users\\someone");
       Redirect(Profile() / "AppData");
     }},
    // The profile is the token user's, whatever the environment names: a profile named below a
    // linked folder does not make the link the system's business.
    {"environmentNamesAProfileBelowALink",
     [] {
       Redirect(Profile() / "AppData" / "Local");
       sim::SetEnvironmentVariable("USERPROFILE", "C:\\Users\\Station\\AppData\\Local\\Microsoft");
     }},
    // A profile on another drive, with the same path there, does not hold the menu.
    {"linkAboveTheMenuWhenTheProfileIsOnAnotherDrive",
     [] {
       sim::SetTokenProfile("D:\\Users\\Station");
       sim::MoveTree("/Users", "/Users-moved");
       sim::MakeLink("/Users", "/Users-moved");
     }},
    {"folderThatCannotBeLookedAt", [] { sim::FailCall(sim::Call::GetFileAttributes, 3); }},
};

class UntrustedPaths : public SimTest, public ::testing::WithParamInterface<PathCase> {};

// Neither direction creates, moves or deletes anything when a path of the swap is not absolute,
// holds a variable, or leads through a link; the folders stay as they were, wherever they are.
TEST_P(UntrustedPaths, TouchNothing) {
  for (tal::MenuSwap swap : {kHide, kGiveBack}) {
    sim::Reset();
    Make(MenuPath(), swap == kHide ? Folder::Entries : Folder::Empty);
    Make(BackupPath(), swap == kHide ? Folder::OldEntries : Folder::Entries);
    GetParam().arm();
    const Listing menu = List(MenuPath());
    const Listing backup = List(BackupPath());

    EXPECT_FALSE(tal::SwapPowerUserMenu(swap));
    EXPECT_EQ(List(MenuPath()), menu);
    EXPECT_EQ(List(BackupPath()), backup);
    EXPECT_EQ(sim::Calls(sim::Call::MoveFileEx) + sim::Calls(sim::Call::CreateDirectory) +
                  sim::Calls(sim::Call::RemoveDirectory) + sim::Calls(sim::Call::CoInitializeEx),
              0u)
        << sim::CallTrace();
    for (const sim::TracedCall& traced : sim::Trace()) {
      EXPECT_NE(traced.subject.rfind("\\\\", 0), 0u) << "looked at a share or a device: " << traced.subject;
    }
    sim::RemoveTree(Outside().string());
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, UntrustedPaths, ::testing::ValuesIn(kUntrustedPaths), CaseName());

TEST_F(SimTest, LinksAboveTheProfileAreAccepted) {
  // A link above the profile's own folder (the users' folder moved elsewhere, say) is the
  // system's business, not the user's.
  const fs::path users = Outside() / "Users";
  sim::MakeFolder((users / "me" / "AppData" / "Local" / "Microsoft" / "Windows").string());
  const fs::path link = Outside() / "LinkedUsers";
  sim::MakeLink(link.string(), users.string());
  std::string profile = "C:" + (link / "me").string();
  std::replace(profile.begin(), profile.end(), '/', '\\');
  sim::SetTokenProfile(profile);
  sim::SetEnvironmentVariable("LOCALAPPDATA", profile + "\\AppData\\Local");
  const fs::path menu = link / "me" / "AppData" / "Local" / "Microsoft" / "Windows" / "WinX";
  Make(menu, Folder::Entries);
  EXPECT_TRUE(tal::SwapPowerUserMenu(kHide));
  EXPECT_EQ(State(menu), Folder::Empty);
  EXPECT_EQ(State(menu.string() + ".TalBak"), Folder::Entries);

  // The profile folder itself is the user's: a link there is refused.
  sim::SetTokenProfile(profile.substr(0, profile.size() - 3));
  sim::SetEnvironmentVariable("LOCALAPPDATA", profile.substr(0, profile.size() - 3) + "\\me\\AppData\\Local");
  EXPECT_FALSE(tal::SwapPowerUserMenu(kGiveBack));
  EXPECT_EQ(State(menu), Folder::Empty);
  EXPECT_EQ(State(menu.string() + ".TalBak"), Folder::Entries);
  sim::RemoveTree(Outside().string());

  // A share is no path on a drive: the menu folder's path is not formed.
  sim::SetEnvironmentVariable("LOCALAPPDATA", "\\\\server\\share\\nobody");
  sim::ResetCallCounters();
  bool present = false;
  EXPECT_FALSE(tal::IsPowerUserMenuPresent(present));
  EXPECT_EQ(sim::Calls(sim::Call::PathFileExists), 0u) << "nothing on the share is looked at";
}

// ---- nothing is ever lost -----------------------------------------------------------------

// Every entry of either folder before a swap, and of anything another program put there while
// it ran, is afterwards in one of them or in a folder set aside.
void ExpectEveryEntryKept(const std::vector<std::pair<fs::path, Listing>>& before) {
  std::vector<fs::path> places = {MenuPath(), BackupPath()};
  for (const fs::path& aside : SetAsideFolders()) places.push_back(aside);
  for (const auto& [root, listing] : before) {
    for (const auto& [relative, content] : listing) {
      if (content == kEmptyFolder) continue;
      bool kept = false;
      for (const fs::path& place : places) {
        const Listing there = List(place);
        auto it = there.find(relative);
        kept = kept || (it != there.end() && it->second == content);
      }
      EXPECT_TRUE(kept) << "lost " << root << "/" << relative << "; " << sim::CallTrace();
    }
  }
}

// Whatever fails, and wherever: no entry of either folder is lost.
TEST_F(SimTest, NoSwapLosesAnEntry) {
  struct Start {
    const char* name;
    tal::MenuSwap swap;
    Folder menu, backup;
    void (*arm)();
  };
  const Start starts[] = {
      {"hideOverOlderBackup", kHide, Folder::Entries, Folder::OldEntries, nullptr},
      {"hideOverEmptyBackup", kHide, Folder::Entries, Folder::Empty, nullptr},
      {"hideWithoutBackup", kHide, Folder::Entries, Folder::Missing, nullptr},
      {"hideFile", kHide, Folder::File, Folder::Empty, nullptr},
      {"giveBackOverMenu", kGiveBack, Folder::OldEntries, Folder::Entries, nullptr},
      {"giveBackOverEmptyMenu", kGiveBack, Folder::Empty, Folder::Entries, nullptr},
      {"giveBackWithoutMenu", kGiveBack, Folder::Missing, Folder::Entries, nullptr},
      {"shellLeavesDestination", kHide, Folder::Entries, Folder::Empty,
       [] { sim::ProtectFromDeletion(AsidePath(BackupPath()).string(), sim::DeletionAnswer::Success); }},
  };
  for (const Start& start : starts) {
    for (sim::FaultMode mode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
      for (std::uint64_t k = 1;; ++k) {
        SCOPED_TRACE(std::string(start.name) + " " + sim::FaultModeName(mode) +
                     " at site " + std::to_string(k));
        sim::Reset();
        Make(MenuPath(), start.menu);
        Make(BackupPath(), start.backup);
        if (start.arm != nullptr) start.arm();
        const std::vector<std::pair<fs::path, Listing>> before = {{MenuPath(), List(MenuPath())},
                                                                   {BackupPath(), List(BackupPath())}};

        sim::FailAt(k, mode);
        const bool ok = tal::SwapPowerUserMenu(start.swap);
        const bool faulted = sim::FaultsInjected() != 0;

        ExpectEveryEntryKept(before);
        EXPECT_EQ(sim::Leaks(), "");
        ExpectShellUsedAsIntended();
        if (!faulted) {
          // Past the last site: the swap ran untouched.
          EXPECT_TRUE(ok);
          break;
        }
      }
    }
  }
}

// Another program acts on the folders at every moment of a swap: a second swap (another
// caller bypassing the station-wide lock), or something that puts entries back into an emptied
// menu folder. Whatever the interleaving, no entry is lost.
TEST_F(SimTest, NoInterleavingOfAnotherProgramLosesAnEntry) {
  const Listing kDefaults = {{"Group1/1 - Default.lnk", "defaults the system made"}};
  struct Race {
    const char* name;
    tal::MenuSwap swap;
    Folder menu, backup;
    std::function<void()> other;
  };
  const Race races[] = {
      {"twoHides", kHide, Folder::Entries, Folder::OldEntries, [] { tal::SwapPowerUserMenu(kHide); }},
      {"twoHidesOverEmptyBackup", kHide, Folder::Entries, Folder::Empty, [] { tal::SwapPowerUserMenu(kHide); }},
      {"twoGiveBacks", kGiveBack, Folder::Empty, Folder::Entries, [] { tal::SwapPowerUserMenu(kGiveBack); }},
      {"hideAgainstGiveBack", kHide, Folder::Entries, Folder::OldEntries,
       [] { tal::SwapPowerUserMenu(kGiveBack); }},
      {"menuRefilledDuringGiveBack", kGiveBack, Folder::Empty, Folder::Entries,
       [&] { Write(MenuPath(), kDefaults); }},
      {"menuRefilledDuringHide", kHide, Folder::Entries, Folder::Empty, [&] { Write(MenuPath(), kDefaults); }},
  };
  for (const Race& race : races) {
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(race.name) + ": the other acts before site " + std::to_string(k));
      sim::Reset();
      Make(MenuPath(), race.menu);
      Make(BackupPath(), race.backup);
      std::vector<std::pair<fs::path, Listing>> before = {{MenuPath(), List(MenuPath())},
                                                          {BackupPath(), List(BackupPath())},
                                                          {MenuPath(), kDefaults}};
      bool acted = false;
      sim::BeforeSiteCall(k, [&] {
        acted = true;
        race.other();
      });
      tal::SwapPowerUserMenu(race.swap);
      if (!acted) {
        sim::BeforeSiteCall(0, nullptr);
        break;  // the swap ended before site k: every moment has been tried
      }
      // What the other program wrote counts only if it wrote it.
      if (std::string(race.name).find("Refilled") == std::string::npos) before.pop_back();
      ExpectEveryEntryKept(before);
      EXPECT_EQ(sim::Leaks(), "");
    }
  }
}

// After a hide, the menu folder is filled again (by the user, a tool, or the system making its
// defaults at a logon); hiding again, as a restricted desktop does, sets the refill aside and
// keeps the user's menu the backup, and giving back returns the user's menu.
TEST_F(SimTest, RefilledMenuHiddenAgainKeepsTheUsersMenu) {
  const Listing kDefaults = {{"Group1/1 - Default.lnk", "defaults the system made"}};
  Make(MenuPath(), Folder::Entries);
  ASSERT_EQ(tal::MovePowerUserMenu(kHide, tal::UsersMenu::InMenuFolder), tal::MenuOutcome::Done);
  Write(MenuPath(), kDefaults);
  ASSERT_EQ(tal::MovePowerUserMenu(kHide, tal::UsersMenu::InBackup), tal::MenuOutcome::Done);
  EXPECT_EQ(List(MenuPath()), Listing{});
  EXPECT_EQ(List(BackupPath()), kEntries) << "the user's menu stays the backup";
  EXPECT_EQ(List(AsidePath(MenuPath())), kDefaults) << "the refill, set aside beside the menu folder";

  sim::SetSystemTime(sim::kDefaultSystemTime + 1);
  Write(MenuPath(), kDefaults);
  ASSERT_EQ(tal::MovePowerUserMenu(kGiveBack, tal::UsersMenu::InBackup), tal::MenuOutcome::Done);
  EXPECT_EQ(List(MenuPath()), kEntries) << "the user's menu back";
  EXPECT_EQ(List(BackupPath()), Listing{});
}

// A shell that refills the menu folder with its defaults at every logon: a hide and a give-back
// each time leave one copy of the defaults set aside, not one per cycle, and the user's menu
// comes back every time. Refills that differ are each kept.
TEST_F(SimTest, RefillsSetAsideDoNotPileUp) {
  const Listing kDefaults = {{"Group1/1 - Default.lnk", "defaults the system made"}, {"Group2", kEmptyFolder}};
  Make(MenuPath(), Folder::Entries);
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE(cycle);
    sim::SetSystemTime(sim::kDefaultSystemTime + 10000000ull * static_cast<std::uint64_t>(cycle));
    ASSERT_EQ(tal::MovePowerUserMenu(kHide, tal::UsersMenu::InMenuFolder), tal::MenuOutcome::Done);
    Write(MenuPath(), kDefaults);  // the next logon
    ASSERT_EQ(tal::MovePowerUserMenu(kGiveBack, tal::UsersMenu::InBackup), tal::MenuOutcome::Done);
    ASSERT_EQ(List(MenuPath()), kEntries) << "the user's menu back";
  }
  const std::vector<fs::path> aside = SetAsideFolders();
  ASSERT_EQ(aside.size(), 1u) << "one copy of the defaults";
  EXPECT_EQ(List(aside.front()), kDefaults);

  for (int cycle = 0; cycle < 3; ++cycle) {
    sim::SetSystemTime(sim::kDefaultSystemTime + 10000000ull * static_cast<std::uint64_t>(200 + cycle));
    ASSERT_EQ(tal::MovePowerUserMenu(kHide, tal::UsersMenu::InMenuFolder), tal::MenuOutcome::Done);
    Write(MenuPath(), {{"1 - Other.lnk", "refill " + std::to_string(cycle)}});
    ASSERT_EQ(tal::MovePowerUserMenu(kGiveBack, tal::UsersMenu::InBackup), tal::MenuOutcome::Done);
  }
  EXPECT_EQ(SetAsideFolders().size(), 4u) << "nothing unique is removed";
}

// A copy the shell cannot delete stays aside; only the newest folder set aside is compared.
TEST_F(SimTest, ACopyThatCannotBeDeletedStaysAside) {
  const Listing kDefaults = {{"1 - Default.lnk", "defaults"}};
  Write(AsidePath(MenuPath()), kDefaults);
  Make(BackupPath(), Folder::Entries);
  Write(MenuPath(), kDefaults);
  sim::SetSystemTime(sim::kDefaultSystemTime + 1);
  const fs::path second = MenuPath().string() + ".20260101T000000.0000001Z";
  sim::ProtectFromDeletion(second.string());
  ASSERT_EQ(tal::MovePowerUserMenu(kGiveBack, tal::UsersMenu::InBackup), tal::MenuOutcome::Done);
  EXPECT_EQ(List(second), kDefaults);
  EXPECT_EQ(List(AsidePath(MenuPath())), kDefaults);
  EXPECT_EQ(List(MenuPath()), kEntries);
}

// Where the user's menu was before decides what each swap does with what it finds.
struct UsersMenuCase {
  const char* name;
  tal::MenuSwap swap;
  tal::UsersMenu users;
  Folder menu, backup;  // before
  tal::MenuOutcome outcome;
  Folder menuAfter, backupAfter, setAside;
  friend void PrintTo(const UsersMenuCase& c, std::ostream* out) { *out << c.name; }
};

constexpr tal::UsersMenu kInMenu = tal::UsersMenu::InMenuFolder;
constexpr tal::UsersMenu kInBackup = tal::UsersMenu::InBackup;
constexpr tal::UsersMenu kUnknown = tal::UsersMenu::Unknown;
constexpr tal::MenuOutcome kDone = tal::MenuOutcome::Done;

const UsersMenuCase kUsersMenuCases[] = {
    // clang-format off
    // name                            swap       users      menu              backup              outcome  menu after        backup after        set aside
    {"hideRefillSetsItAside",          kHide,     kInBackup, Folder::OldEntries, Folder::Entries,  kDone,   Folder::Empty,    Folder::Entries,    Folder::OldEntries},
    {"hideRefillWithoutBackupMovesIt", kHide,     kInBackup, Folder::Entries,  Folder::Missing,    kDone,   Folder::Empty,    Folder::Entries,    Folder::Missing},
    {"hideRefillOverEmptyBackupMovesIt", kHide,   kInBackup, Folder::Entries,  Folder::Empty,      kDone,   Folder::Empty,    Folder::Entries,    Folder::Missing},
    {"hideFromOpenSetsOlderBackupAside", kHide,   kInMenu,   Folder::Entries,  Folder::OldEntries, kDone,   Folder::Empty,    Folder::Entries,    Folder::OldEntries},
    {"giveBackOnOpenKeepsTheMenu",     kGiveBack, kInMenu,   Folder::Entries,  Folder::OldEntries, kDone,   Folder::Entries,  Folder::OldEntries, Folder::Missing},
    {"giveBackOnOpenWithoutMenuGivesBackup", kGiveBack, kInMenu, Folder::Empty, Folder::Entries,   kDone,   Folder::Entries,  Folder::Empty,      Folder::Missing},
    {"giveBackFromRestrictedSetsRefillAside", kGiveBack, kInBackup, Folder::OldEntries, Folder::Entries, kDone, Folder::Entries, Folder::Empty,  Folder::OldEntries},
    {"giveBackWithoutAnyMenu",         kGiveBack, kInMenu,   Folder::Missing,  Folder::Missing,    kDone,   Folder::Missing,  Folder::Missing,    Folder::Missing},
    {"giveBackWithEmptyFolders",       kGiveBack, kInBackup, Folder::Empty,    Folder::Empty,      kDone,   Folder::Empty,    Folder::Empty,      Folder::Missing},
    {"giveBackUnknownWithoutAnyMenu",  kGiveBack, kUnknown,  Folder::Missing,  Folder::Missing,    kDone,   Folder::Missing,  Folder::Missing,    Folder::Missing},
    {"giveBackNothingToMoveMenuThere", kGiveBack, kUnknown,  Folder::Entries,  Folder::Missing,    kDone,   Folder::Entries,  Folder::Missing,    Folder::Missing},
    // clang-format on
};

class UsersMenus : public SimTest, public ::testing::WithParamInterface<UsersMenuCase> {};

TEST_P(UsersMenus, MovePowerUserMenu) {
  const UsersMenuCase& c = GetParam();
  Make(MenuPath(), c.menu);
  Make(BackupPath(), c.backup);
  EXPECT_EQ(tal::MovePowerUserMenu(c.swap, c.users), c.outcome);
  EXPECT_EQ(State(MenuPath()), c.menuAfter);
  EXPECT_EQ(State(BackupPath()), c.backupAfter);
  EXPECT_EQ(SetAsideState(), c.setAside);
}

INSTANTIATE_TEST_SUITE_P(Folders, UsersMenus, ::testing::ValuesIn(kUsersMenuCases), CaseName());

// Why a swap did not move the folders, told apart.
TEST_F(SimTest, MenuOutcomesNameTheirCause) {
  struct Cause {
    const char* name;
    std::function<void()> arm;
    tal::MenuOutcome outcome;
  };
  const Cause causes[] = {
      {"relativePath", [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "AppData\\Local"); }, tal::MenuOutcome::PathRefused},
      {"unexpanded", [] { sim::RemoveEnvironmentVariable("LOCALAPPDATA"); }, tal::MenuOutcome::PathRefused},
      {"noRoomForAStamp", [] { PadLocalAppData(235); }, tal::MenuOutcome::PathRefused},
      {"linkOnTheWay",
       [] {
         sim::MoveTree(WindowsFolder().string(), WindowsFolder().string() + ".real");
         sim::MakeLink(WindowsFolder().string(), WindowsFolder().string() + ".real");
       },
       tal::MenuOutcome::LinkOnPath},
      {"folderThatCannotBeLookedAt", [] { sim::FailCall(sim::Call::GetFileAttributes, 1); }, tal::MenuOutcome::LinkOnPath},
      {"moveFails", [] { sim::FailCall(sim::Call::MoveFileEx, 1); }, tal::MenuOutcome::Failed},
      {"emptyFolderCannotBeMade", [] { sim::FailCall(sim::Call::CreateDirectory, 1); }, tal::MenuOutcome::Failed},
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.name);
    sim::Reset();
    Make(MenuPath(), Folder::Entries);
    cause.arm();
    EXPECT_EQ(tal::MovePowerUserMenu(kHide, kInMenu), cause.outcome);
    EXPECT_EQ(sim::Leaks(), "");
  }
}

// ---- the shell's deletion -----------------------------------------------------------------

TEST_F(SimTest, ShellDeletionRemovesTheWholeTreeOutright) {
  const fs::path folder = WindowsFolder() / "Doomed";
  const fs::path file = WindowsFolder() / "Doomed.lnk";
  Make(folder, Folder::Entries);
  Make(file, Folder::File);
  EXPECT_TRUE(tal::DeletePathWithShell(Wide(folder).c_str()));
  EXPECT_TRUE(tal::DeletePathWithShell(Wide(file).c_str()));
  EXPECT_EQ(State(folder), Folder::Missing);
  EXPECT_EQ(State(file), Folder::Missing);
  EXPECT_EQ(sim::Com().deletions, 2u);
  EXPECT_EQ(sim::Com().initFlags, (std::vector<DWORD>{6, 6}));
  EXPECT_EQ(sim::Com().createContexts, (std::vector<DWORD>{0x17, 0x17}));
  EXPECT_EQ(sim::Com().operationFlags, (std::vector<DWORD>{0x614, 0x614})) << "no FOF_ALLOWUNDO";
  ExpectShellUsedAsIntended();

  // Nothing there: done, without COM.
  EXPECT_TRUE(tal::DeletePathWithShell(Wide(folder).c_str()));
  EXPECT_EQ(sim::Com().initFlags.size(), 2u);
  EXPECT_FALSE(tal::DeletePathWithShell(nullptr));
}

TEST_F(SimTest, ShellDeletionThatThePlatformRefusesLeavesThePath) {
  struct Refusal {
    const char* name;
    void (*arm)(const fs::path& target);
  };
  const Refusal refusals[] = {
      {"CoInitializeEx", [](const fs::path&) { sim::FailCall(sim::Call::CoInitializeEx); }},
      {"multithreadedApartment", [](const fs::path&) { sim::JoinApartment(sim::Apartment::Multithreaded); }},
      {"SHCreateItemFromParsingName", [](const fs::path&) { sim::FailCall(sim::Call::SHCreateItemFromParsingName); }},
      {"CoCreateInstance", [](const fs::path&) { sim::FailCall(sim::Call::CoCreateInstance); }},
      {"SetOperationFlags", [](const fs::path&) { sim::FailCall(sim::Call::SetOperationFlags); }},
      {"DeleteItem", [](const fs::path&) { sim::FailCall(sim::Call::DeleteItem); }},
      {"PerformOperations", [](const fs::path&) { sim::FailCall(sim::Call::PerformOperations); }},
      {"undeletable", [](const fs::path& target) { Protect(target); }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    sim::Reset();
    const fs::path target = WindowsFolder() / "Kept";
    Make(target, Folder::Entries);
    refusal.arm(target);
    EXPECT_FALSE(tal::DeletePathWithShell(Wide(target).c_str()));
    EXPECT_EQ(State(target), Folder::Entries);
    EXPECT_EQ(sim::Leaks(), "");
    ExpectShellUsedAsIntended();
  }
}

TEST_F(SimTest, ShellDeletionAroundAnUndeletableEntryRemovesTheRestAndFails) {
  Make(BackupPath(), Folder::Entries);
  Protect(BackupPath() / "Group2" / "2 - Search.lnk");
  EXPECT_FALSE(tal::DeletePathWithShell(Wide(BackupPath()).c_str()));
  EXPECT_EQ(List(BackupPath()), (Listing{{"Group2/2 - Search.lnk", "search"}}));
}

// ---- the simulated platform, as the library relies on it ----------------------------------

TEST_F(SimTest, SimulatedApartmentsAndPaths) {
  // A second single-threaded initialisation counts; the other kind is refused and does not.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(sim::ComInitDepth(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(sim::CurrentApartment(), sim::Apartment::None);

  // The size needed, terminator included, when the buffer is too small; unknown names stay.
  wchar_t buffer[8];
  sim::SetEnvironmentVariable("short", "ab");
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%SHORT%\\%NONE%", buffer, 8), 10u);
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%Short%", buffer, 8), 3u);
  EXPECT_EQ(std::wstring(buffer), L"ab");

  // A plain move never replaces.
  Make(MenuPath(), Folder::Entries);
  Make(BackupPath(), Folder::Empty);
  EXPECT_FALSE(MoveFileExW(Wide(MenuPath()).c_str(), Wide(BackupPath()).c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(Wide(MenuPath()).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(PathIsDirectoryEmptyW(Wide(WindowsFolder() / "Nowhere").c_str()));
}

}  // namespace
