// The station-wide lock: a change holds it from before its reading to after its record, waits a
// bounded time for another change, takes over one abandoned by a holder that died, and writes
// nothing at all when it cannot have the lock. A reading waits for a change in progress.
#include <string>

#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"
#include "station_lock.h"

namespace {

using namespace exports;

constexpr const char* kLockName = "Global\\OrvaneStartupOptions";
constexpr const char* kBusyLine = "Another change of the start options is in progress; nothing was changed!\n";
constexpr const char* kUnavailableLine = "Unable to lock out other changes of the start options; nothing was changed!\n";

std::uint64_t Writes() {
  std::uint64_t changes = sim::ValueWrites();
  for (const tal::ServiceEntry* group : {tal::ServicesGroup, tal::MeshGroup}) {
    for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) changes += sim::ServiceChanges(row->keyName);
  }
  return changes;
}

TEST_F(SimTest, ChangeHoldsTheLockFromBeforeItsReadingToAfterItsRecord) {
  OpenStation();
  sim::ResetCallCounters();
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");

  const std::vector<sim::TracedCall>& trace = sim::Trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0].call, sim::Call::CreateMutex);
  EXPECT_EQ(trace[1].call, sim::Call::WaitForSingleObject);
  const sim::LockSpan span = sim::LastLockSpan();
  EXPECT_EQ(span.takenAfter, 2u) << "taken before anything is read";
  std::uint64_t lastRecordCall = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].call == sim::Call::ReportEvent) lastRecordCall = i + 1;
  }
  EXPECT_GT(lastRecordCall, 0u);
  EXPECT_GE(span.releasedAfter, lastRecordCall) << "released only after the record";
  EXPECT_EQ(sim::LastWaitTimeout(), tal::kStationLockTimeout);
  EXPECT_GE(tal::kStationLockTimeout, 10u * 1000) << "well above the slowest change";
  EXPECT_EQ(sim::EventRecords().size(), 1u);
  EXPECT_EQ(sim::MutexOwnership(kLockName), 0u);
}

struct Refusal {
  const char* name;
  void (*arm)();
  const char* line;
};

const Refusal kRefusals[] = {
    {"anotherChangeHoldsItThroughTheWait", [] { sim::SetMutexState(kLockName, sim::MutexState::HeldElsewhere); }, kBusyLine},
    {"createdByAnAccountThatShutsUsOut", [] { sim::DenyMutex(kLockName); }, kUnavailableLine},
    {"createFails", [] { sim::FailCall(sim::Call::CreateMutex, 1, sim::FaultMode::FromThenOn); }, kUnavailableLine},
    // The name belongs to an object of another kind: no lock at all, even where a mutex of that
    // name could still be opened.
    {"nameOfAnotherKindOfObject",
     [] {
       sim::SetMutexState(kLockName, sim::MutexState::Free);
       sim::FailCall(sim::Call::CreateMutex, 1, sim::FaultMode::Once, sim::Failure{ERROR_INVALID_HANDLE});
     },
     kUnavailableLine},
    {"waitFails", [] { sim::FailCall(sim::Call::WaitForSingleObject); }, kUnavailableLine},
};

class LockRefusals : public SimTest, public ::testing::WithParamInterface<Refusal> {};

// Without the lock nothing is read, written or recorded, and the caller hears why.
TEST_P(LockRefusals, ChangeNothing) {
  OpenStation();
  GetParam().arm();
  const std::uint64_t writes = Writes();
  char text[256] = "earlier\n";
  EXPECT_EQ(TalSetStartOptions(0x603, text, sizeof text), TAL_STATUS_ERROR);
  EXPECT_EQ(std::string(text), std::string("earlier\n") + GetParam().line);
  EXPECT_EQ(Writes(), writes);
  EXPECT_TRUE(sim::EventRecords().empty());
  EXPECT_EQ(sim::ReadTree(MenuFolder().string()), (sim::Tree{{"entry.lnk", "entry"}}));
  EXPECT_EQ(sim::ReadTree(BackupFolder().string()), std::nullopt);
  EXPECT_EQ(sim::Calls(sim::Call::RegOpenKeyEx), 0u) << "not even the reading";
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), nullptr) << "the caller's handler is back";
}

INSTANTIATE_TEST_SUITE_P(Lock, LockRefusals, ::testing::ValuesIn(kRefusals), CaseName());

// The holder died mid-change: the next change takes the lock over and rewrites every setting,
// mending what the dead one left.
TEST_F(SimTest, AbandonedLockIsTakenOverAndTheChangeMendsTheStation) {
  OpenStation();
  // Halfway through a change to 0x100: automatic logon already off, the services still on.
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0");
  sim::SetMutexState(kLockName, sim::MutexState::Abandoned);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::MutexOwnership(kLockName), 0u) << "released as usual";
  StartOptions word = 0;
  char reading[256] = "";
  EXPECT_EQ(TalGetStartOptions(&word, reading, sizeof reading), TAL_STATUS_OK);
  EXPECT_EQ(word, 0x003u);
  EXPECT_EQ(sim::EventRecords().size(), 1u);
}

// A mutex that another caller made (the usual case) is shared, not refused.
TEST_F(SimTest, ChangeSharesTheLockThatAnotherCallerMade) {
  OpenStation();
  sim::SetMutexState(kLockName, sim::MutexState::Free);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(sim::Call::OpenMutex), 0u);
}

// A mutex another account made may refuse to be created over and still let a change open it
// with the rights a wait and a release need: the change goes ahead under it.
TEST_F(SimTest, ChangeOpensALockItMayNotCreateOver) {
  OpenStation();
  sim::DenyMutex(kLockName, sim::MutexDenial::CreateOnly);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::Calls(sim::Call::OpenMutex), 1u);
  EXPECT_EQ(sim::MutexOwnership(kLockName), 0u) << "released again";
  EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 1)) << "the change was made";
}

TEST_F(SimTest, ReadingWaitsForAChangeInProgressAndNeverMakesTheLock) {
  OpenStation();
  StartOptions word = 0;
  char text[256] = "";
  // No change in progress: no lock exists, and the reading makes none.
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_FALSE(sim::MutexExists(kLockName));
  EXPECT_EQ(sim::Calls(sim::Call::CreateMutex), 0u);
  EXPECT_EQ(sim::Calls(sim::Call::WaitForSingleObject), 0u);

  // A change holds it: the reading waits, then reads as usual.
  sim::SetMutexState(kLockName, sim::MutexState::Free);
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(sim::Call::WaitForSingleObject), 1u);
  EXPECT_EQ(sim::LastWaitTimeout(), tal::kStationLockTimeout);
  EXPECT_EQ(sim::MutexOwnership(kLockName), 0u);
  EXPECT_STREQ(text, "");

  // A change that outlasts the wait: the reading goes ahead and says that it may show part of it.
  sim::SetMutexState(kLockName, sim::MutexState::HeldElsewhere);
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_ADJUSTED);
  EXPECT_EQ(word, 0x003u);
  EXPECT_STREQ(text, "A change of the start options is in progress; this reading may show part of it!\n");

  // A lock the reader may not open (another account's) is no reason not to read.
  sim::Reset();
  OpenStation();
  sim::DenyMutex(kLockName);
  text[0] = '\0';
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
}

}  // namespace
