// The simulated service control manager.
#include "sim/services.h"

#include <cstring>
#include <map>
#include <set>

#include "sim/faults.h"
#include "sim/registry.h"
#include "sim_text.h"

namespace sim {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

struct Service {
  DWORD startType = SERVICE_DEMAND_START;
  std::uint32_t denial = DenyServiceNone;
  std::uint64_t changes = 0;
};

struct ScObject {
  bool manager = false;
  DWORD access = 0;
  std::string service;
};

struct Manager {
  std::map<std::string, Service, NoCaseLess> services;
  std::uint32_t denial = DenyManagerNone;
  std::set<ScObject*> handles;
  std::uint64_t beyondStartType = 0;
};

Manager& scm() {
  thread_local Manager m;
  return m;
}

ScObject* Lookup(SC_HANDLE handle, bool manager) {
  auto* object = reinterpret_cast<ScObject*>(handle);
  if (scm().handles.count(object) == 0 || object->manager != manager) return nullptr;
  return object;
}

Service* ServiceOf(const ScObject* object) {
  auto it = scm().services.find(object->service);
  return it == scm().services.end() ? nullptr : &it->second;
}

SC_HANDLE NewHandle(bool manager, DWORD access, const std::string& service) {
  auto* object = new ScObject{manager, access, service};
  scm().handles.insert(object);
  return reinterpret_cast<SC_HANDLE>(object);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

void AddService(const std::string& name, DWORD startType, bool withRegistryKey) {
  scm().services[name].startType = startType;
  if (withRegistryKey) CreateKey(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + name);
}

void RemoveService(const std::string& name) {
  scm().services.erase(name);
  DeleteKey(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + name);
}

std::optional<DWORD> ServiceStartType(const std::string& name) {
  auto it = scm().services.find(name);
  if (it == scm().services.end()) return std::nullopt;
  return it->second.startType;
}

void DenyService(const std::string& name, std::uint32_t denial) { scm().services[name].denial = denial; }

void DenyManager(std::uint32_t denial) { scm().denial = denial; }

std::uint64_t OpenServiceHandles() { return scm().handles.size(); }

std::uint64_t ServiceChanges(const std::string& name) {
  auto it = scm().services.find(name);
  return it == scm().services.end() ? 0 : it->second.changes;
}

std::uint64_t ChangesBeyondStartType() { return scm().beyondStartType; }

namespace detail {
void ResetServices() {
  Manager& m = scm();
  for (ScObject* object : m.handles) delete object;
  m = Manager{};
}
}  // namespace detail

}  // namespace sim

using namespace sim;

SC_HANDLE OpenSCManagerA(LPCSTR /*machineName*/, LPCSTR /*databaseName*/, DWORD desired) {
  if (detail::ShouldFail(Call::OpenSCManager)) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::uint32_t denial = scm().denial;
  if (((denial & DenyManagerRead) && (desired & GENERIC_READ)) ||
      ((denial & DenyManagerCreate) && (desired & SC_MANAGER_CREATE_SERVICE))) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return NewHandle(true, desired, "");
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desired) {
  if (detail::ShouldFail(Call::OpenService)) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (Lookup(manager, true) == nullptr) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (serviceName == nullptr) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto it = scm().services.find(serviceName);
  if (it == scm().services.end()) {
    Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  const std::uint32_t denial = it->second.denial;
  if (((denial & DenyQuery) && (desired & SERVICE_QUERY_CONFIG)) ||
      ((denial & DenyChange) && (desired & SERVICE_CHANGE_CONFIG))) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return NewHandle(false, desired, it->first);
}

BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufferSize,
                         LPDWORD bytesNeeded) {
  if (detail::ShouldFail(Call::QueryServiceConfig)) return Fail(ERROR_ACCESS_DENIED);
  ScObject* object = Lookup(service, false);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & SERVICE_QUERY_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
  Service* entry = ServiceOf(object);
  if (entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (bytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);

  // The fixed part is followed by the strings it points to, as the real call lays it out.
  const std::string binary = "\\SystemRoot\\System32\\drivers\\" + object->service + ".sys";
  const std::string& display = object->service;
  const DWORD needed =
      static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGA) + binary.size() + 1 + 1 + 2 + 1 + display.size() + 1);
  if (config == nullptr || bufferSize < needed) {
    *bytesNeeded = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  char* strings = reinterpret_cast<char*>(config + 1);
  auto place = [&strings](const std::string& text, std::size_t extraTerminators) {
    char* at = strings;
    std::memcpy(at, text.c_str(), text.size() + 1);
    strings += text.size() + 1;
    for (std::size_t i = 0; i < extraTerminators; ++i) *strings++ = '\0';
    return at;
  };
  config->dwServiceType = SERVICE_KERNEL_DRIVER;
  config->dwStartType = entry->startType;
  config->dwErrorControl = 1;
  config->dwTagId = 0;
  config->lpBinaryPathName = place(binary, 0);
  config->lpLoadOrderGroup = place("", 0);
  config->lpDependencies = place("", 1);  // an empty double-terminated list
  config->lpServiceStartName = place("", 0);
  config->lpDisplayName = place(display, 0);
  return TRUE;
}

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType,
                          DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                          LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                          LPCSTR password, LPCSTR displayName) {
  if (detail::ShouldFail(Call::ChangeServiceConfig)) return Fail(ERROR_ACCESS_DENIED);
  ScObject* object = Lookup(service, false);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & SERVICE_CHANGE_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
  Service* entry = ServiceOf(object);
  if (entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (serviceType != SERVICE_NO_CHANGE || errorControl != SERVICE_NO_CHANGE ||
      binaryPathName != nullptr || loadOrderGroup != nullptr || tagId != nullptr ||
      dependencies != nullptr || serviceStartName != nullptr || password != nullptr ||
      displayName != nullptr) {
    ++scm().beyondStartType;
  }
  if (startType != SERVICE_NO_CHANGE) {
    if (startType > SERVICE_DISABLED) return Fail(ERROR_INVALID_PARAMETER);
    entry->startType = startType;
  }
  ++entry->changes;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto* object = reinterpret_cast<ScObject*>(handle);
  if (scm().handles.erase(object) == 0) return Fail(ERROR_INVALID_HANDLE);
  delete object;
  return TRUE;
}
