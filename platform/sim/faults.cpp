/*
 * Numbers the simulated system calls and decides which of them fail, and how. Fault() is the gate:
 * it counts a call overall and within its kind, lets the first matching plan choose a failure, and
 * adds the call to the trace, where NameSubject() may then fill in what it acted on. FailAt() and
 * FailCall() add plans counted from the calls made so far, and BeforeSiteCall() sets one action to
 * run just ahead of a chosen call. The table kSites lists the ways a kind of call can fail, and
 * Kinds() indexes it by call. Counters, plans and trace belong to the calling thread, while the
 * table is shared.
 */
#include "sim/faults.h"

#include <array>
#include <iterator>
#include <vector>

#include "sim_internal.h"
#include "sim_win32.h"

namespace sim {
namespace {

// Call::Count is used as the number of kinds, so the number of a real call can index perKind and
// Kinds() directly.
constexpr std::size_t kKinds = static_cast<std::size_t>(Call::Count);

constexpr std::int32_t kLogFileFull = 1502;                                     // ERROR_LOG_FILE_FULL
constexpr std::int32_t kFileNotFoundHresult = static_cast<std::int32_t>(0x80070002u);  // from ERROR_FILE_NOT_FOUND

// A request for failure. FailAt and FailCall turn their relative positions into absolute site
// numbers here, so Matches needs no memory of when a plan was added. Without a failure of its own,
// a plan takes the site's first.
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
  // Compared with the overall count, which starts at 1 for the first call, so zero is free to mean
  // that nothing is pending.
  std::uint64_t actionAt = 0;  // 0: none
  std::function<void()> action;
};

State& state() {
  thread_local State s;
  return s;
}

// With at = 5, Once matches number 5 alone and FromThenOn matches 5, 6, 7 and so on. A Once plan
// that has fired stays in the list but cannot match again until the counters are reset, and that
// clears the plans too.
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

// What a kind of site is: its name, whether it only releases, and the ways it fails.
enum Role : bool { Acts = false, Releases = true };

constexpr std::size_t kMaxWays = 3;

// One row of the table. The array has a fixed size so that rows can be compile-time constants;
// entries from wayCount on are filler and must not be read as failures, since a code of 0 is a
// real way for some sites.
struct Kind {
  Call call = Call::Count;
  const char* name = nullptr;
  bool release = false;
  std::array<Failure, kMaxWays> ways{};
  std::size_t wayCount = 0;
};

constexpr Failure Way(std::int32_t code, bool partial = false) { return {code, partial}; }

// Turns one to three ways into a row. At least one is required because FailureAt takes the front
// of the list without testing for an empty one.
template <typename... Ways>
constexpr Kind Site(Call call, const char* name, Role role, Ways... ways) {
  static_assert(sizeof...(ways) >= 1 && sizeof...(ways) <= kMaxWays, "a site fails in one to three ways");
  return {call, name, role == Releases, {ways...}, sizeof...(ways)};
}

// Each row names the call it describes, spelt once, so that the order of the rows is free.
#define NAMED(call) Call::call, #call
// The order within a row matters even though that of the rows does not: the first way is what a
// plan gets when it names no failure, or one that the site lacks. MoveFileEx thus fails outright
// by default, and its partial failure has to be asked for.
constexpr Kind kSites[] = {
    Site(NAMED(RegOpenKeyEx), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(RegCreateKeyEx), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(RegQueryValueEx), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_MORE_DATA), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(RegSetValueEx), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(RegCloseKey), Releases, Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(OpenSCManager), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(OpenService), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_SERVICE_DOES_NOT_EXIST)),
    Site(NAMED(QueryServiceConfig), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_INSUFFICIENT_BUFFER)),
    Site(NAMED(ChangeServiceConfig), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(CloseServiceHandle), Releases, Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(LocalAlloc), Acts, Way(ERROR_NOT_ENOUGH_MEMORY)),
    Site(NAMED(LocalFree), Releases, Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(OpenProcessToken), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(GetTokenInformation), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_INSUFFICIENT_BUFFER)),
    Site(NAMED(CloseHandle), Releases, Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(RegisterEventSource), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(ReportEvent), Acts, Way(kLogFileFull)),
    Site(NAMED(DeregisterEventSource), Releases, Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(ExpandEnvironmentStrings), Acts, Way(ERROR_NOT_ENOUGH_MEMORY)),
    Site(NAMED(PathFileExists), Acts, Way(ERROR_FILE_NOT_FOUND), Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(PathIsDirectoryEmpty), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(MoveFileEx), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_ACCESS_DENIED, true)),
    Site(NAMED(CreateDirectory), Acts, Way(ERROR_ACCESS_DENIED)),
    // A folder that something filled meanwhile: ERROR_DIR_NOT_EMPTY.
    Site(NAMED(RemoveDirectory), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_DIR_NOT_EMPTY)),
    Site(NAMED(CoInitializeEx), Acts, Way(E_OUTOFMEMORY), Way(RPC_E_CHANGED_MODE)),
    Site(NAMED(CoUninitialize), Releases, Way(0)),
    Site(NAMED(SHCreateItemFromParsingName), Acts, Way(E_FAIL), Way(kFileNotFoundHresult)),
    Site(NAMED(CoCreateInstance), Acts, Way(E_OUTOFMEMORY)),
    Site(NAMED(SetOperationFlags), Acts, Way(E_FAIL)),
    Site(NAMED(DeleteItem), Acts, Way(E_FAIL)),
    Site(NAMED(PerformOperations), Acts, Way(E_FAIL), Way(E_ACCESSDENIED), Way(E_FAIL, true)),
    Site(NAMED(Release), Releases, Way(0)),
    Site(NAMED(GetFileAttributes), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(GetUserProfileDirectory), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_INSUFFICIENT_BUFFER)),
    // A name that an object of another kind holds: ERROR_INVALID_HANDLE.
    Site(NAMED(CreateMutex), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_INVALID_HANDLE)),
    Site(NAMED(OpenMutex), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(WaitForSingleObject), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(ReleaseMutex), Releases, Way(ERROR_NOT_OWNER)),
    // A listing that finds nothing: ERROR_FILE_NOT_FOUND, as if the folder had emptied.
    Site(NAMED(FindFirstFile), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(FindNextFile), Acts, Way(ERROR_ACCESS_DENIED)),
    Site(NAMED(FindClose), Releases, Way(ERROR_INVALID_HANDLE)),
    // Another program holds the file open for writing: ERROR_SHARING_VIOLATION.
    Site(NAMED(CreateFile), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND), Way(ERROR_SHARING_VIOLATION)),
    Site(NAMED(ReadFile), Acts, Way(ERROR_READ_FAULT)),
    Site(NAMED(CreateWellKnownSid), Acts, Way(ERROR_INVALID_PARAMETER)),
    Site(NAMED(ConvertStringSecurityDescriptorToSecurityDescriptor), Acts, Way(ERROR_NOT_ENOUGH_MEMORY), Way(ERROR_INVALID_PARAMETER)),
    Site(NAMED(CreateBoundaryDescriptor), Acts, Way(ERROR_NOT_ENOUGH_MEMORY)),
    Site(NAMED(AddSIDToBoundaryDescriptor), Acts, Way(ERROR_NOT_ENOUGH_MEMORY)),
    Site(NAMED(DeleteBoundaryDescriptor), Releases, Way(0)),
    // A caller outside the boundary, or shut out by the namespace's access list.
    Site(NAMED(CreatePrivateNamespace), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_NOT_ENOUGH_MEMORY)),
    Site(NAMED(OpenPrivateNamespace), Acts, Way(ERROR_ACCESS_DENIED), Way(ERROR_FILE_NOT_FOUND)),
    Site(NAMED(ClosePrivateNamespace), Releases, Way(ERROR_INVALID_HANDLE)),
};

// Every kind of call has exactly one row.
constexpr bool EveryCallOnce() {
  // The size test is needed besides the count per call: a surplus row for Call::Count would pass
  // the loop unseen, and Kinds() would then write past the end of its array.
  if (std::size(kSites) != kKinds) return false;
  for (std::size_t call = 0; call < kKinds; ++call) {
    std::size_t rows = 0;
    for (const Kind& kind : kSites) rows += static_cast<std::size_t>(kind.call) == call ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}
#undef NAMED

// This is what lets Kinds() be used without null tests: each slot has its row, and a call added to
// the enum without one stops the build.
static_assert(EveryCallOnce(), "every sim::Call has one row in kSites");

// The rows by call, with the ways to fail as the vectors Failures() hands out.
struct KindOf {
  // Points into kSites, which lives as long as the program.
  const Kind* kind = nullptr;
  std::vector<Failure> failures;
};

// Built on first use and constant afterwards, so threads can share it and the references that
// Failures() returns stay valid.
const std::array<KindOf, kKinds>& Kinds() {
  static const std::array<KindOf, kKinds> kinds = [] {
    std::array<KindOf, kKinds> byCall;
    for (const Kind& kind : kSites) {
      KindOf& slot = byCall[static_cast<std::size_t>(kind.call)];
      slot.kind = &kind;
      // Copies just the ways the row was given, leaving out the filler at the end of the array.
      slot.failures.assign(kind.ways.begin(), kind.ways.begin() + static_cast<std::ptrdiff_t>(kind.wayCount));
    }
    return byCall;
  }();
  return kinds;
}

// Windows error codes and HRESULTs share one switch, which works as long as no two have the same
// value. A code newly used in kSites needs a case here, or it is shown as "?".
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
    case ERROR_DIR_NOT_EMPTY: return "ERROR_DIR_NOT_EMPTY";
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
  // A plan counted over all calls can land on any kind, so its failure may not suit the site.
  // ERROR_FILE_NOT_FOUND planned for a call that turns out to be RegSetValueEx gives
  // ERROR_ACCESS_DENIED, the one way that site has.
  const std::vector<Failure>& failures = Kinds()[static_cast<std::size_t>(call)].failures;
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
  // Call::Count and anything above it get "?" instead of reading outside the table.
  return index < kKinds ? Kinds()[index].kind->name : "?";
}

bool IsRelease(Call call) {
  const auto index = static_cast<std::size_t>(call);
  return index < kKinds && Kinds()[index].kind->release;
}

// There is no range test here, so the call must be a real one, below Call::Count.
const std::vector<Failure>& Failures(Call call) { return Kinds()[static_cast<std::size_t>(call)].failures; }

// A zero code has its own wording by call: "count 0" for Release, "ignored" for CoUninitialize and
// DeleteBoundaryDescriptor. The partial move, which shares its code with the plain one, reads
// "partial ERROR_ACCESS_DENIED".
std::string FailureName(Call call, const Failure& failure) {
  std::string name = failure.partial ? "partial " : "";
  if (call == Call::Release && failure.code == 0) return name + "count 0";
  if ((call == Call::CoUninitialize || call == Call::DeleteBoundaryDescriptor) && failure.code == 0) {
    return name + "ignored";
  }
  return name + CodeName(failure.code);
}

// Here k counts from now: after 7 calls, k = 1 means the eighth, the very next one. With k = 0 a
// Once plan points at a call already made and never fires.
void FailAt(std::uint64_t k, FaultMode mode, std::optional<Failure> failure) {
  state().plans.push_back({false, Call::Count, state().total + k, mode, failure});
}

// The count is within the kind: after two calls of it, n = 3 picks its fifth, however many others
// come between. The call indexes perKind unchecked, so it must be below Call::Count.
void FailCall(Call call, std::uint64_t n, FaultMode mode, std::optional<Failure> failure) {
  const auto index = static_cast<std::size_t>(call);
  state().plans.push_back({true, call, state().perKind[index] + n, mode, failure});
}

// Drops the plans alone; the counters, the trace and a pending action stay.
void ClearFaults() { state().plans.clear(); }

// There is room for one action, so a second request replaces the first. With k = 1 it runs before
// the next call; k = 0 never runs, as that number has already gone by.
void BeforeSiteCall(std::uint64_t k, std::function<void()> action) {
  state().actionAt = state().total + k;
  state().action = std::move(action);
}

std::uint64_t SiteCalls() { return state().total; }

std::uint64_t Calls(Call call) { return state().perKind[static_cast<std::size_t>(call)]; }

std::uint64_t FaultsInjected() { return state().injected; }

// Plans and the pending action go together with the counters because both hold absolute numbers,
// which would point at other calls once counting restarts. Whether tracing is on is left as it
// was.
void ResetCallCounters() {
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

// Turning tracing off also empties the trace, which NameSubject relies on to do nothing while it
// is off.
void SetTracing(bool on) {
  state().tracing = on;
  if (!on) state().trace.clear();
}

// Gives a text such as "RegOpenKeyEx#1 RegCloseKey#1 RegOpenKeyEx#2". The numbers count within the
// trace, so they fall behind Calls() if tracing was off for some of the calls.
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
  // The action runs before this call gets its number. If it makes simulated calls itself, they are
  // numbered first: with 3 calls made and the action set for the fourth, one call inside it
  // becomes number 4 and the waiting one number 5.
  if (s.actionAt != 0 && s.total + 1 == s.actionAt) {
    // Cleared before the action runs, or a simulated call inside it would start it again.
    s.actionAt = 0;
    // Moved into a local so that the action may set a new one through BeforeSiteCall without
    // replacing the function that is running.
    const std::function<void()> action = std::move(s.action);
    action();
  }
  const auto index = static_cast<std::size_t>(call);
  const std::uint64_t overall = ++s.total;
  const std::uint64_t inKind = ++s.perKind[index];
  std::optional<Failure> failure;
  // Plans are tried in the order they were added and the first match settles the failure, so one
  // call counts as at most one injected fault.
  for (const Plan& plan : s.plans) {
    if (Matches(plan, call, overall, inKind)) {
      ++s.injected;
      failure = FailureAt(plan, call);
      break;
    }
  }
  // Failed calls are traced too. The subject stays empty until NameSubject fills it in.
  if (s.tracing) s.trace.push_back({call, {}, failure.has_value()});
  return failure;
}

// Lets a caller avoid building a subject that NameSubject would only drop.
bool Tracing() { return state().tracing; }

// Names the latest traced call, so it has to follow that call's Fault() before another call is
// traced, or the subject lands on the wrong entry.
void NameSubject(std::string subject) {
  if (!state().trace.empty()) state().trace.back().subject = std::move(subject);
}

Saved SaveFaults() { return SaveCopy(state()); }
// Goes further than ResetCallCounters by turning tracing back on.
void ResetFaults() {
  ResetCallCounters();
  state().tracing = true;
}

// Needs no reset first, unlike the event log: State holds values and containers that free their
// own contents when overwritten.
void RestoreFaults(const void* saved) { RestoreCopy(state(), saved); }


}  // namespace detail
}  // namespace sim
