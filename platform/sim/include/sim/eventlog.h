// Control of the simulated process token and event log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_win32.h"

namespace sim {

struct EventRecord {
  std::string source;
  WORD type = 0;
  WORD category = 0;
  DWORD eventId = 0;
  std::vector<std::uint8_t> userSid;
  std::vector<std::string> strings;
  DWORD rawDataSize = 0;
};

const std::vector<EventRecord>& EventRecords();
std::uint64_t OpenTokenHandles();
std::uint64_t OpenEventSources();

namespace detail {
void ResetEventLog();
}

}  // namespace sim
