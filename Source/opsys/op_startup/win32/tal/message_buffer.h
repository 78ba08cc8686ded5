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

  bool Present() const { return text != nullptr; }
  void Append(const char* line) const {
    if (text != nullptr) BoundedAppend(text, capacity, line);
  }
};

}  // namespace tal
