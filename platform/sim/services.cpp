// The simulated service control manager.
#include "sim/services.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <string_view>

#include "sim/registry.h"
#include "sim_internal.h"
#include "sim_text.h"

namespace sim {
namespace {

// Keeps a per-thread table of driver services and answers the Win32 service calls from it. Setup
// functions such as AddService and DenyService edit the table directly, while the Win32 entry
// points let detail::Enter hand back a failure before they check the handle, the access and the
// arguments. A handle holds a folded service name rather than a pointer, so a query or change
// looks the service up again and may find it gone. Start types live in this table, and no registry
// value is written here.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

struct Service {
  std::string name;  // as first added
  DWORD startType = SERVICE_DEMAND_START;
  ServiceRights denied = ServiceRights::None;
  // Counts ChangeServiceConfigA calls that succeeded, including those that left the start type
  // alone.
  std::uint64_t changes = 0;
};

// What an open handle stands for: the manager, with an empty service name, or one service by its
// key in Manager::services.
struct ScObject {
  bool manager = false;
  DWORD access = 0;
  std::string service;  // folded
};

constexpr std::uintptr_t kServiceHandleTag = 2;

struct Manager {
  std::map<std::string, Service, NameOrder> services;  // by folded name
  ManagerRights denied = ManagerRights::None;
  detail::HandleTable<ScObject> handles{kServiceHandleTag};
  // Counted over all services together, so removing a service does not lower it.
  std::uint64_t beyondStartType = 0;
};

Manager& scm() {
  thread_local Manager m;
  return m;
}

// Gives null for an unknown handle and also for one of the other kind, so a service handle passed
// where the manager is expected ends in ERROR_INVALID_HANDLE.
ScObject* Lookup(SC_HANDLE handle, bool manager) {
  ScObject* object = scm().handles.Find(handle);
  if (object == nullptr || object->manager != manager) return nullptr;
  return object;
}

// Gives null once RemoveService has dropped the entry. If the same name is added again, an old
// handle finds the new entry, since only the name ties them.
Service* ServiceOf(const ScObject* object) {
  auto it = scm().services.find(object->service);
  return it == scm().services.end() ? nullptr : &it->second;
}

SC_HANDLE NewHandle(bool manager, DWORD access, const std::string& service) {
  return static_cast<SC_HANDLE>(scm().handles.Add(ScObject{manager, access, service}));
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

SC_HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

template <typename Rights>
bool Refuses(Rights denied, Rights rights) {
  return (static_cast<std::uint32_t>(denied) & static_cast<std::uint32_t>(rights)) != 0;
}

// What a handle names, for the trace.
std::string HandleName(SC_HANDLE handle) {
  const ScObject* object = scm().handles.Find(handle);
  if (object == nullptr) return "<invalid handle>";
  if (object->manager) return "<manager>";
  const Service* entry = ServiceOf(object);
  return entry ? entry->name : object->service;
}

}  // namespace

// Adding a name that folds to an existing one replaces the start type but keeps the first
// spelling, the denied rights and the change count.
void AddService(const std::string& name, DWORD startType, ServiceKey key) {
  Service& entry = scm().services[Fold(name)];
  if (entry.name.empty()) entry.name = name;
  entry.startType = startType;
  if (key == ServiceKey::Created) CreateKey(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + name);
}

// Handles open on the service stay in the table and still count in OpenServiceHandles until
// closed.
void RemoveService(const std::string& name) {
  scm().services.erase(Fold(name));
  detail::DeleteKey(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + name);
}

std::optional<DWORD> ServiceStartType(const std::string& name) {
  auto it = scm().services.find(Fold(name));
  if (it == scm().services.end()) return std::nullopt;
  return it->second.startType;
}

// Denying an unknown service also adds it, with the default SERVICE_DEMAND_START and no registry
// key. The rights are checked in OpenServiceA alone, so handles already open keep the access they
// were given.
void DenyService(const std::string& name, ServiceRights denied) {
  Service& entry = scm().services[Fold(name)];
  if (entry.name.empty()) entry.name = name;
  entry.denied = denied;
}

void DenyManager(ManagerRights denied) { scm().denied = denied; }

std::uint64_t OpenServiceHandles() { return scm().handles.Live(); }

std::uint64_t ServiceChanges(const std::string& name) {
  auto it = scm().services.find(Fold(name));
  return it == scm().services.end() ? 0 : it->second.changes;
}

std::uint64_t ChangesBeyondStartType() { return scm().beyondStartType; }

namespace detail {
Saved SaveServices() { return SaveCopy(scm()); }
void ResetServices() {
  Manager& m = scm();
  m.services.clear();
  m.denied = ManagerRights::None;
  m.handles.Clear();
  m.beyondStartType = 0;
}

void RestoreServices(const void* saved) { RestoreCopy(scm(), saved); }

}  // namespace detail

}  // namespace sim

using namespace sim;

SC_HANDLE OpenSCManagerA(LPCSTR /*machineName*/, LPCSTR /*databaseName*/, DWORD desired) {
  if (auto failure = detail::Enter(Call::OpenSCManager)) return FailHandle(failure->code);
  const ManagerRights denied = scm().denied;
  // A denied right matters only when it is asked for: with just Create denied, a caller asking for
  // GENERIC_READ still gets a handle.
  if ((Refuses(denied, ManagerRights::Read) && (desired & GENERIC_READ)) ||
      (Refuses(denied, ManagerRights::Create) && (desired & SC_MANAGER_CREATE_SERVICE))) {
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  return NewHandle(true, desired, "");
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desired) {
  if (auto failure = detail::Enter(Call::OpenService, [&] { return std::string(serviceName ? serviceName : "<null>"); })) {
    return FailHandle(failure->code);
  }
  if (Lookup(manager, true) == nullptr) return FailHandle(ERROR_INVALID_HANDLE);
  if (serviceName == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  const Folded folded(serviceName);
  auto it = scm().services.find(folded.view());
  if (it == scm().services.end()) {
    return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  const ServiceRights denied = it->second.denied;
  if ((Refuses(denied, ServiceRights::Query) && (desired & SERVICE_QUERY_CONFIG)) ||
      (Refuses(denied, ServiceRights::Change) && (desired & SERVICE_CHANGE_CONFIG))) {
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  // The map's key is already folded, which is the form ServiceOf searches for.
  return NewHandle(false, desired, it->first);
}

BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufferSize,
                         LPDWORD bytesNeeded) {
  // Looked up ahead of Enter because an injected ERROR_INSUFFICIENT_BUFFER needs the entry to work
  // out a size. A null object or entry is reported only after that, so an injected failure takes
  // precedence.
  ScObject* object = Lookup(service, false);
  Service* entry = object != nullptr ? ServiceOf(object) : nullptr;
  // The fixed part is followed by the strings it points to, as the real call lays it out: the
  // binary path, an empty load order group, an empty double-terminated dependency list, an
  // empty account and the display name.
  static constexpr std::string_view kDriverFolder = "\\SystemRoot\\System32\\drivers\\";
  const std::size_t nameSize = entry ? entry->name.size() : 0;
  // The terms follow the strings in order, with 4 for ".sys" and the rest for terminators. For the
  // name "abc" they are 29 + 3 + 4 + 1, then 1, 2, 1 and 3 + 1: 45 bytes after the structure.
  const DWORD needed = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGA) + kDriverFolder.size() + nameSize + 4 + 1 +
                                          1 + 2 + 1 + nameSize + 1);
  // The size told with an injected ERROR_INSUFFICIENT_BUFFER must exceed the buffer just passed,
  // or the caller would have no reason to grow it: if 100 bytes are needed and 200 were given, it
  // is told 264.
  if (auto failure = detail::Enter(Call::QueryServiceConfig, [&] {
        return HandleName(service) + (config == nullptr ? " (size probe)" : "");
      })) {
    // Too small a buffer: the configuration grew since the size was asked.
    if (failure->code == ERROR_INSUFFICIENT_BUFFER && entry != nullptr && bytesNeeded != nullptr) {
      *bytesNeeded = (needed > bufferSize ? needed : bufferSize) + 64;
    }
    return Fail(failure->code);
  }
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & SERVICE_QUERY_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (bytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Without a buffer its size must be zero, as the call's contract says.
  if (config == nullptr && bufferSize != 0) return Fail(ERROR_INVALID_PARAMETER);
  // A size probe and a short buffer end alike: the size is told and config is left unwritten.
  if (config == nullptr || bufferSize < needed) {
    *bytesNeeded = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  char* strings = reinterpret_cast<char*>(config + 1);
  // Joins the parts, terminates them, moves strings past the end and returns where the text began.
  // The bounds rest on the comparison with needed, so its terms must change together with the
  // calls below.
  auto place = [&strings](std::initializer_list<std::string_view> parts, std::size_t extraTerminators) {
    char* at = strings;
    for (std::string_view part : parts) {
      std::memcpy(strings, part.data(), part.size());
      strings += part.size();
    }
    *strings++ = '\0';
    for (std::size_t i = 0; i < extraTerminators; ++i) *strings++ = '\0';
    return at;
  };
  const std::string_view name = entry->name;
  config->dwServiceType = SERVICE_KERNEL_DRIVER;
  config->dwStartType = entry->startType;
  config->dwErrorControl = 1;
  config->dwTagId = 0;
  config->lpBinaryPathName = place({kDriverFolder, name, ".sys"}, 0);
  config->lpLoadOrderGroup = place({}, 0);
  config->lpDependencies = place({}, 1);  // an empty double-terminated list
  config->lpServiceStartName = place({}, 0);
  config->lpDisplayName = place({name}, 0);
  return TRUE;
}

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType,
                          DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                          LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                          LPCSTR password, LPCSTR displayName) {
  if (auto failure = detail::Enter(Call::ChangeServiceConfig, [&] { return HandleName(service); })) {
    return Fail(failure->code);
  }
  ScObject* object = Lookup(service, false);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & SERVICE_CHANGE_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
  Service* entry = ServiceOf(object);
  if (entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // These settings are counted but not applied, and the call goes on. The count comes before the
  // start type is checked, so a call refused for a bad start type is still counted.
  if (serviceType != SERVICE_NO_CHANGE || errorControl != SERVICE_NO_CHANGE ||
      binaryPathName != nullptr || loadOrderGroup != nullptr || tagId != nullptr ||
      dependencies != nullptr || serviceStartName != nullptr || password != nullptr ||
      displayName != nullptr) {
    ++scm().beyondStartType;
  }
  if (startType != SERVICE_NO_CHANGE) {
    // SERVICE_NO_CHANGE is the largest DWORD, so it has to be ruled out before this range check,
    // which would refuse it.
    if (startType > SERVICE_DISABLED) return Fail(ERROR_INVALID_PARAMETER);
    entry->startType = startType;
  }
  ++entry->changes;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  const auto failure = detail::Enter(Call::CloseServiceHandle, [&] { return HandleName(handle); });
  // The handle goes even when a failure was injected, so a caller that does not retry leaves
  // nothing for Leaks to report. An unknown handle gives ERROR_INVALID_HANDLE whatever was
  // injected.
  if (!scm().handles.Remove(handle)) return Fail(ERROR_INVALID_HANDLE);
  return failure ? Fail(failure->code) : TRUE;
}
