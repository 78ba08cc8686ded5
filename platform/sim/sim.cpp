#include "sim/sim.h"

#include <stdexcept>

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

Snapshot Save() {
  if (!Leaks().empty()) throw std::logic_error("sim::Save with " + Leaks() + " still held");
  return Snapshot({detail::SaveFaults(), detail::SaveRegistry(), detail::SaveServices(), detail::SaveRuntime(),
                   detail::SaveSecurity(), detail::SaveEventLog(), detail::SaveFiles(), detail::SaveCom(),
                   detail::SaveSync()});
}

void Restore(const Snapshot& snapshot) {
  if (!Leaks().empty()) throw std::logic_error("sim::Restore with " + Leaks() + " still held");
  if (snapshot.units_.empty()) throw std::logic_error("sim::Restore of a snapshot never saved");
  const auto& units = snapshot.units_;
  detail::RestoreFaults(units[0].get());
  detail::RestoreRegistry(units[1].get());
  detail::RestoreServices(units[2].get());
  detail::RestoreRuntime(units[3].get());
  detail::RestoreSecurity(units[4].get());
  detail::RestoreEventLog(units[5].get());
  detail::RestoreFiles(units[6].get());
  detail::RestoreCom(units[7].get());
  detail::RestoreSync(units[8].get());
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
