/* A caller built as an MSVC project builds one: clang in MSVC mode and lld-link, the linker that
   reads Microsoft's formats, against lib/tal64.lib alone. No C runtime or Windows SDK is at
   hand here, so it is built freestanding: the header alone, an entry point of its own that
   returns the exit status, and EXPECTED given when it is compiled.

   Exit status 0 when a null options gets TAL_STATUS_ERROR and the reading of a station
   provisioned to EXPECTED is EXPECTED, TAL_STATUS_OK and no diagnostics. */
#include "start_options.h"

static char text[TAL_TEXT_CAPACITY];

int CallerEntry(void) {
  uint32_t options = ~(uint32_t)EXPECTED;
  if (TalGetStartOptions(0, text, sizeof text) != TAL_STATUS_ERROR) return 2;
  const uint32_t status = TalGetStartOptions(&options, text, sizeof text);
  return status == TAL_STATUS_OK && options == EXPECTED && text[0] == '\0' ? 0 : 1;
}
