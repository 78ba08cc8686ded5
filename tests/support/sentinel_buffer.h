// A caller's message buffer whose every untouched byte shows: capacity bytes for the callee,
// holding the text it starts with and marker bytes after it, then a fence of marker bytes
// behind the capacity that nothing may ever write.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class SentinelBuffer {
 public:
  static constexpr char kMarker = '\x5A';
  static constexpr std::size_t kFenceSize = 64;
  static constexpr std::uint32_t kDefaultCapacity = 4096;

  // The start text is cut to the capacity, terminator included; a capacity of 0 holds nothing.
  explicit SentinelBuffer(const std::string& start = "", std::uint32_t capacity = kDefaultCapacity)
      : capacity_(capacity), bytes_(capacity + kFenceSize, kMarker) {
    std::memcpy(bytes_.data(), start.c_str(), std::min<std::size_t>(start.size() + 1, capacity));
  }
  // Markers only: no terminator anywhere.
  static SentinelBuffer Blank(std::uint32_t capacity) {
    SentinelBuffer buffer("", capacity);
    if (capacity != 0) buffer.bytes_[0] = kMarker;
    return buffer;
  }
  // No terminator within the capacity: it is filled with 'X'.
  static SentinelBuffer Unterminated(std::uint32_t capacity) {
    SentinelBuffer buffer("", capacity);
    std::fill(buffer.bytes_.begin(), buffer.bytes_.begin() + capacity, 'X');
    return buffer;
  }

  char* text() { return bytes_.data(); }
  std::uint32_t capacity() const { return capacity_; }
  // The text up to its terminator, or the whole capacity when it has none.
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), capacity_)); }

  // Every byte, the fence included, to compare a whole buffer before and after.
  std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

  bool FenceIntact() const { return UntouchedFrom(capacity_); }
  // Every byte from `from` to the end of the fence is still a marker.
  bool UntouchedFrom(std::size_t from) const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes_.size())), bytes_.end(),
                       [](char c) { return c == kMarker; });
  }

  // What is wrong with the buffer after a call; empty when nothing is. With untouchedBehindText,
  // the bytes between the terminator and the capacity must still be markers as well.
  std::string Problems(bool untouchedBehindText) const {
    if (!FenceIntact()) return "written past its capacity";
    const void* end = std::memchr(bytes_.data(), '\0', capacity_);
    if (end == nullptr) return "no terminator within its capacity";
    if (untouchedBehindText && !UntouchedFrom(static_cast<std::size_t>(static_cast<const char*>(end) - bytes_.data()) + 1)) {
      return "written behind its terminator";
    }
    return {};
  }

 private:
  std::uint32_t capacity_;
  std::vector<char> bytes_;
};
