// A tal64.dll that is not the start-options library: it has TalGetStartOptions and no
// TalSetStartOptions, so talopts must refuse it before it calls anything.
#include "start_options.h"

extern "C" __declspec(dllexport) uint32_t TalGetStartOptions(uint32_t* options, char*, uint32_t) noexcept {
  *options = 0;
  return TAL_STATUS_OK;
}
