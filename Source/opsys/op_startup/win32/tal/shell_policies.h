// The shell restriction policies that make the restricted desktop, written directly as
// registry values, and the desktop mode that the policy tables form together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "message_buffer.h"
#include "tal_platform.h"

namespace tal {

// The predefined root key of a policy, as a table made at compile time can hold it (the
// platform's HKEY constants are integers cast to pointers, which no constant expression makes);
// it stands for the HKEY wherever one is used.
class PolicyRoot {
 public:
  enum class Key { CurrentUser, LocalMachine };
  constexpr explicit PolicyRoot(Key key) : key_(key) {}
  operator HKEY() const { return key_ == Key::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

 private:
  Key key_;
};
inline constexpr PolicyRoot kCurrentUser{PolicyRoot::Key::CurrentUser};
inline constexpr PolicyRoot kLocalMachine{PolicyRoot::Key::LocalMachine};

struct PolicyEntry {
  PolicyRoot root;              // kCurrentUser or kLocalMachine
  const char* subkey;           // key path below the root; null ends the table
  const char* valueName;        // the policy value in that key
  std::uint32_t enforcedValue;  // the REG_DWORD data that means the policy is in force
  const char* description;      // the policy's title, for diagnostic lines
};

// Each table ends with a row whose subkey is null.
extern const PolicyEntry BasePolicies[];      // in force in every desktop mode
extern const PolicyEntry DesktopPolicies[];   // make the restricted desktop
extern const PolicyEntry ShutdownPolicies[];  // remove the shut down commands

// The rows of a table, without its terminator.
std::span<const PolicyEntry> Rows(const PolicyEntry* table);

// Every policy table, in the order in which they are read and written. Everything else that
// needs the list of tables (the tests, the fuzz targets, the benchmarks) takes it from here.
struct PolicyTable {
  const char* name;
  const PolicyEntry* rows;
};
inline constexpr std::size_t kPolicyTableCount = 3;
extern const PolicyTable PolicyTables[kPolicyTableCount];

enum class DesktopMode : std::int32_t {
  Inconsistent = -1,
  Open = 0,
  RestrictedNoShutdown = 1,
  Restricted = 2,
};

// Which tables each desktop mode enforces, by their place in PolicyTables; a table that a mode
// does not enforce holds 0 in every row (or is not set, when read).
struct ModeTables {
  DesktopMode mode;
  bool enforces[kPolicyTableCount];
};
inline constexpr std::size_t kDesktopModeCount = 3;
extern const ModeTables DesktopModes[kDesktopModeCount];

// The row of DesktopModes for mode; null for any other value.
const ModeTables* FindDesktopMode(DesktopMode mode);
// True when mode enforces the table. A value that is no desktop mode enforces the tables that
// every mode enforces (they are written whatever mode is asked for).
bool Enforces(DesktopMode mode, const PolicyEntry* table);
// Every policy row of every table.
std::size_t PolicyRowCount();

// True when the table is enforced or off; allSet is true exactly when it is enforced.
bool CheckPolicyTable(const PolicyEntry* rows, bool& allSet, const MessageBuffer& buffer);
// True with a mode of DesktopModes. False with mode Inconsistent when
// every table was judged but they form no mode; false with mode untouched otherwise.
bool ReadDesktopMode(DesktopMode& mode, const MessageBuffer& buffer);
// Writes every row: its enforced value, or 0. False when a non-zero value could not be written,
// or a 0 could not be written over a value that then still holds anything else.
bool WritePolicyTable(const PolicyEntry* rows, bool enforce, const MessageBuffer& buffer);
// Writes every table for mode; for a value that is no desktop mode, writes the tables that
// every mode enforces and returns false.
bool ApplyDesktopMode(DesktopMode mode, const MessageBuffer& buffer);

}  // namespace tal
