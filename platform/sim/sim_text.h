// Small text helpers shared by the simulated platform's units.
#pragma once

#include <array>
#include <string>
#include <string_view>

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
