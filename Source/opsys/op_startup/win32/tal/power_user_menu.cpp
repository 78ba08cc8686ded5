#include "power_user_menu.h"

#include <cstdint>
#include <cwchar>

#include "folder_entries.h"
#include "handles.h"
#include "tal_platform.h"

namespace tal {
namespace {

constexpr const wchar_t* kMenuFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX";
constexpr const wchar_t* kBackupFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX.TalBak";

// Deleted outright, not into the Recycle Bin, and without any window.
constexpr DWORD kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

constexpr bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// How many leading characters name the root of an absolute path: 3 for "C:\", the length of
// "\\server\share\" for a share; 0 for anything else (a relative path, or one on the current
// drive), which would be resolved against the caller's current folder.
std::size_t RootLength(const wchar_t* path) {
  if (IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
  if (path[0] != L'\\' || path[1] != L'\\') return 0;
  std::size_t i = 2;
  for (int name = 0; name < 2; ++name) {  // the server, then the share
    const std::size_t start = i;
    while (path[i] != L'\0' && path[i] != L'\\') ++i;
    if (i == start || path[i] != L'\\') return 0;
    ++i;
  }
  return i;
}

// A path of the profile: it fits its buffer, is absolute, and holds no variable left
// unexpanded. Anything else is refused like an expansion that fails: a cut path would name one
// of its parents, and a relative one some folder of the caller's.
bool ExpandPath(const wchar_t* pathTemplate, PathBuffer& path) {
  const DWORD length = ExpandEnvironmentStringsW(pathTemplate, path, MAX_PATH);
  if (length == 0 || length > MAX_PATH || RootLength(path) == 0) return false;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'%') return false;
  }
  return true;
}

// The emptiness test is made only for a path that exists.
bool IsPresent(const wchar_t* path) { return PathFileExistsW(path) && !PathIsDirectoryEmptyW(path); }

// The profile folder of the user the calling process runs as, from its token: the environment
// may name any folder, one below a link included.
bool ProfileOfToken(PathBuffer& profile) {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD size = MAX_PATH;
  return GetUserProfileDirectoryW(token.get(), profile, &size) && RootLength(profile) != 0;
}

// Where the walk for reparse points starts: at the profile's own folder when path lies inside
// it (what is above belongs to the system), else at the first folder below the root.
std::size_t WalkStart(const wchar_t* path) {
  PathBuffer profile;
  if (ProfileOfToken(profile)) {
    std::size_t n = std::wcslen(profile);
    while (n > RootLength(profile) && profile[n - 1] == L'\\') --n;  // "C:\Users\me\" as "C:\Users\me"
    std::size_t i = 0;
    while (i < n && LowerAscii(path[i]) == LowerAscii(profile[i])) ++i;
    if (i == n && path[n] == L'\\') return n;
  }
  return RootLength(path);
}

// True when no folder or file named by path, from the one ending at `from` down to path itself,
// is a reparse point (a junction or a symbolic link), and each of them could be looked at or
// does not exist. A privileged caller works in a profile that the same user's unprivileged
// programs can write, and a link planted there would carry its moves and deletions elsewhere.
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

// Both folders of a swap are checked; their common parent only once.
bool AreFreeOfReparsePoints(const wchar_t* source, const wchar_t* destination) {
  if (!IsFreeOfReparsePoints(source, WalkStart(source))) return false;
  const std::size_t leaf = LeafStart(destination);
  bool sameParent = leaf == LeafStart(source);
  for (std::size_t i = 0; sameParent && i < leaf; ++i) sameParent = source[i] == destination[i];
  return IsFreeOfReparsePoints(destination, sameParent ? leaf : WalkStart(destination));
}

void PutDigits(wchar_t*& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<wchar_t>(L'0' + value % 10);
  out += width;
}

// path, a dot and the time of ticks (100 ns since 1601, UTC) as "20261223T211609.1234567Z";
// false when that does not fit a path buffer.
bool AsideName(const wchar_t* path, std::uint64_t ticks, PathBuffer& name) {
  const std::size_t length = std::wcslen(path);
  if (length + kAsideSuffixLength >= MAX_PATH) return false;
  for (std::size_t i = 0; i < length; ++i) name[i] = path[i];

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

  wchar_t* out = name + length;
  *out++ = L'.';
  PutDigits(out, year, 4);
  PutDigits(out, month, 2);
  PutDigits(out, day, 2);
  *out++ = L'T';
  PutDigits(out, seconds % 86400 / 3600, 2);
  PutDigits(out, seconds % 3600 / 60, 2);
  PutDigits(out, seconds % 60, 2);
  *out++ = L'.';
  PutDigits(out, ticks % 10000000, 7);
  *out++ = L'Z';
  *out = L'\0';
  return true;
}

// Renames path to a name beside it that nothing has: its time stamp sorts the folders set
// aside by when that happened, and a name that exists is never taken over (the next tick is
// tried instead, a few times).
bool RenameAside(const wchar_t* path, PathBuffer& aside) {
  constexpr int kAttempts = 16;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  for (int attempt = 0; attempt < kAttempts; ++attempt, ++ticks) {
    if (!AsideName(path, ticks, aside)) return false;
    if (MoveFileExW(path, aside, 0)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Sets path aside. What was set aside holding exactly the entries of the newest folder set aside
// before it is a copy of it, and is deleted, so that a menu folder refilled with the same entries
// at every logon never piles up copies; nothing unique is ever lost. It is compared once renamed,
// when nobody writes into it any more; a copy the shell cannot delete stays aside.
bool SetAside(const wchar_t* path, PathBuffer& aside) {
  PathBuffer newest;
  const bool earlier = NewestSetAside(path, newest);
  if (!RenameAside(path, aside)) return false;
  if (earlier && HoldTheSameEntries(aside, newest)) DeletePathWithShell(aside);
  return true;
}

// Clears the way for the move: whatever stands at the destination is renamed aside first, so
// that nobody can fill it between a look and a deletion. An empty folder set aside is deleted,
// and put back when that fails; anything else stays beside the destination, untouched.
bool ClearDestination(const wchar_t* destination) {
  if (!PathFileExistsW(destination)) return true;
  PathBuffer aside;
  if (!SetAside(destination, aside)) return false;
  if (!PathIsDirectoryEmptyW(aside)) return true;
  if (DeletePathWithShell(aside)) return true;
  MoveFileExW(aside, destination, 0);
  return false;
}

// COM on the calling thread as a single-threaded apartment for the life of this object. Any
// success, also S_FALSE for a thread that was already initialised, is balanced on the way out.
class ComApartment {
 public:
  ComApartment() : status_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(status_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  explicit operator bool() const { return SUCCEEDED(status_); }

 private:
  HRESULT status_;
};

}  // namespace

bool IsPowerUserMenuPresent(bool& present) {
  PathBuffer menu;
  if (!ExpandPath(kMenuFolder, menu)) return false;
  present = IsPresent(menu);
  return true;
}

bool IsPowerUserMenuKept(bool& kept) {
  PathBuffer backup;
  if (!ExpandPath(kBackupFolder, backup)) return false;
  kept = IsPresent(backup);
  return true;
}

namespace {

// The folder a swap moves, and where it goes.
struct SwapFolders {
  const wchar_t* source;
  const wchar_t* destination;
};

SwapFolders FoldersOf(MenuSwap swap) {
  switch (swap) {
    case MenuSwap::Hide:
      return {kMenuFolder, kBackupFolder};
    case MenuSwap::GiveBack:
      break;
  }
  return {kBackupFolder, kMenuFolder};
}

// How one step of a swap went.
enum class Step { Moved, NothingToMove, PathRefused, LinkOnPath, Failed };

MenuOutcome OutcomeOf(Step step) {
  switch (step) {
    case Step::Moved:
    case Step::NothingToMove:
      return MenuOutcome::Done;
    case Step::PathRefused:
      return MenuOutcome::PathRefused;
    case Step::LinkOnPath:
      return MenuOutcome::LinkOnPath;
    case Step::Failed:
      break;
  }
  return MenuOutcome::Failed;
}

// Whether a folder set aside beside path gets a name that fits a path buffer. A swap that could
// not set its destination aside now, or whose undoing could not later, is refused before it
// touches anything, so that no hide is ever made that cannot be given back.
bool HasRoomBeside(const wchar_t* path) { return std::wcslen(path) + kAsideSuffixLength < MAX_PATH; }

// A hide must be one that a give-back can undo; a give-back undoes.
bool MustBeUndoable(MenuSwap swap) {
  switch (swap) {
    case MenuSwap::Hide:
      return true;
    case MenuSwap::GiveBack:
      break;
  }
  return false;
}

// Where no name set aside beside the destination fits, the way is cleared only when nothing
// stands there or an empty folder does, which is deleted where it is; anything else is refused.
Step ClearDestinationInPlace(const wchar_t* destination) {
  if (!PathFileExistsW(destination)) return Step::Moved;
  if (!PathIsDirectoryEmptyW(destination)) return Step::PathRefused;
  return DeletePathWithShell(destination) ? Step::Moved : Step::Failed;
}

// Moves source to destination and leaves an empty folder at source. A hide needs room for a
// name set aside beside its destination, the backup, whose path is the longer; a give-back
// without that room still goes ahead over an empty or missing menu folder, so that no menu hidden
// is ever kept from its user.
Step MoveAndLeaveEmpty(const wchar_t* source, const wchar_t* destination, MenuSwap swap) {
  if (!IsPresent(source)) return Step::NothingToMove;
  const bool room = HasRoomBeside(destination);
  if (!room && MustBeUndoable(swap)) return Step::PathRefused;
  // Nothing is created, moved or deleted through a link.
  if (!AreFreeOfReparsePoints(source, destination)) return Step::LinkOnPath;

  if (!room) {
    if (const Step cleared = ClearDestinationInPlace(destination); cleared != Step::Moved) return cleared;
  } else if (!ClearDestination(destination)) {
    return Step::Failed;
  }
  // A source that vanished meanwhile is no failure; the empty folder below still goes there.
  if (PathFileExistsW(source) && !MoveFileExW(source, destination, 0)) return Step::Failed;
  return CreateDirectoryW(source, nullptr) != FALSE ? Step::Moved : Step::Failed;
}

// The menu folder filled again while the user's menu was in the backup: what it holds now is set
// aside, never moved over the backup, and an empty menu folder takes its place.
Step SetRefillAside(const wchar_t* menu) {
  if (!IsPresent(menu)) return Step::NothingToMove;
  if (!HasRoomBeside(menu)) return Step::PathRefused;
  if (!IsFreeOfReparsePoints(menu, WalkStart(menu))) return Step::LinkOnPath;
  PathBuffer aside;
  if (!SetAside(menu, aside)) return Step::Failed;
  return CreateDirectoryW(menu, nullptr) != FALSE ? Step::Moved : Step::Failed;
}

}  // namespace

MenuOutcome MovePowerUserMenu(MenuSwap swap, UsersMenu users) {
  const SwapFolders folders = FoldersOf(swap);
  PathBuffer source;
  PathBuffer destination;
  if (!ExpandPath(folders.source, source) || !ExpandPath(folders.destination, destination)) {
    return MenuOutcome::PathRefused;
  }
  switch (swap) {
    case MenuSwap::Hide:
      // The backup holds the user's menu already: what the menu folder holds is a refill.
      if (users == UsersMenu::InBackup && IsPresent(destination)) return OutcomeOf(SetRefillAside(source));
      return OutcomeOf(MoveAndLeaveEmpty(source, destination, swap));
    case MenuSwap::GiveBack:
      break;
  }
  // The desktop was open: the menu folder holds the user's menu, and it stays.
  if (users == UsersMenu::InMenuFolder && IsPresent(destination)) return MenuOutcome::Done;
  return OutcomeOf(MoveAndLeaveEmpty(source, destination, swap));
}

bool SwapPowerUserMenu(MenuSwap swap) {
  switch (MovePowerUserMenu(swap, UsersMenu::Unknown)) {
    case MenuOutcome::Done:
      return true;
    case MenuOutcome::PathRefused:
    case MenuOutcome::LinkOnPath:
    case MenuOutcome::Failed:
      break;
  }
  return false;
}

bool DeletePathWithShell(const wchar_t* path) {
  if (path == nullptr) return false;
  if (!PathFileExistsW(path)) return true;

  const ComApartment com;
  if (!com) return false;
  // Declared after the apartment, so both are released before COM is uninitialised.
  ComPtr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, item.put_void()))) return false;

  ComPtr<IFileOperation> operation;
  HRESULT status = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                    operation.put_void());
  if (SUCCEEDED(status)) status = operation->SetOperationFlags(kDeleteFlags);
  if (SUCCEEDED(status)) status = operation->DeleteItem(item.get(), nullptr);
  // Whether the shell aborted part of the work is not asked: a destination that survives
  // makes the move that follows fail instead.
  if (SUCCEEDED(status)) status = operation->PerformOperations();
  return SUCCEEDED(status);
}

}  // namespace tal
