// The caller's message buffer: narrow text owned by the caller and its capacity in bytes,
// terminator included. An absent buffer (null text) takes no text; everything else about an
// operation is the same with or without one.
#pragma once

#include <cstdint>

#include "bounded_text.h"

namespace tal {

struct MessageBuffer {
  char* text = nullptr;
  std::uint32_t capacity = 0;
  // A second buffer of the library's own that keeps a copy of every line, for the change record;
  // the caller's buffer sees exactly what it would see without it.
  char* copy = nullptr;
  std::uint32_t copyCapacity = 0;

  bool Present() const { return text != nullptr; }
  void Append(const char* line) const {
    if (text != nullptr) BoundedAppend(text, capacity, line);
    if (copy != nullptr) BoundedAppend(copy, copyCapacity, line);
  }
};

}  // namespace tal
