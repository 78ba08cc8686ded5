// A change that ended midway is never read as a clean state: its mark, set before its first
// write and cleared after its record, makes every reading say so until the next change, which
// writes every setting, clears it; a reading that takes over a lock a dead change abandoned says
// so too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"
#include "support/lock_names.h"

namespace {

using namespace exports;

constexpr const char* kUnfinished = "The last change of the start options did not finish; this reading may show part of it!\n";
constexpr const char* kAbandoned =
    "A change of the start options ended before it finished; this reading may show part of it!\n";

// The sim offers private namespaces: the lock's mutex lives in its own.
std::string LockName() { return lock_names::InNamespace(); }

struct Reading {
  std::uint32_t result;
  StartOptions word;
  std::string text;
};

Reading Read() {
  Reading reading{0, 0xdeadbeef, ""};
  char text[TAL_TEXT_CAPACITY] = "";
  reading.result = TalGetStartOptions(&reading.word, text, sizeof text);
  reading.text = text;
  return reading;
}

std::optional<sim::RegValue> Mark() { return sim::GetValue(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue); }

TEST_F(SimTest, AChangeIsMarkedFromBeforeItsFirstWriteToAfterItsRecord) {
  OpenStation();
  sim::ResetCallCounters();
  char text[TAL_TEXT_CAPACITY] = "";
  ASSERT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(Mark(), sim::DwordValue(0)) << "cleared";

  std::size_t marked = 0;
  std::size_t cleared = 0;
  std::size_t firstWrite = 0;
  std::size_t report = 0;
  const std::vector<sim::TracedCall>& trace = sim::Trace();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const bool onMark = trace[i].subject.find(tal::kChangeMarkValue) != std::string::npos;
    if (trace[i].call == sim::Call::RegSetValueEx && onMark) (marked == 0 ? marked : cleared) = i + 1;
    if (trace[i].call == sim::Call::RegSetValueEx && !onMark && firstWrite == 0) firstWrite = i + 1;
    if (trace[i].call == sim::Call::ReportEvent) report = i + 1;
  }
  ASSERT_GT(marked, 0u);
  EXPECT_LT(marked, firstWrite) << "set before the first setting is written";
  EXPECT_GT(cleared, report) << "cleared after the record";
}

// The mark left set, as a change killed midway leaves it, with the settings half written: the
// word read is what the station holds, never OK, and the next change mends it all.
TEST_F(SimTest, AChangeThatEndedMidwayIsReadAsSuchUntilTheNextChange) {
  OpenStation();
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0");  // written before it died
  sim::SetDword(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue, 1);
  const Reading torn = Read();
  EXPECT_EQ(torn.result, TAL_STATUS_ADJUSTED);
  EXPECT_EQ(torn.word, 0x103u) << "the raw reading: the rules are not applied to it";
  EXPECT_EQ(torn.text, kUnfinished);

  char text[TAL_TEXT_CAPACITY] = "";
  EXPECT_EQ(TalSetStartOptions(0x003, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(Mark(), sim::DwordValue(0));
  const Reading mended = Read();
  EXPECT_EQ(mended.result, TAL_STATUS_OK);
  EXPECT_EQ(mended.word, 0x003u);
  EXPECT_EQ(mended.text, "");
}

// Only a set mark counts: 0, another type, or a mark that cannot be read says nothing.
TEST_F(SimTest, OnlyASetMarkSaysAChangeDidNotFinish) {
  const std::optional<sim::RegValue> marks[] = {std::nullopt, sim::DwordValue(0), sim::StringValue("1")};
  for (const std::optional<sim::RegValue>& mark : marks) {
    sim::Reset();
    OpenStation();
    if (mark) sim::SetValue(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue, *mark);
    EXPECT_EQ(Read().result, TAL_STATUS_OK);
  }
  sim::Reset();
  OpenStation();
  sim::SetDword(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue, 1);
  sim::DenyKey(HKEY_LOCAL_MACHINE, tal::kProductKey, sim::KeyRights::Read);
  EXPECT_EQ(Read().result, TAL_STATUS_OK) << "unreadable: nothing known";
}

// A mark that cannot be set is no reason not to change: the settings are written and read back.
TEST_F(SimTest, AChangeGoesAheadWhereItsMarkCannotBeWritten) {
  OpenStation();
  sim::CreateKey(HKEY_LOCAL_MACHINE, tal::kProductKey);
  sim::DenyKey(HKEY_LOCAL_MACHINE, tal::kProductKey, sim::KeyRights::Write);
  char text[TAL_TEXT_CAPACITY] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(Read().word, 0x203u);
}

// A reading that takes over a lock its holder abandoned says the change ended midway, and a
// change in progress through the whole wait is said first, whatever the mark.
TEST_F(SimTest, AReadingThatTakesOverAnAbandonedLockSaysSo) {
  OpenStation();
  sim::SetMutexState(LockName(), sim::MutexState::Abandoned);
  const Reading reading = Read();
  EXPECT_EQ(reading.result, TAL_STATUS_ADJUSTED);
  EXPECT_EQ(reading.word, 0x003u);
  EXPECT_EQ(reading.text, kAbandoned);
  EXPECT_EQ(sim::MutexOwnership(LockName()), 0u) << "released again";

  sim::SetDword(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue, 1);
  sim::SetMutexState(LockName(), sim::MutexState::HeldElsewhere);
  EXPECT_EQ(Read().text, "A change of the start options is in progress; this reading may show part of it!\n");
}

}  // namespace
