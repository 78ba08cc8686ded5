#include "sim/sim.h"

#include "sim_internal.h"

namespace sim {

void Reset() {
  detail::ResetFaults();
  detail::ResetRegistry();
  detail::ResetServices();
  detail::ResetRuntime();
  detail::ResetSecurity();
  detail::ResetEventLog();
  detail::ResetFiles();
  detail::ResetCom();
  detail::ResetSync();
}

std::string Leaks() {
  std::string out;
  auto note = [&out](std::uint64_t count, const char* what) {
    if (count == 0) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(count) + " " + what;
  };
  note(OpenKeyHandles(), "registry keys");
  note(OpenServiceHandles(), "service handles");
  note(LiveAllocations(), "local allocations");
  note(OpenTokenHandles(), "token handles");
  note(OpenEventSources(), "event sources");
  note(LiveComObjects(), "COM objects");
  note(static_cast<std::uint64_t>(ComInitDepth()), "COM initialisations");
  note(OpenMutexHandles(), "mutex handles");
  note(HeldMutexOwnerships(), "mutex ownerships");
  return out;
}

}  // namespace sim
