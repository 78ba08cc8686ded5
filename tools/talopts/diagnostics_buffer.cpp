#include "diagnostics_buffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace talopts {

DiagnosticsBuffer::DiagnosticsBuffer() : bytes_(kCapacity, kFill) { bytes_[0] = '\0'; }

Diagnostics DiagnosticsBuffer::Take() const {
  const std::size_t length = strnlen(bytes_.data(), bytes_.size());
  // No terminator is a loss too: the library would never leave that.
  const bool lost = length == bytes_.size() ||
                    std::any_of(bytes_.begin() + static_cast<std::ptrdiff_t>(length) + 1, bytes_.end(),
                                [](char byte) { return byte != kFill; });
  return Decode(std::string_view(bytes_.data(), length), lost);
}

}  // namespace talopts
