// Reading the station's configuration back into a start-options word.
#pragma once

#include <cstdint>

#include "message_buffer.h"
#include "start_options.h"

namespace tal {

// Overwrites options with the word read and returns the result; secure is the caller's answer
// of IsSecureMode().
std::uint32_t ReadCurrentStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer);

}  // namespace tal
