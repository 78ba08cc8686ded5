#include "folder_entries.h"

#include <cstddef>
#include <cwchar>
#include <initializer_list>

#include "handles.h"

namespace tal {
namespace {

// How much of each file is compared at a time.
constexpr DWORD kChunk = 4096;

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Names the same without regard to the case of ASCII letters.
bool SameName(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && LowerAscii(*a) == LowerAscii(*b)) ++a, ++b;
  return *a == L'\0' && *b == L'\0';
}

bool SameText(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// A name that a look-up can use as it stands: one with a wildcard, which no name on Windows
// has, would be taken as a pattern and could answer with other entries.
bool IsPlainName(const wchar_t* name) {
  for (const wchar_t* p = name; *p != L'\0'; ++p) {
    if (*p == L'*' || *p == L'?' || *p == L'<' || *p == L'>' || *p == L'"') return false;
  }
  return true;
}

// A path that grows and shrinks at its end as a walk goes down a tree and back up.
struct Path {
  PathBuffer text;
  std::size_t length = 0;
};

bool Assign(Path& path, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (length >= MAX_PATH) return false;
  for (std::size_t i = 0; i <= length; ++i) path.text[i] = text[i];
  path.length = length;
  return true;
}

// Adds a separator and name (or, for suffix, name alone); false, the path untouched, when the
// result does not fit.
bool Append(Path& path, const wchar_t* name, bool separator = true) {
  const std::size_t length = std::wcslen(name);
  const std::size_t start = path.length + (separator ? 1 : 0);
  if (start + length >= MAX_PATH) return false;
  if (separator) path.text[path.length] = L'\\';
  for (std::size_t i = 0; i <= length; ++i) path.text[start + i] = name[i];
  path.length = start + length;
  return true;
}

void Truncate(Path& path, std::size_t length) {
  path.length = length;
  path.text[length] = L'\0';
}

// The entries a pattern matches, "." and ".." left out, one at a time.
class Listing {
 public:
  explicit Listing(const wchar_t* pattern) : find_(FindFirstFileW(pattern, &data_)), pending_(static_cast<bool>(find_)) {}
  // Every entry of the folder at path (path\*); path is as it was afterwards.
  explicit Listing(Path& folder) {
    const std::size_t length = folder.length;
    if (!Append(folder, L"*")) return;
    find_.reset(FindFirstFileW(folder.text, &data_));
    pending_ = static_cast<bool>(find_);
    Truncate(folder, length);
  }

  // Moves to the next entry; false at the end of the listing or when it fails, which ended()
  // tells apart.
  bool Next() {
    while (find_) {
      if (pending_) {
        pending_ = false;
      } else if (!FindNextFileW(find_.get(), &data_)) {
        ended_ = GetLastError() == ERROR_NO_MORE_FILES;
        return false;
      }
      if (!IsDots(data_.cFileName)) return true;
    }
    return false;
  }
  bool ended() const { return ended_; }
  const WIN32_FIND_DATAW& entry() const { return data_; }

 private:
  WIN32_FIND_DATAW data_{};  // before find_, which the first entry is written with
  FindHandle find_;
  bool pending_ = false;  // data_ holds the first entry, not yet moved to
  bool ended_ = false;
};

// The one entry that path names, into found: path's folder must hold exactly one entry that
// answers to the name path ends in, and it must bear that name but for the case of ASCII
// letters (not merely a short name that matches). False when none or more than one answers,
// or when the look fails.
bool FindOnly(const wchar_t* path, const wchar_t* name, WIN32_FIND_DATAW& found) {
  const FindHandle find(FindFirstFileW(path, &found));
  if (!find) return false;
  WIN32_FIND_DATAW other;
  if (FindNextFileW(find.get(), &other)) return false;
  return GetLastError() == ERROR_NO_MORE_FILES && SameName(found.cFileName, name);
}

// The same, for an entry of folder: folder\name; folder is as it was afterwards.
bool FindOnlyIn(Path& folder, const wchar_t* name, WIN32_FIND_DATAW& found) {
  const std::size_t length = folder.length;
  if (!Append(folder, name)) return false;
  const bool one = FindOnly(folder.text, name, found);
  Truncate(folder, length);
  return one;
}

FileHandle OpenToRead(const wchar_t* path) {
  // A reparse point is opened as itself, never followed; the folders' entries were looked at
  // already, and this keeps a link planted meanwhile from leading the reading elsewhere.
  return FileHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Fills buffer from file as far as the file goes: got is less than kChunk only at its end.
bool ReadChunk(HANDLE file, BYTE (&buffer)[kChunk], DWORD& got) {
  got = 0;
  while (got < kChunk) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + got, kChunk - got, &read, nullptr)) return false;
    if (read == 0) return true;
    if (read > kChunk - got) return false;  // more than was asked for cannot be trusted
    got += read;
  }
  return true;
}

bool SameContents(const wchar_t* first, const wchar_t* second) {
  const FileHandle a = OpenToRead(first);
  if (!a) return false;
  const FileHandle b = OpenToRead(second);
  if (!b) return false;
  BYTE bytesA[kChunk];
  BYTE bytesB[kChunk];
  while (true) {
    DWORD gotA = 0;
    DWORD gotB = 0;
    if (!ReadChunk(a.get(), bytesA, gotA) || !ReadChunk(b.get(), bytesB, gotB) || gotA != gotB) return false;
    // Only the bytes read are looked at.
    for (DWORD i = 0; i < gotA; ++i) {
      if (bytesA[i] != bytesB[i]) return false;
    }
    if (gotA < kChunk) return true;  // both files ended here
  }
}

// Both trees as a comparison walks them, and the entries of the first seen so far.
struct Walk {
  Path first;
  Path second;
  std::size_t entries = 0;
};

// Whether the folders at walk.first and walk.second, depth levels below the folders compared,
// hold the same entries. Listings come in no order one can rely on (a file system may keep
// its own), so each entry of the first is looked up in the second by its name and compared
// with what answers. Then each entry of the second must be the one that an entry of the first
// answered to: looked up in the first, it finds an entry that leads back to it. With as many
// entries on both sides, that pairs them one to one, even where a folder that tells case apart
// holds names that differ only in case.
bool SameFolders(Walk& walk, int depth) {
  const std::size_t firstLength = walk.first.length;
  const std::size_t secondLength = walk.second.length;
  std::size_t count = 0;
  {
    Listing listing(walk.first);
    while (listing.Next()) {
      const WIN32_FIND_DATAW& entry = listing.entry();
      if (++walk.entries > kMaxFolderEntries) return false;
      ++count;
      if (IsReparsePoint(entry.dwFileAttributes) || !IsPlainName(entry.cFileName)) return false;
      WIN32_FIND_DATAW match;
      if (!FindOnlyIn(walk.second, entry.cFileName, match)) return false;
      if (IsReparsePoint(match.dwFileAttributes) || IsFolder(match.dwFileAttributes) != IsFolder(entry.dwFileAttributes)) {
        return false;
      }
      if (!Append(walk.first, entry.cFileName) || !Append(walk.second, match.cFileName)) return false;
      const bool same = IsFolder(entry.dwFileAttributes)
                            ? depth < kMaxFolderDepth && SameFolders(walk, depth + 1)
                            : SameContents(walk.first.text, walk.second.text);
      if (!same) return false;
      Truncate(walk.first, firstLength);
      Truncate(walk.second, secondLength);
    }
    if (!listing.ended()) return false;
  }

  std::size_t seen = 0;
  Listing listing(walk.second);
  while (listing.Next()) {
    const WIN32_FIND_DATAW& entry = listing.entry();
    if (++seen > count || IsReparsePoint(entry.dwFileAttributes) || !IsPlainName(entry.cFileName)) return false;
    WIN32_FIND_DATAW match;
    if (!FindOnlyIn(walk.first, entry.cFileName, match)) return false;
    // Spelt alike, the first's entry answered to this very name above; spelt otherwise, its own
    // name must lead here, not to another entry that differs from it only in case too.
    if (SameText(match.cFileName, entry.cFileName)) continue;
    WIN32_FIND_DATAW back;
    if (!FindOnlyIn(walk.second, match.cFileName, back) || !SameText(back.cFileName, entry.cFileName)) return false;
  }
  return listing.ended() && seen == count;
}

bool IsStamp(const wchar_t* text) {
  for (std::size_t i = 0; i < kAsideStampLength; ++i) {
    // A terminator never matches, so nothing past it is read.
    const bool matches = kAsideStampForm[i] == L'0' ? text[i] >= L'0' && text[i] <= L'9' : text[i] == kAsideStampForm[i];
    if (!matches) return false;
  }
  return text[kAsideStampLength] == L'\0';
}

}  // namespace

bool HoldTheSameEntries(const wchar_t* first, const wchar_t* second) {
  if (first == nullptr || second == nullptr) return false;
  Walk walk;
  if (!Assign(walk.first, first) || !Assign(walk.second, second)) return false;
  for (const wchar_t* path : {first, second}) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolder(attributes) || IsReparsePoint(attributes)) return false;
  }
  return SameFolders(walk, 0);
}

std::size_t LeafStart(const wchar_t* path) {
  std::size_t leaf = 0;
  for (std::size_t i = 0; path[i] != L'\0'; ++i) {
    if (path[i] == L'\\') leaf = i + 1;
  }
  return leaf;
}

void FormatAsideStamp(std::uint64_t ticks, wchar_t (&stamp)[kAsideStampLength + 1]) {
  const std::uint64_t seconds = ticks / 10000000;
  // The civil date of a day count, counted here from 0000-03-01 so that leap days fall last.
  const std::uint64_t days = seconds / 86400 + 584694;  // 1601-01-01 is day 584694 of that count
  const std::uint64_t era = days / 146097;
  const std::uint64_t dayOfEra = days % 146097;
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::uint64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::uint64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  // The form's digits, each 0 of it, filled from the right of each field.
  const std::uint64_t fields[] = {year, month, day, seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60,
                                  ticks % 10000000};
  constexpr int kWidths[] = {4, 2, 2, 2, 2, 2, 7};
  wchar_t* out = stamp;
  for (std::size_t field = 0; field < std::size(fields); ++field) {
    std::uint64_t value = fields[field];
    for (int i = kWidths[field] - 1; i >= 0; --i, value /= 10) out[i] = static_cast<wchar_t>(L'0' + value % 10);
    out += kWidths[field];
    // The separator that follows the field in the form, if any.
    const std::size_t at = static_cast<std::size_t>(out - stamp);
    if (kAsideStampForm[at] != L'0') *out++ = kAsideStampForm[at];
  }
  *out = L'\0';
}

bool AsideName(const wchar_t* path, std::uint64_t ticks, PathBuffer& name) {
  const std::size_t length = std::wcslen(path);
  if (length + kAsideSuffixLength >= MAX_PATH) return false;
  wchar_t stamp[kAsideStampLength + 1];
  FormatAsideStamp(ticks, stamp);
  for (std::size_t i = 0; i < length; ++i) name[i] = path[i];
  name[length] = L'.';
  for (std::size_t i = 0; i <= kAsideStampLength; ++i) name[length + 1 + i] = stamp[i];
  return true;
}

bool HasSetAsideTwin(const wchar_t* path, const wchar_t* aside) {
  if (path == nullptr || aside == nullptr) return false;
  const std::size_t length = std::wcslen(path);
  const std::size_t leaf = LeafStart(path);
  // Nothing beside it can be named so when that name would not fit a path buffer, nor listed
  // beside a path that names no folder it lies in.
  if (leaf == 0 || leaf == length || length + kAsideSuffixLength >= MAX_PATH) return false;
  const wchar_t* asideLeaf = aside + LeafStart(aside);

  Path pattern;
  if (!Assign(pattern, path) || !Append(pattern, L".*", false)) return false;
  Path other = pattern;  // its folder, to which each name beside it is added
  const std::size_t folderLength = leaf - 1;  // without the separator before the leaf
  Listing listing(pattern.text);
  while (listing.Next()) {
    const WIN32_FIND_DATAW& entry = listing.entry();
    if (!IsFolder(entry.dwFileAttributes) || IsReparsePoint(entry.dwFileAttributes)) continue;
    // The name: the leaf of path, but for the case of ASCII letters, a dot and a stamp.
    const wchar_t* name = entry.cFileName;
    std::size_t i = 0;
    while (leaf + i < length && LowerAscii(name[i]) == LowerAscii(path[leaf + i])) ++i;
    if (leaf + i < length || name[i] != L'.' || !IsStamp(name + i + 1) || SameName(name, asideLeaf)) continue;
    Truncate(other, folderLength);
    if (Append(other, name) && HoldTheSameEntries(aside, other.text)) return true;
  }
  return false;
}

}  // namespace tal
