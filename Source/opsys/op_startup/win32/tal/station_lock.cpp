#include "station_lock.h"

#include "diagnostic_lines.h"

namespace tal {

StationLock::StationLock(Use use) {
  constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  if (use == Use::Change) {
    mutex_.reset(CreateMutexW(nullptr, FALSE, kStationLockName));
    // A mutex made by another account may refuse to be created over; it may still be opened
    // with just the rights a wait and a release need.
    if (!mutex_ && GetLastError() == ERROR_ACCESS_DENIED) {
      mutex_.reset(OpenMutexW(kWaitAndRelease, FALSE, kStationLockName));
    }
  } else {
    mutex_.reset(OpenMutexW(kWaitAndRelease, FALSE, kStationLockName));
  }
  if (!mutex_) return;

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
  return lines::kChangeUnlocked;
}

}  // namespace tal
