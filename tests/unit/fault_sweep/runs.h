// One exported call on a shape, with a fault armed, and what must hold after any call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fault_sweep/snapshot.h"
#include "fault_sweep/station_shapes.h"
#include "sim/sim.h"
#include "start_options.h"

namespace sweep {

struct Fault {
  std::uint64_t at = 0;  // 0: no fault
  sim::FaultMode mode = sim::FaultMode::Once;
  std::optional<sim::Failure> failure;  // the site's first way when none is named
};

// A reading of the station, made without faults.
struct ReadBack {
  StartOptions word = 0;
  std::uint32_t result = 0;
  std::string text;
};

struct Outcome {
  std::uint32_t result = 0;
  StartOptions word = 0;
  std::string text;
  Snapshot before;
  Snapshot after;
  std::vector<sim::EventRecord> records;
  std::vector<sim::TracedCall> trace;
  std::uint64_t injected = 0;
  ReadBack readBack;  // after a change: what the next reading shows
};

inline constexpr std::uint32_t kRoomy = TAL_TEXT_CAPACITY;  // holds every line a call can produce
inline constexpr std::uint32_t kSmall = 40;                 // overflows at the first long line

// A single failure is checked line by line, in a buffer that holds them all; failures from then
// on only for what must hold of any buffer, in one that keeps overflowing.
std::uint32_t CapacityFor(sim::FaultMode mode);

enum class Export { Get, Set };

// Sets up the shape on a blank station, lets edit change it, then makes one exported call with
// the fault armed, and checks what must hold after any call.
Outcome RunExport(const Shape& shape, Export which, StartOptions requested, const Fault& fault,
                  const std::function<void()>& edit = {}, std::uint32_t capacity = kRoomy);

// Every entry that the swap's source held before is in the source, the destination or a folder
// set aside after; only an empty folder may be gone.
void ExpectSwapKeptEntries(const Snapshot& before, const Snapshot& after, bool restore);

}  // namespace sweep
