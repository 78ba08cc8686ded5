// Small text helpers shared by the simulated platform's units.
#pragma once

#include <cctype>
#include <string>

namespace sim {

// Win32 names (keys, values, services) compare without regard to ASCII case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const int ca = std::tolower(static_cast<unsigned char>(a[i]));
      const int cb = std::tolower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
  }
};

}  // namespace sim
