// Shared pieces of the fuzz targets: a check that stops the run with a message, and a caller's
// message buffer of exactly the fuzzed capacity, so that AddressSanitizer sees every byte
// written at or past it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace fuzz {

// What a caller hands in: no buffer, or capacity bytes holding a terminated string, or
// capacity bytes with no terminator at all.
class CallerBuffer {
 public:
  explicit CallerBuffer(FuzzedDataProvider& in) {
    present_ = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    capacity_ = in.ConsumeIntegralInRange<std::uint32_t>(0, 1200);
    // The declared capacity must not exceed the allocation; it may be smaller.
    bytes_.reset(new char[capacity_]);
    terminated_ = capacity_ > 0 && in.ConsumeBool();
    if (terminated_) {
      const std::string prefix = in.ConsumeRandomLengthString(capacity_ - 1);
      std::memset(bytes_.get(), 'x', capacity_);  // what lies behind the terminator
      std::memcpy(bytes_.get(), prefix.c_str(), prefix.size() + 1);
    } else {
      std::memset(bytes_.get(), 'u', capacity_);
    }
    entry_.assign(bytes_.get(), capacity_);
  }

  char* text() { return present_ ? bytes_.get() : nullptr; }
  std::uint32_t capacity() const { return capacity_; }
  bool present() const { return present_; }
  bool terminatedOnEntry() const { return terminated_; }

  // Nothing changed, or a terminated string stands within the capacity.
  void CheckAfterCall() const {
    if (!present_) return;
    const std::string now(bytes_.get(), capacity_);
    if (now == entry_) return;
    FUZZ_CHECK(capacity_ > 0);
    FUZZ_CHECK(std::memchr(bytes_.get(), '\0', capacity_) != nullptr);
  }
  std::string Text() const {
    if (!present_ || std::memchr(bytes_.get(), '\0', capacity_) == nullptr) return {};
    return bytes_.get();
  }
  // The string on entry, or nullopt-like empty marker when there was none.
  std::string EntryText() const { return terminated_ ? std::string(entry_.c_str()) : std::string(); }

 private:
  bool present_ = false;
  bool terminated_ = false;
  std::uint32_t capacity_ = 0;
  std::unique_ptr<char[]> bytes_;
  std::string entry_;
};

// The bounded-append rule applied to a sequence of pieces, as a model: the text a buffer of
// this capacity holds afterwards, or nothing when it still has no terminator.
inline bool ModelAppends(bool terminated, const std::string& entry, std::uint32_t capacity,
                         const std::vector<std::string>& pieces, std::string& out) {
  out = entry;
  for (const std::string& piece : pieces) {
    if (capacity == 0) continue;
    if (!terminated) {
      out.clear();
      terminated = true;
      continue;
    }
    if (out.size() + piece.size() + 1 <= capacity) {
      out += piece;
    } else {
      out.clear();
    }
  }
  return terminated;
}

// One of two rights a station may refuse, or both, as the sim's named flags.
template <typename Rights>
Rights AnyOf(FuzzedDataProvider& in, Rights first, Rights second) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return first;
    case 1: return second;
    default: return first | second;
  }
}

// True when rights holds right.
template <typename Rights>
bool Holds(Rights rights, Rights right) {
  return (static_cast<std::uint32_t>(rights) & static_cast<std::uint32_t>(right)) != 0;
}

}  // namespace fuzz
