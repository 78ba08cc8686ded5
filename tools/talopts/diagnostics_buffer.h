// The message buffer that talopts hands to the library for one call, and the check that no
// line was lost in it. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <vector>

#include "reading.h"

namespace talopts {

class DiagnosticsBuffer {
 public:
  // The longest text one call can produce, worked out from the library's lines:
  //   get: "Unable to access AutoAdminLogon key!\n", each group's text (the longer of its
  //        "Incorrect start type for " lines and its "Unable to access " lines, which never come
  //        together), the policy lines (one append of a 1000-byte working buffer, so at most
  //        999) and the menu line. The rules' lines (at most 5, 232) come only when none of
  //        those did.
  //   set: the rules' lines, "Error updating autologon options!\n", both groups'
  //        "Unable to update " lines and a "Can't write policy: " line for every policy row,
  //        appended straight to this buffer.
  // tests/unit/diagnostics_capacity_test.cpp adds these up over the library's tables and
  // checks that 16 KiB holds four times the longer: no call fills it, and the lines can grow a
  // lot before one does.
  static constexpr std::uint32_t kCapacity = 16384;

  DiagnosticsBuffer();

  char* text() { return bytes_.data(); }
  std::uint32_t capacity() const { return kCapacity; }

  // The lines the call left. A line that does not fit empties the buffer (its first byte
  // becomes the terminator) and the lines after it start afresh, so a loss shows as bytes
  // past the final terminator that are no longer the fill they started as. A loss goes
  // unseen only when the lines after it cover all the text that was lost, and that text
  // nearly filled the buffer: nearly twice the capacity in one call.
  Diagnostics Take() const;

 private:
  static constexpr char kFill = '\xA5';
  std::vector<char> bytes_;
};

}  // namespace talopts
