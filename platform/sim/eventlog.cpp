#include "sim/eventlog.h"

namespace sim {
namespace {
std::vector<EventRecord>& records() {
  static std::vector<EventRecord> r;
  return r;
}
}  // namespace
const std::vector<EventRecord>& EventRecords() { return records(); }
std::uint64_t OpenTokenHandles() { return 0; }
std::uint64_t OpenEventSources() { return 0; }
namespace detail {
void ResetEventLog() { records().clear(); }
}  // namespace detail
}  // namespace sim
