/*
 * Each writer leaves a null or zero-sized destination alone, measures or bounds the text before it
 * counts as written, and empties the destination on any other failure. Nothing is kept between
 * calls: an append finds its place from the terminator already there.
 */
#include "bounded_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tal {

bool BoundedAppend(char* destination, std::size_t capacity, const char* text) {
  if (destination == nullptr || capacity == 0) return false;
  // A result equal to capacity means no terminator was found. With capacity 8 and "abcde" present,
  // "xy" fits; "xyz" leaves no room for the terminator.
  const std::size_t present = strnlen(destination, capacity);
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // present + length + 1 <= capacity, written so that nothing can overflow.
  if (text == nullptr || present == capacity || length >= capacity - present) {
    destination[0] = '\0';
    return false;
  }
  std::memcpy(destination + present, text, length + 1);
  return true;
}

bool BoundedCopy(char* destination, std::size_t capacity, const char* text) {
  if (destination == nullptr || capacity == 0) return false;
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  if (text == nullptr || length >= capacity) {
    destination[0] = '\0';
    return false;
  }
  std::memcpy(destination, text, length + 1);
  return true;
}

bool BoundedFormat(char* destination, std::size_t capacity, const char* format, ...) {
  if (destination == nullptr || capacity == 0) return false;
  if (format == nullptr) {
    destination[0] = '\0';
    return false;
  }
  va_list arguments;
  va_start(arguments, format);
  // The return value is the full length needed, so one equal to capacity already means a cut text.
  const int length = std::vsnprintf(destination, capacity, format, arguments);
  va_end(arguments);
  if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
    destination[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace tal
