// The Power User Menu folder: what each state of the menu and backup folders reads as, what
// hiding and giving back leave on disk, and that no entry of the folder being moved is lost.
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "power_user_menu.h"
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

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Write(const fs::path& root, const Listing& listing) {
  for (const auto& [relative, content] : listing) {
    const fs::path path = relative.empty() ? root : root / relative;
    if (content == kEmptyFolder) {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << content;
    }
  }
}

Listing List(const fs::path& root) {
  Listing listing;
  if (fs::is_regular_file(root)) {
    listing[""] = Content(root);
  } else if (fs::is_directory(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = entry.path().lexically_relative(root).string();
      if (entry.is_regular_file()) listing[relative] = Content(entry.path());
      if (entry.is_directory() && fs::is_empty(entry.path())) listing[relative] = kEmptyFolder;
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
    case Folder::Empty: fs::create_directories(path); break;
    case Folder::Entries: Write(path, kEntries); break;
    case Folder::OldEntries: Write(path, kOldEntries); break;
    case Folder::File: Write(path, kFile); break;
    default: break;
  }
}

Folder State(const fs::path& path) {
  if (!fs::exists(path)) return Folder::Missing;
  const Listing listing = List(path);
  if (fs::is_directory(path) && listing.empty()) return Folder::Empty;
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
  bool restore;
  Folder menu, backup;  // before
  bool ok;
  Folder menuAfter, backupAfter;
  bool shell;  // the shell was asked to delete the destination
  void (*arm)() = nullptr;
  friend void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }
};

void Protect(const fs::path& path) { sim::ProtectFromDeletion(path.string()); }

const SwapCase kSwapCases[] = {
    // clang-format off
    // name                               restore menu             backup              ok     menu after       backup after        shell
    {"hideWithoutFolders",                false, Folder::Missing,  Folder::Missing,    true,  Folder::Missing, Folder::Missing,    false},
    {"hideEmptyMenu",                     false, Folder::Empty,    Folder::Missing,    true,  Folder::Empty,   Folder::Missing,    false},
    {"secondHideDoesNothing",             false, Folder::Empty,    Folder::Entries,    true,  Folder::Empty,   Folder::Entries,    false},
    {"hideMenu",                          false, Folder::Entries,  Folder::Missing,    true,  Folder::Empty,   Folder::Entries,    false},
    {"hideReplacesOlderBackup",           false, Folder::Entries,  Folder::OldEntries, true,  Folder::Empty,   Folder::Entries,    true},
    {"hideOverEmptyBackup",               false, Folder::Entries,  Folder::Empty,      true,  Folder::Empty,   Folder::Entries,    true},
    {"hideFileAtMenuPath",                false, Folder::File,     Folder::Missing,    true,  Folder::Empty,   Folder::File,       false},
    {"giveBack",                          true,  Folder::Empty,    Folder::Entries,    true,  Folder::Entries, Folder::Empty,      true},
    {"giveBackWithoutMenuFolder",         true,  Folder::Missing,  Folder::Entries,    true,  Folder::Entries, Folder::Empty,      false},
    {"giveBackReplacesMenu",              true,  Folder::OldEntries, Folder::Entries,  true,  Folder::Entries, Folder::Empty,      true},
    {"giveBackFileAtBackupPath",          true,  Folder::Empty,    Folder::File,       true,  Folder::File,    Folder::Empty,      true},
    {"secondGiveBackDoesNothing",         true,  Folder::Entries,  Folder::Empty,      true,  Folder::Entries, Folder::Empty,      false},
    {"giveBackEmptyBackupLeavesEmptyMenu", true, Folder::Empty,    Folder::Empty,      true,  Folder::Empty,   Folder::Empty,      false},
    {"giveBackWithoutFolders",            true,  Folder::Missing,  Folder::Missing,    true,  Folder::Missing, Folder::Missing,    false},
    // The destination survives: the source stays as it was.
    {"hideWhenBackupCannotBeDeleted",     false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::OldEntries, true,
     [] { Protect(BackupPath()); }},
    {"giveBackWhenMenuCannotBeDeleted",   true,  Folder::OldEntries, Folder::Entries,  false, Folder::OldEntries, Folder::Entries, true,
     [] { Protect(MenuPath()); }},
    {"hideWhenShellLeavesBackupSilently", false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::OldEntries, true,
     [] { sim::ProtectFromDeletion(BackupPath().string(), sim::DeletionAnswer::Success); }},
    // Told that the source is gone after the destination was deleted, the swap does not move it.
    {"sourceReportedGoneIsNotMoved",      false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::Missing,    true,
     [] { sim::FailCall(sim::Call::PathFileExists, 3); }},
    // Nothing is undone.
    {"hideWhenMoveFails",                 false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::Missing,    true,
     [] { sim::FailCall(sim::Call::MoveFileEx); }},
    {"hideWhenRecreationFails",           false, Folder::Entries,  Folder::Missing,    false, Folder::Missing, Folder::Entries,    false,
     [] { sim::FailCall(sim::Call::CreateDirectory); }},
    {"giveBackWhenRecreationFails",       true,  Folder::Empty,    Folder::Entries,    false, Folder::Entries, Folder::Missing,    true,
     [] { sim::FailCall(sim::Call::CreateDirectory); }},
    // A thread already in the multithreaded apartment cannot use the shell.
    {"hideInMultithreadedApartment",      false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::OldEntries, true,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"giveBackInMultithreadedApartment",  true,  Folder::Empty,    Folder::Entries,    false, Folder::Empty,   Folder::Entries,    true,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"hideWithoutBackupInMultithreadedApartment", false, Folder::Entries, Folder::Missing, true, Folder::Empty, Folder::Entries,  false,
     [] { sim::JoinApartment(sim::Apartment::Multithreaded); }},
    {"hideInSingleThreadedApartment",     false, Folder::Entries,  Folder::OldEntries, true,  Folder::Empty,   Folder::Entries,    true,
     [] { sim::JoinApartment(sim::Apartment::SingleThreaded); }},
    // No path, no change.
    {"sourcePathFails",                   false, Folder::Entries,  Folder::OldEntries, false, Folder::Entries, Folder::OldEntries, false,
     [] { sim::FailCall(sim::Call::ExpandEnvironmentStrings, 1); }},
    {"destinationPathFails",              true,  Folder::Empty,    Folder::Entries,    false, Folder::Empty,   Folder::Entries,    false,
     [] { sim::FailCall(sim::Call::ExpandEnvironmentStrings, 2); }},
    {"backupPathOfLongestLength",         false, Folder::Entries,  Folder::Missing,    true,  Folder::Empty,   Folder::Entries,    false,
     [] { PadLocalAppData(259); }},
    {"backupPathOneTooLong",              false, Folder::Entries,  Folder::Missing,    false, Folder::Entries, Folder::Missing,    false,
     [] { PadLocalAppData(260); }},
    {"bothPathsTooLong",                  true,  Folder::Empty,    Folder::Entries,    false, Folder::Empty,   Folder::Entries,    false,
     [] { PadLocalAppData(300); }},
    // clang-format on
};

class MenuSwaps : public SimTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(MenuSwaps, SwapPowerUserMenu) {
  const SwapCase& c = GetParam();
  Make(MenuPath(), c.menu);
  Make(BackupPath(), c.backup);
  if (c.arm != nullptr) c.arm();
  const sim::Apartment apartment = sim::CurrentApartment();

  EXPECT_EQ(tal::SwapPowerUserMenu(c.restore), c.ok);
  EXPECT_EQ(State(MenuPath()), c.menuAfter);
  EXPECT_EQ(State(BackupPath()), c.backupAfter);
  EXPECT_EQ(!sim::Com().initFlags.empty(), c.shell);
  EXPECT_EQ(sim::CurrentApartment(), apartment) << "the thread is left in its apartment";
  ExpectShellUsedAsIntended();
}

INSTANTIATE_TEST_SUITE_P(Folders, MenuSwaps, ::testing::ValuesIn(kSwapCases), CaseName());

// Whatever fails, and wherever: every entry that was in the source is afterwards in the source
// or in the destination. Only the destination's old content may go.
TEST_F(SimTest, NoSwapLosesAnEntryOfItsSource) {
  struct Start {
    const char* name;
    bool restore;
    Folder menu, backup;
    void (*arm)();
  };
  const Start starts[] = {
      {"hideOverOlderBackup", false, Folder::Entries, Folder::OldEntries, nullptr},
      {"hideWithoutBackup", false, Folder::Entries, Folder::Missing, nullptr},
      {"hideFile", false, Folder::File, Folder::Empty, nullptr},
      {"giveBackOverMenu", true, Folder::OldEntries, Folder::Entries, nullptr},
      {"giveBackWithoutMenu", true, Folder::Missing, Folder::Entries, nullptr},
      {"shellLeavesDestination", false, Folder::Entries, Folder::OldEntries,
       [] { sim::ProtectFromDeletion((BackupPath() / "Group1" / "2 - Help.lnk").string(), sim::DeletionAnswer::Success); }},
  };
  for (const Start& start : starts) {
    for (sim::FaultMode mode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
      for (std::uint64_t k = 1;; ++k) {
        SCOPED_TRACE(std::string(start.name) + (mode == sim::FaultMode::Once ? " once" : " from then on") +
                     " at site " + std::to_string(k));
        sim::Reset();
        Make(MenuPath(), start.menu);
        Make(BackupPath(), start.backup);
        if (start.arm != nullptr) start.arm();
        const fs::path source = start.restore ? BackupPath() : MenuPath();
        const fs::path destination = start.restore ? MenuPath() : BackupPath();
        const Listing entries = List(source);

        sim::FailAt(k, mode);
        const bool ok = tal::SwapPowerUserMenu(start.restore);
        const bool faulted = sim::FaultsInjected() != 0;

        for (const auto& [relative, content] : entries) {
          const auto holds = [&](const fs::path& root) {
            const Listing there = List(root);
            auto it = there.find(relative);
            return it != there.end() && it->second == content;
          };
          EXPECT_TRUE(holds(source) || holds(destination)) << "lost " << relative << "; " << sim::CallTrace();
        }
        EXPECT_EQ(sim::Leaks(), "");
        ExpectShellUsedAsIntended();
        if (!faulted) {
          // Past the last site: the swap ran untouched.
          EXPECT_EQ(ok, start.arm == nullptr);
          break;
        }
      }
    }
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
