// The Winlogon value "AutoAdminLogon": what each shape of value reads as, and what the write
// replaces, refuses and never creates.
#include <optional>
#include <string>

#include "auto_logon.h"
#include "registry_paths.h"
#include "sim_test.h"

namespace {

constexpr const char* kWinlogon = tal::kWinlogonKey;

// Takes the bytes exactly as given and adds no terminator, so a case can hold data that
// StringValue would not produce.
sim::RegValue Raw(DWORD type, std::string data) { return {type, {data.begin(), data.end()}}; }

// A stored value and what it should read as. Where `readable` is false the reading gives no
// answer, and `automatic` is only a filler.
struct ValueCase {
  const char* name;
  std::optional<sim::RegValue> value;  // nullopt: the value does not exist
  bool readable;
  bool automatic;  // looked at only when readable
  friend void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }
};

// Size decides what is readable, not the type alone: "1" with its terminator is two bytes and fits
// even as REG_BINARY, while "10" takes three and a REG_DWORD four. Of the readable ones, only a
// leading '1' means automatic.
const ValueCase kValueCases[] = {
    {"one", sim::StringValue("1"), true, true},
    {"zero", sim::StringValue("0"), true, false},
    {"empty", sim::StringValue(""), true, false},
    {"otherCharacter", sim::StringValue("y"), true, false},
    {"oneWithoutTerminator", Raw(REG_SZ, "1"), true, true},
    {"noDataAtAll", Raw(REG_SZ, ""), true, false},
    {"binaryOneFits", Raw(REG_BINARY, std::string("1\0", 2)), true, true},
    {"twoCharacters", sim::StringValue("10"), false, false},
    {"dwordOne", sim::DwordValue(1), false, false},
    {"missing", std::nullopt, false, false},
};

class AutoLogonValues : public SimTest, public ::testing::WithParamInterface<ValueCase> {
 protected:
  // The key is created for every case, so "missing" tests an absent value and not an absent key.
  void SetUp() override {
    SimTest::SetUp();
    sim::CreateKey(HKEY_LOCAL_MACHINE, kWinlogon);
    if (GetParam().value) sim::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, "AutoAdminLogon", *GetParam().value);
  }
};

TEST_P(AutoLogonValues, Read) {
  const ValueCase& c = GetParam();
  bool automatic = !c.automatic;  // preset to the wrong answer
  EXPECT_EQ(tal::ReadAutoAdminLogon(automatic), c.readable);
  if (c.readable) {
    EXPECT_EQ(automatic, c.automatic);
  }
}

TEST_P(AutoLogonValues, WriteReplacesOnlyWhatItCanRead) {
  const ValueCase& c = GetParam();
  // The second pass starts from what the first one wrote: a readable value goes to "1" and then to
  // "0", and an unreadable one must survive both attempts.
  for (bool automatic : {true, false}) {
    EXPECT_EQ(tal::WriteAutoAdminLogon(automatic), c.readable);
    const auto after = sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogon, "AutoAdminLogon");
    if (c.readable) {
      // The whole value is compared, type included, so the REG_BINARY case must have become a
      // REG_SZ.
      EXPECT_EQ(after, sim::StringValue(automatic ? "1" : "0"));
    } else {
      EXPECT_EQ(after, c.value) << "left as it was, never created";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, AutoLogonValues, ::testing::ValuesIn(kValueCases), CaseName());

TEST_F(SimTest, AutoLogonWriteAlwaysWritesEvenTheSameValue) {
  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogon, "AutoAdminLogon", "0");
  EXPECT_TRUE(tal::WriteAutoAdminLogon(false));
  // An equal value is not skipped: writing "0" over "0" still counts as one write.
  EXPECT_EQ(sim::ValueWrites(), 1u);
}

TEST_F(SimTest, AutoLogonFailures) {
  bool automatic = false;
  EXPECT_FALSE(tal::ReadAutoAdminLogon(automatic)) << "no key";
  EXPECT_FALSE(tal::WriteAutoAdminLogon(true));
  // The failed write must not have created the key on its way.
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kWinlogon));

  sim::SetString(HKEY_LOCAL_MACHINE, kWinlogon, "AutoAdminLogon", "1");
  sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogon, sim::KeyRights::Write);
  EXPECT_TRUE(tal::ReadAutoAdminLogon(automatic)) << "reading asks for no write rights";
  EXPECT_TRUE(automatic);
  EXPECT_FALSE(tal::WriteAutoAdminLogon(false));
  EXPECT_EQ(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogon, "AutoAdminLogon"), sim::StringValue("1"));

  // With no rights denied any more, the key opens again and the failure comes from setting the
  // value itself.
  sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogon, sim::KeyRights::None);
  sim::FailCall(sim::Call::RegSetValueEx);
  EXPECT_FALSE(tal::WriteAutoAdminLogon(false)) << "a refused set is a failed write";
}

}  // namespace
