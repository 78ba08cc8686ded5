// Time per call of both exports on the simulated platform, and the platform calls each makes
// ("calls", every site of the simulated layer) beside the least that the steps of each export
// require on that station ("least"). The two are equal when the library does no work beyond
// what its steps ask for; the simulated platform's own cost is part of the time.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim/sim.h"
#include "start_options.h"

namespace {

namespace fs = std::filesystem;

using tal::kAutologonKey;
using tal::kWinlogonKey;

const int kServices = static_cast<int>(tal::ServiceRowCount());
const int kPolicies = static_cast<int>(tal::PolicyRowCount());

// The least platform calls of each step, as the steps are written: one key per value, one
// connection to the service control manager per service, the size probe before the read.
constexpr int kWaitForChange = 4;     // the boundary, the Administrators SID, add it, open the
                                      // lock's namespace (none: no change in progress)
constexpr int kTakeLock = 7;          // the boundary, the SID, add it, the access list, create the
                                      // namespace, create the mutex in it, wait for it
constexpr int kReadWinlogon = 2;      // open the key, query the value
constexpr int kReadService = 5;       // connect, open, probe the size, allocate, query
constexpr int kReadPolicy = 2;        // open the key, query the value
constexpr int kTestMenu = 3;          // expand the path, test existence, test emptiness
constexpr int kReadCredentials = 2;   // open the key, query "UserName"
constexpr int kWriteWinlogon = 3;     // open the key, query the value, set it
constexpr int kWriteService = 3;      // connect, open, change
constexpr int kWritePolicy = 2;       // create or open the key, set the value
constexpr int kSwapNoSource = 3;      // expand both paths, find no source
constexpr int kSwapMove = 25;         // expand both paths, test the source (exists, not empty),
                                      // expand the profile's path, look for links on the way
                                      // (the profile folder, AppData, Local, Microsoft, Windows,
                                      // the source, the destination), test the destination, set
                                      // it aside, test that it is empty, delete it through the
                                      // shell (test, COM, shell item, file operation, flags,
                                      // delete, perform), test the source, move, create
constexpr int kRecord = 9;            // three buffers, token, size and user, buffer, source, event

int LeastReading(bool secure) {
  return kReadWinlogon + kServices * kReadService + (secure ? kReadCredentials : kPolicies * kReadPolicy + kTestMenu);
}

void WriteFile(const fs::path& path, const std::string& content) { sim::WriteFile(path.string(), content); }

fs::path MenuFolder() { return fs::path(sim::LocalAppData()) / "Microsoft" / "Windows" / "WinX"; }

// Both groups on, automatic logon, the open desktop with its menu; a secured station keeps
// logon credentials. Every read succeeds and the rules change nothing.
void Provision(bool secure) {
  sim::Reset();
  sim::SetTracing(false);  // millions of calls: the trace would only grow
  sim::SetSecureStatus(secure ? 1 : 0);
  if (secure) sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator");
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1");
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) sim::AddService(row.keyName, row.onStartType);
  }
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    const bool enforced = tal::Enforces(tal::DesktopMode::Open, table.rows);
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      sim::SetDword(row.root, row.subkey, row.valueName, enforced ? row.enforcedValue : 0);
    }
  }
  WriteFile(MenuFolder() / "Group1" / "01 - Desktop.lnk", "desktop");
  WriteFile(MenuFolder() / "Group2" / "02 - Run.lnk", "run");
}

// The site calls that do the work: closes and releases are sites too, but the least counts
// leave them out, as every call that acquires something has its one release.
std::uint64_t WorkingCalls() {
  std::uint64_t calls = sim::SiteCalls();
  for (int kind = 0; kind < static_cast<int>(sim::Call::Count); ++kind) {
    if (sim::IsRelease(static_cast<sim::Call>(kind))) calls -= sim::Calls(static_cast<sim::Call>(kind));
  }
  return calls;
}

void Report(benchmark::State& state, std::uint64_t calls, int least) {
  state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters["least"] = least;
}

// The event log keeps every record; it is emptied now and then, outside the timing.
void TrimRecords(benchmark::State& state, std::int64_t done) {
  if (done % 4096 != 0) return;
  state.PauseTiming();
  sim::ClearEventRecords();
  state.ResumeTiming();
}

void BM_GetStartOptions(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  Provision(secure);
  sim::ResetCallCounters();
  char text[1024];
  for (auto _ : state) {
    text[0] = '\0';
    std::uint32_t options = 0;
    benchmark::DoNotOptimize(TalGetStartOptions(&options, text, sizeof text));
    benchmark::DoNotOptimize(options);
  }
  Report(state, WorkingCalls(), kWaitForChange + LeastReading(secure));
  state.SetLabel(secure ? "secured" : "unsecured");
}
BENCHMARK(BM_GetStartOptions)->ArgName("secured")->Arg(0)->Arg(1);

// The same request again and again: every setting is written each time, and the menu, already
// where it belongs, is not moved (there is no backup to bring back).
void BM_SetStartOptions_Same(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  Provision(secure);
  char text[1024];
  text[0] = '\0';
  TalSetStartOptions(0x003, text, sizeof text);
  sim::ResetCallCounters();
  std::int64_t done = 0;
  for (auto _ : state) {
    text[0] = '\0';
    benchmark::DoNotOptimize(TalSetStartOptions(0x003, text, sizeof text));
    TrimRecords(state, ++done);
  }
  const int writes = kWriteWinlogon + kServices * kWriteService +
                     (secure ? kReadCredentials : kPolicies * kWritePolicy + kSwapNoSource);
  Report(state, WorkingCalls(), kTakeLock + LeastReading(secure) + writes + kRecord);
  state.SetLabel(secure ? "secured" : "unsecured");
}
BENCHMARK(BM_SetStartOptions_Same)->ArgName("secured")->Arg(0)->Arg(1);

// Restricting and opening the desktop in turn on an unsecured station: each call moves the menu,
// and the shell first deletes the folder left at the destination by the call before.
void BM_SetStartOptions_Toggle(benchmark::State& state) {
  Provision(false);
  char text[1024];
  text[0] = '\0';
  TalSetStartOptions(0x203, text, sizeof text);  // leaves an empty menu folder behind
  TalSetStartOptions(0x003, text, sizeof text);  // and now an empty backup folder
  sim::ResetCallCounters();
  std::int64_t done = 0;
  for (auto _ : state) {
    text[0] = '\0';
    const StartOptions request = (done % 2 == 0) ? 0x203 : 0x003;
    benchmark::DoNotOptimize(TalSetStartOptions(request, text, sizeof text));
    TrimRecords(state, ++done);
  }
  const int writes = kWriteWinlogon + kServices * kWriteService + kPolicies * kWritePolicy +
                     kSwapMove;
  Report(state, WorkingCalls(), kTakeLock + LeastReading(false) + writes + kRecord);
  state.SetLabel("unsecured, menu moved every call");
}
BENCHMARK(BM_SetStartOptions_Toggle);

}  // namespace
