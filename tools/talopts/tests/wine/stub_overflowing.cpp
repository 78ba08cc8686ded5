// A tal64.dll whose diagnostics outgrow any buffer: lines of 1000 characters until the buffer
// overflows, appended by the library's own bounded append (which empties the buffer when a
// line does not fit), then one short last line. talopts must show that lines were lost.
#include <string>

#include "bounded_text.h"
#include "start_options.h"

extern "C" __declspec(dllexport) uint32_t TalGetStartOptions(uint32_t* options, char* text, uint32_t capacity) noexcept {
  *options = TAL_OPT_SERVICES | TAL_OPT_MESH;
  const std::string line = std::string(998, 'x') + "\t\n";
  for (std::uint64_t written = 0; written <= capacity; written += line.size()) {
    tal::BoundedAppend(text, capacity, line.c_str());
  }
  tal::BoundedAppend(text, capacity, "Last line\n");
  return TAL_STATUS_ADJUSTED;
}

extern "C" __declspec(dllexport) uint32_t TalSetStartOptions(uint32_t, char*, uint32_t) noexcept { return TAL_STATUS_ERROR; }
