// The simulated platform as a whole: every control header, a reset to a blank station, and a
// check that nothing the library acquired is still held.
//
// Each thread has a station of its own (registry, services, files, event log, faults and
// counters are all per thread), so that tests can run the library on several threads at once,
// each against a station it set up itself.
#pragma once

#include <string>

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

// What is still held, e.g. "2 registry keys, 1 COM object"; empty when nothing is.
std::string Leaks();

}  // namespace sim
