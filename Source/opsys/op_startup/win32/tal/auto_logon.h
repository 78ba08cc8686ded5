// The Winlogon value "AutoAdminLogon": "1" when Windows logs on automatically.
#pragma once

namespace tal {

// True when the value was read; automatic then tells whether its first byte is "1".
bool ReadAutoAdminLogon(bool& automatic);
// Replaces an existing value with "1" or "0"; never creates it. True when written.
bool WriteAutoAdminLogon(bool automatic);

}  // namespace tal
