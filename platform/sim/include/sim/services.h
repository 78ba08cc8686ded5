// Control of the simulated service control manager: services with start types, access denial
// for the manager and for single services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim_win32.h"

namespace sim {

// Whether a new service gets its key under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Services", as Windows creates it.
enum class ServiceKey { Created, Missing };
void AddService(const std::string& name, DWORD startType, ServiceKey key = ServiceKey::Created);
void RemoveService(const std::string& name);  // the service and its key
std::optional<DWORD> ServiceStartType(const std::string& name);

// Rights that a service refuses: opening it asking for SERVICE_QUERY_CONFIG (Query) or
// SERVICE_CHANGE_CONFIG (Change) fails. Flags, combined with |.
enum class ServiceRights : std::uint32_t { None = 0, Query = 1, Change = 2 };
// Rights that the manager refuses: connecting asking for GENERIC_READ (Read) or
// SC_MANAGER_CREATE_SERVICE (Create) fails.
enum class ManagerRights : std::uint32_t { None = 0, Read = 1, Create = 2 };
constexpr ServiceRights operator|(ServiceRights a, ServiceRights b) {
  return static_cast<ServiceRights>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ManagerRights operator|(ManagerRights a, ManagerRights b) {
  return static_cast<ManagerRights>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
void DenyService(const std::string& name, ServiceRights denied);
void DenyManager(ManagerRights denied);

std::uint64_t OpenServiceHandles();
// ChangeServiceConfigA calls that succeeded on this service.
std::uint64_t ServiceChanges(const std::string& name);
// ChangeServiceConfigA calls that asked to change anything but the start type.
std::uint64_t ChangesBeyondStartType();

}  // namespace sim
