// The simulated platform as a whole: every control header, a reset to a blank station, and a
// check that nothing the library acquired is still held.
//
// Each thread has a station of its own (registry, services, files, event log, faults and
// counters are all per thread), so that tests can run the library on several threads at once,
// each against a station it set up itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/com.h"
#include "sim/eventlog.h"
#include "sim/faults.h"
#include "sim/files.h"
#include "sim/registry.h"
#include "sim/runtime.h"
#include "sim/security.h"
#include "sim/services.h"
#include "sim/sync.h"

namespace sim {

// An empty station: no keys, no services, no records, no faults, counters at zero.
void Reset();

// The whole station as it stands, and putting it back: the station is then as it was when
// saved, its counters, records and clock included, as if it had been made again. A test that
// runs the same station twice saves it once instead of making it twice. Both refuse (with
// std::logic_error) while anything is still held.
class Snapshot {
 public:
  Snapshot() = default;

 private:
  friend Snapshot Save();
  friend void Restore(const Snapshot&);
  explicit Snapshot(std::vector<std::shared_ptr<const void>> units) : units_(std::move(units)) {}
  std::vector<std::shared_ptr<const void>> units_;
};
Snapshot Save();
void Restore(const Snapshot& snapshot);

// What is still held, e.g. "2 registry keys, 1 COM object"; empty when nothing is.
std::string Leaks();

}  // namespace sim
