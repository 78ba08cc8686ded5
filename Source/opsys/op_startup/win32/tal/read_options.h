// Reading the station's configuration back into a start-options word.
#pragma once

#include <cstdint>

#include "message_buffer.h"
#include "shell_policies.h"
#include "station_lock.h"
#include "start_options.h"

namespace tal {

// Overwrites options with the word read and returns the result; secure is the caller's answer
// of IsSecureMode(). desktop, when given, gets the desktop mode the policies formed: Inconsistent
// when they formed none or were not read (a secured station).
std::uint32_t ReadCurrentStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer,
                                      DesktopMode* desktop = nullptr);

// The line a reading starts with when a change may show in part: one in progress through the
// whole wait, one that ended midway (its lock abandoned, or its mark left set); null otherwise.
const char* UnfinishedLine(StationLock::Outcome lock);

}  // namespace tal
