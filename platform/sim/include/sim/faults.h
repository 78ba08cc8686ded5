// Fault injection for the simulated platform.
//
// Every platform call that can fail is a counted site. A test makes the k-th site call fail
// (once, or from then on), or the n-th call of one kind; each site fails the way the real call
// fails (an error code, a null handle, a failing HRESULT). Calls that only release something
// (closing a key or a handle, freeing memory, Release, CoUninitialize) are counted for leak
// checks but never fail.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

enum class Call : int {
  RegOpenKeyEx,
  RegCreateKeyEx,
  RegQueryValueEx,
  RegSetValueEx,
  OpenSCManager,
  OpenService,
  QueryServiceConfig,
  ChangeServiceConfig,
  LocalAlloc,
  OpenProcessToken,
  GetTokenInformation,
  RegisterEventSource,
  ReportEvent,
  ExpandEnvironmentStrings,
  PathFileExists,
  PathIsDirectoryEmpty,
  MoveFileEx,
  CreateDirectory,
  CoInitializeEx,
  SHCreateItemFromParsingName,
  CoCreateInstance,
  SetOperationFlags,
  DeleteItem,
  PerformOperations,
  GetFileAttributes,
  CreateMutex,
  OpenMutex,
  WaitForSingleObject,
  Count
};

const char* CallName(Call call);

enum class FaultMode { Once, FromThenOn };

// The k-th site call from now (1-based, counted over every kind) fails.
void FailAt(std::uint64_t k, FaultMode mode = FaultMode::Once);
// The n-th call of one kind from now (1-based) fails.
void FailCall(Call call, std::uint64_t n = 1, FaultMode mode = FaultMode::Once);
void ClearFaults();

// Site calls since the last reset of the counters, in all and per kind.
std::uint64_t SiteCalls();
std::uint64_t Calls(Call call);
// How many site calls were made to fail since the counters were reset.
std::uint64_t FaultsInjected();
void ResetCallCounters();
// The kinds and ordinal numbers of site calls so far, "RegOpenKeyEx#1 ..." for diagnostics.
std::string CallTrace();

namespace detail {
// Called at the top of every site; true when this call must fail.
bool ShouldFail(Call call);
void ResetFaults();
}  // namespace detail

}  // namespace sim
