// Bounded text operations. Every piece of diagnostic text goes through these.
//
// The rule, the same on every runtime: with a capacity of 0 nothing is written; when the
// destination holds no terminator within its capacity, or the result would not fit, the
// destination becomes the empty string; no byte at or past the capacity is ever written.
// They return false on those failures, which callers do not test: a dropped line is never an
// error, and the next piece starts the emptied destination afresh.
//
// These are ours rather than the runtime's strcat_s family because the system runtime that
// MinGW links has no setter for the invalid-parameter handler its strcat_s would call, so an
// overflow there could end the caller's process.
#pragma once

#include <cstddef>

namespace tal {

bool BoundedAppend(char* destination, std::size_t capacity, const char* text);
bool BoundedCopy(char* destination, std::size_t capacity, const char* text);
bool BoundedFormat(char* destination, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace tal
