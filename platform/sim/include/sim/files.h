// Control of the simulated environment and file system. %LOCALAPPDATA% expands to a real
// temporary folder; Windows paths ('\' separators) map onto the Linux file system.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The Linux folder that %LOCALAPPDATA% names, made afresh by every reset.
std::string LocalAppData();

namespace detail {
void ResetFiles();
}

}  // namespace sim
