// Whether two folders hold the same entries, whether a folder set aside beside a path has a
// twin set aside there before it, and the names folders set aside get. Two folders are called the same only when every name, kind and byte matches; a
// failure anywhere, a link, a path too long for a buffer or a tree too deep or too large makes
// the answer false, which keeps the folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "folder_entries.h"
#include "sim_test.h"

namespace {

namespace fs = std::filesystem;

fs::path WindowsFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows"; }
fs::path TreeA() { return WindowsFolder() / "TreeA"; }
fs::path TreeB() { return WindowsFolder() / "TreeB"; }
fs::path Outside() { return "/Outside"; }

// A sim path as the library names it: on drive C:, with '\' separators.
std::wstring Wide(const fs::path& path) {
  std::wstring wide = L"C:";
  for (char c : path.string()) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

bool Same(const fs::path& first, const fs::path& second) {
  return tal::HoldTheSameEntries(Wide(first).c_str(), Wide(second).c_str());
}

// A tree as the tests write it: files by their path below the root with their content, folders
// ending in '/'. The root itself is made as an empty folder first.
void Write(const fs::path& root, const sim::Tree& tree) {
  sim::MakeFolder(root.string());
  for (const auto& [relative, content] : tree) {
    if (relative.ends_with('/')) {
      sim::MakeFolder((root / relative).string());
    } else {
      sim::WriteFile((root / relative).string(), content);
    }
  }
}

const sim::Tree kMenu = {
    {"Group1/1 - Desktop.lnk", "desktop"},
    {"Group2/2 - Run.lnk", "run"},
    {"Group2/Deeper/3 - Search.lnk", "search"},
    {"Group3/", ""},
    {"readme.txt", ""},
};

// kMenu with entries changed: a content for each path named, or the entry gone for nullopt.
using Edits = std::vector<std::pair<std::string, std::optional<std::string>>>;
sim::Tree Menu(const Edits& edits) {
  sim::Tree tree = kMenu;
  for (const auto& [relative, content] : edits) {
    if (content) {
      tree[relative] = *content;
    } else {
      tree.erase(relative);
    }
  }
  return tree;
}

// n bytes of no simple pattern, with the byte at flip changed.
std::string Bytes(std::size_t n, std::size_t flip = std::string::npos) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  if (flip < n) bytes[flip] = static_cast<char>(bytes[flip] ^ 1);
  return bytes;
}

// ---- trees compared -------------------------------------------------------------------------

struct SameCase {
  const char* name;
  sim::Tree first;
  sim::Tree second;
  bool same;
  friend void PrintTo(const SameCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<SameCase>& SameCases() {
  static const std::vector<SameCase> cases = {
      {"sameNestedTrees", kMenu, kMenu, true},
      {"bothEmpty", {}, {}, true},
      {"emptyFolderAndFolderWithAnEmptyFile", {}, {{"readme.txt", ""}}, false},
      // Contents: every byte, on both sides of a chunk's edge, and the length.
      {"oneByteDiffers", kMenu, Menu({{"Group2/Deeper/3 - Search.lnk", "searcH"}}), false},
      {"sameLargeFiles", {{"big", Bytes(10000)}}, {{"big", Bytes(10000)}}, true},
      {"sameFilesOfWholeChunks", {{"big", Bytes(8192)}}, {{"big", Bytes(8192)}}, true},
      {"firstByteDiffers", {{"big", Bytes(10000)}}, {{"big", Bytes(10000, 0)}}, false},
      {"lastByteOfTheFirstChunkDiffers", {{"big", Bytes(10000)}}, {{"big", Bytes(10000, 4095)}}, false},
      {"firstByteOfTheSecondChunkDiffers", {{"big", Bytes(10000)}}, {{"big", Bytes(10000, 4096)}}, false},
      {"lastByteDiffers", {{"big", Bytes(10000)}}, {{"big", Bytes(10000, 9999)}}, false},
      {"secondLongerByOneByte", {{"big", Bytes(4096)}}, {{"big", Bytes(4097)}}, false},
      {"firstLongerByOneByte", {{"big", Bytes(8193)}}, {{"big", Bytes(8192)}}, false},
      {"emptyFileAndOneByte", kMenu, Menu({{"readme.txt", "x"}}), false},
      // Entries: one more or one less at any depth, a name changed, a kind changed.
      {"extraFileInTheSecond", kMenu, Menu({{"Group3/extra.lnk", "extra"}}), false},
      {"extraFileInTheFirst", Menu({{"Group2/Deeper/extra.lnk", "extra"}}), kMenu, false},
      {"extraEmptyFolder", kMenu, Menu({{"Group4/", ""}}), false},
      {"missingDeepFile", kMenu, Menu({{"Group2/Deeper/3 - Search.lnk", std::nullopt}, {"Group2/Deeper/", ""}}), false},
      {"renamedFile", kMenu, Menu({{"Group1/1 - Desktop.lnk", std::nullopt}, {"Group1/1 - Desktop2.lnk", "desktop"}}), false},
      {"sameCountOtherNames", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"c", "2"}}, false},
      {"fileWhereTheSecondHasAFolder", Menu({{"Group3/", std::nullopt}, {"Group3", ""}}), kMenu, false},
      {"folderWhereTheSecondHasAFile", kMenu, Menu({{"Group3/", std::nullopt}, {"Group3", ""}}), false},
      // Names that differ only in case are the same name, folders' too.
      {"fileNameInAnotherCase", kMenu, Menu({{"Group1/1 - Desktop.lnk", std::nullopt}, {"Group1/1 - DESKTOP.LNK", "desktop"}}), true},
      {"folderNameInAnotherCase", kMenu,
       {{"gROUP1/1 - desktop.lnk", "desktop"}, {"Group2/2 - Run.lnk", "run"}, {"GROUP2/deeper/3 - Search.lnk", "search"},
        {"group3/", ""}, {"README.TXT", ""}},
       true},
      {"nameInAnotherCaseContentDiffers", kMenu, Menu({{"Group1/1 - Desktop.lnk", std::nullopt}, {"Group1/1 - DESKTOP.LNK", "Desktop"}}), false},
  };
  return cases;
}

class SameEntries : public SimTest, public ::testing::WithParamInterface<SameCase> {};

TEST_P(SameEntries, BothWays) {
  const SameCase& c = GetParam();
  Write(TreeA(), c.first);
  Write(TreeB(), c.second);
  const std::optional<sim::Tree> first = sim::ReadTree(TreeA().string());
  const std::optional<sim::Tree> second = sim::ReadTree(TreeB().string());
  EXPECT_EQ(Same(TreeA(), TreeB()), c.same);
  EXPECT_EQ(Same(TreeB(), TreeA()), c.same) << "the answer does not depend on which comes first";
  EXPECT_TRUE(Same(TreeA(), TreeA())) << "a folder holds what it holds";
  EXPECT_EQ(sim::ReadTree(TreeA().string()), first) << "nothing changed";
  EXPECT_EQ(sim::ReadTree(TreeB().string()), second);
}

INSTANTIATE_TEST_SUITE_P(Trees, SameEntries, ::testing::ValuesIn(SameCases()), CaseName());

// ---- doubt keeps the folder ---------------------------------------------------------------

// The links a case planted, below which nothing may be looked at.
std::vector<fs::path>& Planted() {
  static std::vector<fs::path> links;
  return links;
}

void Plant(const fs::path& link, const fs::path& target) {
  sim::MakeLink(link.string(), target.string());
  Planted().push_back(link);
}

// Moves the entry at path out of the profile and leaves a link to it in its place: through the
// link the tree reads as before.
void Redirect(const fs::path& path) {
  sim::MakeFolder(Outside().string());
  const fs::path target = Outside() / (path.parent_path().filename().string() + "-" + path.filename().string());
  sim::MoveTree(path.string(), target.string());
  Plant(path, target);
}

// A path as the trace names it: as the library wrote it.
std::string Traced(const fs::path& path) {
  const std::wstring wide = Wide(path);
  return std::string(wide.begin(), wide.end());
}

struct DoubtCase {
  const char* name;
  void (*arm)();
  friend void PrintTo(const DoubtCase& c, std::ostream* out) { *out << c.name; }
};

const DoubtCase kDoubtCases[] = {
    // A link anywhere, on either side, even where the other has a folder of the same name.
    {"linkInBothTrees",
     [] {
       Write(Outside() / "target", {{"inside.lnk", "inside"}});
       Plant(TreeA() / "Group3" / "link", Outside() / "target");
       Plant(TreeB() / "Group3" / "link", Outside() / "target");
     }},
    {"emptyFolderOfTheFirstIsALink", [] { Redirect(TreeA() / "Group3"); }},
    {"emptyFolderOfTheSecondIsALink", [] { Redirect(TreeB() / "Group3"); }},
    {"deepFolderOfTheFirstIsALink", [] { Redirect(TreeA() / "Group2" / "Deeper"); }},
    {"deepFolderOfTheSecondIsALink", [] { Redirect(TreeB() / "Group2" / "Deeper"); }},
    {"firstIsALink", [] { Redirect(TreeA()); }},
    {"secondIsALink", [] { Redirect(TreeB()); }},
    {"firstMissing", [] { sim::RemoveTree(TreeA().string()); }},
    {"secondIsAFile",
     [] {
       sim::RemoveTree(TreeB().string());
       sim::WriteFile(TreeB().string(), "");
     }},
};

class DoubtfulEntries : public SimTest, public ::testing::WithParamInterface<DoubtCase> {};

TEST_P(DoubtfulEntries, AreNotTheSame) {
  Write(TreeA(), kMenu);
  Write(TreeB(), kMenu);
  ASSERT_TRUE(Same(TreeA(), TreeB()));
  Planted().clear();
  GetParam().arm();
  sim::ResetCallCounters();
  EXPECT_FALSE(Same(TreeA(), TreeB()));
  EXPECT_FALSE(Same(TreeB(), TreeA()));
  for (const fs::path& link : Planted()) {
    for (const sim::TracedCall& traced : sim::Trace()) {
      EXPECT_NE(traced.subject.rfind(Traced(link) + "\\", 0), 0u)
          << "looked through a link: " << sim::CallName(traced.call) << " " << traced.subject;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, DoubtfulEntries, ::testing::ValuesIn(kDoubtCases), CaseName());

TEST_F(SimTest, NoPathIsNoComparison) {
  Write(TreeA(), kMenu);
  EXPECT_FALSE(tal::HoldTheSameEntries(nullptr, Wide(TreeA()).c_str()));
  EXPECT_FALSE(tal::HoldTheSameEntries(Wide(TreeA()).c_str(), nullptr));
  EXPECT_EQ(sim::SiteCalls(), 0u);
}

// ---- how far a comparison looks ---------------------------------------------------------------

// The length of a name below TreeA (or TreeB, as long) that makes a path of length total.
std::size_t NameFor(std::size_t total) { return total - Wide(TreeA()).size() - 1; }

struct LimitCase {
  const char* name;
  sim::Tree tree;  // written as both trees
  bool same;
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

// Folders nested levels deep, a file at the bottom.
sim::Tree Chain(int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i) path += "d/";
  return {{path + "bottom.lnk", "bottom"}};
}

// count entries in all: a folder and files in it.
sim::Tree Entries(std::size_t count) {
  sim::Tree tree = {{"f/", ""}};
  for (std::size_t i = 1; i < count; ++i) tree["f/" + std::to_string(i)] = "entry";
  return tree;
}

const std::vector<LimitCase>& LimitCases() {
  static const std::vector<LimitCase> cases = {
      // A file's path fills its buffer but for the terminator; a folder's leaves room for the
      // "\*" that lists it.
      {"longestFilePath", {{std::string(NameFor(MAX_PATH - 1), 'f'), "x"}}, true},
      {"filePathOneTooLong", {{std::string(NameFor(MAX_PATH), 'f'), "x"}}, false},
      {"longestFolderPath", {{std::string(NameFor(MAX_PATH - 3), 'd') + "/", ""}}, true},
      {"folderPathOneTooLong", {{std::string(NameFor(MAX_PATH - 2), 'd') + "/", ""}}, false},
      {"deepestFolders", Chain(tal::kMaxFolderDepth), true},
      {"foldersOneLevelTooDeep", Chain(tal::kMaxFolderDepth + 1), false},
      {"mostEntries", Entries(tal::kMaxFolderEntries), true},
      {"oneEntryTooMany", Entries(tal::kMaxFolderEntries + 1), false},
  };
  return cases;
}

class EntryLimits : public SimTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EntryLimits, HoldTheSameEntries) {
  const LimitCase& c = GetParam();
  Write(TreeA(), c.tree);
  Write(TreeB(), c.tree);
  sim::SetTracing(false);  // thousands of calls in the largest trees
  EXPECT_EQ(Same(TreeA(), TreeB()), c.same);
}

INSTANTIATE_TEST_SUITE_P(Trees, EntryLimits, ::testing::ValuesIn(LimitCases()), CaseName());

TEST_F(SimTest, FoldersWhosePathsFillNoBufferAreNotCompared) {
  const fs::path deep = WindowsFolder() / std::string(150, 'a') / std::string(150, 'b');
  Write(deep / "TreeA", kMenu);
  Write(deep / "TreeB", kMenu);
  EXPECT_FALSE(Same(deep / "TreeA", deep / "TreeB"));
  EXPECT_EQ(sim::SiteCalls(), 0u);
}

// ---- every failure ------------------------------------------------------------------------

// After a run with failures injected: false, unless every call that failed only closed
// something, which must change nothing.
void ExpectFalseUnlessOnlyClosesFailed(bool answer, bool faultFree) {
  bool onlyCloses = true;
  std::string failed;
  for (const sim::TracedCall& traced : sim::Trace()) {
    if (!traced.failed) continue;
    onlyCloses = onlyCloses && sim::IsRelease(traced.call);
    failed += std::string(sim::CallName(traced.call)) + " " + traced.subject + "; ";
  }
  if (onlyCloses) {
    EXPECT_EQ(answer, faultFree) << failed;
  } else {
    EXPECT_FALSE(answer) << failed;
  }
  EXPECT_EQ(sim::Leaks(), "") << failed;
}

// Makes the k-th site call of run fail, in every way it fails, once and from then on, for k
// from 1 until a run injects nothing; set makes the station each time.
template <typename Set, typename Run>
void FailEverySite(Set set, Run run) {
  sim::Reset();
  set();
  const bool faultFree = run();
  for (sim::FaultMode mode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
    for (std::uint64_t k = 1;; ++k) {
      bool injected = false;
      std::optional<sim::Call> call;  // the kind of the k-th call, once known
      for (std::size_t way = 0; !call || (mode == sim::FaultMode::Once && way < sim::Failures(*call).size()); ++way) {
        SCOPED_TRACE(std::string(sim::FaultModeName(mode)) + " from site " + std::to_string(k) + ", way " + std::to_string(way));
        sim::Reset();
        set();
        sim::FailAt(k, mode, call ? std::optional<sim::Failure>(sim::Failures(*call)[way]) : std::nullopt);
        const bool answer = run();
        injected = sim::FaultsInjected() != 0;
        if (!injected) break;
        for (const sim::TracedCall& traced : sim::Trace()) {
          if (traced.failed && !call) call = traced.call;
        }
        ExpectFalseUnlessOnlyClosesFailed(answer, faultFree);
      }
      if (!injected) break;  // past the last site: every one has failed
    }
  }
}

struct Start {
  const char* name;
  sim::Tree first;
  sim::Tree second;
};

TEST_F(SimTest, EveryFailureOfAComparisonAnswersFalseButAFailingClose) {
  const Start starts[] = {
      {"same", kMenu, kMenu},
      // The names of the second, spelt otherwise, are looked up again from the first's.
      {"namesInAnotherCase", kMenu, Menu({{"Group1/1 - Desktop.lnk", std::nullopt}, {"Group1/1 - DESKTOP.LNK", "desktop"}})},
      {"lastByteDiffers", {{"a", "1"}, {"big", Bytes(5000)}}, {{"a", "1"}, {"big", Bytes(5000, 4999)}}},
      {"extraEntryInTheSecond", kMenu, Menu({{"zz", "last"}})},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    const auto set = [&] {
      Write(TreeA(), start.first);
      Write(TreeB(), start.second);
    };
    FailEverySite(set, [] {
      const std::optional<sim::Tree> before = sim::ReadTree(TreeA().string());
      const bool same = Same(TreeA(), TreeB());
      EXPECT_EQ(sim::ReadTree(TreeA().string()), before);
      return same;
    });
  }
}

// ---- folders set aside beside a path --------------------------------------------------------

fs::path Backup() { return WindowsFolder() / "WinX.TalBak"; }

constexpr const char* kStampOf2025 = "WinX.TalBak.20251231T235959.9999999Z";
constexpr const char* kStampOf2026 = "WinX.TalBak.20260101T000000.0000000Z";
constexpr const char* kStampOfDecember = "WinX.TalBak.20261223T211609.1234567Z";
constexpr const char* kTickLater = "WinX.TalBak.20261223T211609.1234568Z";
// The folder just set aside, whose twin is looked for.
constexpr const char* kJustSetAside = "WinX.TalBak.20270101T000000.0000000Z";

// Names beside the backup that are no stamp of its.
const std::vector<std::string> kMalformed = {
    "WinX.TalBak.20271223T211609.1234567",     // no Z
    "WinX.TalBak.20271223T211609.1234567ZZ",   // one character more
    "WinX.TalBak.20271223T211609.1234567Z.old",
    "WinX.TalBak.2027122XT211609.1234567Z",    // a letter for a digit
    "WinX.TalBak.20271223t211609.1234567Z",    // t for T
    "WinX.TalBak.20271223T211609,1234567Z",    // a comma for the dot
    "WinX.TalBak.202712231T21160.1234567Z",    // the digits moved
    "WinX.TalBak..20271223T211609.1234567Z",
    "WinX.TalBak.x20271223T211609.1234567Z",
    "WinX.TalBakX.20271223T211609.1234567Z",   // another folder's
    "WinX.20271223T211609.1234567Z",
    "WinX.TalBak",                             // the backup itself
};

struct TwinCase {
  const char* name;
  std::vector<std::string> same;       // folders set aside holding what the one just set aside holds
  std::vector<std::string> different;  // folders set aside holding something else
  std::vector<std::string> others;     // files or links with these names, which are no folders set aside
  bool links;
  bool twin;  // a twin is found
  friend void PrintTo(const TwinCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<TwinCase>& TwinCases() {
  static const std::vector<TwinCase> cases = {
      {"theNewest", {kStampOfDecember}, {kStampOf2025, kStampOf2026}, {}, false, true},
      // Any folder set aside counts, not only the newest: two contents that alternate each stay once.
      {"anOlderOne", {kStampOf2025}, {kStampOf2026, kStampOfDecember, kTickLater}, {}, false, true},
      {"theOldestOfMany", {kStampOf2025}, {kStampOf2026, kStampOfDecember}, {}, false, true},
      {"noneHoldsTheSame", {}, {kStampOf2025, kStampOf2026, kStampOfDecember}, {}, false, false},
      {"malformedNamesPassedOver", {}, {kStampOf2026}, {}, false, false},
      {"nothingBeside", {}, {}, {}, false, false},
      {"aFileIsNoFolder", {}, {kStampOf2025}, {kStampOfDecember}, false, false},
      {"aLinkIsNoFolder", {}, {kStampOf2025}, {kStampOfDecember}, true, false},
  };
  return cases;
}

sim::Tree Refill() { return {{"Group1/1 - Desktop.lnk", "defaults"}}; }

class SetAsideTwins : public SimTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(SetAsideTwins, BesideTheBackup) {
  const TwinCase& c = GetParam();
  sim::MakeFolder(Backup().string());
  Write(WindowsFolder() / kJustSetAside, Refill());
  Write(Outside() / "target", Refill());
  for (const std::string& name : c.same) Write(WindowsFolder() / name, Refill());
  for (const std::string& name : c.different) Write(WindowsFolder() / name, kMenu);
  for (const std::string& name : c.others) {
    if (c.links) {
      sim::MakeLink((WindowsFolder() / name).string(), (Outside() / "target").string());
    } else {
      sim::WriteFile((WindowsFolder() / name).string(), "a file");
    }
  }
  EXPECT_EQ(tal::HasSetAsideTwin(Wide(Backup()).c_str(), Wide(WindowsFolder() / kJustSetAside).c_str()), c.twin);
}

INSTANTIATE_TEST_SUITE_P(Names, SetAsideTwins, ::testing::ValuesIn(TwinCases()), CaseName());

// A name that only looks like a stamp is no folder set aside, however it is spelt; the folder
// itself is never its own twin.
TEST_F(SimTest, OnlyFoldersNamedForAStampAreSetAside) {
  for (const std::string& name : kMalformed) Write(WindowsFolder() / name, Refill());
  Write(WindowsFolder() / kJustSetAside, Refill());
  const std::wstring aside = Wide(WindowsFolder() / kJustSetAside);
  EXPECT_FALSE(tal::HasSetAsideTwin(Wide(Backup()).c_str(), aside.c_str()));
  // The name beside it is matched as the path is spelt but for the case of ASCII letters.
  Write(WindowsFolder() / "winx.talbak.20251231T235959.9999999Z", Refill());
  EXPECT_TRUE(tal::HasSetAsideTwin(Wide(Backup()).c_str(), aside.c_str()));
}

TEST_F(SimTest, NoTwinOfAPathThatNamesNoFolderOrIsTooLong) {
  const std::wstring aside = Wide(WindowsFolder() / kJustSetAside);
  // A name set aside beside a path of this length fills its buffer but for the terminator and
  // the "\\*" that lists it.
  const std::size_t longest = MAX_PATH - 1 - std::string(".20261223T211609.1234567Z").size() - 2;
  const fs::path longFolder = WindowsFolder() / std::string(longest - Wide(WindowsFolder()).size() - 1, 'w');
  ASSERT_EQ(Wide(longFolder).size(), longest);
  // Empty: the entries of a folder so long would not fit a path buffer.
  Write(longFolder.string() + ".20261223T211609.1234567Z", {});
  Write(longFolder.string() + ".20261223T211609.1234568Z", {});
  EXPECT_TRUE(tal::HasSetAsideTwin(Wide(longFolder).c_str(), Wide(longFolder.string() + ".20261223T211609.1234568Z").c_str()));
  const fs::path tooLong = longFolder.string() + "ww";
  Write(tooLong.string() + ".20261223T211609.1234567Z", {});
  Write(tooLong.string() + ".20261223T211609.1234568Z", {});
  EXPECT_FALSE(tal::HasSetAsideTwin(Wide(tooLong).c_str(), Wide(tooLong.string() + ".20261223T211609.1234568Z").c_str()))
      << "folders that cannot be listed are never called the same";

  Write(WindowsFolder() / kStampOfDecember, Refill());
  sim::ResetCallCounters();
  for (const std::wstring& path : {Wide(tooLong) + L"w", Wide(Backup()) + L"\\", std::wstring()}) {
    EXPECT_FALSE(tal::HasSetAsideTwin(path.c_str(), aside.c_str())) << std::string(path.begin(), path.end());
  }
  EXPECT_FALSE(tal::HasSetAsideTwin(nullptr, aside.c_str()));
  EXPECT_FALSE(tal::HasSetAsideTwin(Wide(Backup()).c_str(), nullptr));
  EXPECT_EQ(sim::SiteCalls(), 0u) << "nothing is listed";
}

// With one twin beside it, any doubt on the way to it keeps the folder.
TEST_F(SimTest, EveryFailureOfTheLookForATwinAnswersFalseButAFailingClose) {
  FailEverySite(
      [] {
        sim::MakeFolder(Backup().string());
        Write(WindowsFolder() / kJustSetAside, Refill());
        Write(WindowsFolder() / kStampOfDecember, Refill());
      },
      [] { return tal::HasSetAsideTwin(Wide(Backup()).c_str(), Wide(WindowsFolder() / kJustSetAside).c_str()); });
}

// ---- the names of folders set aside --------------------------------------------------------

constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsPerDay = 86400;
// 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 11644473600ull * kTicksPerSecond;

struct StampCase {
  const char* name;
  std::uint64_t ticks;
  const wchar_t* stamp;
  friend void PrintTo(const StampCase& c, std::ostream* out) { *out << c.name; }
};

const StampCase kStampCases[] = {
    {"firstTick", 0, L"16010101T000000.0000000Z"},
    {"lastTickOf1601", 365 * kSecondsPerDay * kTicksPerSecond - 1, L"16011231T235959.9999999Z"},
    {"unixEpoch", kUnixEpochTicks, L"19700101T000000.0000000Z"},
    {"oneInTheMorning", kUnixEpochTicks + 3600 * kTicksPerSecond, L"19700101T010000.0000000Z"},
    {"oneMinutePast", kUnixEpochTicks + 60 * kTicksPerSecond, L"19700101T000100.0000000Z"},
    {"lastSecondOfADay", kUnixEpochTicks + (kSecondsPerDay - 1) * kTicksPerSecond, L"19700101T235959.0000000Z"},
    // 2000 is a leap year (divisible by 400), 1900 and 2100 are not.
    {"leapDayOf2000", kUnixEpochTicks + 11016 * kSecondsPerDay * kTicksPerSecond, L"20000229T000000.0000000Z"},
    {"dayAfter28FebruaryOf1900", kUnixEpochTicks - 25508 * kSecondsPerDay * kTicksPerSecond, L"19000301T000000.0000000Z"},
    {"dayAfter28FebruaryOf2100", kUnixEpochTicks + 47541 * kSecondsPerDay * kTicksPerSecond, L"21000301T000000.0000000Z"},
    {"leapDayOf2028", kUnixEpochTicks + 21243 * kSecondsPerDay * kTicksPerSecond, L"20280229T000000.0000000Z"},
    {"lastTickOf2026",
     kUnixEpochTicks + (20818 * kSecondsPerDay + kSecondsPerDay - 1) * kTicksPerSecond + 9999999, L"20261231T235959.9999999Z"},
    {"anyMoment", kUnixEpochTicks + (20810 * kSecondsPerDay + 21 * 3600 + 16 * 60 + 9) * kTicksPerSecond + 1234567,
     L"20261223T211609.1234567Z"},
    {"year9999", kUnixEpochTicks + (2932896 * kSecondsPerDay + kSecondsPerDay - 1) * kTicksPerSecond, L"99991231T235959.0000000Z"},
};

class AsideStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(AsideStamps, FormatAsideStamp) {
  const StampCase& c = GetParam();
  wchar_t stamp[tal::kAsideStampLength + 1];
  std::fill(std::begin(stamp), std::end(stamp), L'#');
  tal::FormatAsideStamp(c.ticks, stamp);
  EXPECT_EQ(std::wstring(stamp), c.stamp);
}

INSTANTIATE_TEST_SUITE_P(Moments, AsideStamps, ::testing::ValuesIn(kStampCases), CaseName());

// Every stamp has the form's length and puts its digits where the form has them, and later moments
// sort later as text, over a span of centuries.
TEST(AsideStampsInOrder, SortAsTheirMoments) {
  std::wstring previous;
  for (std::uint64_t day = 0; day < 200 * 366; day += 37) {
    wchar_t stamp[tal::kAsideStampLength + 1];
    tal::FormatAsideStamp(kUnixEpochTicks + (day * kSecondsPerDay + day % kSecondsPerDay) * kTicksPerSecond + day, stamp);
    const std::wstring text = stamp;
    ASSERT_EQ(text.size(), tal::kAsideStampLength);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool digit = text[i] >= L'0' && text[i] <= L'9';
      ASSERT_EQ(tal::kAsideStampForm[i] == L'0', digit) << "at " << i << " of " << std::string(text.begin(), text.end());
      if (!digit) {
        ASSERT_EQ(text[i], tal::kAsideStampForm[i]);
      }
    }
    ASSERT_LT(previous, text);
    previous = text;
  }
}

TEST(AsideNames, FitAPathBufferOrAreRefused) {
  tal::PathBuffer name;
  const std::wstring longest(MAX_PATH - 1 - tal::kAsideSuffixLength, L'a');
  ASSERT_TRUE(tal::AsideName(longest.c_str(), kUnixEpochTicks, name));
  EXPECT_EQ(std::wstring(name), longest + L".19700101T000000.0000000Z");
  std::fill(std::begin(name), std::end(name), L'#');
  EXPECT_FALSE(tal::AsideName((longest + L"a").c_str(), kUnixEpochTicks, name));
  EXPECT_EQ(std::count(std::begin(name), std::end(name), L'#'), static_cast<std::ptrdiff_t>(MAX_PATH)) << "untouched";
}

}  // namespace
