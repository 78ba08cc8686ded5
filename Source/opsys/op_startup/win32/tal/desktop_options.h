// The desktop options of the word and the desktop mode the policy tables form, mapped both ways
// in one table.
#pragma once

#include <iterator>

#include "shell_policies.h"
#include "start_options.h"

namespace tal {

struct DesktopWord {
  DesktopMode mode;
  StartOptions options;  // the desktop options set in this mode
};

inline constexpr DesktopWord kDesktopWords[] = {
    {DesktopMode::Open, 0},
    {DesktopMode::Restricted, TAL_OPT_RESTRICTED_DESKTOP},
    {DesktopMode::RestrictedNoShutdown, TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN},
};
static_assert(std::size(kDesktopWords) == kDesktopModeCount, "every desktop mode has its desktop options");

// The desktop options a mode stands for; none for Inconsistent.
constexpr StartOptions DesktopOptionsOf(DesktopMode mode) {
  for (const DesktopWord& row : kDesktopWords) {
    if (row.mode == mode) return row.options;
  }
  return 0;
}

// The mode a word's desktop options ask for. The restricted shut down is part of the restricted
// desktop: without it, the desktop is open.
constexpr DesktopMode DesktopModeOf(StartOptions word) {
  if ((word & TAL_OPT_RESTRICTED_DESKTOP) == 0) return DesktopMode::Open;
  for (const DesktopWord& row : kDesktopWords) {
    if (row.options == (word & (TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN))) return row.mode;
  }
  return DesktopMode::Restricted;
}

}  // namespace tal
