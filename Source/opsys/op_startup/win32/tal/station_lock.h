// The station-wide lock that serialises changes of the start options: every process, session
// and thread that sets them holds this named mutex from before it reads the options in force
// until after it has recorded the change, so that no two changes ever interleave. A reading
// waits for a change in progress, so that it never reports half of one as a clean state.
//
// Where the platform offers private namespaces (Windows), the mutex lives in one bound to the
// Administrators group: only a process whose token holds that group's SID can make or open the
// namespace, so no other program can take the lock's name first and keep every change out.
// Every taker of the lock, this library and any other tool, makes or opens the same namespace
// (the boundary kStationLockBoundary with the SID of BUILTIN\Administrators, S-1-5-32-544, and
// the alias kStationLockAlias) and names the mutex kStationLockPrivateName in it. Where the
// platform offers none (Wine 8), the mutex has the global name kStationLockGlobalName.
#pragma once

#include <array>
#include <cstddef>

#include "handles.h"

namespace tal {

// "prefix\name", made at compile time so that each part is spelt once.
template <std::size_t PrefixSize, std::size_t NameSize>
constexpr std::array<wchar_t, PrefixSize + NameSize> ObjectPath(const wchar_t (&prefix)[PrefixSize],
                                                                const wchar_t (&name)[NameSize]) {
  std::array<wchar_t, PrefixSize + NameSize> path{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < PrefixSize; ++i) path[at++] = prefix[i];
  path[at++] = L'\\';
  for (std::size_t i = 0; i < NameSize; ++i) path[at++] = name[i];  // its terminator too
  return path;
}

// The mutex's own name, and the boundary's: the lock's namespace is the lock's alone.
inline constexpr wchar_t kStationLockObject[] = L"OrvaneStartupOptions";
inline constexpr const wchar_t* kStationLockBoundary = kStationLockObject;
inline constexpr wchar_t kStationLockAlias[] = L"Orvane";
// In the private namespace, as this process names it once the namespace is open.
inline constexpr auto kStationLockPrivateName = ObjectPath(kStationLockAlias, kStationLockObject);
// In the global namespace, so that a service in session 0 and a user's console share it.
inline constexpr auto kStationLockGlobalName = ObjectPath(L"Global", kStationLockObject);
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

  // Why the lock was Unavailable.
  enum class Reason {
    Failed,        // the platform could not make, open or wait for it
    NameTaken,     // an object of another kind holds the mutex's name
    AccessDenied,  // the mutex's access list, or its namespace's boundary or access list, shuts
                   // this caller out
  };

  enum class Use {
    Change,   // creates the mutex (and its namespace) when no other caller holds it
    Reading,  // only waits for one that exists: a reader never makes it, so that a mutex made
              // by an unprivileged reader can never keep an administrator's change out
  };

  explicit StationLock(Use use);

  Outcome outcome() const { return outcome_; }
  Reason reason() const { return reason_; }
  // Whether this call may go ahead with its change.
  bool Held() const { return outcome_ == Outcome::Taken || outcome_ == Outcome::TakenOver; }
  // Why a change cannot go ahead without the lock, as the line that says so; null when it is held.
  const char* RefusalLine() const;

 private:
  bool OpenMutex(Use use);
  bool BindToAdministrators();
  bool MakeNamespace(SECURITY_ATTRIBUTES& access);
  bool TakeMutex(Use use, const wchar_t* name, SECURITY_ATTRIBUTES* access);

  // In this order, so that the hold is released before the mutex is closed, and the mutex is
  // closed before its namespace.
  BoundaryDescriptor boundary_;
  NamespaceHandle namespace_;
  KernelHandle mutex_;
  MutexHold hold_;
  Outcome outcome_ = Outcome::Unavailable;
  Reason reason_ = Reason::Failed;
};

}  // namespace tal
