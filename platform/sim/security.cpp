// The station's security-status library, answering from values that tests set.
#include "sim/security.h"

#include "sim_internal.h"
#include "sim_win32.h"

namespace sim {
namespace {

// Both statuses answer 0 until a setter changes them.
struct Security {
  int secure = 0;
  int domainController = 0;
  std::uint64_t secureCalls = 0;
  std::uint64_t domainCalls = 0;
};

// Each thread has its own state: a status set on one thread is not seen by a query made on
// another, nor are its calls counted there.
Security& sec() {
  thread_local Security s;
  return s;
}

}  // namespace

void SetSecureStatus(int status) { sec().secure = status; }
void SetDomainController(int status) { sec().domainController = status; }
std::uint64_t SecureStatusCalls() { return sec().secureCalls; }
std::uint64_t DomainControllerCalls() { return sec().domainCalls; }

namespace detail {
// Assigning a fresh Security zeroes the call counts along with the statuses, so set a status after
// the reset, not before.
void ResetSecurity() { sec() = Security{}; }
Saved SaveSecurity() { return SaveCopy(sec()); }
void RestoreSecurity(const void* saved) { RestoreCopy(sec(), saved); }
}  // namespace detail

}  // namespace sim

// Changing the status leaves the count alone: two calls with a SetSecureStatus between them count
// as 2.
extern "C" int getSecureStatus(void) {
  ++sim::sec().secureCalls;
  return sim::sec().secure;
}

extern "C" int getDomainController(void) {
  ++sim::sec().domainCalls;
  return sim::sec().domainController;
}
