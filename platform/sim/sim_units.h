// Every unit of the simulated platform, as sim.cpp wires them: each unit's state as it stands,
// putting it back (only while nothing is open or held), and its reset to a blank station. Only
// sim.cpp includes this; each unit defines its own three.
#pragma once

#include "sim_internal.h"

namespace sim::detail {

Saved SaveFaults();
Saved SaveRegistry();
Saved SaveServices();
Saved SaveRuntime();
Saved SaveSecurity();
Saved SaveEventLog();
Saved SaveFiles();
Saved SaveCom();
Saved SaveSync();
void RestoreFaults(const void* saved);
void RestoreRegistry(const void* saved);
void RestoreServices(const void* saved);
void RestoreRuntime(const void* saved);
void RestoreSecurity(const void* saved);
void RestoreEventLog(const void* saved);
void RestoreFiles(const void* saved);
void RestoreCom(const void* saved);
void RestoreSync(const void* saved);
void ResetFaults();
void ResetRegistry();
void ResetServices();
void ResetRuntime();
void ResetSecurity();
void ResetEventLog();
void ResetFiles();
void ResetCom();
void ResetSync();

}  // namespace sim::detail
