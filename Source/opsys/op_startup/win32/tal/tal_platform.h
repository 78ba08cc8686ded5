// The one place where the platform is chosen: the Windows SDK on Windows, the simulated layer
// elsewhere. Library units include this and nothing platform-specific of their own.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <sddl.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <stdlib.h>
#include <userenv.h>

extern "C" __declspec(dllimport) int getSecureStatus(void);
extern "C" __declspec(dllimport) int getDomainController(void);
#else
#include "sim_win32.h"
#endif
