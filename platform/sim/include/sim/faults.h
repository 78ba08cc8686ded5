// Fault injection for the simulated platform.
//
// Every platform call is a counted site, the calls that only close or release something
// included. A test makes the k-th site call fail (once, or from then on), or the n-th call of
// one kind, and may name the failure it answers with: each site has a list of the ways the real
// call fails (an error code, a null handle with a last error, a failing HRESULT), and some of
// them do part of their work first. A close or release that is made to fail reports the failure
// and lets go of its object all the same, so that what a test sees is only what the caller does
// with the answer.
//
// Every site call is traced with what it touched: the key and value, the service, the path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Call : int {
  RegOpenKeyEx,
  RegCreateKeyEx,
  RegQueryValueEx,
  RegSetValueEx,
  RegCloseKey,
  OpenSCManager,
  OpenService,
  QueryServiceConfig,
  ChangeServiceConfig,
  CloseServiceHandle,
  LocalAlloc,
  LocalFree,
  OpenProcessToken,
  GetTokenInformation,
  CloseHandle,
  RegisterEventSource,
  ReportEvent,
  DeregisterEventSource,
  ExpandEnvironmentStrings,
  PathFileExists,
  PathIsDirectoryEmpty,
  MoveFileEx,
  CreateDirectory,
  RemoveDirectory,
  CoInitializeEx,
  CoUninitialize,
  SHCreateItemFromParsingName,
  CoCreateInstance,
  SetOperationFlags,
  DeleteItem,
  PerformOperations,
  Release,
  GetFileAttributes,
  GetUserProfileDirectory,
  CreateMutex,
  OpenMutex,
  WaitForSingleObject,
  ReleaseMutex,
  FindFirstFile,
  FindNextFile,
  FindClose,
  CreateFile,
  ReadFile,
  CreateWellKnownSid,
  ConvertStringSecurityDescriptorToSecurityDescriptor,
  CreateBoundaryDescriptor,
  AddSIDToBoundaryDescriptor,
  DeleteBoundaryDescriptor,
  CreatePrivateNamespace,
  OpenPrivateNamespace,
  ClosePrivateNamespace,
  Count
};

const char* CallName(Call call);
// True for the calls that only close or release what an earlier call gave.
bool IsRelease(Call call);

// One way a site fails: the code it answers with (the registry's return value, the last error
// of a BOOL or handle function, the HRESULT of a COM call; for CoUninitialize and
// DeleteBoundaryDescriptor, which return nothing, and Release, which returns a count, 0), and whether it does part of its work first:
// a shell deletion that removes the first entry of the tree, a move that takes the
// destination's name with an empty folder.
struct Failure {
  std::int32_t code = 0;
  bool partial = false;
  bool operator==(const Failure&) const = default;
};

// The ways a site fails, the first being the one a fault that names none gives.
const std::vector<Failure>& Failures(Call call);
// "ERROR_ACCESS_DENIED", "E_FAIL", "partial E_FAIL", ... for names and diagnostics.
std::string FailureName(Call call, const Failure& failure);

enum class FaultMode { Once, FromThenOn };
// "once", "from then on", for messages.
const char* FaultModeName(FaultMode mode);

// The k-th site call from now (1-based, counted over every kind) fails, as failure says; a
// site that cannot fail that way (from then on, at later sites) fails in its first way.
void FailAt(std::uint64_t k, FaultMode mode = FaultMode::Once, std::optional<Failure> failure = std::nullopt);
// The n-th call of one kind from now (1-based) fails.
void FailCall(Call call, std::uint64_t n = 1, FaultMode mode = FaultMode::Once,
              std::optional<Failure> failure = std::nullopt);
void ClearFaults();

// Runs action once, just before the k-th site call from now is made, as if another program
// acted on the station at that moment. The action may call the library itself; its own site
// calls are counted as usual.
void BeforeSiteCall(std::uint64_t k, std::function<void()> action);

// Site calls since the last reset of the counters, in all and per kind.
std::uint64_t SiteCalls();
std::uint64_t Calls(Call call);
// How many site calls were made to fail since the counters were reset.
std::uint64_t FaultsInjected();
void ResetCallCounters();

// One site call: its kind, what it touched ("HKLM\SOFTWARE\...\Winlogon", a value as
// "...\Winlogon \"AutoAdminLogon\"", a service name, a Linux path) and whether it was failed.
struct TracedCall {
  Call call;
  std::string subject;
  bool failed = false;
};
// The site calls since the counters were reset. Tracing costs a string per call: it is on
// after a reset, and a caller that makes millions of calls can turn it off.
const std::vector<TracedCall>& Trace();
void SetTracing(bool on);
// The kinds and ordinal numbers of site calls so far, "RegOpenKeyEx#1 ..." for diagnostics.
std::string CallTrace();

}  // namespace sim
