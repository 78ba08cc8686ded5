// The user's record of which folder holds their Power User Menu: only the values this library
// writes say anything; whatever else stands there is no record, and one that cannot be read is
// told apart from one that is not there.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "menu_record.h"
#include "registry_paths.h"
#include "sim_test.h"

namespace {

using tal::UsersMenu;

// Each case stores its value under a key the test has already made, so nullopt stands for a
// missing value, not a missing key; the missing key has a test of its own below.
struct RecordCase {
  const char* name;
  std::optional<sim::RegValue> value;  // nullopt: the key without the value
  UsersMenu recorded;
  friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

// Type and bytes go in as given, so a case can pair a type with a length that does not fit it, as
// REG_DWORD with a single byte.
sim::RegValue Raw(DWORD type, std::vector<std::uint8_t> data) { return {type, std::move(data)}; }

// The four-byte binary cases hold the same bytes as the DWORDs 1 and 0, so only the type tells
// them from a record.
const RecordCase kRecords[] = {
    {"inBackup", sim::DwordValue(1), UsersMenu::InBackup},
    {"inMenuFolder", sim::DwordValue(0), UsersMenu::InMenuFolder},
    {"anotherNumber", sim::DwordValue(2), UsersMenu::Unknown},
    {"noValue", std::nullopt, UsersMenu::Unknown},
    {"oneAsAString", sim::StringValue("1"), UsersMenu::Unknown},
    {"oneAsBinary", Raw(REG_BINARY, {1, 0, 0, 0}), UsersMenu::Unknown},
    {"zeroAsBinary", Raw(REG_BINARY, {0, 0, 0, 0}), UsersMenu::Unknown},
    {"oneInOneByte", Raw(REG_DWORD, {1}), UsersMenu::Unknown},
    {"zeroWithoutData", Raw(REG_DWORD, {}), UsersMenu::Unknown},
    {"oneAsAQword", Raw(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), UsersMenu::Unknown},
};

class Records : public SimTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, ReadUsersMenuRecord) {
  const RecordCase& c = GetParam();
  sim::CreateKey(HKEY_CURRENT_USER, tal::kUserProductKey);
  if (c.value) sim::SetValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue, *c.value);
  // Starts from an answer other than the expected one, so a read that returns true without setting
  // it fails: InMenuFolder where InBackup is expected, else InBackup.
  UsersMenu recorded = UsersMenu::InBackup == c.recorded ? UsersMenu::InMenuFolder : UsersMenu::InBackup;
  // True for the Unknown cases as well: the result says whether the look succeeded, not whether it
  // found a record.
  EXPECT_TRUE(tal::ReadUsersMenuRecord(recorded));
  EXPECT_EQ(recorded, c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Values, Records, ::testing::ValuesIn(kRecords), CaseName());

TEST_F(SimTest, NoKeyIsNoRecordAndAKeyThatCannotBeReadIsNoAnswer) {
  UsersMenu recorded = UsersMenu::InBackup;
  EXPECT_TRUE(tal::ReadUsersMenuRecord(recorded));
  EXPECT_EQ(recorded, UsersMenu::Unknown);

  sim::SetDword(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue, 1);
  sim::DenyKey(HKEY_CURRENT_USER, tal::kUserProductKey, sim::KeyRights::Read);
  EXPECT_FALSE(tal::ReadUsersMenuRecord(recorded));
  // Starts afresh without the denial, so that this time the failure comes from the value query.
  sim::Reset();
  sim::SetDword(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue, 1);
  sim::FailCall(sim::Call::RegQueryValueEx, 1, sim::FaultMode::Once, sim::Failure{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(tal::ReadUsersMenuRecord(recorded));
}

TEST_F(SimTest, TheRecordIsWrittenAsTheReadTakesIt) {
  for (const UsersMenu where : {UsersMenu::InBackup, UsersMenu::InMenuFolder}) {
    // Clears the previous round's record, so each write has to succeed without one to build on.
    sim::Reset();
    ASSERT_TRUE(tal::WriteUsersMenuRecord(where));
    EXPECT_EQ(sim::GetValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue),
              sim::DwordValue(where == UsersMenu::InBackup ? 1 : 0));
    UsersMenu recorded = UsersMenu::Unknown;
    EXPECT_TRUE(tal::ReadUsersMenuRecord(recorded));
    EXPECT_EQ(recorded, where);
  }
  EXPECT_FALSE(tal::WriteUsersMenuRecord(UsersMenu::Unknown)) << "a record that says nothing is never written";
  // The loop ended with InMenuFolder, so 0 is what the refused write must leave standing.
  EXPECT_EQ(sim::GetValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue), sim::DwordValue(0));
  sim::DenyKey(HKEY_CURRENT_USER, tal::kUserProductKey, sim::KeyRights::Write);
  EXPECT_FALSE(tal::WriteUsersMenuRecord(UsersMenu::InBackup));
  // InBackup would have stored 1; the 0 still there shows that a failed write leaves the earlier
  // record whole.
  EXPECT_EQ(sim::GetValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue), sim::DwordValue(0));
}

}  // namespace
