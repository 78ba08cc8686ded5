// Control of the station's security status, as the security-status library reports it.
#pragma once

#include <cstdint>

namespace sim {

void SetSecureStatus(int status);
void SetDomainController(int status);
std::uint64_t SecureStatusCalls();
std::uint64_t DomainControllerCalls();

}  // namespace sim
