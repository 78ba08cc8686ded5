/*
 * An empty handler, so a rejected runtime call returns its error.
 */
#include "call_frame.h"

namespace tal {

void IgnoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                            std::uintptr_t) {}

}  // namespace tal
