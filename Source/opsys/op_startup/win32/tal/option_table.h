// The start options as people and tools name them: one row per bit of the word, with what the
// option means when on and off and which setting it switches. talopts' parsing, help, tables
// and JSON, its schema, the dialog and the tests all take the options from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "start_options.h"

namespace tal {

// The kind of setting an option switches.
enum class Setting {
  ServiceGroup,    // the start types of the group whose ServiceGroups row names the bit
  AutoAdminLogon,  // the Winlogon value "AutoAdminLogon"
  DesktopMode,     // the shell restriction policies and the Power User Menu folder
};

struct StartOption {
  StartOptions bit;
  const char* name;     // as typed on a command line, and the key in JSON documents
  const char* whenOn;   // what the option means when its bit is set
  const char* whenOff;  // and when it is clear
  Setting setting;
};

// In the order of their bits.
inline constexpr StartOption kStartOptions[] = {
    {TAL_OPT_SERVICES, "services",  //
     "the Orvane services and drivers start with Windows", "the Orvane services and drivers are disabled",
     Setting::ServiceGroup},
    {TAL_OPT_MESH, "mesh",  //
     "the mesh networking drivers start", "the mesh networking drivers are disabled", Setting::ServiceGroup},
    {TAL_OPT_MANUAL_LOGON, "manual-logon",  //
     "Windows does not log on automatically", "Windows logs on automatically", Setting::AutoAdminLogon},
    {TAL_OPT_RESTRICTED_DESKTOP, "restricted-desktop",  //
     "the user who logs on gets the restricted desktop", "the user who logs on gets the ordinary desktop",
     Setting::DesktopMode},
    {TAL_OPT_RESTRICTED_SHUTDOWN, "restricted-shutdown",  //
     "the shut down commands are removed from the restricted desktop", "the shut down commands are available",
     Setting::DesktopMode},
};
inline constexpr std::size_t kOptionCount = std::size(kStartOptions);

// The bits of the options that switch one kind of setting.
constexpr StartOptions OptionsSwitching(Setting setting) {
  StartOptions bits = 0;
  for (const StartOption& option : kStartOptions) {
    if (option.setting == setting) bits |= option.bit;
  }
  return bits;
}

// The desktop options: a secured station leaves them to Group Policy.
inline constexpr StartOptions kDesktopOptions = OptionsSwitching(Setting::DesktopMode);

// True when every row has a bit of its own and the rows together are TAL_OPT_VALID_MASK.
constexpr bool OneRowPerBit() {
  StartOptions bits = 0;
  for (const StartOption& option : kStartOptions) {
    if ((option.bit & (option.bit - 1)) != 0 || (bits & option.bit) != 0) return false;
    bits |= option.bit;
  }
  return bits == TAL_OPT_VALID_MASK;
}
static_assert(OneRowPerBit(), "every bit of TAL_OPT_VALID_MASK has one row of its own, and no row more");

}  // namespace tal
