// The predefined key of the platform that a station's Root stands for, the same on both
// backends: the simulated platform's natively, the real registry's under Wine.
#pragma once

#include "station.h"
#include "tal_platform.h"

namespace station {

inline HKEY RootKey(Root root) {
  switch (root) {
    case Root::Machine:
      return HKEY_LOCAL_MACHINE;
    case Root::User:
      break;
  }
  return HKEY_CURRENT_USER;
}

}  // namespace station
