// The simulated named mutexes, private namespaces, access lists of named objects and system
// clock.
#include "sim/sync.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "sim/eventlog.h"
#include "sim_internal.h"

namespace sim {
namespace {

constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338;
constexpr ULONG kDestroyNamespace = 0x1;  // PRIVATE_NAMESPACE_FLAG_DESTROY
constexpr std::uintptr_t kBoundaryTag = 3;
constexpr std::uintptr_t kNamespaceTag = 4;
// What a security descriptor of the sim holds: this marker, then the text it was converted from.
constexpr char kDescriptorMarker[] = "sim security descriptor:";

struct Mutex {
  MutexState state = MutexState::Free;
  std::uint32_t owned = 0;  // waits of this process not yet released
  bool createDenied = false;
  bool openDenied = false;
  std::string accessList;
};

struct MutexHandle {
  Mutex* mutex;
};

struct Boundary {
  std::string name;
  std::vector<std::string> sids;
};

struct NamespaceHandle {
  std::string name;   // PrivateNamespace::Name()
  std::string alias;
};

// A namespace goes with the last handle to it, unless a test made it: then another process has
// it open.
struct Namespace {
  std::string accessList;
  std::uint32_t handles = 0;
  bool heldElsewhere = false;
};

struct Sync {
  // Named mutexes, and those without a name, which live as long as their handles.
  std::map<std::string, std::unique_ptr<Mutex>> named;
  std::vector<std::unique_ptr<Mutex>> unnamed;
  std::set<MutexHandle*> handles;
  std::set<std::string> planted;  // names held by objects of other kinds
  std::map<std::string, Namespace> namespaces;
  detail::HandleTable<Boundary> boundaries{kBoundaryTag};
  detail::HandleTable<NamespaceHandle> namespaceHandles{kNamespaceTag};
  bool namespacesOffered = true;
  bool namespacesDenied = false;
  std::vector<std::string> misuses;
  DWORD lastTimeout = 0;
  std::uint64_t takenAfter = 0;
  std::uint64_t releasedAfter = 0;
  std::uint64_t time = kDefaultSystemTime;
};

// Each thread has a station of its own, like every other part of the sim.
Sync& mutexes() {
  thread_local Sync s;
  return s;
}

// Object names are ASCII in every use the library makes; anything else is kept recognisable.
std::string Narrow(const wchar_t* name) {
  std::string out;
  for (const wchar_t* p = name; *p != L'\0'; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

// The namespace part of a name as the sim keeps it, "[...]\alias" of "[...]\alias\object";
// nothing for a name outside every namespace.
std::optional<std::string> NamespaceOf(const std::string& key) {
  const std::size_t last = key.rfind('\\');
  if (key.empty() || key.front() != '[' || last == std::string::npos) return std::nullopt;
  return key.substr(0, last);
}

// The mutex of that name, made when there is none.
Mutex& Named(const std::string& key) {
  auto& slot = mutexes().named[key];
  if (!slot) slot = std::make_unique<Mutex>();
  return *slot;
}

// The same for a test's controls: a mutex in a namespace makes the namespace too, which another
// process then has open.
Mutex& NamedByTest(const std::string& key) {
  if (const auto space = NamespaceOf(key)) mutexes().namespaces[*space].heldElsewhere = true;
  return Named(key);
}

// The namespace and the mutexes in it that nobody has open are gone.
void Vanish(const std::string& space) {
  Sync& s = mutexes();
  const std::string prefix = space + "\\";
  s.namespaces.erase(space);
  std::erase_if(s.named, [&](const auto& entry) {
    const bool open = std::any_of(s.handles.begin(), s.handles.end(),
                                  [&](const MutexHandle* h) { return h->mutex == entry.second.get(); });
    return entry.first.rfind(prefix, 0) == 0 && !open;
  });
}

// The name under which the sim keeps the object a caller names: "Global\..." and "Local\..."
// as they are, "alias\name" in the namespace of that alias that this process has open;
// nothing for an alias it has no namespace open under.
std::optional<std::string> KeyOf(const wchar_t* name) {
  const std::string text = Narrow(name);
  const std::size_t slash = text.find('\\');
  if (slash == std::string::npos) return text;
  const std::string prefix = text.substr(0, slash);
  if (prefix == "Global" || prefix == "Local") return text;
  std::optional<std::string> key;
  mutexes().namespaceHandles.ForEach([&](const NamespaceHandle& open) {
    if (open.alias == prefix) key = open.name + text.substr(slash);
  });
  return key;
}

// The text a security descriptor of the sim was converted from; nothing for anything else,
// a descriptor already freed included.
std::optional<std::string> DescriptorText(const void* descriptor) {
  if (descriptor == nullptr || !detail::IsLocalBlock(descriptor)) return std::nullopt;
  const char* bytes = static_cast<const char*>(descriptor);
  if (std::strncmp(bytes, kDescriptorMarker, std::strlen(kDescriptorMarker)) != 0) return std::nullopt;
  return std::string(bytes + std::strlen(kDescriptorMarker));
}

// The access list a caller's security attributes give, "" for none; nothing for attributes
// whose descriptor is no descriptor.
std::optional<std::string> AccessListGiven(const SECURITY_ATTRIBUTES* security) {
  if (security == nullptr || security->lpSecurityDescriptor == nullptr) return std::string();
  return DescriptorText(security->lpSecurityDescriptor);
}

// A call of private namespaces where the platform offers none: noted for the test to fail on.
bool Misused(const char* call) {
  if (mutexes().namespacesOffered) return false;
  mutexes().misuses.push_back(std::string(call) + " called where the platform offers no private namespaces");
  return true;
}

PrivateNamespace SpaceOf(const Boundary& boundary, const std::string& alias) {
  return {boundary.name, boundary.sids, alias};
}

Mutex* Lookup(HANDLE handle) {
  auto* h = static_cast<MutexHandle*>(handle);
  return mutexes().handles.count(h) != 0 ? h->mutex : nullptr;
}

HANDLE NewHandle(Mutex& mutex) {
  auto* h = new MutexHandle{&mutex};
  mutexes().handles.insert(h);
  return h;
}

// The name of the mutex a handle stands for, for the trace.
std::string Describe(HANDLE handle) {
  Mutex* mutex = Lookup(handle);
  if (mutex == nullptr) return "<invalid handle>";
  for (const auto& [name, named] : mutexes().named) {
    if (named.get() == mutex) return name;
  }
  return "<unnamed>";
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

std::string PrivateNamespace::Boundary() const {
  std::string text = "[" + boundary;
  for (std::size_t i = 0; i < sids.size(); ++i) text += (i == 0 ? ": " : ", ") + sids[i];
  return text + "]";
}
std::string PrivateNamespace::Name() const { return Boundary() + "\\" + alias; }
std::string PrivateNamespace::Object(const std::string& object) const { return Name() + "\\" + object; }

void SetMutexState(const std::string& name, MutexState state) { NamedByTest(name).state = state; }
void DenyMutex(const std::string& name, MutexDenial denial) {
  Mutex& mutex = NamedByTest(name);
  mutex.createDenied = true;
  mutex.openDenied = denial == MutexDenial::CreateAndOpen;
}
bool MutexExists(const std::string& name) { return mutexes().named.count(name) != 0; }
std::uint32_t MutexOwnership(const std::string& name) {
  auto it = mutexes().named.find(name);
  return it == mutexes().named.end() ? 0 : it->second->owned;
}
void PlantObject(const std::string& name) { mutexes().planted.insert(name); }
std::string AccessListOf(const std::string& name) {
  const Sync& s = mutexes();
  if (const auto space = s.namespaces.find(name); space != s.namespaces.end()) return space->second.accessList;
  if (const auto mutex = s.named.find(name); mutex != s.named.end()) return mutex->second->accessList;
  return "";
}

void OfferPrivateNamespaces(bool offered) { mutexes().namespacesOffered = offered; }
bool NamespaceExists(const std::string& name) { return mutexes().namespaces.count(name) != 0; }
void DenyPrivateNamespaces() { mutexes().namespacesDenied = true; }
std::uint64_t OpenNamespaceHandles() { return mutexes().namespaceHandles.Live(); }
std::uint64_t LiveBoundaryDescriptors() { return mutexes().boundaries.Live(); }
std::string PlatformMisuses() {
  std::string out;
  for (const std::string& misuse : mutexes().misuses) out += misuse + "\n";
  return out;
}

DWORD LastWaitTimeout() { return mutexes().lastTimeout; }
LockSpan LastLockSpan() { return {mutexes().takenAfter, mutexes().releasedAfter}; }
std::uint64_t OpenMutexHandles() { return mutexes().handles.size(); }
std::uint64_t HeldMutexOwnerships() {
  std::uint64_t n = 0;
  for (const auto& [name, mutex] : mutexes().named) n += mutex->owned;
  for (const auto& mutex : mutexes().unnamed) n += mutex->owned;
  return n;
}

void SetSystemTime(std::uint64_t fileTime) { mutexes().time = fileTime; }
std::uint64_t SystemTime() { return mutexes().time; }

namespace detail {

namespace {

// The mutexes, namespaces and counters of from, into to, which holds none; handles and
// boundary descriptors, which a saved station has none of, are not copied.
void CopyMutexes(const Sync& from, Sync& to) {
  for (const auto& [name, mutex] : from.named) to.named.emplace(name, std::make_unique<Mutex>(*mutex));
  for (const auto& mutex : from.unnamed) to.unnamed.push_back(std::make_unique<Mutex>(*mutex));
  to.planted = from.planted;
  to.namespaces = from.namespaces;
  to.namespacesOffered = from.namespacesOffered;
  to.namespacesDenied = from.namespacesDenied;
  to.misuses = from.misuses;
  to.lastTimeout = from.lastTimeout;
  to.takenAfter = from.takenAfter;
  to.releasedAfter = from.releasedAfter;
  to.time = from.time;
}

}  // namespace

Saved SaveSync() {
  auto saved = std::make_shared<Sync>();
  CopyMutexes(mutexes(), *saved);
  return saved;
}

void ResetSync() {
  Sync& s = mutexes();
  for (MutexHandle* h : s.handles) delete h;
  s = Sync{};
}

void RestoreSync(const void* saved) {
  ResetSync();
  CopyMutexes(*static_cast<const Sync*>(saved), mutexes());
}


bool IsMutexHandle(HANDLE handle) { return mutexes().handles.count(static_cast<MutexHandle*>(handle)) != 0; }

bool CloseMutexHandle(HANDLE handle) {
  auto* h = static_cast<MutexHandle*>(handle);
  if (mutexes().handles.erase(h) == 0) return false;
  delete h;
  return true;
}

}  // namespace detail
}  // namespace sim

using namespace sim;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
  const std::optional<std::string> key = name != nullptr ? KeyOf(name) : std::nullopt;
  if (auto failure = detail::Enter(Call::CreateMutex, [&] { return name ? key.value_or(Narrow(name)) : "<unnamed>"; })) {
    return FailHandle(failure->code);
  }
  const std::optional<std::string> accessList = AccessListGiven(security);
  if (!accessList) return FailHandle(ERROR_INVALID_SECURITY_DESCR);
  Mutex* mutex = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (name == nullptr) {
    mutexes().unnamed.push_back(std::make_unique<Mutex>());
    mutex = mutexes().unnamed.back().get();
  } else {
    if (!key) return FailHandle(ERROR_PATH_NOT_FOUND);
    if (mutexes().planted.count(*key) != 0) return FailHandle(ERROR_INVALID_HANDLE);
    if (MutexExists(*key)) error = ERROR_ALREADY_EXISTS;
    mutex = &Named(*key);
    if (mutex->createDenied) return FailHandle(ERROR_ACCESS_DENIED);
  }
  // Only a mutex made by this call is owned at once and takes the access list; an existing one
  // is waited for as usual.
  if (error == ERROR_SUCCESS) {
    if (initialOwner) mutex->owned = 1;
    mutex->accessList = *accessList;
  }
  SetLastError(error);
  return NewHandle(*mutex);
}

HANDLE OpenMutexW(DWORD /*desired*/, BOOL /*inheritHandle*/, LPCWSTR name) {
  const std::optional<std::string> key = name != nullptr ? KeyOf(name) : std::nullopt;
  if (auto failure = detail::Enter(Call::OpenMutex, [&] { return name ? key.value_or(Narrow(name)) : "<null>"; })) {
    return FailHandle(failure->code);
  }
  if (name == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  if (!key) return FailHandle(ERROR_PATH_NOT_FOUND);
  if (mutexes().planted.count(*key) != 0) return FailHandle(ERROR_INVALID_HANDLE);
  if (!MutexExists(*key)) return FailHandle(ERROR_FILE_NOT_FOUND);
  Mutex& mutex = Named(*key);
  if (mutex.openDenied) return FailHandle(ERROR_ACCESS_DENIED);
  return NewHandle(mutex);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (auto failure = detail::Enter(Call::WaitForSingleObject, [&] { return Describe(handle); })) {
    SetLastError(failure->code);
    return WAIT_FAILED;
  }
  mutexes().lastTimeout = milliseconds;
  Mutex* mutex = Lookup(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  switch (mutex->state) {
    case MutexState::HeldElsewhere:
      return WAIT_TIMEOUT;
    case MutexState::Abandoned:
      mutex->state = MutexState::Free;
      ++mutex->owned;
      mutexes().takenAfter = SiteCalls();
      return WAIT_ABANDONED;
    case MutexState::Free:
      break;
  }
  ++mutex->owned;
  mutexes().takenAfter = SiteCalls();
  return WAIT_OBJECT_0;
}

// Like the other calls that only give something back, a failure that is injected gives the
// ownership back all the same.
BOOL ReleaseMutex(HANDLE handle) {
  const auto failure = detail::Enter(Call::ReleaseMutex, [&] { return Describe(handle); });
  Mutex* mutex = Lookup(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (mutex->owned == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  --mutex->owned;
  mutexes().releasedAfter = SiteCalls();
  if (failure) {
    SetLastError(failure->code);
    return FALSE;
  }
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  const std::uint64_t ticks = mutexes().time;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// ---- security descriptors ------------------------------------------------------------------

// The descriptor keeps the text it was converted from, for the objects made with it; only its
// form is checked: a revision the call knows, and a text that starts with one of its parts.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize) {
  if (auto failure = detail::Enter(Call::ConvertStringSecurityDescriptorToSecurityDescriptor,
                                   [&] { return text ? Narrow(text) : "<null>"; })) {
    return Fail(failure->code);
  }
  if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1) return Fail(ERROR_INVALID_PARAMETER);
  const std::string sddl = Narrow(text);
  if (sddl.size() < 2 || sddl[1] != ':' || std::string("OGDS").find(sddl[0]) == std::string::npos) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string content = kDescriptorMarker + sddl;
  void* block = detail::AllocateLocal(content.size() + 1);
  if (block == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(block, content.c_str(), content.size() + 1);
  *descriptor = block;
  if (descriptorSize != nullptr) *descriptorSize = static_cast<ULONG>(content.size() + 1);
  return TRUE;
}

// ---- boundary descriptors and private namespaces ----------------------------------------------

HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG /*flags*/) {
  if (auto failure = detail::Enter(Call::CreateBoundaryDescriptor,
                                   [&] { return name ? SpaceOf({Narrow(name), {}}, "").Boundary() : "<null>"; })) {
    return FailHandle(failure->code);
  }
  if (!mutexes().namespacesOffered) return FailHandle(ERROR_CALL_NOT_IMPLEMENTED);
  if (name == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  return mutexes().boundaries.Add({Narrow(name), {}});
}

// The descriptor grows by the SID and moves, as it may on Windows: the old handle is dead after,
// so that a caller who does not take the new one fails.
BOOL AddSIDToBoundaryDescriptor(HANDLE* boundary, PSID sid) {
  Sync& s = mutexes();
  const Boundary* found = boundary != nullptr ? s.boundaries.Find(*boundary) : nullptr;
  const std::vector<std::uint8_t> bytes = detail::SidBytes(sid);
  const auto failure = detail::Enter(Call::AddSIDToBoundaryDescriptor, [&] {
    if (found == nullptr) return std::string("<invalid handle>");
    Boundary grown = *found;
    grown.sids.push_back(SidText(bytes));
    return SpaceOf(grown, "").Boundary();
  });
  if (Misused("AddSIDToBoundaryDescriptor")) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (failure) return Fail(failure->code);
  if (found == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (bytes.empty()) return Fail(ERROR_INVALID_SID);
  Boundary grown = *found;
  grown.sids.push_back(SidText(bytes));
  s.boundaries.Remove(*boundary);
  *boundary = s.boundaries.Add(std::move(grown));
  return TRUE;
}

void DeleteBoundaryDescriptor(HANDLE boundary) {
  Sync& s = mutexes();
  detail::Enter(Call::DeleteBoundaryDescriptor, [&] {
    const Boundary* found = s.boundaries.Find(boundary);
    return found ? SpaceOf(*found, "").Boundary() : "<invalid handle>";
  });
  if (Misused("DeleteBoundaryDescriptor")) return;
  s.boundaries.Remove(boundary);
}

namespace {

// What both calls share: the boundary, the alias, the trace, the failures; the namespace's name,
// or nothing when the call fails (its last error set).
std::optional<std::string> EnterNamespaceCall(Call call, const char* callName, LPVOID boundary, LPCWSTR alias) {
  const Boundary* found = mutexes().boundaries.Find(boundary);
  const std::optional<std::string> name =
      found != nullptr && alias != nullptr ? std::optional(SpaceOf(*found, Narrow(alias)).Name()) : std::nullopt;
  const auto failure = detail::Enter(call, [&] { return name.value_or(found ? "<null alias>" : "<invalid handle>"); });
  if (Misused(callName)) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return std::nullopt;
  }
  DWORD error = ERROR_SUCCESS;
  if (failure) {
    error = failure->code;
  } else if (found == nullptr) {
    error = ERROR_INVALID_HANDLE;
  } else if (alias == nullptr || alias[0] == L'\0') {
    error = ERROR_INVALID_PARAMETER;
  } else if (mutexes().namespacesDenied) {
    error = ERROR_ACCESS_DENIED;
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return std::nullopt;
  }
  return name;
}

HANDLE OpenHandle(const std::string& name, LPCWSTR alias) {
  ++mutexes().namespaces[name].handles;
  return mutexes().namespaceHandles.Add({name, Narrow(alias)});
}

}  // namespace

HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES security, LPVOID boundary, LPCWSTR alias) {
  const std::optional<std::string> name =
      EnterNamespaceCall(Call::CreatePrivateNamespace, "CreatePrivateNamespaceW", boundary, alias);
  if (!name) return nullptr;
  const std::optional<std::string> accessList = AccessListGiven(security);
  if (!accessList) return FailHandle(ERROR_INVALID_SECURITY_DESCR);
  if (NamespaceExists(*name)) return FailHandle(ERROR_ALREADY_EXISTS);
  mutexes().namespaces[*name].accessList = *accessList;
  return OpenHandle(*name, alias);
}

HANDLE OpenPrivateNamespaceW(LPVOID boundary, LPCWSTR alias) {
  const std::optional<std::string> name =
      EnterNamespaceCall(Call::OpenPrivateNamespace, "OpenPrivateNamespaceW", boundary, alias);
  if (!name) return nullptr;
  if (!NamespaceExists(*name)) return FailHandle(ERROR_FILE_NOT_FOUND);
  return OpenHandle(*name, alias);
}

// The last handle takes the namespace away, and with it the mutexes in it that nobody has open;
// the flag to destroy it does so at once.
BOOLEAN ClosePrivateNamespace(HANDLE space, ULONG flags) {
  Sync& s = mutexes();
  const NamespaceHandle* open = s.namespaceHandles.Find(space);
  const auto failure =
      detail::Enter(Call::ClosePrivateNamespace, [&] { return open ? open->name : "<invalid handle>"; });
  if (Misused("ClosePrivateNamespace")) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (open == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const std::string name = open->name;
  s.namespaceHandles.Remove(space);
  if (const auto it = s.namespaces.find(name); it != s.namespaces.end()) {
    --it->second.handles;
    if ((flags & kDestroyNamespace) != 0 || (it->second.handles == 0 && !it->second.heldElsewhere)) Vanish(name);
  }
  return failure ? Fail(failure->code) : TRUE;
}
