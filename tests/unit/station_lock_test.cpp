// The station-wide lock: a change holds it from before its reading to after its record, waits a
// bounded time for another change, takes over one abandoned by a holder that died, and writes
// nothing at all when it cannot have the lock, saying why. A reading waits for a change in
// progress. Where the platform offers private namespaces the lock's mutex lives in one bound to
// the Administrators group, so that nothing under the global name can keep a change out; where
// it offers none, the mutex has the global name. Each behaviour is checked on both.
#include <string>
#include <tuple>
#include <vector>

#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"
#include "station_lock.h"
#include "support/lock_names.h"

namespace {

using namespace exports;
using sim::Call;

constexpr const char* kBusyLine = "Another change of the start options is in progress; nothing was changed!\n";
constexpr const char* kUnavailableLine = "Unable to lock out other changes of the start options; nothing was changed!\n";
constexpr const char* kNameTakenLine =
    "Unable to lock out other changes of the start options: an object of another kind has the lock's name; nothing "
    "was changed!\n";
constexpr const char* kDeniedLine =
    "Unable to lock out other changes of the start options: the lock's access list shuts this caller out; nothing "
    "was changed!\n";
constexpr const char* kReadDuringChangeLine =
    "A change of the start options is in progress; this reading may show part of it!\n";

// Where the lock lives: in its namespace where the platform offers private namespaces, else
// under its global name.
struct Path {
  const char* name;
  bool namespaces;
  std::string (*lock)();  // the mutex's name, as the sim's controls take it
  friend void PrintTo(const Path& c, std::ostream* out) { *out << c.name; }
};

const Path kPaths[] = {
    {"inItsNamespace", true, lock_names::InNamespace},
    {"underItsGlobalName", false, lock_names::Global},
};

class LockPaths : public SimTest, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim::OfferPrivateNamespaces(GetParam().namespaces);
    OpenStation();
  }
  std::string Lock() const { return GetParam().lock(); }
};

std::uint64_t Writes() {
  std::uint64_t changes = sim::ValueWrites();
  for (const tal::ServiceEntry* group : {tal::ServicesGroup, tal::MeshGroup}) {
    for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) changes += sim::ServiceChanges(row->keyName);
  }
  return changes;
}

std::uint64_t NamespaceCalls() {
  std::uint64_t calls = 0;
  for (Call call : {Call::CreateWellKnownSid, Call::ConvertStringSecurityDescriptorToSecurityDescriptor,
                    Call::AddSIDToBoundaryDescriptor, Call::DeleteBoundaryDescriptor, Call::CreatePrivateNamespace,
                    Call::OpenPrivateNamespace, Call::ClosePrivateNamespace}) {
    calls += sim::Calls(call);
  }
  return calls;
}

TEST_P(LockPaths, ChangeHoldsTheLockFromBeforeItsReadingToAfterItsRecord) {
  sim::ResetCallCounters();
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");

  const std::vector<sim::TracedCall>& trace = sim::Trace();
  const sim::LockSpan span = sim::LastLockSpan();
  ASSERT_GT(span.takenAfter, 0u);
  ASSERT_LE(span.takenAfter, trace.size());
  EXPECT_EQ(trace[span.takenAfter - 1].call, Call::WaitForSingleObject);
  EXPECT_EQ(trace[span.takenAfter - 1].subject, Lock());
  std::uint64_t firstRead = 0;
  std::uint64_t lastRecordCall = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (firstRead == 0 && trace[i].call == Call::RegOpenKeyEx) firstRead = i + 1;
    if (trace[i].call == Call::ReportEvent) lastRecordCall = i + 1;
  }
  EXPECT_GT(firstRead, span.takenAfter) << "taken before anything is read";
  EXPECT_GT(lastRecordCall, 0u);
  EXPECT_GE(span.releasedAfter, lastRecordCall) << "released only after the record";
  EXPECT_EQ(sim::LastWaitTimeout(), tal::kStationLockTimeout);
  EXPECT_GE(tal::kStationLockTimeout, 10u * 1000) << "well above the slowest change";
  EXPECT_EQ(sim::EventRecords().size(), 1u);
  EXPECT_EQ(sim::MutexOwnership(Lock()), 0u);
}

// The holder died mid-change: the next change takes the lock over and rewrites every setting,
// mending what the dead one left.
TEST_P(LockPaths, AbandonedLockIsTakenOverAndTheChangeMendsTheStation) {
  // Halfway through a change to 0x100: automatic logon already off, the services still on.
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0");
  sim::SetMutexState(Lock(), sim::MutexState::Abandoned);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::MutexOwnership(Lock()), 0u) << "released as usual";
  StartOptions word = 0;
  char reading[256] = "";
  EXPECT_EQ(TalGetStartOptions(&word, reading, sizeof reading), TAL_STATUS_OK);
  EXPECT_EQ(word, 0x003u);
  EXPECT_EQ(sim::EventRecords().size(), 1u);
}

// A mutex that another caller made (the usual case) is shared, not refused.
TEST_P(LockPaths, ChangeSharesTheLockThatAnotherCallerMade) {
  sim::SetMutexState(Lock(), sim::MutexState::Free);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(Call::OpenMutex), 0u);
  EXPECT_EQ(sim::Calls(Call::WaitForSingleObject), 1u);
}

// A mutex another account made may refuse to be created over and still let a change open it
// with the rights a wait and a release need: the change goes ahead under it.
TEST_P(LockPaths, ChangeOpensALockItMayNotCreateOver) {
  sim::DenyMutex(Lock(), sim::MutexDenial::CreateOnly);
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::Calls(Call::OpenMutex), 1u);
  EXPECT_EQ(sim::MutexOwnership(Lock()), 0u) << "released again";
  EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 1)) << "the change was made";
}

TEST_P(LockPaths, ReadingWaitsForAChangeInProgressAndNeverMakesTheLock) {
  StartOptions word = 0;
  char text[256] = "";
  // No change in progress: no lock exists, and the reading makes none.
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_FALSE(sim::MutexExists(Lock()));
  EXPECT_FALSE(sim::NamespaceExists(lock_names::Namespace().Name()));
  EXPECT_EQ(sim::Calls(Call::CreateMutex), 0u);
  EXPECT_EQ(sim::Calls(Call::CreatePrivateNamespace), 0u);
  EXPECT_EQ(sim::Calls(Call::WaitForSingleObject), 0u);

  // A change holds it: the reading waits, then reads as usual.
  sim::SetMutexState(Lock(), sim::MutexState::Free);
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(Call::WaitForSingleObject), 1u);
  EXPECT_EQ(sim::LastWaitTimeout(), tal::kStationLockTimeout);
  EXPECT_EQ(sim::MutexOwnership(Lock()), 0u);
  EXPECT_STREQ(text, "");

  // A change that outlasts the wait: the reading goes ahead and says that it may show part of it.
  sim::SetMutexState(Lock(), sim::MutexState::HeldElsewhere);
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_ADJUSTED);
  EXPECT_EQ(word, 0x003u);
  EXPECT_STREQ(text, kReadDuringChangeLine);

  // A lock the reader may not open (another account's) is no reason not to read.
  sim::Reset();
  sim::OfferPrivateNamespaces(GetParam().namespaces);
  OpenStation();
  sim::DenyMutex(Lock());
  text[0] = '\0';
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(Lock, LockPaths, ::testing::ValuesIn(kPaths), CaseName());

// ---- refusals -------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  void (*arm)(const std::string& lock);
  const char* line;
};

// On either path, the lock's own mutex.
const Refusal kRefusals[] = {
    {"anotherChangeHoldsItThroughTheWait", [](const std::string& lock) { sim::SetMutexState(lock, sim::MutexState::HeldElsewhere); },
     kBusyLine},
    {"accessListShutsUsOut", [](const std::string& lock) { sim::DenyMutex(lock); }, kDeniedLine},
    // Denied creating, the change opens it, which finds none.
    {"createFails", [](const std::string&) { sim::FailCall(Call::CreateMutex, 1, sim::FaultMode::FromThenOn); },
     kUnavailableLine},
    {"objectOfAnotherKindHasItsName", [](const std::string& lock) { sim::PlantObject(lock); }, kNameTakenLine},
    // The name belongs to an object of another kind: no lock at all, even where a mutex of that
    // name could still be opened.
    {"createFindsAnotherKindOfObject",
     [](const std::string& lock) {
       sim::SetMutexState(lock, sim::MutexState::Free);
       sim::FailCall(Call::CreateMutex, 1, sim::FaultMode::Once, sim::Failure{ERROR_INVALID_HANDLE});
     },
     kNameTakenLine},
    {"waitFails", [](const std::string&) { sim::FailCall(Call::WaitForSingleObject); }, kUnavailableLine},
};

// Only where there are namespaces: the namespace itself, and what binds it.
const Refusal kNamespaceRefusals[] = {
    {"notWithinTheBoundary", [](const std::string&) { sim::DenyPrivateNamespaces(); }, kDeniedLine},
    {"namespaceOfAnotherAdministratorShutsUsOut",
     [](const std::string& lock) {
       sim::SetMutexState(lock, sim::MutexState::Free);
       sim::FailCall(Call::OpenPrivateNamespace, 1, sim::FaultMode::Once, sim::Failure{ERROR_ACCESS_DENIED});
     },
     kDeniedLine},
    {"namespaceCannotBeMade",
     [](const std::string&) {
       sim::FailCall(Call::CreatePrivateNamespace, 1, sim::FaultMode::Once, sim::Failure{ERROR_NOT_ENOUGH_MEMORY});
     },
     kUnavailableLine},
    // It vanishes each time between being found made and being opened.
    {"namespaceKeepsVanishing",
     [](const std::string& lock) {
       sim::SetMutexState(lock, sim::MutexState::Free);
       sim::FailCall(Call::OpenPrivateNamespace, 1, sim::FaultMode::FromThenOn, sim::Failure{ERROR_FILE_NOT_FOUND});
     },
     kUnavailableLine},
    {"sidCannotBeMade", [](const std::string&) { sim::FailCall(Call::CreateWellKnownSid); }, kUnavailableLine},
    {"sidCannotBeAdded", [](const std::string&) { sim::FailCall(Call::AddSIDToBoundaryDescriptor); },
     kUnavailableLine},
    {"accessListCannotBeMade",
     [](const std::string&) { sim::FailCall(Call::ConvertStringSecurityDescriptorToSecurityDescriptor); },
     kUnavailableLine},
};

// Without the lock nothing is read, written or recorded, and the caller hears why.
void ExpectChangesNothing(const char* line) {
  const std::uint64_t writes = Writes();
  char text[256] = "earlier\n";
  EXPECT_EQ(TalSetStartOptions(0x603, text, sizeof text), TAL_STATUS_ERROR);
  EXPECT_EQ(std::string(text), std::string("earlier\n") + line);
  EXPECT_EQ(Writes(), writes);
  EXPECT_TRUE(sim::EventRecords().empty());
  EXPECT_EQ(sim::ReadTree(MenuFolder().string()), (sim::Tree{{"entry.lnk", "entry"}}));
  EXPECT_EQ(sim::ReadTree(BackupFolder().string()), std::nullopt);
  EXPECT_EQ(sim::Calls(Call::RegOpenKeyEx), 0u) << "not even the reading";
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), nullptr) << "the caller's handler is back";
}

class LockRefusals : public SimTest, public ::testing::WithParamInterface<std::tuple<Path, Refusal>> {};

TEST_P(LockRefusals, ChangeNothing) {
  const auto& [path, refusal] = GetParam();
  sim::OfferPrivateNamespaces(path.namespaces);
  OpenStation();
  refusal.arm(path.lock());
  ExpectChangesNothing(refusal.line);
}

std::string PathAndRefusal(const ::testing::TestParamInfo<std::tuple<Path, Refusal>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Lock, LockRefusals, ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::ValuesIn(kRefusals)),
                         PathAndRefusal);
INSTANTIATE_TEST_SUITE_P(Namespace, LockRefusals,
                         ::testing::Combine(::testing::Values(kPaths[0]), ::testing::ValuesIn(kNamespaceRefusals)),
                         PathAndRefusal);

// ---- the namespace ----------------------------------------------------------------------------

// A fresh station: the change binds a boundary to the Administrators group, makes the namespace
// and the mutex in it with an access list for Administrators and SYSTEM, and lets go of all of
// it, so that both are gone with it.
TEST_F(SimTest, ChangeMakesItsLockInANamespaceBoundToAdministrators) {
  OpenStation();
  sim::ResetCallCounters();
  const sim::PrivateNamespace space = lock_names::Namespace();
  // Looked at once the lock is taken, just before the first reading.
  std::string namespaceAccess = "<never looked at>";
  std::string mutexAccess = "<never looked at>";
  sim::BeforeSiteCall(9, [&] {
    namespaceAccess = sim::AccessListOf(space.Name());
    mutexAccess = sim::AccessListOf(lock_names::InNamespace());
  });
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);

  std::vector<std::pair<Call, std::string>> lockCalls;
  for (const sim::TracedCall& traced : sim::Trace()) {
    if (traced.call == Call::RegOpenKeyEx) break;
    lockCalls.emplace_back(traced.call, traced.subject);
  }
  const std::string bare = sim::PrivateNamespace{space.boundary, {}, space.alias}.Boundary();
  const std::string sddl = "D:P(A;;GA;;;BA)(A;;GA;;;SY)";
  EXPECT_EQ(lockCalls, (std::vector<std::pair<Call, std::string>>{
                           {Call::CreateBoundaryDescriptor, bare},
                           {Call::CreateWellKnownSid, "WinBuiltinAdministratorsSid"},
                           {Call::AddSIDToBoundaryDescriptor, space.Boundary()},
                           {Call::ConvertStringSecurityDescriptorToSecurityDescriptor, sddl},
                           {Call::CreatePrivateNamespace, space.Name()},
                           {Call::CreateMutex, space.Object("OrvaneStartupOptions")},
                           {Call::LocalFree, ""},  // the access list, once both are made
                           {Call::WaitForSingleObject, space.Object("OrvaneStartupOptions")},
                       }));
  EXPECT_EQ(space.Object("OrvaneStartupOptions"), lock_names::InNamespace());
  EXPECT_EQ(namespaceAccess, sddl);
  EXPECT_EQ(mutexAccess, sddl);
  EXPECT_FALSE(sim::MutexExists(lock_names::Global())) << "nothing under the global name";
  EXPECT_EQ(sim::Calls(Call::OpenPrivateNamespace), 0u);
  // Everything let go on the way out, each once.
  EXPECT_EQ(sim::Calls(Call::ClosePrivateNamespace), 1u);
  EXPECT_EQ(sim::Calls(Call::DeleteBoundaryDescriptor), 1u);
  EXPECT_EQ(sim::Calls(Call::ReleaseMutex), 1u);
  EXPECT_EQ(sim::Leaks(), "");
  EXPECT_FALSE(sim::NamespaceExists(space.Name())) << "gone with its last handle";
  EXPECT_FALSE(sim::MutexExists(lock_names::InNamespace()));

  // The next change makes them again; while another process has the namespace open, a change
  // finds it made and opens it.
  sim::ResetCallCounters();
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(Call::CreatePrivateNamespace), 1u);
  EXPECT_EQ(sim::Calls(Call::OpenPrivateNamespace), 0u);
  sim::SetMutexState(lock_names::InNamespace(), sim::MutexState::Free);
  sim::ResetCallCounters();
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(sim::Calls(Call::CreatePrivateNamespace), 1u);
  EXPECT_EQ(sim::Calls(Call::OpenPrivateNamespace), 1u);
  EXPECT_EQ(sim::Calls(Call::ClosePrivateNamespace), 1u);
  EXPECT_TRUE(sim::NamespaceExists(space.Name())) << "still open elsewhere";
  EXPECT_STREQ(text, "");
}

// The namespace another change made is gone by the time this one opens it: it is made again.
TEST_F(SimTest, ChangeMakesAgainANamespaceThatVanishedBeforeItsOpening) {
  OpenStation();
  sim::SetMutexState(lock_names::InNamespace(), sim::MutexState::Free);
  sim::FailCall(Call::OpenPrivateNamespace, 1, sim::FaultMode::Once, sim::Failure{ERROR_FILE_NOT_FOUND});
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::Calls(Call::CreatePrivateNamespace), 2u);
  EXPECT_EQ(sim::Calls(Call::OpenPrivateNamespace), 2u);
  EXPECT_EQ(sim::Calls(Call::WaitForSingleObject), 1u);
}

// Without private namespaces (Wine) the first call answers NULL, and the lock is the global
// mutex: no other call of namespaces is made, as the platform would end the process for it.
TEST_F(SimTest, WithoutNamespacesTheLockHasItsGlobalName) {
  sim::OfferPrivateNamespaces(false);
  OpenStation();
  sim::ResetCallCounters();
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  StartOptions word = 0;
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);

  const std::vector<sim::TracedCall>& trace = sim::Trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0].call, Call::CreateBoundaryDescriptor);
  EXPECT_EQ(trace[1].call, Call::CreateMutex);
  EXPECT_EQ(trace[1].subject, lock_names::Global());
  EXPECT_EQ(trace[2].call, Call::WaitForSingleObject);
  EXPECT_EQ(sim::Calls(Call::CreateBoundaryDescriptor), 2u) << "the reading asks too";
  EXPECT_EQ(sim::Calls(Call::AddSIDToBoundaryDescriptor), 0u);
  EXPECT_EQ(NamespaceCalls(), 0u);
  EXPECT_EQ(sim::Calls(Call::OpenMutex), 1u) << "the reading opens the global mutex";
  EXPECT_TRUE(sim::MutexExists(lock_names::Global()));
  EXPECT_FALSE(sim::MutexExists(lock_names::InNamespace()));
}

// Anybody can make an object under the global name, of another kind or with an access list
// that shuts others out. Where the lock lives there, that keeps every change out, and the
// refusal says why; in the namespace it is harmless.
struct Squat {
  const char* name;
  void (*arm)(const std::string& name);
  const char* line;
  friend void PrintTo(const Squat& c, std::ostream* out) { *out << c.name; }
};

const Squat kSquats[] = {
    {"objectOfAnotherKind", sim::PlantObject, kNameTakenLine},
    {"accessListForNobodyElse", [](const std::string& name) { sim::DenyMutex(name); }, kDeniedLine},
};

class GlobalSquats : public SimTest, public ::testing::WithParamInterface<Squat> {};

TEST_P(GlobalSquats, RefuseTheGlobalLockAndLeaveTheNamespaceAlone) {
  OpenStation();
  GetParam().arm(lock_names::Global());
  char text[256] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 1)) << "the change was made";
  StartOptions word = 0;
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(word, 0x203u);

  sim::Reset();
  sim::OfferPrivateNamespaces(false);
  OpenStation();
  GetParam().arm(lock_names::Global());
  ExpectChangesNothing(GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Lock, GlobalSquats, ::testing::ValuesIn(kSquats), CaseName());

// A reader outside the boundary (not an administrator) cannot open the namespace: it reads
// without waiting, as when no change is in progress, even while a change holds the lock.
TEST_F(SimTest, ReaderThatCannotOpenTheNamespaceReadsWithoutWaiting) {
  OpenStation();
  sim::SetMutexState(lock_names::InNamespace(), sim::MutexState::HeldElsewhere);
  sim::DenyPrivateNamespaces();
  StartOptions word = 0;
  char text[256] = "";
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(word, 0x003u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::Calls(Call::OpenPrivateNamespace), 1u);
  EXPECT_EQ(sim::Calls(Call::CreatePrivateNamespace), 0u);
  EXPECT_EQ(sim::Calls(Call::OpenMutex), 0u);
  EXPECT_EQ(sim::Calls(Call::WaitForSingleObject), 0u);
}

}  // namespace
