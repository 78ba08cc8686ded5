/*
 * Counts the simulated calls and decides which of them fail. Tests queue plans with FailAt or
 * FailCall; Fault() then numbers a call, both overall and within its kind, and answers with the
 * failure of the first plan that matches, or with none. A table indexed by Call holds the names
 * and the possible failures of the kinds. Counters, plans and trace belong to one thread, so a
 * plan has no effect on calls made by another.
 */
#include "sim/faults.h"

#include <array>
#include <vector>

#include "sim_internal.h"
#include "sim_win32.h"

namespace sim {
namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(Call::Count);

constexpr std::int32_t kLogFileFull = 1502;                                       // ERROR_LOG_FILE_FULL
constexpr std::int32_t kFileNotFoundHresult = static_cast<std::int32_t>(0x80070002u);  // from ERROR_FILE_NOT_FOUND

// at is an absolute number, already raised by the calls made before the plan was queued. An empty
// failure means the first one listed for whatever kind is hit.
struct Plan {
  bool byKind = false;
  Call kind = Call::Count;
  std::uint64_t at = 0;  // site number (overall or within the kind) that fails first
  FaultMode mode = FaultMode::Once;
  std::optional<Failure> failure;
};

struct State {
  std::uint64_t total = 0;
  std::array<std::uint64_t, kKinds> perKind{};
  std::uint64_t injected = 0;
  std::vector<Plan> plans;
  std::vector<TracedCall> trace;
  bool tracing = true;
  std::uint64_t actionAt = 0;  // 0: none
  std::function<void()> action;
};

State& state() {
  thread_local State s;
  return s;
}

// Plans stay queued after they fire. A Once plan still fires a single time, because the counters
// only grow until a reset, and that reset clears the plans too. With at = 5, Once matches call 5,
// and FromThenOn matches 5, 6 and so on.
bool Matches(const Plan& plan, Call call, std::uint64_t overall, std::uint64_t inKind) {
  if (plan.byKind && plan.kind != call) return false;
  const std::uint64_t number = plan.byKind ? inKind : overall;
  switch (plan.mode) {
    case FaultMode::Once:
      return number == plan.at;
    case FaultMode::FromThenOn:
      return number >= plan.at;
  }
  return false;
}

// failures must not be empty, since FailureAt falls back to its first entry.
struct Kind {
  const char* name;
  bool release;
  std::vector<Failure> failures;
};

const std::array<Kind, kKinds>& Kinds() {
  // The rows are found by position, so they must stand in the order of the Call enumerators, and a
  // new kind needs its row in the same place. A row too few still compiles and leaves the last
  // entry with a null name and no failures.
  static const std::array<Kind, kKinds> kinds = {{
      {"RegOpenKeyEx", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}}},
      {"RegCreateKeyEx", false, {{ERROR_ACCESS_DENIED}}},
      {"RegQueryValueEx", false, {{ERROR_ACCESS_DENIED}, {ERROR_MORE_DATA}, {ERROR_FILE_NOT_FOUND}}},
      {"RegSetValueEx", false, {{ERROR_ACCESS_DENIED}}},
      {"RegCloseKey", true, {{ERROR_INVALID_HANDLE}}},
      {"OpenSCManager", false, {{ERROR_ACCESS_DENIED}}},
      {"OpenService", false, {{ERROR_ACCESS_DENIED}, {ERROR_SERVICE_DOES_NOT_EXIST}}},
      {"QueryServiceConfig", false, {{ERROR_ACCESS_DENIED}, {ERROR_INSUFFICIENT_BUFFER}}},
      {"ChangeServiceConfig", false, {{ERROR_ACCESS_DENIED}}},
      {"CloseServiceHandle", true, {{ERROR_INVALID_HANDLE}}},
      {"LocalAlloc", false, {{ERROR_NOT_ENOUGH_MEMORY}}},
      {"LocalFree", true, {{ERROR_INVALID_HANDLE}}},
      {"OpenProcessToken", false, {{ERROR_ACCESS_DENIED}}},
      {"GetTokenInformation", false, {{ERROR_ACCESS_DENIED}, {ERROR_INSUFFICIENT_BUFFER}}},
      {"CloseHandle", true, {{ERROR_INVALID_HANDLE}}},
      {"RegisterEventSource", false, {{ERROR_ACCESS_DENIED}}},
      {"ReportEvent", false, {{kLogFileFull}}},
      {"DeregisterEventSource", true, {{ERROR_INVALID_HANDLE}}},
      {"ExpandEnvironmentStrings", false, {{ERROR_NOT_ENOUGH_MEMORY}}},
      {"PathFileExists", false, {{ERROR_FILE_NOT_FOUND}, {ERROR_ACCESS_DENIED}}},
      {"PathIsDirectoryEmpty", false, {{ERROR_ACCESS_DENIED}}},
      {"MoveFileEx", false, {{ERROR_ACCESS_DENIED}, {ERROR_ACCESS_DENIED, true}}},
      {"CreateDirectory", false, {{ERROR_ACCESS_DENIED}}},
      {"CoInitializeEx", false, {{E_OUTOFMEMORY}, {RPC_E_CHANGED_MODE}}},
      {"CoUninitialize", true, {{0}}},
      {"SHCreateItemFromParsingName", false, {{E_FAIL}, {kFileNotFoundHresult}}},
      {"CoCreateInstance", false, {{E_OUTOFMEMORY}}},
      {"SetOperationFlags", false, {{E_FAIL}}},
      {"DeleteItem", false, {{E_FAIL}}},
      {"PerformOperations", false, {{E_FAIL}, {E_ACCESSDENIED}, {E_FAIL, true}}},
      {"Release", true, {{0}}},
      {"GetFileAttributes", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}}},
      {"GetUserProfileDirectory", false, {{ERROR_ACCESS_DENIED}, {ERROR_INSUFFICIENT_BUFFER}}},
      // A name that an object of another kind holds: ERROR_INVALID_HANDLE.
      {"CreateMutex", false, {{ERROR_ACCESS_DENIED}, {ERROR_INVALID_HANDLE}}},
      {"OpenMutex", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}}},
      {"WaitForSingleObject", false, {{ERROR_ACCESS_DENIED}}},
      {"ReleaseMutex", true, {{ERROR_NOT_OWNER}}},
      // A listing that finds nothing: ERROR_FILE_NOT_FOUND, as if the folder had emptied.
      {"FindFirstFile", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}}},
      {"FindNextFile", false, {{ERROR_ACCESS_DENIED}}},
      {"FindClose", true, {{ERROR_INVALID_HANDLE}}},
      // Another program holds the file open for writing: ERROR_SHARING_VIOLATION.
      {"CreateFile", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}, {ERROR_SHARING_VIOLATION}}},
      {"ReadFile", false, {{ERROR_READ_FAULT}}},
      {"CreateWellKnownSid", false, {{ERROR_INVALID_PARAMETER}}},
      {"ConvertStringSecurityDescriptorToSecurityDescriptor", false, {{ERROR_NOT_ENOUGH_MEMORY}, {ERROR_INVALID_PARAMETER}}},
      {"CreateBoundaryDescriptor", false, {{ERROR_NOT_ENOUGH_MEMORY}}},
      {"AddSIDToBoundaryDescriptor", false, {{ERROR_NOT_ENOUGH_MEMORY}}},
      {"DeleteBoundaryDescriptor", true, {{0}}},
      // A caller outside the boundary, or shut out by the namespace's access list.
      {"CreatePrivateNamespace", false, {{ERROR_ACCESS_DENIED}, {ERROR_NOT_ENOUGH_MEMORY}}},
      {"OpenPrivateNamespace", false, {{ERROR_ACCESS_DENIED}, {ERROR_FILE_NOT_FOUND}}},
      {"ClosePrivateNamespace", true, {{ERROR_INVALID_HANDLE}}},
  }};
  return kinds;
}

// Win32 codes and HRESULTs share one switch without clashing, as the failing HRESULTs are negative
// when held in 32 signed bits. A code newly added to the table reads "?" until it gets a case
// here.
const char* CodeName(std::int32_t code) {
  switch (code) {
    case 0: return "no code";
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE: return "ERROR_INVALID_HANDLE";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_NOT_ENOUGH_MEMORY: return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_READ_FAULT: return "ERROR_READ_FAULT";
    case ERROR_SHARING_VIOLATION: return "ERROR_SHARING_VIOLATION";
    case ERROR_INSUFFICIENT_BUFFER: return "ERROR_INSUFFICIENT_BUFFER";
    case ERROR_MORE_DATA: return "ERROR_MORE_DATA";
    case ERROR_NOT_OWNER: return "ERROR_NOT_OWNER";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "ERROR_SERVICE_DOES_NOT_EXIST";
    case kLogFileFull: return "ERROR_LOG_FILE_FULL";
    case E_FAIL: return "E_FAIL";
    case E_ACCESSDENIED: return "E_ACCESSDENIED";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case RPC_E_CHANGED_MODE: return "RPC_E_CHANGED_MODE";
    case kFileNotFoundHresult: return "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)";
    default: return "?";
  }
}

// The failure a plan gives at this site: the one it names when the site has it, else the
// site's first.
Failure FailureAt(const Plan& plan, Call call) {
  const std::vector<Failure>& failures = Kinds()[static_cast<std::size_t>(call)].failures;
  // A plan over all kinds may name a failure the site cannot give. If it names
  // ERROR_FILE_NOT_FOUND and hits RegCreateKeyEx, the result is that call's first entry,
  // ERROR_ACCESS_DENIED.
  if (plan.failure) {
    for (const Failure& f : failures) {
      if (f == *plan.failure) return f;
    }
  }
  return failures.front();
}

}  // namespace

const char* FaultModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::Once:
      return "once";
    case FaultMode::FromThenOn:
      return "from then on";
  }
  return "?";
}

const char* CallName(Call call) {
  const auto index = static_cast<std::size_t>(call);
  // Call::Count and anything beyond it give "?" instead of reading past the table.
  return index < kKinds ? Kinds()[index].name : "?";
}

bool IsRelease(Call call) {
  const auto index = static_cast<std::size_t>(call);
  return index < kKinds && Kinds()[index].release;
}

// Not range-checked, so call must be a real kind and not Call::Count. The reference stays valid,
// as the table is static.
const std::vector<Failure>& Failures(Call call) { return Kinds()[static_cast<std::size_t>(call)].failures; }

std::string FailureName(Call call, const Failure& failure) {
  std::string name = failure.partial ? "partial " : "";
  // These calls have no error code to return, so their single failure has code 0 and is named
  // after what the caller sees: Release answers with a count of 0, the other two show nothing.
  if (call == Call::Release && failure.code == 0) return name + "count 0";
  if ((call == Call::CoUninitialize || call == Call::DeleteBoundaryDescriptor) && failure.code == 0) {
    return name + "ignored";
  }
  return name + CodeName(failure.code);
}

void FailAt(std::uint64_t k, FaultMode mode, std::optional<Failure> failure) {
  // k counts from now, with 1 for the next call: after 7 calls, k = 1 is stored as 8. Calls of
  // every kind count towards it.
  state().plans.push_back({false, Call::Count, state().total + k, mode, failure});
}

void FailCall(Call call, std::uint64_t n, FaultMode mode, std::optional<Failure> failure) {
  const auto index = static_cast<std::size_t>(call);
  // n counts only calls of this kind from now on: after 3 of them, n = 2 makes the fifth fail. The
  // kind must be a real one, since it indexes the counters.
  state().plans.push_back({true, call, state().perKind[index] + n, mode, failure});
}

// Drops the plans only; the counters and a waiting action stay.
void ClearFaults() { state().plans.clear(); }

void BeforeSiteCall(std::uint64_t k, std::function<void()> action) {
  // One action can wait at a time, so a second request replaces the first. As in FailAt, k = 1
  // means just before the next call.
  state().actionAt = state().total + k;
  state().action = std::move(action);
}

std::uint64_t SiteCalls() { return state().total; }

std::uint64_t Calls(Call call) { return state().perKind[static_cast<std::size_t>(call)]; }

std::uint64_t FaultsInjected() { return state().injected; }

void ResetCallCounters() {
  // The plans hold absolute numbers, so they would hit the wrong calls if they outlived the
  // counters. The tracing switch is left as it was.
  ClearFaults();
  State& s = state();
  s.total = 0;
  s.perKind.fill(0);
  s.injected = 0;
  s.trace.clear();
  s.actionAt = 0;
  s.action = nullptr;
}

const std::vector<TracedCall>& Trace() { return state().trace; }

void SetTracing(bool on) {
  state().tracing = on;
  // Only the trace is dropped; calls are still counted and can still fail.
  if (!on) state().trace.clear();
}

// Gives text such as "RegOpenKeyEx#1 RegCloseKey#1 RegOpenKeyEx#2". The numbers are counted from
// the trace itself, so they match those FailCall works with only if tracing was on since the last
// reset.
std::string CallTrace() {
  std::string out;
  std::array<std::uint64_t, kKinds> seen{};
  for (const TracedCall& traced : state().trace) {
    if (!out.empty()) out += ' ';
    out += CallName(traced.call);
    out += '#';
    out += std::to_string(++seen[static_cast<std::size_t>(traced.call)]);
  }
  return out;
}

namespace detail {

std::optional<Failure> Fault(Call call) {
  State& s = state();
  // The total has not been raised yet, so + 1 is the number this call is about to get.
  if (s.actionAt != 0 && s.total + 1 == s.actionAt) {
    // Cleared before the action runs, so that simulated calls made by the action do not start it
    // again.
    s.actionAt = 0;
    // Moved into a local because the action may itself set a new action or reset the counters,
    // which would otherwise replace the function while it runs.
    const std::function<void()> action = std::move(s.action);
    action();
  }
  const auto index = static_cast<std::size_t>(call);
  // Numbered only after the action, so calls the action makes come first: with 4 calls before and
  // 2 in the action, this one is number 7, not 5.
  const std::uint64_t overall = ++s.total;
  const std::uint64_t inKind = ++s.perKind[index];
  std::optional<Failure> failure;
  for (const Plan& plan : s.plans) {
    if (Matches(plan, call, overall, inKind)) {
      ++s.injected;
      failure = FailureAt(plan, call);
      // The plan queued first wins, and a call counts as one injected failure however many plans
      // match it.
      break;
    }
  }
  // The subject is left empty here and filled in by NameSubject.
  if (s.tracing) s.trace.push_back({call, {}, failure.has_value()});
  return failure;
}

bool Tracing() { return state().tracing; }

void NameSubject(std::string subject) {
  // Names the newest entry, so it must follow its own Fault() before another call is traced. With
  // tracing off the trace is empty and nothing happens.
  if (!state().trace.empty()) state().trace.back().subject = std::move(subject);
}

Saved SaveFaults() { return SaveCopy(state()); }
void RestoreFaults(const void* saved) { RestoreCopy(state(), saved); }

void ResetFaults() {
  // Clears plans, counters, trace and waiting action, but not the tracing switch, which is why
  // that is turned on separately.
  ResetCallCounters();
  state().tracing = true;
}

}  // namespace detail
}  // namespace sim
