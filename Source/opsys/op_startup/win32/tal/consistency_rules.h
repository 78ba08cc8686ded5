// The consistency rules that bring a start-options word into a form that makes sense on this
// station, with one line of explanation per correction.
#pragma once

#include "message_buffer.h"
#include "start_options.h"

namespace tal {

// Corrects options in place; true when no rule changed it. secure is the caller's answer of
// IsSecureMode() for its phase.
bool ValidateStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer);

// True when a user name for the automatic logon of a secured station is stored.
bool HasAutologonCredentials();

}  // namespace tal
