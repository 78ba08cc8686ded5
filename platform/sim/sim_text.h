// Small text helpers shared by the simulated platform's units.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sim {

// Win32 names (keys, values, services, environment variables) compare without regard to ASCII
// case. Each name is folded once, when it is stored or looked up, so that a look-up compares
// plain bytes.
inline char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

// Folds into a buffer that the caller keeps, to look names up without allocating each time.
inline const std::string& FoldInto(std::string& buffer, std::string_view name) {
  buffer.assign(name);
  for (char& c : buffer) c = FoldChar(c);
  return buffer;
}

// Plain byte order of folded names, for the maps that hold them; it compares in a loop of its
// own rather than through memcmp, which a fuzzer's interceptor would record on every look-up.
struct NameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};

// Byte equality in a loop of its own rather than through memcmp, which a fuzzer's interceptor
// would record on every look-up; eight bytes at a time, as a sanitizer checks each load.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
struct SameTextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

// Hashing and equality without regard to ASCII case, for the maps that look names up most:
// a look-up folds as it goes, so that it needs no folded copy of the name it is given.
struct NoCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(FoldChar(c))) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
  }
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
  }
};
// Names to T, unordered.
template <typename T>
using NameMap = std::unordered_map<std::string, T, NoCaseHash, NoCaseEqual>;

// A folded copy of a name for look-ups, kept on the stack for the names Win32 allows (a key
// name has at most 255 characters) and on the heap only beyond.
class Folded {
 public:
  explicit Folded(std::string_view name) {
    if (name.size() > sizeof small_) {
      large_ = Fold(name);
      view_ = large_;
      return;
    }
    for (std::size_t i = 0; i < name.size(); ++i) small_[i] = FoldChar(name[i]);
    view_ = std::string_view(small_, name.size());
  }
  Folded(const Folded&) = delete;
  Folded& operator=(const Folded&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[512];
  std::string large_;
  std::string_view view_;
};

}  // namespace sim

namespace sim {

// An ordering of names without regard to ASCII case, for the few maps that are not hot.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char ca = FoldChar(a[i]);
      const char cb = FoldChar(b[i]);
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    return a.size() < b.size();
  }
};

}  // namespace sim
