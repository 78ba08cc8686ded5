// The station-wide lock as the simulated platform names it, for the controls of its named
// mutexes and for telling the lock's calls apart in its trace. The SID is spelt out here, not
// taken from the library, so that a boundary bound to any other group names another namespace.
#pragma once

#include <string>
#include <string_view>

#include "sim/sync.h"
#include "station_lock.h"

namespace lock_names {

constexpr const char* kAdministrators = "S-1-5-32-544";

inline std::string Narrow(std::wstring_view wide) { return std::string(wide.begin(), wide.end()); }

// Where the platform offers no private namespaces.
inline std::string Global() { return Narrow(tal::kStationLockGlobalName.data()); }

// The namespace bound to the Administrators group, and the mutex in it.
inline sim::PrivateNamespace Namespace() {
  return {Narrow(tal::kStationLockBoundary), {kAdministrators}, Narrow(tal::kStationLockAlias)};
}
inline std::string InNamespace() { return Namespace().Object(Narrow(tal::kStationLockObject)); }

// Whether a site call's subject names the lock: its mutex under either name, its namespace, or
// its boundary descriptor before and after the SID is added.
inline bool NamesTheLock(const std::string& subject) {
  const sim::PrivateNamespace space = Namespace();
  const sim::PrivateNamespace bare{space.boundary, {}, space.alias};
  return subject == Global() || subject == InNamespace() || subject == space.Name() || subject == space.Boundary() ||
         subject == bare.Boundary();
}

}  // namespace lock_names
