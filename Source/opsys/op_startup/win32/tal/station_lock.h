// The station-wide lock that serialises changes of the start options: every process, session
// and thread that sets them holds this named mutex from before it reads the options in force
// until after it has recorded the change, so that no two changes ever interleave. A reading
// waits for a change in progress, so that it never reports half of one as a clean state.
#pragma once

#include "handles.h"

namespace tal {

// In the global namespace, so that a service in session 0 and a user's console share it.
// Other programs may take it too, to keep the start options still while they work.
constexpr const wchar_t* kStationLockName = L"Global\\OrvaneStartupOptions";
// A change takes well under a second even on a slow station (about 150 ms under Wine with its
// service manager round trips); a minute is far beyond any change that is still making
// progress, and short enough that a caller hears of one that is stuck.
constexpr DWORD kStationLockTimeout = 60 * 1000;

class StationLock {
 public:
  enum class Outcome {
    Taken,        // free, or released in time by the change before
    TakenOver,    // abandoned by a holder that ended mid-change; ours now
    Busy,         // another change held it for the whole wait
    Unavailable,  // could not be created, opened or waited for (for a reading: no change holds it)
  };

  enum class Use {
    Change,   // creates the mutex when no other caller holds it
    Reading,  // only waits for one that exists: a reader never makes it, so that a mutex made
              // by an unprivileged reader can never keep an administrator's change out
  };

  explicit StationLock(Use use);

  Outcome outcome() const { return outcome_; }
  // Whether this call may go ahead with its change.
  bool Held() const { return outcome_ == Outcome::Taken || outcome_ == Outcome::TakenOver; }
  // Why a change cannot go ahead without the lock, as the line that says so; null when it is held.
  const char* RefusalLine() const;

 private:
  // In this order, so that the hold is released before the handle is closed.
  KernelHandle mutex_;
  MutexHold hold_;
  Outcome outcome_ = Outcome::Unavailable;
};

}  // namespace tal
