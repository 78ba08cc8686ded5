// The one change sequence of talopts' set and the dialog's Apply, on a station in memory: its
// calls in order with the lock held from the reading to the read-back and let go on every path;
// each refusal before anything is written; nothing set when nothing is needed; the exit status of
// each ending; and the notice of a wait for another change, given once the lock was not had
// within a second.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "change.h"
#include "diagnostic_lines.h"
#include "sim_test.h"
#include "test_cases.h"

namespace {

using ::PrintTo;
using talopts::ChangeOutcome;
using talopts::ExitStatus;
using talopts::Reading;
using talopts::Refusal;
using talopts::Request;
using talopts::StationFacts;

using Calls = std::vector<std::string>;

StationFacts Unsecured() { return {false, false, "STATION\\admin", "S-1-5-21-1-2-3-1001"}; }
Reading Open(std::uint32_t word, std::uint32_t result = TAL_STATUS_OK, talopts::Diagnostics lines = {}) {
  return {word, result, std::move(lines), false};
}
const Reading kPartlyOn = Open(0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}});
const Reading kUnreadable = Open(0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}});

// How a change ended, in a word, for a table: "refused as NotOk", "nothing set", "set".
std::string Ending(const ChangeOutcome& outcome) {
  if (const auto* refused = std::get_if<talopts::Refused>(&outcome)) {
    switch (refused->why) {
      case Refusal::SystemDesktop: return "refused as SystemDesktop";
      case Refusal::Lock: return "refused as Lock";
      case Refusal::NotOk: return "refused as NotOk";
      case Refusal::Changed: return "refused as Changed";
    }
  }
  return std::get<talopts::Setting>(outcome).made ? "set" : "nothing set";
}

// What a change is asked, for a table: as ChangeRequest has it, the basis a reading of its own.
struct Asked {
  Request request;
  bool ifNeeded = false;
  bool force = false;
  const Reading* basis = nullptr;

  talopts::ChangeRequest ToChange() const {
    return {request, ifNeeded, force, basis != nullptr ? std::optional(*basis) : std::nullopt};
  }
};

const Reading kConfirmed = Open(0x003);

struct SequenceCase {
  const char* name;
  Asked asked;
  StationFacts facts;
  std::vector<Reading> readings;  // under the lock, then after the set
  std::optional<talopts::DiagnosticLine> lockRefusal;
  Calls calls;
  std::string ending;
  ExitStatus status;
};

const Request kLogonOn{.relative = true, .set = TAL_OPT_MANUAL_LOGON};

const std::vector<SequenceCase>& SequenceCases() {
  static const std::vector<SequenceCase> cases = {
      {"changeMade", {kLogonOn}, Unsecured(), {Open(0x003), Open(0x103)}, std::nullopt,
       {"lock", "get (locked)", "set (locked) 0x00000103", "get (locked)", "unlock"}, "set", ExitStatus::Ok},
      {"wholeWordOnAReadingThatIsNotOk", {{.word = 0x103}}, Unsecured(), {kPartlyOn, Open(0x103)}, std::nullopt,
       {"lock", "get (locked)", "set (locked) 0x00000103", "get (locked)", "unlock"}, "set", ExitStatus::Ok},
      // Run as LocalSystem, nothing is locked, read or written.
      {"systemDesktop", {kLogonOn}, {false, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"}, {}, std::nullopt, {},
       "refused as SystemDesktop", ExitStatus::Refused},
      {"lockNotHad", {kLogonOn}, Unsecured(), {}, talopts::DiagnosticLine(tal::lines::kChangeBusy), {"lock"},
       "refused as Lock", ExitStatus::Error},
      {"changesOnAReadingThatIsNotOk", {kLogonOn}, Unsecured(), {kPartlyOn}, std::nullopt,
       {"lock", "get (locked)", "unlock"}, "refused as NotOk", ExitStatus::Refused},
      {"forcedOnAReadingThatIsAdjusted", {kLogonOn, false, true}, Unsecured(), {kPartlyOn, Open(0x102)}, std::nullopt,
       {"lock", "get (locked)", "set (locked) 0x00000102", "get (locked)", "unlock"}, "set", ExitStatus::Ok},
      {"forcedOnAReadingThatFailed", {kLogonOn, false, true}, Unsecured(), {kUnreadable}, std::nullopt,
       {"lock", "get (locked)", "unlock"}, "refused as NotOk", ExitStatus::Refused},
      {"ifNeededFindsItInForce", {{.word = 0x003}, true}, Unsecured(), {Open(0x003)}, std::nullopt,
       {"lock", "get (locked)", "unlock"}, "nothing set", ExitStatus::Ok},
      {"ifNeededFindsNothingASetCanMend", {{.word = 0x003}, true}, Unsecured(), {kUnreadable}, std::nullopt,
       {"lock", "get (locked)", "unlock"}, "nothing set", ExitStatus::Error},
      {"ifNeededSets", {{.word = 0x103}, true}, Unsecured(), {Open(0x003), Open(0x103)}, std::nullopt,
       {"lock", "get (locked)", "set (locked) 0x00000103", "get (locked)", "unlock"}, "set", ExitStatus::Ok},
      // Made only on the reading a person confirmed.
      {"basisChanged", {kLogonOn, false, false, &kConfirmed}, Unsecured(), {Open(0x103)}, std::nullopt,
       {"lock", "get (locked)", "unlock"}, "refused as Changed", ExitStatus::Refused},
      {"basisAsConfirmed", {kLogonOn, false, false, &kConfirmed}, Unsecured(), {Open(0x003), Open(0x103)}, std::nullopt,
       {"lock", "get (locked)", "set (locked) 0x00000103", "get (locked)", "unlock"}, "set", ExitStatus::Ok},
  };
  return cases;
}

class SequenceTest : public SimTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, CallsInOrderAndEnds) {
  const SequenceCase& c = GetParam();
  RecordingStation station;
  station.readings = c.readings;
  station.lockRefusal = c.lockRefusal;
  const ChangeOutcome outcome = talopts::Change(c.asked.ToChange(), c.facts, station, [](std::chrono::milliseconds) {
    ADD_FAILURE() << "a lock had at once is no wait";
  });
  EXPECT_EQ(station.calls, c.calls);
  EXPECT_EQ(Ending(outcome), c.ending);
  EXPECT_EQ(talopts::Code(talopts::ExitStatusOf(outcome)), talopts::Code(c.status));
  EXPECT_TRUE(station.readings.empty()) << "every reading was taken";
}

INSTANTIATE_TEST_SUITE_P(Changes, SequenceTest, ::testing::ValuesIn(SequenceCases()), CaseName());

// The lock, a refusal's line and the reading a refusal was made on, as the outcome hands them on.
TEST_F(SimTest, RefusalsCarryWhatTheirCallerSays) {
  RecordingStation busy;
  busy.lockRefusal = talopts::DiagnosticLine(tal::lines::kChangeBusy);
  const ChangeOutcome locked = talopts::Change({kLogonOn}, Unsecured(), busy, [](std::chrono::milliseconds) {});
  const auto& lock = std::get<talopts::Refused>(locked);
  ASSERT_TRUE(lock.lockLine.has_value());
  EXPECT_EQ(lock.lockLine->text, "Another change of the start options is in progress; nothing was changed!");
  EXPECT_NE(lock.lockLine->entry, nullptr);

  RecordingStation partly;
  partly.readings = {kPartlyOn};
  const ChangeOutcome notOk = talopts::Change({kLogonOn}, Unsecured(), partly, [](std::chrono::milliseconds) {});
  const auto& refused = std::get<talopts::Refused>(notOk);
  ASSERT_TRUE(refused.reading.has_value());
  EXPECT_TRUE(*refused.reading == kPartlyOn);
  // The dialog's check before it asks a person, on the same rule.
  EXPECT_EQ(talopts::RefusalOn({kLogonOn}, kPartlyOn, Unsecured())->why, Refusal::NotOk);
  EXPECT_FALSE(talopts::RefusalOn({kLogonOn}, Open(0x003), Unsecured()).has_value());
}

TEST_F(SimTest, LockIsLetGoWhenTheSetThrows) {
  RecordingStation station;
  station.readings = {Open(0x003)};
  station.setThrows = true;
  EXPECT_THROW(talopts::Change({kLogonOn}, Unsecured(), station, [](std::chrono::milliseconds) {}), std::runtime_error);
  EXPECT_EQ(station.calls, (Calls{"lock", "get (locked)", "set (locked) 0x00000103", "unlock"}));
}

// A lock another change holds: its Lock returns once the notice has come (or after 10 s).
class HeldStation final : public RecordingStation {
 public:
  std::optional<talopts::DiagnosticLine> Lock() override {
    std::unique_lock<std::mutex> lock(mutex_);
    noticed_.wait_for(lock, std::chrono::seconds(10), [this] { return notices_ > 0; });
    return RecordingStation::Lock();
  }
  void Notice(std::chrono::milliseconds patience) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++notices_;
    patience_ = patience;
    noticed_.notify_all();
  }
  int notices() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  std::chrono::milliseconds patience() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return patience_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable noticed_;
  int notices_ = 0;
  std::chrono::milliseconds patience_{0};
};

// A change that waits for the lock says so once, after a second, with how long it will wait.
TEST_F(SimTest, WaitForTheLockIsNoticedAfterASecond) {
  HeldStation station;
  station.readings = {Open(0x003), Open(0x103)};
  const auto started = std::chrono::steady_clock::now();
  const ChangeOutcome outcome = talopts::Change({kLogonOn}, Unsecured(), station,
                                                [&station](std::chrono::milliseconds patience) { station.Notice(patience); });
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(station.notices(), 1);
  EXPECT_EQ(station.patience(), talopts::LockPatience());
  EXPECT_GE(waited, talopts::kWaitNoticeAfter) << "no notice before a second";
  EXPECT_EQ(Ending(outcome), "set");
}

}  // namespace
