// Control of the simulated named mutexes and of the system clock.
//
// A mutex that a test says another process holds makes every wait time out at once (the sim
// never sleeps); one that a test says was abandoned is taken over by the next wait, which
// answers WAIT_ABANDONED. Ownership taken by the library counts as held until it is released.
#pragma once

#include <cstdint>
#include <string>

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

// The system time as GetSystemTimeAsFileTime gives it: 100-nanosecond ticks since 1601-01-01
// UTC. It stands still unless a test moves it; a reset sets 2026-01-01T00:00:00Z.
void SetSystemTime(std::uint64_t fileTime);
std::uint64_t SystemTime();
constexpr std::uint64_t kDefaultSystemTime = 134116992000000000ull;

}  // namespace sim
