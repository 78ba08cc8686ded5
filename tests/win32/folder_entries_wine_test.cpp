// The library's comparison of folders and its look for the newest folder set aside, on the
// real file system: a folder lists its entries in whatever order its file system keeps, and
// a name is looked up without regard to case.
#include "folder_entries.h"
#include "win32_station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() { return (win32station::LocalAppData() / L"TalFolderEntriesTest").make_preferred(); }
fs::path TreeA() { return Scratch() / L"TreeA"; }
fs::path TreeB() { return Scratch() / L"TreeB"; }

// Files by their path below the root with their content, folders ending in '/'.
using Tree = std::map<std::string, std::string>;

// Adds to whatever is already below root and removes nothing. An empty tree still leaves an empty
// root folder, which the case bothEmpty and the link's target rely on.
void Write(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [relative, content] : tree) {
    const fs::path path = (root / relative).make_preferred();
    if (relative.ends_with('/')) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    // Binary mode writes the content byte for byte, and the unnamed stream closes at the end of
    // the statement, so the file is complete before anything compares it.
    std::ofstream(path, std::ios::binary) << content;
  }
}

bool Same(const fs::path& first, const fs::path& second) {
  return tal::HoldTheSameEntries(first.wstring().c_str(), second.wstring().c_str());
}

class WineFolders : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(Scratch()); }
  // A link goes first, as a link: removing the folders would otherwise be refused.
  void TearDown() override {
    for (const fs::path& link : links_) win32station::RemoveLink(link);
    fs::remove_all(Scratch());
  }
  void MakeLink(const fs::path& link, const fs::path& target) {
    win32station::MakeLink(link, target);
    links_.push_back(link);
  }

 private:
  std::vector<fs::path> links_;
};

// kCases copies this tree during static initialisation, so it must stay defined above it.
const Tree kMenu = {
    {"Group1/1 - Desktop.lnk", "desktop"},
    {"Group2/2 - Run.lnk", "run"},
    {"Group2/3 - Search.lnk", "search"},
    {"Group2/Deeper/4 - Help.lnk", "help"},
    {"Group3/", ""},
    {"b.lnk", "b"},
    {"a.lnk", "a"},
    {"c.lnk", "c"},
};

Tree Menu(const std::string& relative, const std::string& content) {
  Tree tree = kMenu;
  tree[relative] = content;
  return tree;
}

Tree Without(const std::string& relative) {
  Tree tree = kMenu;
  tree.erase(relative);
  return tree;
}

// 9001 bytes that two calls can make differ in the last one only, so a comparison that stops early
// would call them equal.
std::string Large(char last) { return std::string(9000, 'x') + last; }

struct SameCase {
  const char* name;
  Tree first;
  Tree second;
  bool same;
  friend void PrintTo(const SameCase& c, std::ostream* out) { *out << c.name; }
};

const SameCase kCases[] = {
    {"sameNestedTrees", kMenu, kMenu, true},
    {"bothEmpty", {}, {}, true},
    {"oneByteDiffers", kMenu, Menu("Group2/Deeper/4 - Help.lnk", "helP"), false},
    {"longerFile", kMenu, Menu("a.lnk", "aa"), false},
    {"sameLargeFiles", {{"big", Large('y')}}, {{"big", Large('y')}}, true},
    {"largeFilesDifferInTheLastByte", {{"big", Large('y')}}, {{"big", Large('z')}}, false},
    {"extraEntry", kMenu, Menu("Group3/extra.lnk", "extra"), false},
    {"missingEntry", kMenu, Without("c.lnk"), false},
    {"nameInAnotherCase", kMenu, [] {
       // The old key has to go first: Tree tells the two spellings apart, but on disk both would
       // name one file.
       Tree tree = Without("Group2/3 - Search.lnk");
       tree["Group2/3 - SEARCH.LNK"] = "search";
       return tree;
     }(), true},
    {"fileWhereTheOtherHasAFolder", kMenu, [] {
       Tree tree = Without("Group3/");
       tree["Group3"] = "";
       return tree;
     }(), false},
};

class WineEntries : public WineFolders, public ::testing::WithParamInterface<SameCase> {};

TEST_P(WineEntries, HoldTheSameEntries) {
  const SameCase& c = GetParam();
  Write(TreeA(), c.first);
  Write(TreeB(), c.second);
  EXPECT_EQ(Same(TreeA(), TreeB()), c.same);
  // Asked both ways round, because an entry missing from one tree is an extra one in the other.
  EXPECT_EQ(Same(TreeB(), TreeA()), c.same);
}

INSTANTIATE_TEST_SUITE_P(Trees, WineEntries, ::testing::ValuesIn(kCases), CaseName());

// A Unix link, which Wine shows as a reparse point, is never looked through.
TEST_F(WineFolders, ALinkInsideIsNotTheSame) {
  Write(TreeA(), kMenu);
  Write(TreeB(), kMenu);
  // Shows the trees equal beforehand, so the refusals below can come only from the link.
  ASSERT_TRUE(Same(TreeA(), TreeB()));
  const fs::path target = Scratch() / L"Target";
  Write(target, {});
  // Group3 is empty and so is the target: looking through the link would find the trees equal.
  fs::remove_all(TreeB() / L"Group3");
  MakeLink(TreeB() / L"Group3", target);
  EXPECT_FALSE(Same(TreeA(), TreeB()));
  EXPECT_FALSE(Same(TreeB(), TreeA()));
}

// Of the folders beside the backup, those named for a stamp are looked through for a twin of the
// folder just set aside, whatever their age; others, and files, are passed over.
TEST_F(WineFolders, SetAsideTwin) {
  const fs::path backup = Scratch() / L"WinX.TalBak";
  const fs::path aside = Scratch() / L"WinX.TalBak.20270101T000000.0000000Z";
  Write(aside, kMenu);
  for (const char* name : {"WinX.TalBak", "WinX.TalBak.20271223T211609.1234567", "WinX.TalBakX.20281223T211609.1234567Z"}) {
    Write(Scratch() / name, kMenu);
  }
  Write(Scratch(), {{"WinX.TalBak.20291223T211609.1234567Z", "a file"}});
  Write(Scratch() / L"WinX.TalBak.20261223T211609.1234567Z", {{"other.lnk", "other"}});
  EXPECT_FALSE(tal::HasSetAsideTwin(backup.wstring().c_str(), aside.wstring().c_str()));
  Write(Scratch() / L"WinX.TalBak.20251231T235959.9999999Z", kMenu);
  EXPECT_TRUE(tal::HasSetAsideTwin(backup.wstring().c_str(), aside.wstring().c_str()));
  EXPECT_FALSE(tal::HasSetAsideTwin((Scratch() / L"WinX").wstring().c_str(), aside.wstring().c_str()));
}

}  // namespace
