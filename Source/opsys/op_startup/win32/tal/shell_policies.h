// The shell restriction policies that make the restricted desktop, written directly as
// registry values, and the desktop mode that the three policy tables form together.
#pragma once

#include <cstdint>

#include "message_buffer.h"
#include "tal_platform.h"

namespace tal {

struct PolicyEntry {
  HKEY root;                    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
  const char* subkey;           // key path below the root; null ends the table
  const char* valueName;        // the policy value in that key
  std::uint32_t enforcedValue;  // the REG_DWORD data that means the policy is in force
  const char* description;      // the policy's title, for diagnostic lines
};

extern const PolicyEntry BasePolicies[];      // in force in every desktop mode
extern const PolicyEntry DesktopPolicies[];   // make the restricted desktop
extern const PolicyEntry ShutdownPolicies[];  // remove the shut down commands

enum DesktopMode : std::int32_t {
  Inconsistent = -1,
  Open = 0,
  RestrictedNoShutdown = 1,
  Restricted = 2,
};

// True when the table is enforced or off; allSet is true exactly when it is enforced.
bool CheckPolicyTable(const PolicyEntry* rows, bool& allSet, const MessageBuffer& buffer);
// True with mode Open, Restricted or RestrictedNoShutdown. False with mode Inconsistent when
// every table was judged but they form no mode; false with mode untouched otherwise.
bool ReadDesktopMode(DesktopMode& mode, const MessageBuffer& buffer);
// Writes every row: its enforced value, or 0. False when a non-zero value could not be written.
bool WritePolicyTable(const PolicyEntry* rows, bool enforce, const MessageBuffer& buffer);
// Writes the three tables for mode; false for any other value, after the base table is written.
bool ApplyDesktopMode(DesktopMode mode, const MessageBuffer& buffer);

}  // namespace tal
