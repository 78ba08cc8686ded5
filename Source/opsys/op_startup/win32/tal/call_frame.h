// The frame every exported call runs in: IgnoreInvalidParameter is the runtime's
// invalid-parameter handler from entry to return, and the caller's handler is put back on
// every path out.
#pragma once

#include <cstdint>

#include "tal_platform.h"

namespace tal {

void IgnoreInvalidParameter(const wchar_t* expression, const wchar_t* function,
                            const wchar_t* file, unsigned int line, std::uintptr_t reserved);

class CallFrame {
 public:
  CallFrame() : kept_(_set_invalid_parameter_handler(IgnoreInvalidParameter)) {}
  ~CallFrame() { _set_invalid_parameter_handler(kept_); }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  _invalid_parameter_handler kept_;
};

}  // namespace tal
