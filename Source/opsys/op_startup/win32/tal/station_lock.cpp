#include "station_lock.h"

#include "diagnostic_lines.h"

namespace tal {
namespace {

constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// Administrators and LocalSystem may do anything with the namespace and the mutex in it: a
// change makes both, and a reader, who is within the boundary only as an administrator too,
// opens the namespace and waits for and releases the mutex. Protected, so that nothing is
// inherited from above.
constexpr const wchar_t* kAccessList = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";
// A namespace lives as long as somebody has it open: one that the change before closed between
// this change's making and opening it is made again, a few times over.
constexpr int kNamespaceAttempts = 3;

// Why the mutex could not be made or opened, by the error of the last call.
StationLock::Reason MutexReason(DWORD error) {
  switch (error) {
    case ERROR_INVALID_HANDLE:
      return StationLock::Reason::NameTaken;
    case ERROR_ACCESS_DENIED:
      return StationLock::Reason::AccessDenied;
    default:
      return StationLock::Reason::Failed;
  }
}

}  // namespace

StationLock::StationLock(Use use) {
  if (!OpenMutex(use)) return;

  switch (WaitForSingleObject(mutex_.get(), kStationLockTimeout)) {
    case WAIT_OBJECT_0:
      outcome_ = Outcome::Taken;
      break;
    // The holder ended without releasing it, possibly halfway through its writes. The change
    // that takes it over writes every setting, which mends whatever that holder left.
    case WAIT_ABANDONED:
      outcome_ = Outcome::TakenOver;
      break;
    case WAIT_TIMEOUT:
      outcome_ = Outcome::Busy;
      break;
    default:
      outcome_ = Outcome::Unavailable;
      break;
  }
  if (Held()) hold_.reset(mutex_.get());
}

// Makes or opens the mutex under the name the platform allows; false when there is none to wait
// for, with the reason.
bool StationLock::OpenMutex(Use use) {
  // The first call decides where the lock lives: a platform without private namespaces hands
  // back no boundary descriptor, and there its other namespace calls must never be made (Wine
  // has none of them and ends the process that calls one).
  boundary_.reset(CreateBoundaryDescriptorW(kStationLockBoundary, 0));
  if (!boundary_) return TakeMutex(use, kStationLockGlobalName.data(), nullptr);
  if (!BindToAdministrators()) return false;

  switch (use) {
    // A reader that cannot open the namespace, because no change has it open or because the
    // reader is not within the boundary, has no change to wait for that it could see.
    case Use::Reading:
      namespace_.reset(OpenPrivateNamespaceW(boundary_.get(), kStationLockAlias));
      return namespace_ && TakeMutex(use, kStationLockPrivateName.data(), nullptr);
    case Use::Change:
      break;
  }
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAccessList, SDDL_REVISION_1, descriptor.put(), nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES access{sizeof access, descriptor.get(), FALSE};
  return MakeNamespace(access) && TakeMutex(use, kStationLockPrivateName.data(), &access);
}

// Only a caller whose token holds the Administrators group's SID is within the boundary.
bool StationLock::BindToAdministrators() {
  alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  // The descriptor may move as it grows: the owner takes the handle the call gives back.
  HANDLE boundary = boundary_.release();
  const BOOL added = AddSIDToBoundaryDescriptor(&boundary, sid);
  boundary_.reset(boundary);
  return added != FALSE;
}

// Makes the namespace, or opens it when another change made it first.
bool StationLock::MakeNamespace(SECURITY_ATTRIBUTES& access) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kNamespaceAttempts; ++attempt) {
    namespace_.reset(CreatePrivateNamespaceW(&access, boundary_.get(), kStationLockAlias));
    if (namespace_) return true;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
    namespace_.reset(OpenPrivateNamespaceW(boundary_.get(), kStationLockAlias));
    if (namespace_) return true;
    error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
  }
  if (error == ERROR_ACCESS_DENIED) reason_ = Reason::AccessDenied;
  return false;
}

// Makes (for a change) or opens (for a reading) the mutex of that name.
bool StationLock::TakeMutex(Use use, const wchar_t* name, SECURITY_ATTRIBUTES* access) {
  switch (use) {
    case Use::Change:
      mutex_.reset(CreateMutexW(access, FALSE, name));
      // A mutex made by another account may refuse to be created over; it may still be opened
      // with just the rights a wait and a release need.
      if (mutex_ || GetLastError() != ERROR_ACCESS_DENIED) break;
      [[fallthrough]];
    case Use::Reading:
      mutex_.reset(OpenMutexW(kWaitAndRelease, FALSE, name));
      break;
  }
  if (!mutex_) reason_ = MutexReason(GetLastError());
  return static_cast<bool>(mutex_);
}

const char* StationLock::RefusalLine() const {
  switch (outcome_) {
    case Outcome::Taken:
    case Outcome::TakenOver:
      return nullptr;
    case Outcome::Busy:
      return lines::kChangeBusy;
    case Outcome::Unavailable:
      break;
  }
  switch (reason_) {
    case Reason::NameTaken:
      return lines::kChangeLockNameTaken;
    case Reason::AccessDenied:
      return lines::kChangeLockDenied;
    case Reason::Failed:
      break;
  }
  return lines::kChangeUnlocked;
}

}  // namespace tal
