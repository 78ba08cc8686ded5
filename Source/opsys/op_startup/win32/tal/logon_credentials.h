// The logon credentials that the automatic logon of a secured station needs.
#pragma once

namespace tal {

// True when a user name for the automatic logon of a secured station is stored.
bool HasAutologonCredentials();

}  // namespace tal
