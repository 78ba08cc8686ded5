#include "sim/faults.h"

#include <array>
#include <vector>

namespace sim {
namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(Call::Count);

struct Plan {
  bool armed = false;
  bool byKind = false;
  Call kind = Call::Count;
  std::uint64_t at = 0;  // site number (overall or within the kind) that fails first
  FaultMode mode = FaultMode::Once;
};

struct State {
  std::uint64_t total = 0;
  std::array<std::uint64_t, kKinds> perKind{};
  std::uint64_t injected = 0;
  std::vector<Plan> plans;
  std::vector<Call> trace;
};

State& state() {
  thread_local State s;
  return s;
}

bool Matches(const Plan& plan, Call call, std::uint64_t overall, std::uint64_t inKind) {
  if (!plan.armed) return false;
  if (plan.byKind && plan.kind != call) return false;
  const std::uint64_t number = plan.byKind ? inKind : overall;
  return plan.mode == FaultMode::Once ? number == plan.at : number >= plan.at;
}

}  // namespace

const char* CallName(Call call) {
  static constexpr std::array<const char*, kKinds> names = {
      "RegOpenKeyEx",       "RegCreateKeyEx",
      "RegQueryValueEx",    "RegSetValueEx",
      "OpenSCManager",      "OpenService",
      "QueryServiceConfig", "ChangeServiceConfig",
      "LocalAlloc",         "OpenProcessToken",
      "GetTokenInformation", "RegisterEventSource",
      "ReportEvent",        "ExpandEnvironmentStrings",
      "PathFileExists",     "PathIsDirectoryEmpty",
      "MoveFileEx",         "CreateDirectory",
      "CoInitializeEx",     "SHCreateItemFromParsingName",
      "CoCreateInstance",   "SetOperationFlags",
      "DeleteItem",         "PerformOperations",
      "GetFileAttributes",  "CreateMutex",
      "OpenMutex",          "WaitForSingleObject",
  };
  const auto index = static_cast<std::size_t>(call);
  return index < kKinds ? names[index] : "?";
}

void FailAt(std::uint64_t k, FaultMode mode) {
  state().plans.push_back({true, false, Call::Count, state().total + k, mode});
}

void FailCall(Call call, std::uint64_t n, FaultMode mode) {
  const auto index = static_cast<std::size_t>(call);
  state().plans.push_back({true, true, call, state().perKind[index] + n, mode});
}

void ClearFaults() { state().plans.clear(); }

std::uint64_t SiteCalls() { return state().total; }

std::uint64_t Calls(Call call) { return state().perKind[static_cast<std::size_t>(call)]; }

std::uint64_t FaultsInjected() { return state().injected; }

void ResetCallCounters() {
  ClearFaults();
  State& s = state();
  s.total = 0;
  s.perKind.fill(0);
  s.injected = 0;
  s.trace.clear();
}

std::string CallTrace() {
  std::string out;
  std::array<std::uint64_t, kKinds> seen{};
  for (Call call : state().trace) {
    if (!out.empty()) out += ' ';
    out += CallName(call);
    out += '#';
    out += std::to_string(++seen[static_cast<std::size_t>(call)]);
  }
  return out;
}

namespace detail {

bool ShouldFail(Call call) {
  State& s = state();
  const auto index = static_cast<std::size_t>(call);
  const std::uint64_t overall = ++s.total;
  const std::uint64_t inKind = ++s.perKind[index];
  s.trace.push_back(call);
  for (const Plan& plan : s.plans) {
    if (Matches(plan, call, overall, inKind)) {
      ++s.injected;
      return true;
    }
  }
  return false;
}

void ResetFaults() { ResetCallCounters(); }

}  // namespace detail
}  // namespace sim
