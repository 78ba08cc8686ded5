#include "sim/com.h"

namespace sim {
std::uint64_t LiveComObjects() { return 0; }
int ComInitDepth() { return 0; }
namespace detail {
void ResetCom() {}
}  // namespace detail
}  // namespace sim
