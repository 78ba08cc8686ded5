// Control of the simulated named mutexes, the private namespaces they may live in, and the
// system clock.
//
// A mutex that a test says another process holds makes every wait time out at once (the sim
// never sleeps); one that a test says was abandoned is taken over by the next wait, which
// answers WAIT_ABANDONED. Ownership taken by the library counts as held until it is released.
// A mutex under the global name, once made, stays, as if another process kept it open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_win32.h"

namespace sim {

enum class MutexState { Free, HeldElsewhere, Abandoned };

// How the named mutex stands for the library's next wait; creates it when it does not exist.
void SetMutexState(const std::string& name, MutexState state);
// Creating or opening the named mutex is refused with ERROR_ACCESS_DENIED, as for a mutex whose
// access list does not let the caller in (CreateAndOpen), or only creating over it is, as for
// one another account made that grants others just the rights to wait and release (CreateOnly).
enum class MutexDenial { CreateAndOpen, CreateOnly };
void DenyMutex(const std::string& name, MutexDenial denial = MutexDenial::CreateAndOpen);
// Whether a named mutex exists, and how many waits of the library own it now.
bool MutexExists(const std::string& name);
std::uint32_t MutexOwnership(const std::string& name);
// The timeout of the latest wait, in milliseconds; 0 before any.
DWORD LastWaitTimeout();
// When ownership was last taken and last given back, as the count of site calls made by then
// (SiteCalls()); 0 for what has not happened since the reset.
struct LockSpan {
  std::uint64_t takenAfter;
  std::uint64_t releasedAfter;
};
LockSpan LastLockSpan();
std::uint64_t OpenMutexHandles();
// Ownership still held by the library, over every mutex.
std::uint64_t HeldMutexOwnerships();

// A name that an object of another kind holds (an event, a semaphore, a file mapping): creating
// or opening a mutex of that name fails with ERROR_INVALID_HANDLE, as it does on Windows.
void PlantObject(const std::string& name);
// The access list, as the text it was converted from, that a named mutex or a private namespace
// was made with; empty for one made without or made by a test.
std::string AccessListOf(const std::string& name);

// ---- private namespaces -------------------------------------------------------------------
//
// A private namespace is known by its boundary (the boundary descriptor's name and the SIDs
// added to it) and the alias it was made under; a process that has it open names the objects
// in it "<alias>\<name>", and no other name reaches them. A namespace goes, with the mutexes in
// it, when its last handle is closed, unless a test made it: then another process has it open.
// The sim offers private namespaces, as Windows does, unless a test says that the
// platform has none, as Wine 8: CreateBoundaryDescriptorW then returns NULL, and any other call
// of namespaces is a misuse, which Wine ends the process for.
struct PrivateNamespace {
  std::string boundary;           // the boundary descriptor's name
  std::vector<std::string> sids;  // the SIDs added to it, in order, as "S-1-5-32-544"
  std::string alias;

  // "[<boundary>: <SID>, <SID>]", or "[<boundary>]" without SIDs: a descriptor in the trace.
  std::string Boundary() const;
  // "<Boundary()>\<alias>": the namespace, in the trace and for NamespaceExists.
  std::string Name() const;
  // "<Name()>\<object>": an object in it, in the trace and for the controls of named mutexes
  // above, which make the namespace too, held open by another process.
  std::string Object(const std::string& object) const;
};

void OfferPrivateNamespaces(bool offered);
bool NamespaceExists(const std::string& name);
// Creating and opening private namespaces is refused with ERROR_ACCESS_DENIED, as for a caller
// outside their boundary (one that is not an administrator).
void DenyPrivateNamespaces();
std::uint64_t OpenNamespaceHandles();
std::uint64_t LiveBoundaryDescriptors();
// The calls made that the platform would not have survived, one line each; empty when none.
std::string PlatformMisuses();

// The system time as GetSystemTimeAsFileTime gives it: 100-nanosecond ticks since 1601-01-01
// UTC. It stands still unless a test moves it; a reset sets 2026-01-01T00:00:00Z.
void SetSystemTime(std::uint64_t fileTime);
std::uint64_t SystemTime();
constexpr std::uint64_t kDefaultSystemTime = 134116992000000000ull;

}  // namespace sim
