// The simulated file system's set-up, as the tests and fuzz targets build profiles with it:
// every folder on the way is made, links on the way lead to the folders they name, and a file
// or a dangling link on the way is a mistake of the test. And its listings and reads, as the
// library compares folders with them: what a pattern matches, the end of a listing, a file
// read in pieces, and every open handle counted until it is closed.
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/files.h"
#include "sim_test.h"

namespace {

// A sim path as the library names it: on drive C:, with '\' separators.
std::wstring Wide(const std::string& path) {
  // The path has to begin with '/': "/Outside/a" becomes C:\Outside\a, while a path without it
  // would come out relative to the drive's current folder. Characters are widened one by one with
  // no decoding, so only ASCII paths come through unchanged.
  std::wstring wide = L"C:";
  for (char c : path) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

// The reverse of Wide for single names, without the drive or separators. It drops the upper part
// of each wide character, so it serves ASCII names only, and it reads up to the terminator, which
// the name must have.
std::string Narrow(const wchar_t* name) {
  std::string text;
  for (const wchar_t* p = name; *p != L'\0'; ++p) text += static_cast<char>(*p);
  return text;
}

TEST_F(SimTest, MakeFolderMakesEveryFolderOnTheWayAndFollowsLinks) {
  sim::MakeFolder("/Outside/a/b/c");
  sim::WriteFile("/Outside/a/b/c/file.lnk", "entry");
  // A tree is keyed by path relative to the folder read, which is not itself an entry. Folders end
  // in '/' and carry empty text; files carry their content.
  EXPECT_EQ(sim::ReadTree("/Outside/a"), (sim::Tree{{"b/", ""}, {"b/c/", ""}, {"b/c/file.lnk", "entry"}}));

  // Names compare without regard to case: the folders made are the ones there.
  sim::MakeFolder("/OUTSIDE/A/b/C/d");
  // An empty tree means that the folder is there with nothing in it; a missing one reads as
  // nullopt. Read under the first spelling, d shows that no second branch was made for the other
  // case.
  EXPECT_EQ(sim::ReadTree("/Outside/a/b/c/d"), sim::Tree{});

  // A link on the way leads into the folder it names.
  sim::MakeLink("/Outside/link", "/Outside/a/b");
  sim::MakeFolder("/Outside/link/c/e");
  // Made through the link but read by the real path, so the folder must have landed in the link's
  // target.
  EXPECT_EQ(sim::ReadTree("/Outside/a/b/c/e"), sim::Tree{});
  // A path that names a file gives a single entry with an empty name, as there is nothing below it
  // to name.
  EXPECT_EQ(sim::ReadTree("/Outside/link/c/file.lnk"), (sim::Tree{{"", "entry"}}));
}

TEST_F(SimTest, MakeFolderRefusesAFileOrADanglingLinkOnTheWay) {
  sim::WriteFile("/Outside/file", "x");
  EXPECT_THROW(sim::MakeFolder("/Outside/file"), std::invalid_argument);
  EXPECT_THROW(sim::MakeFolder("/Outside/file/below"), std::invalid_argument);
  // Both refusals, the file as the last part and the file on the way, leave it in place with its
  // content.
  EXPECT_EQ(sim::ReadTree("/Outside/file"), (sim::Tree{{"", "x"}}));

  // A link may be made before its target exists; it is only walking through it that fails.
  sim::MakeLink("/Outside/dangling", "/Outside/gone");
  EXPECT_THROW(sim::MakeFolder("/Outside/dangling/below"), std::invalid_argument);
  EXPECT_EQ(sim::ReadTree("/Outside/gone"), std::nullopt) << "the link's target is not made";
}


// ---- listings -------------------------------------------------------------------------------

constexpr const char* kListed = "/Outside/list";
// Shares its beginning with WinX.TalBak, so the prefix patterns must tell the two apart, and being
// the longer name it sorts last in the listing.
constexpr const char* kStamped = "WinX.TalBak.20260101T000000.0000000Z";

// The entries are made out of order, b.lnk before A.txt and the link last, so a listing in
// creation order would not pass for a sorted one. The link's target holds one folder, which shows
// whether a listing went through the link.
void MakeListedFolder() {
  const std::string folder = kListed;
  sim::WriteFile(folder + "/b.lnk", "b");
  sim::WriteFile(folder + "/A.txt", "a");
  sim::WriteFile(folder + "/noext", "n");
  sim::MakeFolder(folder + "/Sub");
  sim::MakeFolder(folder + "/WinX");
  sim::MakeFolder(folder + "/WinX.TalBak");
  sim::MakeFolder(folder + "/" + kStamped);
  sim::MakeFolder("/Outside/target/inside");
  sim::MakeLink(folder + "/link", "/Outside/target");
}

// What a listing gave, name by name, and the error it ended with.
struct Listed {
  std::vector<std::string> names;
  DWORD error = 0;
  bool operator==(const Listed&) const = default;
  // GoogleTest prints a failed comparison through this: one name ".." with ERROR_NO_MORE_FILES
  // reads as ".." ending with 18.
  friend std::ostream& operator<<(std::ostream& out, const Listed& listed) {
    for (const std::string& name : listed.names) out << '"' << name << "\" ";
    return out << "ending with " << listed.error;
  }
};

// Runs a whole listing and closes it. A pattern that fails at once gives no names and leaves no
// handle to close; otherwise the error is the one that stopped the last FindNextFileW.
Listed List(const std::wstring& pattern) {
  Listed listed;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    listed.error = GetLastError();
    return listed;
  }
  // FindFirstFileW has already filled data with the first entry, so it is taken before the first
  // next; a plain while loop would lose it.
  do {
    listed.names.push_back(Narrow(data.cFileName));
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which could replace the last error.
  listed.error = GetLastError();
  EXPECT_TRUE(FindClose(find));
  return listed;
}

struct PatternCase {
  const char* name;
  std::string pattern;  // a sim path
  Listed listed;
  // Without this GoogleTest would print the bytes of the struct in place of the case's name.
  friend void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }
};

// Sorted without regard to case: by character code alone, Sub and WinX would come before b.lnk. It
// must stay above kPatternCases, which copies it while both are initialized at start-up, in the
// order of their definitions.
const std::vector<std::string> kEveryName = {".", "..", "A.txt", "b.lnk", "link", "noext", "Sub", "WinX", "WinX.TalBak", kStamped};
constexpr DWORD kNoMore = ERROR_NO_MORE_FILES;
constexpr DWORD kFileNotFound = ERROR_FILE_NOT_FOUND;

const PatternCase kPatternCases[] = {
    // Entries come in the order of their names without regard to case, each as created.
    {"everyEntry", std::string(kListed) + "/*", {kEveryName, kNoMore}},
    {"starDotStarIsEveryEntry", std::string(kListed) + "/*.*", {kEveryName, kNoMore}},
    // A dot followed only by stars also matches the end of a name: the name itself comes too.
    {"nameDotStar", std::string(kListed) + "/winx.talbak.*", {{"WinX.TalBak", kStamped}, kNoMore}},
    {"prefixStar", std::string(kListed) + "/WINX*", {{"WinX", "WinX.TalBak", kStamped}, kNoMore}},
    {"starSuffix", std::string(kListed) + "/*.LNK", {{"b.lnk"}, kNoMore}},
    {"questionMarkIsOneCharacter", std::string(kListed) + "/?.txt", {{"A.txt"}, kNoMore}},
    {"dotsMatchTheirPattern", std::string(kListed) + "/??", {{".."}, kNoMore}},
    {"plainNameWithoutRegardToCase", std::string(kListed) + "/sub", {{"Sub"}, kNoMore}},
    {"plainNameOfALink", std::string(kListed) + "/LINK", {{"link"}, kNoMore}},
    {"dotPartsResolvedFirst", std::string(kListed) + "/Sub/../noext", {{"noext"}, kNoMore}},
    {"throughALink", std::string(kListed) + "/link/*", {{".", "..", "inside"}, kNoMore}},
    {"noMatch", std::string(kListed) + "/missing*", {{}, kFileNotFound}},
    {"missingName", std::string(kListed) + "/missing", {{}, kFileNotFound}},
    {"endsInASeparator", std::string(kListed) + "/", {{}, kFileNotFound}},
    {"missingFolder", "/Outside/nowhere/*", {{}, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)}},
    {"fileAsTheFolder", std::string(kListed) + "/noext/*", {{}, 267}},  // ERROR_DIRECTORY
    // The root lists no "." or "..".
    {"root", "/*", {{"Outside", "Users"}, kNoMore}},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside SimTest's.
class SimListings : public SimTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(SimListings, FindFirstAndNextFile) {
  MakeListedFolder();
  const PatternCase& c = GetParam();
  EXPECT_EQ(List(Wide(c.pattern)), c.listed);
  // Checked for the failing patterns too: a first call that finds nothing must not leave a handle
  // counted.
  EXPECT_EQ(sim::OpenFindHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, SimListings, ::testing::ValuesIn(kPatternCases), CaseName());

TEST_F(SimTest, ListingsTellEachEntrysKindAndEndForGood) {
  MakeListedFolder();
  const std::wstring pattern = Wide(std::string(kListed) + "/*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(sim::OpenFindHandles(), 1u);
  EXPECT_EQ(sim::Leaks(), "1 find handles");
  // Seeded with the entry that FindFirstFileW delivered, so the loop below adds only the later
  // ones.
  std::vector<std::pair<std::string, DWORD>> kinds = {{Narrow(data.cFileName), data.dwFileAttributes}};
  while (FindNextFileW(find, &data)) kinds.emplace_back(Narrow(data.cFileName), data.dwFileAttributes);
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
  // The link is reported as itself: the reparse flag beside the folder flag is what tells it from
  // the plain folder Sub.
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, DWORD>>{
                       {".", kFolder}, {"..", kFolder}, {"A.txt", FILE_ATTRIBUTE_ARCHIVE}, {"b.lnk", FILE_ATTRIBUTE_ARCHIVE},
                       {"link", kFolder | FILE_ATTRIBUTE_REPARSE_POINT}, {"noext", FILE_ATTRIBUTE_ARCHIVE}, {"Sub", kFolder},
                       {"WinX", kFolder}, {"WinX.TalBak", kFolder}, {kStamped, kFolder}}));

  // Past the end it stays at the end, and leaves the last entry where it was.
  for (int again = 0; again < 2; ++again) {
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(Narrow(data.cFileName), kStamped);
  }
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(sim::OpenFindHandles(), 0u);
  // Once closed, the handle is refused as invalid, no longer answered with the end of the listing,
  // and a second close fails the same way.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Each call names the pattern it was given.
  std::vector<std::string> subjects;
  for (const sim::TracedCall& traced : sim::Trace()) subjects.push_back(traced.subject);
  const std::string named = "C:\\Outside\\list\\*";
  // The pattern comes first in the trace, so the set-up calls that made the folder are not traced.
  EXPECT_EQ(subjects.front(), named);
  // Ten entries give 14: one first, nine nexts that succeed, three that fail (one ending the loop
  // above, two in the repeat) and one close. The two calls on the closed handle carry another
  // subject and are not counted.
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), named), static_cast<std::ptrdiff_t>(kinds.size() + 4))
      << "the first, a next for every other entry, three past the end, and the close";
  EXPECT_EQ(subjects.back(), "<invalid handle>");
}

// ---- reading files --------------------------------------------------------------------------

constexpr const char* kFile = "/Outside/read/data.bin";

// The default flags follow a link on the path to its target; kAsItself opens the link itself. The
// caller closes the handle.
HANDLE OpenToRead(const std::string& path, DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
}

TEST_F(SimTest, AFileIsReadInPiecesToItsEnd) {
  std::string content(10000, '\0');
  // As 7 is odd, the bytes run through all 256 values before repeating, zero included (i = 219
  // gives 1536, which is 6 * 256). The content can therefore only be compared by length, not as
  // terminated text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  sim::WriteFile(kFile, content);
  HANDLE file = OpenToRead(kFile);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(sim::OpenFileHandles(), 1u);
  EXPECT_EQ(sim::Leaks(), "1 file handles");

  std::string read;
  std::vector<DWORD> pieces;
  while (true) {
    char buffer[4096];
    // Refilled before each read, so that a byte written past the reported count shows up as a
    // missing filler.
    std::fill(std::begin(buffer), std::end(buffer), '\x5A');
    DWORD got = 0xdeadbeef;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    pieces.push_back(got);
    // Has to stop the test here: a larger count would send the count and the append below past the
    // end of the buffer.
    ASSERT_LE(got, sizeof buffer);
    // Counting starts after the bytes read, since the content holds the filler value as well. For
    // the piece of 1808 bytes, 2288 fillers must remain.
    EXPECT_EQ(std::count(buffer + got, std::end(buffer), '\x5A'), static_cast<std::ptrdiff_t>(sizeof buffer - got))
        << "nothing written past what was read";
    read.append(buffer, got);
    // The end of a file is a read that succeeds with zero bytes, not a failure. Leaving only after
    // the piece is recorded puts that zero into pieces.
    if (got == 0) break;
  }
  // 4096 + 4096 + 1808 = 10000, then the empty read that marks the end.
  EXPECT_EQ(pieces, (std::vector<DWORD>{4096, 4096, 1808, 0}));
  EXPECT_EQ(read, content);
  DWORD got = 0xdeadbeef;
  // A read of no bytes needs no buffer, and still sets the count.
  EXPECT_TRUE(ReadFile(file, nullptr, 0, &got, nullptr));
  EXPECT_EQ(got, 0u);

  // The open, every read and the close name the path they were given.
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(sim::OpenFileHandles(), 0u);
  // Seven calls: the open, four reads in the loop, the read of no bytes and the close. It is
  // checked before the calls on the closed handle, which would add to the trace.
  ASSERT_EQ(sim::Trace().size(), 1 + pieces.size() + 1 + 1);
  for (const sim::TracedCall& traced : sim::Trace()) {
    EXPECT_EQ(traced.subject, "C:\\Outside\\read\\data.bin") << sim::CallName(traced.call);
  }

  got = 0xdeadbeef;
  char byte = 0;
  EXPECT_FALSE(ReadFile(file, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(got, 0u) << "told nothing was read";
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(sim::Trace().back().subject, "<invalid handle>");
}

struct OpenCase {
  const char* name;
  std::string path;
  DWORD flags;
  DWORD error;
  friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

// With the reparse flag the last part of the path is opened even if it is a link, without going on
// to its target.
constexpr DWORD kAsItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN;

// Folders and links to them are refused with "access denied", as CreateFileW opens a directory
// only with FILE_FLAG_BACKUP_SEMANTICS, which none of the cases passes. A file in the middle of a
// path counts as a missing folder.
const OpenCase kOpenCases[] = {
    {"folder", "/Outside/read", kAsItself, static_cast<DWORD>(ERROR_ACCESS_DENIED)},
    {"linkAsItself", "/Outside/read/link", kAsItself, static_cast<DWORD>(ERROR_ACCESS_DENIED)},
    {"linkFollowedToAFolder", "/Outside/read/link", FILE_FLAG_SEQUENTIAL_SCAN, static_cast<DWORD>(ERROR_ACCESS_DENIED)},
    {"missingFile", "/Outside/read/missing.bin", kAsItself, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)},
    {"missingFolder", "/Outside/nowhere/data.bin", kAsItself, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
    {"fileOnTheWay", std::string(kFile) + "/below", kAsItself, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
};

class SimOpens : public SimTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SimOpens, OnlyAFileOpensToBeRead) {
  // Also brings /Outside/read into being, the folder that the first case tries to open.
  sim::WriteFile(kFile, "data");
  sim::MakeFolder("/Outside/target");
  sim::MakeLink("/Outside/read/link", "/Outside/target");
  const OpenCase& c = GetParam();
  EXPECT_EQ(OpenToRead(c.path, c.flags), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(sim::OpenFileHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, SimOpens, ::testing::ValuesIn(kOpenCases), CaseName());

TEST_F(SimTest, FailuresOfListingsAndReadsHoldNothing) {
  sim::WriteFile(kFile, "data");
  const std::wstring pattern = Wide("/Outside/read/*");
  WIN32_FIND_DATAW data;
  // With no further arguments the fault hits the next such call, with an error that depends on the
  // call: "access denied" here, a read fault for ReadFile below.
  sim::FailCall(sim::Call::FindFirstFile);
  EXPECT_EQ(FindFirstFileW(pattern.c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Names its own error in place of the usual one. Once means that the fault is spent on this
  // open, so the later open of the same file succeeds.
  sim::FailCall(sim::Call::CreateFile, 1, sim::FaultMode::Once, sim::Failure{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(OpenToRead(kFile), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(sim::Leaks(), "");

  // A failing next leaves the listing where it was; a failing close lets go all the same.
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  sim::FailCall(sim::Call::FindNextFile);
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The first call gave ".", so ".." shows that the failed next skipped nothing; had it moved on,
  // data.bin would come here.
  EXPECT_TRUE(FindNextFileW(find, &data));
  EXPECT_EQ(Narrow(data.cFileName), "..");
  sim::FailCall(sim::Call::FindClose);
  EXPECT_FALSE(FindClose(find));
  // The close answered FALSE, yet the handle is gone, so a caller must not try to close it again.
  EXPECT_EQ(sim::OpenFindHandles(), 0u);

  HANDLE file = OpenToRead(kFile);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD got = 0xdeadbeef;
  sim::FailCall(sim::Call::ReadFile);
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
  // A failed read also resets the count, so the marker value does not survive to be taken for a
  // length.
  EXPECT_EQ(got, 0u);
  sim::FailCall(sim::Call::CloseHandle);
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(sim::OpenFileHandles(), 0u);
}

TEST_F(SimTest, AStationIsSavedOnlyWithNoListingOrFileOpen) {
  sim::WriteFile(kFile, "saved");
  const std::wstring pattern = Wide("/Outside/read/*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  // An open listing alone is enough to refuse the save, and an open file is too, so each is tried
  // by itself and closed before the next step.
  EXPECT_THROW(sim::Save(), std::logic_error);
  FindClose(find);
  HANDLE file = OpenToRead(kFile);
  EXPECT_THROW(sim::Save(), std::logic_error);
  CloseHandle(file);

  const sim::Snapshot saved = sim::Save();
  sim::WriteFile(kFile, "changed");
  sim::WriteFile("/Outside/read/new.bin", "new");
  // Has two changes to undo: the overwritten content and the added file. The listing below shows
  // that new.bin is gone, the read that the old text is back.
  sim::Restore(saved);
  EXPECT_EQ(List(pattern), (Listed{{".", "..", "data.bin"}, ERROR_NO_MORE_FILES}));
  file = OpenToRead(kFile);
  char buffer[16];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  // The buffer is not terminated, so the count gives the length. It has room for "changed" as
  // well, so text left from after the save would show in full.
  EXPECT_EQ(std::string(buffer, got), "saved");
  CloseHandle(file);
}

}  // namespace
