// How the outcomes of one call fold into its result: the worst outcome met is returned, so an
// error sticks and an adjustment only ever replaces a clean result.
#pragma once

#include <cstdint>

#include "start_options.h"

namespace tal {

inline void FoldError(std::uint32_t& result) { result = TAL_STATUS_ERROR; }
inline void FoldAdjusted(std::uint32_t& result) {
  if (result == TAL_STATUS_OK) result = TAL_STATUS_ADJUSTED;
}

}  // namespace tal
