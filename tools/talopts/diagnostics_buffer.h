// The message buffer that talopts hands to the library for one call, and the check that no
// line was lost in it. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <vector>

#include "report.h"

namespace talopts {

class DiagnosticsBuffer {
 public:
  // The longest text one call can produce, worked out from the library's lines:
  //   get: "Unable to access AutoAdminLogon key!\n" (37), the services group's text (its
  //        "Incorrect start type for " lines, 280, are longer than its "Unable to access "
  //        lines, 232, and the two never come together), the mesh group's (96), the policy
  //        lines (one append of a 1000-byte working buffer, so at most 999) and the menu line
  //        (55): 1467. The rules' lines (at most 5, 232) come only when none of those did.
  //   set: the rules' lines (232), "Error updating autologon options!\n" (34), the two
  //        groups' "Unable to update " lines (232 and 80) and a "Can't write policy: " line
  //        for each of the 43 policies, appended straight to this buffer (2587): 3165.
  // So 3166 bytes with the terminator. 16 KiB is five times that: no call fills it, and the
  // lines can grow a lot before one does.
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
