// The station's security status, asked afresh of the security-status library on every call.
#pragma once

namespace tal {

// True exactly when the station runs in its secured configuration (the library answers 1).
bool IsSecureMode();
// True when the library answers anything but 0.
bool IsDomainController();

}  // namespace tal
