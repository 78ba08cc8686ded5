// Whether two folders hold the same entries, and whether a folder set aside beside a path holds
// what another one set aside there holds: a folder in the way that holds only what a folder
// already set aside holds can go, where keeping it too would pile up copies of the same entries.
// Also the names of folders set aside, and the pieces of paths that this and the menu swap both
// use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "tal_platform.h"

namespace tal {

// The time stamp of a folder set aside, after its name and a dot: 0 stands for a digit, so that
// stamps of this one form sort by time as text.
inline constexpr wchar_t kAsideStampForm[] = L"00000000T000000.0000000Z";
inline constexpr std::size_t kAsideStampLength = std::size(kAsideStampForm) - 1;
// What a folder set aside adds to the path it is named after: a dot and the stamp.
inline constexpr std::size_t kAsideSuffixLength = 1 + kAsideStampLength;

// A path as the library builds one: it fits MAX_PATH characters, its terminator included.
using PathBuffer = wchar_t[MAX_PATH];

// An ASCII letter in lower case, any other character as it is: names are the same but for the
// case of ASCII letters only.
constexpr wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The stamp of a moment given as ticks (100 ns since 1601-01-01, UTC), in kAsideStampForm:
// "20261223T211609.1234567Z" for 2026-12-23 21:16:09.1234567.
void FormatAsideStamp(std::uint64_t ticks, wchar_t (&stamp)[kAsideStampLength + 1]);

// path, a dot and the stamp of ticks; false, name untouched, when that does not fit a path buffer.
bool AsideName(const wchar_t* path, std::uint64_t ticks, PathBuffer& name);

// Where the last element of path starts: just after its last backslash, or at 0.
std::size_t LeafStart(const wchar_t* path);

// How far a comparison looks: folders nested deeper below the compared folders, or more
// entries in a tree, make it answer false.
inline constexpr int kMaxFolderDepth = 16;
inline constexpr std::size_t kMaxFolderEntries = 4096;

// True exactly when first and second are both folders, neither of them a reparse point, whose
// trees hold the same entries: the same names, the same kind (folder or file) for each name, and
// the same bytes in each file, all the way down. Names that differ only in the case of ASCII
// letters are the same name; names that differ in any other way, the case of other letters
// included, are not. False on any doubt, which keeps a folder: a platform call that fails, a
// reparse point anywhere inside, a path that does not fit a MAX_PATH buffer, folders nested
// more than kMaxFolderDepth levels below first, or more than kMaxFolderEntries entries in its
// tree.
bool HoldTheSameEntries(const wchar_t* first, const wchar_t* second);

// Whether a folder set aside beside path other than aside (itself set aside there) holds the
// same entries as aside: of the folders (not reparse points) named path, a dot and a stamp
// ("...\WinX.TalBak.20261223T211609.1234567Z"), any one. Entries of any other name or kind are
// passed over; false when there is none, or on any doubt (a listing that fails, see
// HoldTheSameEntries).
bool HasSetAsideTwin(const wchar_t* path, const wchar_t* aside);

}  // namespace tal
