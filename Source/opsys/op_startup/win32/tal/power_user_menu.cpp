#include "power_user_menu.h"

#include "handles.h"
#include "tal_platform.h"

namespace tal {
namespace {

constexpr const wchar_t* kMenuFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX";
constexpr const wchar_t* kBackupFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX.TalBak";

// Deleted outright, not into the Recycle Bin, and without any window.
constexpr DWORD kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

using PathBuffer = wchar_t[MAX_PATH];

// An expansion that does not fit is refused like one that fails: the start of a longer path
// would name some other folder, possibly one of its parents.
bool ExpandPath(const wchar_t* pathTemplate, PathBuffer& path) {
  const DWORD length = ExpandEnvironmentStringsW(pathTemplate, path, MAX_PATH);
  return length != 0 && length <= MAX_PATH;
}

// The emptiness test is made only for a path that exists.
bool IsPresent(const wchar_t* path) { return PathFileExistsW(path) && !PathIsDirectoryEmptyW(path); }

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

bool SwapPowerUserMenu(bool restore) {
  PathBuffer source;
  PathBuffer destination;
  if (!ExpandPath(restore ? kBackupFolder : kMenuFolder, source) ||
      !ExpandPath(restore ? kMenuFolder : kBackupFolder, destination)) {
    return false;
  }
  if (!IsPresent(source)) return true;  // nothing to move

  // The move never replaces, so the destination has to go first; its old content is given up.
  if (!DeletePathWithShell(destination)) return false;
  // A source that vanished meanwhile is no failure; the empty folder below still goes there.
  if (PathFileExistsW(source) && !MoveFileExW(source, destination, 0)) return false;
  return CreateDirectoryW(source, nullptr) != FALSE;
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
