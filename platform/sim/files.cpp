#include "sim/files.h"

namespace sim {
std::string LocalAppData() { return {}; }
namespace detail {
void ResetFiles() {}
}  // namespace detail
}  // namespace sim
