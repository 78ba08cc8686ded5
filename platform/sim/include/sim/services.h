// Control of the simulated service control manager: services with start types, access denial
// for the manager and for single services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim_win32.h"

namespace sim {

// A service; with its key under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services", as
// Windows creates it, unless told otherwise.
void AddService(const std::string& name, DWORD startType, bool withRegistryKey = true);
void RemoveService(const std::string& name);  // the service and its key
std::optional<DWORD> ServiceStartType(const std::string& name);

// Opening the service asking for SERVICE_QUERY_CONFIG or SERVICE_CHANGE_CONFIG fails.
enum ServiceDenial : std::uint32_t { DenyServiceNone = 0, DenyQuery = 1, DenyChange = 2 };
void DenyService(const std::string& name, std::uint32_t denial);
// Connecting asking for GENERIC_READ or SC_MANAGER_CREATE_SERVICE fails.
enum ManagerDenial : std::uint32_t { DenyManagerNone = 0, DenyManagerRead = 1, DenyManagerCreate = 2 };
void DenyManager(std::uint32_t denial);

std::uint64_t OpenServiceHandles();
// ChangeServiceConfigA calls that succeeded on this service.
std::uint64_t ServiceChanges(const std::string& name);
// ChangeServiceConfigA calls that asked to change anything but the start type.
std::uint64_t ChangesBeyondStartType();

namespace detail {
void ResetServices();
}

}  // namespace sim
