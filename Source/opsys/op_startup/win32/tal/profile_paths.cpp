#include "profile_paths.h"

#include <cwchar>

#include "handles.h"

namespace tal {
namespace {

constexpr bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// How many leading characters name the root of a path on a drive: 3 for "C:\"; 0 for anything
// else: a relative path, one on the current drive, a share, a device path.
std::size_t DriveRootLength(const wchar_t* path) {
  return IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\' ? 3 : 0;
}

// The profile folder of the user the calling process runs as, from its token. One that is not on
// a drive never holds a path that is.
bool ProfileOfToken(PathBuffer& profile) {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD size = MAX_PATH;
  return GetUserProfileDirectoryW(token.get(), profile, &size) != FALSE;
}

// Where the walk for reparse points starts: at the profile's own folder when path lies inside
// it (what is above belongs to the system), else at the first folder below the root.
std::size_t WalkStart(const wchar_t* path) {
  PathBuffer profile;
  if (ProfileOfToken(profile)) {
    std::size_t n = std::wcslen(profile);
    while (n > DriveRootLength(profile) && profile[n - 1] == L'\\') --n;  // "C:\Users\me\" as "C:\Users\me"
    std::size_t i = 0;
    while (i < n && LowerAscii(path[i]) == LowerAscii(profile[i])) ++i;
    if (i == n && path[n] == L'\\') return n;
  }
  return DriveRootLength(path);
}

// True when no folder or file named by path, from the one ending at `from` down to path itself,
// is a reparse point, and each of them could be looked at or does not exist.
bool IsFreeOfReparsePoints(const wchar_t* path, std::size_t from) {
  PathBuffer prefix;
  const std::size_t length = std::wcslen(path);
  for (std::size_t i = 0; i <= length; ++i) prefix[i] = path[i];
  for (std::size_t end = from; end <= length; ++end) {
    if (end < length && (path[end] != L'\\' || path[end - 1] == L'\\')) continue;
    prefix[end] = L'\0';
    const DWORD attributes = GetFileAttributesW(prefix);
    prefix[end] = path[end];
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Nothing below a missing folder exists either; any other failure leaves it unjudged.
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  }
  return true;
}

}  // namespace

bool ExpandProfilePath(const wchar_t* pathTemplate, PathBuffer& path) {
  const DWORD length = ExpandEnvironmentStringsW(pathTemplate, path, MAX_PATH);
  if (length == 0 || length > MAX_PATH || DriveRootLength(path) == 0) return false;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'%') return false;
  }
  return true;
}

bool HasRoomBeside(const wchar_t* path) { return std::wcslen(path) + kAsideSuffixLength < MAX_PATH; }

// The common parent of both paths is walked only once.
bool AreFreeOfReparsePoints(const wchar_t* first, const wchar_t* second) {
  if (!IsFreeOfReparsePoints(first, WalkStart(first))) return false;
  const std::size_t leaf = LeafStart(second);
  bool sameParent = leaf == LeafStart(first);
  for (std::size_t i = 0; sameParent && i < leaf; ++i) sameParent = first[i] == second[i];
  return IsFreeOfReparsePoints(second, sameParent ? leaf : WalkStart(second));
}

}  // namespace tal
