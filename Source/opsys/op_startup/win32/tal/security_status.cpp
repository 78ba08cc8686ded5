/*
 * Turns the platform's integer status answers into plain bools.
 */
#include "security_status.h"

#include "tal_platform.h"

namespace tal {

bool IsSecureMode() { return getSecureStatus() == 1; }

// An answer of 2 is true here, but false for IsSecureMode.
bool IsDomainController() { return getDomainController() != 0; }

}  // namespace tal
