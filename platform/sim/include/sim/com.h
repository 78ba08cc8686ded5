// Control of simulated COM and the shell's file operation.
#pragma once

#include <cstdint>

namespace sim {

std::uint64_t LiveComObjects();
// Initialisations of COM on the calling thread not yet balanced by CoUninitialize.
int ComInitDepth();

namespace detail {
void ResetCom();
}

}  // namespace sim
