#include "power_user_menu.h"

#include <cstdint>

#include "folder_entries.h"
#include "handles.h"
#include "menu_record.h"
#include "profile_paths.h"
#include "tal_platform.h"

namespace tal {
namespace {

constexpr const wchar_t* kMenuFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX";
constexpr const wchar_t* kBackupFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX.TalBak";

// Deleted outright, not into the Recycle Bin, and without any window.
constexpr DWORD kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

// The emptiness test is made only for a path that exists.
bool IsPresent(const wchar_t* path) { return PathFileExistsW(path) && !PathIsDirectoryEmptyW(path); }

// What stands at path; false when that cannot be told (a look that fails for another reason than
// finding nothing). A failed emptiness test says "holds something", which keeps what is there.
bool LookAt(const wchar_t* path, FolderState& state) {
  if (!PathFileExistsW(path)) {
    const DWORD error = GetLastError();
    state = FolderState::Missing;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  state = PathIsDirectoryEmptyW(path) ? FolderState::Empty : FolderState::Holds;
  return true;
}

// Both folders' paths, in the order of MenuFolder.
struct MenuPaths {
  PathBuffer menu;
  PathBuffer backup;

  const wchar_t* Of(MenuFolder folder) const {
    switch (folder) {
      case MenuFolder::Menu:
        return menu;
      case MenuFolder::Backup:
        break;
    }
    return backup;
  }
  const wchar_t* OtherThan(MenuFolder folder) const {
    return Of(OtherFolder(folder));
  }
};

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

// Sets path aside. What was set aside holding exactly the entries of a folder set aside before
// it is a copy, and is deleted, so that a menu folder refilled with the same entries at every
// logon leaves one folder for each content, not one for each change; nothing unique is ever
// lost. It is compared once renamed, when nobody writes into it any more; a copy the shell cannot
// delete stays aside.
bool SetAside(const wchar_t* path) {
  PathBuffer aside;
  if (!RenameAside(path, aside)) return false;
  if (HasSetAsideTwin(path, aside)) DeletePathWithShell(aside);
  return true;
}

// Whether the backup may keep the user's menu: it holds something, or its path cannot be formed.
bool BackupMayKeepMenu() {
  PathBuffer backup;
  return !ExpandProfilePath(kBackupFolder, backup) || IsPresent(backup);
}

bool Run(const MenuStep& step, const MenuPaths& paths) {
  const wchar_t* path = paths.Of(step.folder);
  switch (step.kind) {
    case StepKind::SetAside:
      return SetAside(path);
    case StepKind::RemoveEmpty:
      // The file system's own call refuses a folder that something filled meanwhile.
      return RemoveDirectoryW(path) != FALSE;
    case StepKind::Move:
      // No flags: an existing destination is never replaced, nothing is copied across volumes.
      return MoveFileExW(path, paths.OtherThan(step.folder), 0) != FALSE;
    case StepKind::MakeEmpty:
      return CreateDirectoryW(path, nullptr) != FALSE;
    case StepKind::Record:
      break;
  }
  return WriteUsersMenuRecord(step.record);
}

}  // namespace

bool IsPowerUserMenuPresent(bool& present) {
  PathBuffer menu;
  if (!ExpandProfilePath(kMenuFolder, menu)) return false;
  present = IsPresent(menu);
  return true;
}

bool MenuAgreesWith(bool restricted, bool& agrees) {
  bool present = false;
  if (!IsPowerUserMenuPresent(present)) return false;
  if (restricted) {
    agrees = !present;
    return true;
  }
  // A record that cannot be read says nothing here: the menu step itself refuses to act on it.
  UsersMenu recorded = UsersMenu::Unknown;
  if (!ReadUsersMenuRecord(recorded)) recorded = UsersMenu::Unknown;
  if (present && recorded != UsersMenu::InBackup) {
    agrees = true;
    return true;
  }
  agrees = !BackupMayKeepMenu();
  return true;
}

MenuOutcome MovePowerUserMenu(MenuSwap swap, UsersMenu fallback) {
  MenuPaths paths;
  if (!ExpandProfilePath(kMenuFolder, paths.menu) || !ExpandProfilePath(kBackupFolder, paths.backup)) {
    return MenuOutcome::PathRefused;
  }
  MenuFacts facts;
  facts.fallback = fallback;
  facts.roomBesideMenu = HasRoomBeside(paths.menu);
  facts.roomBesideBackup = HasRoomBeside(paths.backup);
  if (!ReadUsersMenuRecord(facts.recorded)) return MenuOutcome::Failed;
  if (!LookAt(paths.menu, facts.menu) || !LookAt(paths.backup, facts.backup)) return MenuOutcome::LinkOnPath;

  const MenuPlan plan = PlanMenuSwap(swap, facts);
  if (plan.refused) return MenuOutcome::PathRefused;
  // Nothing is created, moved or removed through a link.
  if (plan.TouchesFolders() && !AreFreeOfReparsePoints(paths.menu, paths.backup)) return MenuOutcome::LinkOnPath;
  for (std::size_t i = 0; i < plan.count; ++i) {
    if (!Run(plan.steps[i], paths)) return MenuOutcome::Failed;
  }
  // Done means that the next reading finds the folders as asked.
  bool agrees = false;
  if (!MenuAgreesWith(swap == MenuSwap::Hide, agrees) || !agrees) return MenuOutcome::Failed;
  return MenuOutcome::Done;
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

  // COM as a single-threaded apartment for the length of the deletion. Any success, also S_FALSE
  // for a thread that was already initialised, is balanced on the way out.
  const ComApartment com(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
  if (!com) return false;
  // Declared after the apartment, so both are released before COM is uninitialised.
  ComPtr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, item.put_void()))) return false;

  ComPtr<IFileOperation> operation;
  HRESULT status = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                    operation.put_void());
  if (SUCCEEDED(status)) status = operation->SetOperationFlags(kDeleteFlags);
  if (SUCCEEDED(status)) status = operation->DeleteItem(item.get(), nullptr);
  // Whether the shell aborted part of the work is not asked: a copy that survives stays aside.
  if (SUCCEEDED(status)) status = operation->PerformOperations();
  return SUCCEEDED(status);
}

}  // namespace tal
