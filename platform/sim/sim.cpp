/*
 * Resets, saves and restores the whole simulated platform by running one table of per-unit
 * functions. A snapshot holds one opaque pointer per unit, matched to the table by position alone.
 * Save and Restore first ask Leaks and throw if anything is still held, while Reset runs
 * regardless.
 */
#include "sim/sim.h"

#include <iterator>
#include <stdexcept>

#include "sim_units.h"

namespace sim {

namespace {

// Every unit of the simulated platform: how its state is saved, put back and reset. Reset,
// save and restore walk this table in its order, faults first.
struct Unit {
  const char* name;
  detail::Saved (*save)();
  // Receives the pointer its own row's save returned and casts it back without a check, so the
  // functions of a row must stay paired.
  void (*restore)(const void* saved);
  void (*reset)();
};

constexpr Unit kUnits[] = {
    {"faults", detail::SaveFaults, detail::RestoreFaults, detail::ResetFaults},
    {"registry", detail::SaveRegistry, detail::RestoreRegistry, detail::ResetRegistry},
    {"services", detail::SaveServices, detail::RestoreServices, detail::ResetServices},
    {"runtime", detail::SaveRuntime, detail::RestoreRuntime, detail::ResetRuntime},
    {"security", detail::SaveSecurity, detail::RestoreSecurity, detail::ResetSecurity},
    {"event log", detail::SaveEventLog, detail::RestoreEventLog, detail::ResetEventLog},
    {"files", detail::SaveFiles, detail::RestoreFiles, detail::ResetFiles},
    {"COM", detail::SaveCom, detail::RestoreCom, detail::ResetCom},
    {"sync", detail::SaveSync, detail::RestoreSync, detail::ResetSync},
};

}  // namespace

void Reset() {
  for (const Unit& unit : kUnits) unit.reset();
}

Snapshot Save() {
  // The registry and runtime units save no open handles or local blocks, so a snapshot taken while
  // some are held could not bring them back.
  if (!Leaks().empty()) throw std::logic_error("sim::Save with " + Leaks() + " still held");
  std::vector<std::shared_ptr<const void>> units;
  for (const Unit& unit : kUnits) units.push_back(unit.save());
  return Snapshot(std::move(units));
}

void Restore(const Snapshot& snapshot) {
  // Restoring the registry or runtime resets it first, which would drop handles and free blocks
  // that a caller still holds.
  if (!Leaks().empty()) throw std::logic_error("sim::Restore with " + Leaks() + " still held");
  if (snapshot.units_.size() != std::size(kUnits)) throw std::logic_error("sim::Restore of a snapshot never saved");
  for (std::size_t i = 0; i < std::size(kUnits); ++i) {
    if (!snapshot.units_[i]) throw std::logic_error(std::string("sim::Restore: no saved state of ") + kUnits[i].name);
    kUnits[i].restore(snapshot.units_[i].get());
  }
}

// Lists only counts above zero, so an empty string means nothing is held. Two open keys and one
// find handle give "2 registry keys, 1 find handles".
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
  note(OpenFindHandles(), "find handles");
  note(OpenFileHandles(), "file handles");
  note(OpenNamespaceHandles(), "private namespaces");
  note(LiveBoundaryDescriptors(), "boundary descriptors");
  return out;
}

}  // namespace sim
