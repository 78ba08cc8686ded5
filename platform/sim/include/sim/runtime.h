// Control of the simulated runtime pieces: last error, local memory, invalid-parameter handler.
#pragma once

#include <cstdint>

#include "sim_win32.h"

namespace sim {

_invalid_parameter_handler InstalledInvalidParameterHandler();
std::uint64_t LiveAllocations();

}  // namespace sim
