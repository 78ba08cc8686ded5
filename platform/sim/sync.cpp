// The simulated named mutexes and system clock.
#include "sim/sync.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sim_internal.h"

namespace sim {
namespace {

struct Mutex {
  MutexState state = MutexState::Free;
  std::uint32_t owned = 0;  // waits of this process not yet released
  bool createDenied = false;
  bool openDenied = false;
};

struct MutexHandle {
  Mutex* mutex;
};

struct Sync {
  // Named mutexes, and those without a name, which live as long as their handles.
  std::map<std::string, std::unique_ptr<Mutex>> named;
  std::vector<std::unique_ptr<Mutex>> unnamed;
  std::set<MutexHandle*> handles;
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

Mutex& Named(const std::string& name) {
  auto& slot = mutexes().named[name];
  if (!slot) slot = std::make_unique<Mutex>();
  return *slot;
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

}  // namespace

void SetMutexState(const std::string& name, MutexState state) { Named(name).state = state; }
void DenyMutex(const std::string& name, MutexDenial denial) {
  Mutex& mutex = Named(name);
  mutex.createDenied = true;
  mutex.openDenied = denial == MutexDenial::CreateAndOpen;
}
bool MutexExists(const std::string& name) { return mutexes().named.count(name) != 0; }
std::uint32_t MutexOwnership(const std::string& name) {
  auto it = mutexes().named.find(name);
  return it == mutexes().named.end() ? 0 : it->second->owned;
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

// The mutexes and counters of from, into to, which holds none; handles, which a saved station
// has none of, are not copied.
void CopyMutexes(const Sync& from, Sync& to) {
  for (const auto& [name, mutex] : from.named) to.named.emplace(name, std::make_unique<Mutex>(*mutex));
  for (const auto& mutex : from.unnamed) to.unnamed.push_back(std::make_unique<Mutex>(*mutex));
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

void RestoreSync(const void* saved) {
  ResetSync();
  CopyMutexes(*static_cast<const Sync*>(saved), mutexes());
}

void ResetSync() {
  Sync& s = mutexes();
  for (MutexHandle* h : s.handles) delete h;
  s = Sync{};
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

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*security*/, BOOL initialOwner, LPCWSTR name) {
  if (auto failure = detail::Enter(Call::CreateMutex, [&] { return name ? Narrow(name) : "<unnamed>"; })) {
    return FailHandle(failure->code);
  }
  Mutex* mutex = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (name == nullptr) {
    mutexes().unnamed.push_back(std::make_unique<Mutex>());
    mutex = mutexes().unnamed.back().get();
  } else {
    const std::string key = Narrow(name);
    if (MutexExists(key)) error = ERROR_ALREADY_EXISTS;
    mutex = &Named(key);
    if (mutex->createDenied) return FailHandle(ERROR_ACCESS_DENIED);
  }
  // Only a mutex made by this call is owned at once; an existing one is waited for as usual.
  if (initialOwner && error == ERROR_SUCCESS) mutex->owned = 1;
  SetLastError(error);
  return NewHandle(*mutex);
}

HANDLE OpenMutexW(DWORD /*desired*/, BOOL /*inheritHandle*/, LPCWSTR name) {
  if (auto failure = detail::Enter(Call::OpenMutex, [&] { return name ? Narrow(name) : "<null>"; })) {
    return FailHandle(failure->code);
  }
  if (name == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  const std::string key = Narrow(name);
  if (!MutexExists(key)) return FailHandle(ERROR_FILE_NOT_FOUND);
  Mutex& mutex = Named(key);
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
