// The message buffer that talopts hands to the library for one call, and the check that no
// line was lost in it. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <vector>

#include "reading.h"
#include "start_options.h"

namespace talopts {

class DiagnosticsBuffer {
 public:
  // The capacity the library's header tells callers to pass: it holds the longest text one
  // reading or change can write (TAL_TEXT_LONGEST, worked out from the library's own lines).
  static constexpr std::uint32_t kCapacity = TAL_TEXT_CAPACITY;
  static_assert(kCapacity > TAL_TEXT_LONGEST, "the buffer holds the longest text and its terminator");

  DiagnosticsBuffer();

  char* text() { return bytes_.data(); }
  std::uint32_t capacity() const { return kCapacity; }

  // The lines the call left. A line that does not fit empties the buffer (its first byte
  // becomes the terminator) and the lines after it start afresh, so a loss shows as bytes
  // past the final terminator that are no longer the fill they started as. A loss goes
  // unseen only when the lines after it cover all the text that was lost, and that text
  // nearly filled the buffer: nearly twice the capacity in one call. Decoded, as reading.h says.
  Diagnostics Take() const;

 private:
  static constexpr char kFill = '\xA5';
  std::vector<char> bytes_;
};

}  // namespace talopts
