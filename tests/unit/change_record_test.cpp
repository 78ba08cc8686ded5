// The change record: its two strings byte for byte, its type and user, and silence when any
// step of writing it fails. Also the simulated token and event log it is written through.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "change_record.h"
#include "sim_test.h"

namespace {

// Drives tal::ReportStartOptionsChange and reads back what reached the simulated event log. The
// rows of kRecordCases pass through one parameterized test that compares both strings exactly, and
// separate tests check the source and user and break the platform calls one by one. The last two
// tests call the simulated token and event log directly, because the other results rest on them.
// The tests share the sim's global state, so a test that reports several times calls sim::Reset
// before each new run; otherwise the expected count of one record would not hold.
struct RecordCase {
  const char* name;
  StartOptions previous;
  // Shown only in the adjusted rows, as "However, requested:". There it differs from what was
  // applied: "adjusted" asks for 0x001 and gets 0x003, so the record shows mesh networking off in
  // the request and on in the new settings.
  std::uint32_t requested;
  StartOptions applied;
  std::uint32_t result;
  WORD type;
  const char* summary;
  const char* details;
  // The default lets a row leave the field out. The details then end after the previous settings,
  // as in "errorWithoutLines".
  const char* lines = "";  // the call's own lines
  // GoogleTest finds this through argument-dependent lookup and prints the case's name in
  // messages. Without it, a failure would dump the bytes of the struct.
  friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

// The headline follows the services bit, 0x001, from previous to applied. "turnedOn" goes from
// 0x100 to 0x003, so the bit appears; "turnedOff" goes from 0x603 to 0x000, so it disappears;
// "changed" has it on both sides. Equal words still read as changed. An error status replaces the
// headline whatever the bits did, as "errorOutweighsTurningOff" shows. Bits outside
// TAL_OPT_VALID_MASK never appear in the expected text.
const RecordCase kRecordCases[] = {
    {"turnedOn", 0x100, 0x003, 0x003, TAL_STATUS_OK, EVENTLOG_WARNING_TYPE,
     "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
     "\nPrevious settings were: services off, Mesh networking off, manual logon"},
    {"turnedOff", 0x603, 0x000, 0x000, TAL_STATUS_OK, EVENTLOG_WARNING_TYPE,
     "Orvane has been turned OFF.\nNew settings are: services off, Mesh networking off, autologon",
     "\nPrevious settings were: services on, Mesh networking on, autologon, restricted desktop enabled, "
     "restricted shut down enabled"},
    {"changed", 0x003, 0x203, 0x203, TAL_STATUS_OK, EVENTLOG_WARNING_TYPE,
     "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, autologon, "
     "restricted desktop enabled",
     "\nPrevious settings were: services on, Mesh networking on, autologon"},
    {"unchanged", 0x103, 0x103, 0x103, TAL_STATUS_OK, EVENTLOG_WARNING_TYPE,
     "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, manual logon",
     "\nPrevious settings were: services on, Mesh networking on, manual logon"},
    {"unchangedOff", 0x002, 0x002, 0x002, TAL_STATUS_OK, EVENTLOG_WARNING_TYPE,
     "Orvane startup options have changed.\nNew settings are: services off, Mesh networking on, autologon",
     "\nPrevious settings were: services off, Mesh networking on, autologon"},
    {"adjusted", 0x000, 0x001, 0x003, TAL_STATUS_ADJUSTED, EVENTLOG_WARNING_TYPE,
     "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
     "\nHowever, requested: services on, Mesh networking off, autologon"
     "\nPrevious settings were: services off, Mesh networking off, autologon"},
    {"adjustedUndefinedBitsNotShown", 0x003, 0x003 | ~TAL_OPT_VALID_MASK, 0x003, TAL_STATUS_ADJUSTED, EVENTLOG_WARNING_TYPE,
     "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, autologon",
     "\nHowever, requested: services on, Mesh networking on, autologon"
     "\nPrevious settings were: services on, Mesh networking on, autologon"},
    {"adjustedShutdownWithoutDesktop", 0x002, 0x401, 0x003, TAL_STATUS_ADJUSTED, EVENTLOG_WARNING_TYPE,
     "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
     "\nHowever, requested: services on, Mesh networking off, autologon, restricted shut down enabled"
     "\nPrevious settings were: services off, Mesh networking on, autologon"},
    {"adjustedOnDomainController", 0x603, 0x603, 0x103, TAL_STATUS_ADJUSTED, EVENTLOG_WARNING_TYPE,
     "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, manual logon",
     "\nHowever, requested: services on, Mesh networking on, autologon, restricted desktop enabled, "
     "restricted shut down enabled"
     "\nPrevious settings were: services on, Mesh networking on, autologon, restricted desktop enabled, "
     "restricted shut down enabled"},
    // The details of an error: the settings before, and the call's own lines, each on a line of
    // its own without its line end.
    {"error", 0x003, 0x203, 0x203, TAL_STATUS_ERROR, EVENTLOG_ERROR_TYPE,
     "Orvane startup options did not change.There was an error setting the requested options (see details)."
     "\nNew settings are: services on, Mesh networking on, autologon, restricted desktop enabled",
     "\nPrevious settings were: services on, Mesh networking on, autologon"
     "\nUnable to update Clock Sync!\nUnable to move the Power User Menu folder!",
     "Unable to update Clock Sync!\t\nUnable to move the Power User Menu folder!\t\n"},
    {"errorOutweighsTurningOff", 0x003, 0x000, 0x000, TAL_STATUS_ERROR, EVENTLOG_ERROR_TYPE,
     "Orvane startup options did not change.There was an error setting the requested options (see details)."
     "\nNew settings are: services off, Mesh networking off, autologon",
     "\nPrevious settings were: services on, Mesh networking on, autologon\nError updating autologon options!",
     "Error updating autologon options!\n"},
    {"errorAfterCorrection", 0x000, 0x001, 0x003, TAL_STATUS_ERROR, EVENTLOG_ERROR_TYPE,
     "Orvane startup options did not change.There was an error setting the requested options (see details)."
     "\nNew settings are: services on, Mesh networking on, autologon",
     "\nPrevious settings were: services off, Mesh networking off, autologon"
     "\nMesh networking enabled (Orvane is on)\nCan't write policy: Remove Run menu from Start Menu",
     "Mesh networking enabled (Orvane is on)\nCan't write policy: Remove Run menu from Start Menu\t\n"},
    {"errorWithoutLines", 0x100, 0x003, 0x003, TAL_STATUS_ERROR, EVENTLOG_ERROR_TYPE,
     "Orvane startup options did not change.There was an error setting the requested options (see details)."
     "\nNew settings are: services on, Mesh networking on, autologon",
     "\nPrevious settings were: services off, Mesh networking off, manual logon"},
};

// SimTest is also used with TEST_F, so the parameter comes in through WithParamInterface rather
// than through a second test base class.
class RecordCases : public SimTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCases, WritesBothStringsExactly) {
  const RecordCase& c = GetParam();
  tal::ReportStartOptionsChange(c.previous, c.requested, c.applied, c.result, c.lines);
  // This has to be an ASSERT: with no record, the access to element 0 below would be out of range.
  // The same goes for the count of strings further down.
  ASSERT_EQ(sim::EventRecords().size(), 1u);
  const sim::EventRecord& record = sim::EventRecords()[0];
  EXPECT_EQ(record.type, c.type);
  ASSERT_EQ(record.strings.size(), 2u);
  // The recorded side is a std::string, so this compares characters and not pointers. A changed
  // line break or space is enough to fail it.
  EXPECT_EQ(record.strings[0], c.summary);
  EXPECT_EQ(record.strings[1], c.details);
}

// The last argument generates the name of each instance. GoogleTest needs those names to be unique
// within the suite, so two rows must not end up with the same one.
INSTANTIATE_TEST_SUITE_P(Changes, RecordCases, ::testing::ValuesIn(kRecordCases), CaseName());

TEST_F(SimTest, RecordNamesItsSourceAndTheProcessUser) {
  struct User {
    const char* text;
    std::vector<std::uint8_t> sid;
  };
  // The two SIDs differ in length on purpose. A binary SID takes 8 bytes plus 4 for each
  // sub-authority, so the first has 12 bytes and the second 28. A user buffer of a fixed small
  // size would pass with one and fail with the other.
  const User users[] = {
      {"S-1-5-18", sim::MakeSid(5, {18})},
      {"S-1-5-21-3623811015-3361044348-30300820-1013", sim::MakeSid(5, {21, 3623811015, 3361044348, 30300820, 1013})},
  };
  for (const User& user : users) {
    // Drops the record of the user before, so that the count of one holds on the second pass too.
    // The user is set after the reset and before the report, which reads it from the process
    // token.
    sim::Reset();
    sim::SetProcessUser(user.sid);
    tal::ReportStartOptionsChange(0x000, 0x003, 0x003, TAL_STATUS_OK);
    ASSERT_EQ(sim::EventRecords().size(), 1u) << user.text;
    const sim::EventRecord& record = sim::EventRecords()[0];
    EXPECT_EQ(record.source, tal::kEventSource);
    EXPECT_EQ(record.category, 0);
    EXPECT_EQ(record.eventId, 0u);
    EXPECT_EQ(record.rawDataSize, 0u);
    // The raw bytes are compared first and the text form next, so a mistake in MakeSid shows up
    // against the written-out SID instead of cancelling itself out.
    EXPECT_EQ(record.userSid, user.sid) << user.text;
    EXPECT_EQ(sim::SidText(record.userSid), user.text);
    EXPECT_EQ(sim::Leaks(), "") << user.text;
  }
}

// Every platform call on the way can fail, in each way it fails; a failed step leaves no record
// and holds nothing. A failing close after the record loses nothing, and a size probe that is
// told of more room than it needs is no failure. The k-th call of the fault-free run is made to
// fail for every k, and past the last one nothing is injected.
TEST_F(SimTest, RecordIsSilentWhenAnyStepFails) {
  sim::Reset();
  tal::ReportStartOptionsChange(0x000, 0x001, 0x003, TAL_STATUS_ADJUSTED);
  // A copy, not a reference, because the runs below reset the sim and trace calls of their own
  // while this list still drives the loop.
  const std::vector<sim::TracedCall> clean = sim::Trace();
  ASSERT_EQ(sim::EventRecords().size(), 1u);

  std::set<std::string> failedSteps;
  std::set<std::string> releases;
  // Counts how often each kind of call has come up so far, which gives names such as
  // "LocalAlloc#2". It is raised once for each k, outside the loop over failures, so that all
  // failures of one call share one name.
  std::map<sim::Call, int> seen;
  for (std::uint64_t k = 1; k <= clean.size() + 1; ++k) {
    const bool past = k > clean.size();
    // The extra round has no call of its own, so Count stands in for it, and a single default
    // failure makes the inner loop run once.
    const sim::Call call = past ? sim::Call::Count : clean[k - 1].call;
    const std::string step = past ? "" : std::string(sim::CallName(call)) + "#" + std::to_string(++seen[call]);
    const std::vector<sim::Failure> failures = past ? std::vector<sim::Failure>{{}} : sim::Failures(call);
    for (const sim::Failure& failure : failures) {
      const std::string where = past ? "past the last call" : step + " failing with " + sim::FailureName(call, failure);
      sim::Reset();
      // Must come after the reset, since k counts calls from the start of the run that follows.
      // With Once, only the k-th call fails and the later ones work, so cleanup can be checked on
      // its own.
      sim::FailAt(k, sim::FaultMode::Once, failure);
      tal::ReportStartOptionsChange(0x000, 0x001, 0x003, TAL_STATUS_ADJUSTED);
      EXPECT_EQ(sim::Leaks(), "") << where;
      if (past) {
        // Zero faults at position size + 1 shows that the run makes no more calls than the traced
        // one did.
        EXPECT_EQ(sim::FaultsInjected(), 0u);
        EXPECT_EQ(sim::EventRecords().size(), 1u) << "no call failed, so the record is written";
        continue;
      }
      ASSERT_EQ(sim::FaultsInjected(), 1u) << where;
      // A size probe with no buffer normally ends in ERROR_INSUFFICIENT_BUFFER, so that code
      // injected into the probe is no failure and the record is still expected. The traced subject
      // tells the probe from the real read, which uses the same call and for which the code is a
      // real failure.
      const bool probeToldMore = call == sim::Call::GetTokenInformation &&
                                 clean[k - 1].subject.find("size probe") != std::string::npos &&
                                 failure.code == ERROR_INSUFFICIENT_BUFFER;
      if (sim::IsRelease(call) || probeToldMore) {
        EXPECT_EQ(sim::EventRecords().size(), 1u) << where;
        // A probe that was told of more room also reaches this branch, but it is no release and
        // must not enter the set.
        if (sim::IsRelease(call)) releases.insert(step);
      } else {
        EXPECT_TRUE(sim::EventRecords().empty()) << where << ": " << sim::CallTrace();
        // The record stops at the failed step: past the three text buffers, which are asked for
        // together, nothing is asked for or reported after it.
        const std::vector<sim::TracedCall>& trace = sim::Trace();
        std::size_t later = 0;
        // The failed call sits at index k - 1, so index k is the first one after it. If the first
        // LocalAlloc fails (k = 1), the calls at indexes 1 and 2 are the other two text buffers
        // and are not counted. A LocalAlloc from index 3 on, such as the one for the user, does
        // count.
        for (std::size_t i = k; i < trace.size(); ++i) {
          if (!sim::IsRelease(trace[i].call) && !(trace[i].call == sim::Call::LocalAlloc && i < 3)) ++later;
        }
        EXPECT_EQ(later, 0u) << where << ": " << sim::CallTrace();
        failedSteps.insert(step);
      }
    }
  }
  // The walk met every step: three text buffers, the token, its size probe and read, the
  // buffer for the user, the source and the report; and every release after the report.
  EXPECT_EQ(failedSteps, (std::set<std::string>{"LocalAlloc#1", "LocalAlloc#2", "LocalAlloc#3",
                                                "OpenProcessToken#1", "GetTokenInformation#1",
                                                "GetTokenInformation#2", "LocalAlloc#4",
                                                "RegisterEventSource#1", "ReportEvent#1"}));
  // The four frees answer the four allocations, CloseHandle the token and DeregisterEventSource
  // the source. Comparing whole sets catches an extra step as well as a lost one.
  EXPECT_EQ(releases, (std::set<std::string>{"DeregisterEventSource#1", "LocalFree#1", "CloseHandle#1",
                                             "LocalFree#2", "LocalFree#3", "LocalFree#4"}));
}

// The simulated token answers as the real one does: a buffer that is too small fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size, and a query needs TOKEN_QUERY.
TEST_F(SimTest, SimulatedTokenReportsTheSizeItNeeds) {
  const std::vector<std::uint8_t> sid = sim::MakeSid(5, {21, 7, 8, 9, 1001});
  sim::SetProcessUser(sid);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(sim::OpenTokenHandles(), 1u);

  // Starts as a value no real size would have, so the check below proves that the failing call
  // wrote it.
  DWORD needed = 0xdeadbeef;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The SID lies behind the structure in the same buffer. Here it has five sub-authorities and so
  // 28 bytes; with a TOKEN_USER of 16 bytes on 64-bit Windows, 44 are needed.
  EXPECT_EQ(needed, sizeof(TOKEN_USER) + sid.size());

  std::vector<std::uint8_t> buffer(needed, 0xAA);
  DWORD tooSmall = 0;
  // One byte short is the tightest failing size. The 0xAA fill then shows whether anything was
  // written in part.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer.data(), needed - 1, &tooSmall));
  EXPECT_EQ(tooSmall, needed);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(needed, 0xAA)) << "nothing written on failure";

  DWORD written = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &written));
  EXPECT_EQ(written, needed);
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  // The Sid pointer is only good as long as the buffer lives, so the bytes are copied out for the
  // comparison.
  const auto* bytes = static_cast<const std::uint8_t*>(user->User.Sid);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + sid.size()), sid);
  EXPECT_EQ(sim::SidText(sid), "S-1-5-21-7-8-9-1001");
  ASSERT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(token)) << "a handle closes once";

  HANDLE noQuery = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &noQuery));
  // The same null buffer that gave ERROR_INSUFFICIENT_BUFFER above gives ERROR_ACCESS_DENIED here,
  // so the right to query is checked before the size.
  EXPECT_FALSE(GetTokenInformation(noQuery, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(noQuery);
}

TEST_F(SimTest, SimulatedEventSourceKeepsWhatIsReported) {
  HANDLE source = RegisterEventSourceA(nullptr, "Some Source");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(sim::OpenEventSources(), 1u);
  // The empty string in the middle shows that the log takes strings by the count passed to it and
  // does not stop at an empty one.
  LPCSTR strings[3] = {"one", "", "three"};
  const std::vector<std::uint8_t> sid = sim::MakeSid(5, {32, 544});
  // ReportEventA takes the SID through a non-const pointer, which the data of a const vector
  // cannot supply. The constant original stays for the comparison.
  std::vector<std::uint8_t> sidBuffer = sid;
  char raw[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 7, 42, sidBuffer.data(), 3, sizeof raw, strings, raw));
  ASSERT_TRUE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(CloseHandle(source)) << "an event source is not a kernel handle";
  // Succeeds after the refused CloseHandle, so that attempt left the source open. Reporting to it
  // afterwards must fail and add nothing, which the count of two below confirms.
  ASSERT_TRUE(DeregisterEventSource(source));
  EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));

  ASSERT_EQ(sim::EventRecords().size(), 2u);
  const sim::EventRecord& first = sim::EventRecords()[0];
  EXPECT_EQ(first.source, "Some Source");
  EXPECT_EQ(first.type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(first.category, 7);
  EXPECT_EQ(first.eventId, 42u);
  EXPECT_EQ(first.userSid, sid);
  EXPECT_EQ(first.strings, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(first.rawDataSize, sizeof raw);
  EXPECT_TRUE(sim::EventRecords()[1].userSid.empty());
  EXPECT_TRUE(sim::EventRecords()[1].strings.empty());

  EXPECT_EQ(RegisterEventSourceA("\\\\elsewhere", "Some Source"), nullptr) << "only the local log";
}

}  // namespace
