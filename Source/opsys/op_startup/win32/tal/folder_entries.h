// Whether two folders hold the same entries, and the newest of the folders set aside beside a
// path: a folder in the way that holds only what a folder already set aside holds can go, where
// setting it aside too would pile up copies of the same entries. Also the pieces of paths that
// this and the menu swap, which names the folders set aside, both use.
#pragma once

#include <cstddef>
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

// The full path of the newest folder set aside beside path: of the folders (not reparse
// points) named path, a dot and a time stamp as the menu swap writes it
// ("...\WinX.TalBak.20261223T211609.1234567Z"), the one with the greatest stamp, which is the
// latest. Entries of any other name or kind are passed over. False when there is none or the
// listing fails; newest is written only when the answer is true.
bool NewestSetAside(const wchar_t* path, PathBuffer& newest);

}  // namespace tal
