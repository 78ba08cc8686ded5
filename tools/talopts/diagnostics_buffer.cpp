/*
 * Prefills the library's message buffer with a known byte, so that one look afterwards yields both
 * its lines and whether text was lost.
 */
#include "diagnostics_buffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace talopts {

DiagnosticsBuffer::DiagnosticsBuffer() : bytes_(kCapacity, kFill) { bytes_[0] = '\0'; }

Diagnostics DiagnosticsBuffer::Take() const {
  const std::size_t length = strnlen(bytes_.data(), bytes_.size());
  Diagnostics diagnostics{.lines = SplitLines(std::string_view(bytes_.data(), length))};
  if (length == bytes_.size()) {
    diagnostics.truncated = true;  // no terminator: the library would never leave that
  } else {
    // Starts past the terminator: after "ab" the length is 2 and the check begins at index 3.
    diagnostics.truncated = std::any_of(bytes_.begin() + static_cast<std::ptrdiff_t>(length) + 1, bytes_.end(),
                                        [](char byte) { return byte != kFill; });
  }
  return diagnostics;
}

}  // namespace talopts
