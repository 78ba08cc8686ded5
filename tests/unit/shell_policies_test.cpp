// The shell restriction policies: what each state of the three tables reads as, with its lines,
// and what writing a desktop mode leaves in the registry.
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "registry_paths.h"
#include "shell_policies.h"
#include "sim_test.h"

namespace {

using tal::BasePolicies;
using tal::DesktopMode;
using tal::DesktopPolicies;
using tal::PolicyEntry;
using tal::ShutdownPolicies;

// Drives the policy reader and writer against a simulated registry and compares return value,
// mode, message text and raw values with tables of cases. Each test seeds the registry with
// SetTable plus single-value overrides, arms denials or faults where a case needs them, then calls
// the code under test. Expected registry contents come from walking the same policy tables the
// code uses, so one separate test spells out their rows by name. The simulated registry is shared
// state: a test that loops over cases resets it at the start of each pass, and counters are zeroed
// after seeding so that only the tested call is measured.
constexpr const char* kExplorer = tal::kExplorerPolicies;
constexpr const char* kSystem = tal::kSystemPolicies;
constexpr const char* kGeneric = "One or more policy settings are inconsistent!\t\n";
constexpr const char* kNoCloseTitle =
    "Remove and prevent access to the Shut Down, Restart, Sleep, and Hibernate commands";
constexpr auto kUnwritten = static_cast<DesktopMode>(0x5A5A);  // preset: the mode is not written
constexpr const char* kEarlier = "earlier\n";                  // the buffer's text on entry

// The state of every row of a table.
enum class Fill { Missing, Zero, One };

// Writes 1 or 0 to each row up to the one whose subkey is null. Missing deletes nothing, it merely
// skips the writes, so it gives unset values only on a registry that did not hold them before.
void SetTable(const PolicyEntry* table, Fill fill) {
  for (const PolicyEntry* row = table; row->subkey != nullptr; ++row) {
    if (fill != Fill::Missing) sim::SetDword(row->root, row->subkey, row->valueName, fill == Fill::One);
  }
}

// Takes the raw values in row order, with nullopt for an absent one. Comparing these with Filled
// tells a missing value from a stored 0, which ReadDesktopMode treats alike.
std::vector<std::optional<sim::RegValue>> Values(const PolicyEntry* table) {
  std::vector<std::optional<sim::RegValue>> values;
  for (const PolicyEntry* row = table; row->subkey != nullptr; ++row) {
    values.push_back(sim::GetValue(row->root, row->subkey, row->valueName));
  }
  return values;
}

// The expected counterpart of Values: same walk, same order, one element per row, so the two
// vectors can be compared whole or patched at a row's index.
std::vector<std::optional<sim::RegValue>> Filled(const PolicyEntry* table, Fill fill) {
  std::vector<std::optional<sim::RegValue>> values;
  for (const PolicyEntry* row = table; row->subkey != nullptr; ++row) {
    if (fill == Fill::Missing) {
      values.push_back(std::nullopt);
    } else {
      values.push_back(sim::DwordValue(fill == Fill::One));
    }
  }
  return values;
}

// Gives full control over type and length, which SetDword does not: a REG_DWORD of one byte, or
// eight bytes of REG_QWORD. Bytes are in stored order, so {1, 0, 0, 0} is a little-endian 1.
sim::RegValue Raw(DWORD type, std::vector<std::uint8_t> bytes) { return {type, std::move(bytes)}; }

// A caller's message buffer that already holds a line.
struct Buffer {
  // Far larger than the 1000 bytes in which the policy lines are collected, so it is never this
  // buffer that cuts a text short.
  char text[4096] = {};
  Buffer() { std::strcpy(text, kEarlier); }
  // Hands out a pointer into this object, so the Buffer must outlive the call that uses it.
  tal::MessageBuffer get() { return {text, sizeof text}; }
  // Drops the 8 characters of kEarlier and returns what was appended behind them. If the callee
  // left a text shorter than that, substr throws std::out_of_range and the test fails.
  std::string added() const { return std::string(text).substr(std::strlen(kEarlier)); }
};

// ---- reading ------------------------------------------------------------------------------

// The row of any table with this value name.
const PolicyEntry& Row(const std::string& valueName) {
  // Tables are searched in list order and the first match wins, so a value name has to be unique
  // across them. A misspelt name in a case throws instead of quietly seeding nothing.
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const PolicyEntry& row : tal::Rows(table.rows)) {
      if (row.valueName == valueName) return row;
    }
  }
  throw std::logic_error("no policy row " + valueName);
}

// One value that departs from its table's fill. It is stored after the fills and therefore
// replaces what they wrote.
struct Override {
  const char* valueName;
  sim::RegValue value;
};

// One registry state and what reading it must give. A mode of kUnwritten means the caller's
// variable has to keep its preset, which is a different outcome from Inconsistent being stored in
// it.
struct ModeCase {
  const char* name;
  Fill base, desktop, shutdown;
  std::vector<Override> overrides;
  bool ok;
  DesktopMode mode;
  // The exact text appended to the buffer; empty when a mode is recognised.
  std::string text;
  // Optional last step of the setup, for denied keys, injected faults or deletions that fills and
  // overrides cannot express.
  void (*arm)() = nullptr;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
  // bytes.
  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

// The line each row of a table, from its first'th on, gives with a fixed text.
std::string LinesOfRows(const char* fixedText, const PolicyEntry* table, std::size_t first) {
  std::string lines;
  for (const PolicyEntry& row : tal::Rows(table).subspan(first)) lines += std::string(fixedText) + row.description + "\t\n";
  return lines;
}

const ModeCase kModeCases[] = {
    {"nothingSet", Fill::Missing, Fill::Missing, Fill::Missing, {}, false, tal::DesktopMode::Inconsistent, kGeneric},
    {"everythingZero", Fill::Zero, Fill::Zero, Fill::Zero, {}, false, tal::DesktopMode::Inconsistent, kGeneric},
    {"open", Fill::One, Fill::Zero, Fill::Zero, {}, true, tal::DesktopMode::Open, ""},
    {"openWithRestrictionsMissing", Fill::One, Fill::Missing, Fill::Missing, {}, true, tal::DesktopMode::Open, ""},
    {"restricted", Fill::One, Fill::One, Fill::Zero, {}, true, tal::DesktopMode::Restricted, ""},
    {"restrictedNoCloseMissing", Fill::One, Fill::One, Fill::Missing, {}, true, tal::DesktopMode::Restricted, ""},
    {"restrictedNoShutdown", Fill::One, Fill::One, Fill::One, {}, true, tal::DesktopMode::RestrictedNoShutdown, ""},
    {"noCloseWithoutRestrictedDesktop", Fill::One, Fill::Zero, Fill::One, {}, false, tal::DesktopMode::Inconsistent, kGeneric},
    {"restrictionsWithoutBase", Fill::Zero, Fill::One, Fill::Zero, {}, false, tal::DesktopMode::Inconsistent, kGeneric},
    {"oneDesktopRowDisabled", Fill::One, Fill::One, Fill::Zero, {{"NoRun", sim::DwordValue(0)}},
     false, kUnwritten, "Policy disabled: Remove Run menu from Start Menu\t\n"},
    {"badValueCountsNeitherSetNorUnset", Fill::One, Fill::One, Fill::One,
     {{"DisableTaskMgr", sim::DwordValue(2)}}, false, kUnwritten,
     "Policy has bad value: Remove Task Manager\t\n"},
    {"badValueInATableThatIsOff", Fill::One, Fill::Missing, Fill::Missing,
     {{"NoDesktop", sim::DwordValue(2)}}, false, kUnwritten,
     "Policy has bad value: Hide and disable all items on the desktop\t\n"},
    {"bigEndianOneIsWrongType", Fill::One, Fill::One, Fill::One,
     {{"NoClose", Raw(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1})}}, false, kUnwritten,
     std::string("Policy is not a REG_DWORD: ") + kNoCloseTitle + "\t\n"},
    {"binaryOneIsWrongType", Fill::One, Fill::Zero, Fill::Zero,
     {{"NoWelcomeScreen", Raw(REG_BINARY, {1, 0, 0, 0})}}, false, kUnwritten,
     "Policy is not a REG_DWORD: Don't display the Getting Started welcome screen at logon)\t\n"},
    {"qwordCountsAsNotSet", Fill::One, Fill::One, Fill::One,
     {{"DisableChangePassword", Raw(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0})}}, false, kUnwritten,
     "Policy not set: Remove Change Password\t\n"},
    {"qwordNoCloseReadsAsOff", Fill::One, Fill::One, Fill::Missing,
     {{"NoClose", Raw(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0})}}, true, tal::DesktopMode::Restricted, ""},
    {"badValueLineBeforeUnsetLine", Fill::One, Fill::Zero, Fill::Zero,
     {{"ForceActiveDesktopOn", sim::DwordValue(0)}, {"Intellimenus", sim::DwordValue(2)}}, false, kUnwritten,
     "Policy has bad value: Turn off personalized menus\t\nPolicy disabled: Enable Active Desktop\t\n"},
    {"linesOfEveryTableInTableOrder", Fill::One, Fill::One, Fill::One,
     {{"HideSCAHealth", sim::DwordValue(7)},
      {"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", sim::DwordValue(0)},
      {"NoClose", sim::StringValue("1")}},
     false, kUnwritten,
     std::string("Policy has bad value: Remove the Action Center icon\t\n"
                 "Policy disabled: Remove My Computer from the Start Menu\t\n"
                 "Policy is not a REG_DWORD: ") + kNoCloseTitle + "\t\n"},
    // A REG_DWORD with fewer than four bytes is judged by the bytes it has.
    {"oneByteOneIsSet", Fill::One, Fill::One, Fill::Missing, {{"NoClose", Raw(REG_DWORD, {1})}},
     true, tal::DesktopMode::RestrictedNoShutdown, ""},
    {"oneByteZeroIsDisabled", Fill::One, Fill::One, Fill::Zero, {{"NoActiveDesktop", Raw(REG_DWORD, {0})}},
     false, kUnwritten, "Policy disabled: Disable Active Desktop\t\n"},
    {"noDataIsDisabled", Fill::One, Fill::One, Fill::Zero, {{"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", Raw(REG_DWORD, {})}},
     false, kUnwritten, "Policy disabled: Remove My Computer from the Start Menu\t\n"},
    {"twoBytesTwoIsBad", Fill::One, Fill::One, Fill::One, {{"Disabled", Raw(REG_DWORD, {2, 0})}},
     false, kUnwritten, "Policy has bad value: Prevent Windows Anytime Upgrade from running\t\n"},
    // One stray policy on an open desktop: every other row of its table is listed, whole.
    {"oneStrayPolicyListsEveryUnsetRow", Fill::One, Fill::Missing, Fill::Missing, {{"NoActiveDesktop", sim::DwordValue(1)}},
     false, kUnwritten, LinesOfRows("Policy not set: ", DesktopPolicies, 1)},
    {"oneStrayPolicyOnEveryTable", Fill::One, Fill::Missing, Fill::Missing,
     {{"NoActiveDesktop", sim::DwordValue(1)}}, false, kUnwritten,
     LinesOfRows("Policy not set: ", BasePolicies, 1) + LinesOfRows("Policy not set: ", DesktopPolicies, 1),
     [] {  // only row 1 of BasePolicies stays enforced
       for (const PolicyEntry& row : tal::Rows(BasePolicies).subspan(1)) {
         sim::DeleteValue(row.root, row.subkey, row.valueName);
       }
     }},
    {"unreadableKeyCountsAsNotSet", Fill::One, Fill::One, Fill::One, {}, true, tal::DesktopMode::Restricted, "",
     [] { sim::DenyKey(HKEY_LOCAL_MACHINE, kExplorer, sim::KeyRights::Read); }},
    {"failedQueryCountsAsNotSet", Fill::One, Fill::One, Fill::Zero, {}, false, kUnwritten,
     "Policy not set: Enable Active Desktop\t\n", [] { sim::FailCall(sim::Call::RegQueryValueEx, 1); }},
    {"readingAsksNoWriteRights", Fill::One, Fill::One, Fill::One, {}, true, tal::DesktopMode::RestrictedNoShutdown, "",
     [] {
       sim::DenyKey(HKEY_LOCAL_MACHINE, kExplorer, sim::KeyRights::Write);
       sim::DenyKey(HKEY_CURRENT_USER, kExplorer, sim::KeyRights::Write);
       sim::DenyKey(HKEY_CURRENT_USER, kSystem, sim::KeyRights::Write);
     }},
};

class DesktopModeReadings : public SimTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The order matters: the base fixture first, then the uniform fills, then the overrides that
  // replace single values, and the case's own step last.
  void SetUp() override {
    SimTest::SetUp();
    const ModeCase& c = GetParam();
    SetTable(BasePolicies, c.base);
    SetTable(DesktopPolicies, c.desktop);
    SetTable(ShutdownPolicies, c.shutdown);
    for (const Override& o : c.overrides) {
      const PolicyEntry& row = Row(o.valueName);
      sim::SetValue(row.root, row.subkey, row.valueName, o.value);
    }
    // Zeroed after the seeding, so that the open and write counts checked later belong to the read
    // alone. Denials and faults are armed after this point and cannot disturb the seeding.
    sim::ResetCallCounters();
    if (c.arm != nullptr) c.arm();
  }
};

// Checks the verdict and also how it is reached. One key open per row shows that reading does not
// stop at the first bad row or table, which is what lets one call report lines from all three.
TEST_P(DesktopModeReadings, ReadDesktopMode) {
  const ModeCase& c = GetParam();
  Buffer buffer;
  DesktopMode mode = kUnwritten;
  EXPECT_EQ(tal::ReadDesktopMode(mode, buffer.get()), c.ok);
  EXPECT_EQ(mode, c.mode);
  EXPECT_EQ(buffer.added(), c.text);
  EXPECT_EQ(sim::Calls(sim::Call::RegOpenKeyEx), tal::PolicyRowCount()) << "every row of every table";
  // Reading must leave the registry untouched, also in the states it rejects.
  EXPECT_EQ(sim::ValueWrites(), 0u);
}

// Repeats the same states with an empty MessageBuffer. The text is optional, and leaving it out
// must change neither the result nor the mode, not even where the collected lines overflow.
TEST_P(DesktopModeReadings, ReadDesktopModeWithoutBuffer) {
  const ModeCase& c = GetParam();
  DesktopMode mode = kUnwritten;
  EXPECT_EQ(tal::ReadDesktopMode(mode, {}), c.ok);
  EXPECT_EQ(mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Readings, DesktopModeReadings, ::testing::ValuesIn(kModeCases), CaseName());

// The return value says whether the rows agree, allSet which way they agree. With 24 rows at 1 and
// NoDesktop at 0 the call returns false, allSet is false and one line names that row.
TEST_F(SimTest, CheckPolicyTableAlwaysWritesAllSet) {
  struct TableCase {
    const char* name;
    Fill fill;
    std::optional<std::uint32_t> row3;  // value of row 3, when set
    // Expected return value: true when the rows agree, be it on or off.
    bool judged;
    // False for a missing table, a zero table and a mixed one alike; only the return value
    // separates the last from the others.
    bool allSet;
    const char* text;
  };
  const TableCase cases[] = {
      {"enforced", Fill::One, std::nullopt, true, true, ""},
      {"missing", Fill::Missing, std::nullopt, true, false, ""},
      {"zero", Fill::Zero, std::nullopt, true, false, ""},
      {"mixed", Fill::One, 0u, false, false, "Policy disabled: Hide and disable all items on the desktop\t\n"},
      {"badValue", Fill::One, 3u, false, false, "Policy has bad value: Hide and disable all items on the desktop\t\n"},
  };
  for (const TableCase& c : cases) {
    for (bool withBuffer : {true, false}) {
      // Ten passes share one test, so each starts from an empty registry. Otherwise values from
      // the previous fill would survive into the "missing" case.
      sim::Reset();
      SetTable(DesktopPolicies, c.fill);
      if (c.row3) sim::SetDword(HKEY_CURRENT_USER, kExplorer, "NoDesktop", *c.row3);
      Buffer buffer;
      // Starts as the opposite of the expected value, so a call that left it unwritten would fail
      // the check below.
      bool allSet = !c.allSet;
      EXPECT_EQ(tal::CheckPolicyTable(DesktopPolicies, allSet, withBuffer ? buffer.get() : tal::MessageBuffer{}),
                c.judged)
          << c.name;
      EXPECT_EQ(allSet, c.allSet) << c.name;
      // Without a buffer nothing may reach the local text, so it must still hold just its opening
      // line.
      EXPECT_EQ(buffer.added(), withBuffer ? c.text : "") << c.name;
      EXPECT_EQ(sim::Leaks(), "") << c.name;
    }
  }
}

// ---- writing ------------------------------------------------------------------------------

struct ApplyCase {
  // Shown by PrintTo when the case fails.
  const char* name;
  DesktopMode mode;
  Fill before;               // every table
  bool machineRefusesWrite;  // the machine-wide key of "NoClose" cannot be opened for writing
  // Expected return of ApplyDesktopMode. It is false for a value that is no desktop mode, even
  // though the base table is still written and no line is added.
  bool ok;
  // Expected raw fill of each table afterwards. Missing and Zero are kept apart here, since a
  // table that was skipped stays Missing while one that was cleared becomes Zero.
  Fill base, desktop, shutdown;
  std::string text;
  // What a read finds afterwards.
  bool readOk;
  // Can differ from the mode asked for: applying Inconsistent to a blank registry writes only the
  // base table, and that reads back as Open.
  DesktopMode readMode;
  friend void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }
};

// A value that is no mode enforces the base table and leaves the other two as they were, so the
// mode read afterwards depends on the earlier state: Open after Missing or Zero,
// RestrictedNoShutdown after One. When the machine-wide key refuses writes, clearing NoClose fails
// only if it is in force. From One, Open ends as on, off, on, which is no mode; from Missing,
// Restricted still succeeds because there was nothing to lift.
const ApplyCase kApplyCases[] = {
    {"openOnBlankStation", tal::DesktopMode::Open, Fill::Missing, false, true, Fill::One, Fill::Zero, Fill::Zero, "",
     true, tal::DesktopMode::Open},
    {"openFromRestricted", tal::DesktopMode::Open, Fill::One, false, true, Fill::One, Fill::Zero, Fill::Zero, "",
     true, tal::DesktopMode::Open},
    {"restricted", tal::DesktopMode::Restricted, Fill::Missing, false, true, Fill::One, Fill::One, Fill::Zero, "",
     true, tal::DesktopMode::Restricted},
    {"restrictedFromNoShutdown", tal::DesktopMode::Restricted, Fill::One, false, true, Fill::One, Fill::One, Fill::Zero,
     "", true, tal::DesktopMode::Restricted},
    {"restrictedNoShutdown", tal::DesktopMode::RestrictedNoShutdown, Fill::Zero, false, true, Fill::One, Fill::One,
     Fill::One, "", true, tal::DesktopMode::RestrictedNoShutdown},
    {"inconsistentWritesOnlyBase", tal::DesktopMode::Inconsistent, Fill::Missing, false, false, Fill::One, Fill::Missing,
     Fill::Missing, "", true, tal::DesktopMode::Open},
    {"unknownModeWritesOnlyBase", static_cast<DesktopMode>(3), Fill::Zero, false, false, Fill::One,
     Fill::Zero, Fill::Zero, "", true, tal::DesktopMode::Open},
    {"negativeModeWritesOnlyBase", static_cast<DesktopMode>(-7), Fill::One, false, false, Fill::One,
     Fill::One, Fill::One, "", true, tal::DesktopMode::RestrictedNoShutdown},
    // The shut down commands cannot be given back: the user stays without them, and says so.
    {"openWhenMachineRefuses", tal::DesktopMode::Open, Fill::One, true, false, Fill::One, Fill::Zero, Fill::One,
     std::string("Can't write policy: ") + kNoCloseTitle + "\t\n", false, tal::DesktopMode::Inconsistent},
    {"restrictedWhenMachineRefuses", tal::DesktopMode::Restricted, Fill::Missing, true, true, Fill::One, Fill::One,
     Fill::Missing, "", true, tal::DesktopMode::Restricted},
    {"restrictedNoShutdownWhenMachineRefuses", tal::DesktopMode::RestrictedNoShutdown, Fill::Missing, true, false,
     Fill::One, Fill::One, Fill::Missing, std::string("Can't write policy: ") + kNoCloseTitle + "\t\n", true,
     tal::DesktopMode::Restricted},
};

// Adds no setup of its own; the test body seeds the registry from the case's single starting fill.
class DesktopModeWrites : public SimTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(DesktopModeWrites, ApplyDesktopMode) {
  const ApplyCase& c = GetParam();
  SetTable(BasePolicies, c.before);
  SetTable(DesktopPolicies, c.before);
  SetTable(ShutdownPolicies, c.before);
  // Reading stays allowed, so the final read can still see a NoClose that could not be changed.
  if (c.machineRefusesWrite) sim::DenyKey(HKEY_LOCAL_MACHINE, kExplorer, sim::KeyRights::Write);

  Buffer buffer;
  EXPECT_EQ(tal::ApplyDesktopMode(c.mode, buffer.get()), c.ok);
  EXPECT_EQ(buffer.added(), c.text);
  // Raw values are compared before the mode is read back. The mode alone would not show whether an
  // off table was written as 0 or left missing.
  EXPECT_EQ(Values(BasePolicies), Filled(BasePolicies, c.base));
  EXPECT_EQ(Values(DesktopPolicies), Filled(DesktopPolicies, c.desktop));
  EXPECT_EQ(Values(ShutdownPolicies), Filled(ShutdownPolicies, c.shutdown));

  // The round trip: what was applied is judged by the reader, starting from a preset that shows
  // whether it stored a mode at all.
  DesktopMode mode = kUnwritten;
  EXPECT_EQ(tal::ReadDesktopMode(mode, {}), c.readOk);
  EXPECT_EQ(mode, c.readMode);
}

INSTANTIATE_TEST_SUITE_P(Modes, DesktopModeWrites, ::testing::ValuesIn(kApplyCases), CaseName());

TEST_F(SimTest, WriteCreatesMissingKeysAndNeverDeletesValues) {
  // Clearing on an empty registry stores a 0 for each row; it neither skips the absent values nor
  // removes them.
  EXPECT_TRUE(tal::WritePolicyTable(BasePolicies, false, {}));
  EXPECT_EQ(Values(BasePolicies), Filled(BasePolicies, Fill::Zero));
  // Nothing was seeded, so this key, which holds the row "Disabled", can only come from the write.
  EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, std::string(kExplorer) + "\\WAU"));
}

TEST_F(SimTest, WriteReportsOnlyPoliciesThatCouldNotBePutInForce) {
  // A row can fail at either of two steps, opening or creating its key and storing its value, and
  // both must be reported alike.
  for (sim::Call call : {sim::Call::RegCreateKeyEx, sim::Call::RegSetValueEx}) {
    for (bool enforce : {true, false}) {
      SCOPED_TRACE(std::string(sim::CallName(call)) + (enforce ? " enforce" : " clear"));
      sim::Reset();
      // The second call belongs to the second row, HideSCAHealth, whose description appears in the
      // expected line.
      sim::FailCall(call, 2);
      Buffer buffer;
      // The same fault is a failure when enforcing but not when clearing: the value was never set,
      // so the policy is already lifted.
      EXPECT_EQ(tal::WritePolicyTable(BasePolicies, enforce, buffer.get()), !enforce);
      EXPECT_EQ(buffer.added(), enforce ? "Can't write policy: Remove the Action Center icon\t\n" : "");
      auto expected = Filled(BasePolicies, enforce ? Fill::One : Fill::Zero);
      expected[1] = std::nullopt;  // every other row is written all the same
      EXPECT_EQ(Values(BasePolicies), expected);
      EXPECT_EQ(sim::Leaks(), "");
    }
  }
  sim::Reset();
  // The table has a single row, so failing from the first call on leaves no way for NoClose to be
  // stored.
  sim::FailCall(sim::Call::RegSetValueEx, 1, sim::FaultMode::FromThenOn);
  EXPECT_FALSE(tal::WritePolicyTable(ShutdownPolicies, true, {})) << "the same without a buffer";
}

// A policy that cannot be lifted is a failure while it stays in force (or holds anything but 0);
// one that is not set, or 0 already, is lifted whatever the write of 0 says.
TEST_F(SimTest, APolicyThatCannotBeLiftedIsAFailureWhileItHoldsAnything) {
  // A value held before the refused write of 0, and whether clearing the table still counts as
  // done.
  struct Case {
    const char* name;
    std::optional<sim::RegValue> before;
    bool written;
  };
  const Case cases[] = {
      {"inForce", sim::DwordValue(1), false},
      {"badValue", sim::DwordValue(2), false},
      {"wrongType", sim::StringValue("1"), false},
      {"alreadyZero", sim::DwordValue(0), true},
      {"notSet", std::nullopt, true},
  };
  // One row decides the outcome. The rest of the table is unset, so those rows count as lifted
  // whether or not their writes succeed.
  const PolicyEntry& row = DesktopPolicies[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    if (c.before) sim::SetValue(row.root, row.subkey, row.valueName, *c.before);
    // The denial applies to the whole key, so rows that share this subkey are refused too. They
    // add no line because they hold nothing.
    sim::DenyKey(row.root, row.subkey, sim::KeyRights::Write);
    Buffer buffer;
    EXPECT_EQ(tal::WritePolicyTable(DesktopPolicies, false, buffer.get()), c.written);
    EXPECT_EQ(buffer.added(), c.written ? "" : std::string("Can't write policy: ") + row.description + "\t\n");
    // Compares type and bytes, so a string "1" must still be that string after the refused write.
    EXPECT_EQ(sim::GetValue(row.root, row.subkey, row.valueName), c.before) << "left as it was";
  }
}

TEST_F(SimTest, ATableOfOnlyItsTerminatorTouchesNothing) {
  const PolicyEntry empty[] = {{tal::kCurrentUser, nullptr, nullptr, 0, nullptr}};
  Buffer buffer;
  bool allSet = true;
  EXPECT_TRUE(tal::CheckPolicyTable(empty, allSet, buffer.get()));
  EXPECT_FALSE(allSet);
  EXPECT_TRUE(tal::WritePolicyTable(empty, true, buffer.get()));
  EXPECT_EQ(buffer.added(), "");
  EXPECT_EQ(sim::SiteCalls(), 0u);
}

// The one test that names every row: a row added to or taken from a table shows here, and the
// other tests compute what they expect from the tables.
TEST(PolicyTables, ShapeOfTheThreeTables) {
  struct Shape {
    const PolicyEntry* table;
    std::vector<std::string> valueNames;
    HKEY root;
  };
  const Shape shapes[] = {
      {BasePolicies,
       {"ForceActiveDesktopOn", "HideSCAHealth", "Intellimenus", "NoFavoritesMenu", "NoRecentDocsHistory",
        "NoRecentDocsMenu", "NoSMHelp", "NoSMMyPictures", "NoStartMenuMFUprogramsList", "NoStartMenuMyGames",
        "NoStartMenuMyMusic", "NoTaskGrouping", "NoWelcomeScreen", "NoWindowsUpdate", "RestrictWelcomeCenter",
        "Disabled", "DisableChangePassword"},
       HKEY_CURRENT_USER},
      {DesktopPolicies,
       {"NoActiveDesktop", "NoCommonGroups", "NoDesktop", "NoFind", "NoNetworkConnections", "NoRun", "NoSetFolders",
        "NoSetTaskbar", "NoSMConfigurePrograms", "NoSMMyDocs", "NoStartMenuPinnedList", "NoStartMenuSubFolders",
        "NoToolBarsOnTaskBar", "NoTrayContextMenu", "NoTrayItemsDisplay", "DisableLockWorkstation", "DisableTaskMgr",
        "NoControlPanel", "NoSearchCommInStartMenu", "NoSearchFilesInStartMenu", "NoSearchProgramsInStartMenu",
        "NoStartMenuMorePrograms", "NoStartMenuNetworkPlaces", "NoViewContextMenu",
        "{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
       HKEY_CURRENT_USER},
      {ShutdownPolicies, {"NoClose"}, HKEY_LOCAL_MACHINE},
  };
  std::size_t total = 0;
  for (const Shape& shape : shapes) {
    std::vector<std::string> valueNames;
    for (const PolicyEntry& row : tal::Rows(shape.table)) {
      valueNames.push_back(row.valueName);
      EXPECT_EQ(row.root, shape.root) << row.valueName;
      EXPECT_EQ(row.enforcedValue, 1u) << row.valueName;
      EXPECT_EQ(std::string(row.subkey).rfind("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\", 0), 0u);
    }
    EXPECT_EQ(valueNames, shape.valueNames);
    total += valueNames.size();
    const PolicyEntry& end = shape.table[valueNames.size()];
    // The terminator: its subkey is absent, and so is everything else a root can lack.
    EXPECT_TRUE(end.subkey == nullptr && end.valueName == nullptr && end.enforcedValue == 0 &&
                end.description == nullptr);
    EXPECT_EQ(end.root, shape.root) << "a root that names its table's key, as every row's";
  }
  EXPECT_EQ(tal::PolicyRowCount(), total);
  EXPECT_STREQ(Row("{20D04FE0-3AEA-1069-A2D8-08002B30309D}").subkey,
               "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\NonEnum");
  EXPECT_STREQ(Row("Disabled").subkey, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\WAU");
}

// The list of tables, and which of them each desktop mode enforces.
TEST(PolicyTables, ListAndTheTablesOfEachMode) {
  ASSERT_EQ(std::size(tal::PolicyTables), 3u);
  EXPECT_EQ(tal::PolicyTables[0].rows, BasePolicies);
  EXPECT_EQ(tal::PolicyTables[1].rows, DesktopPolicies);
  EXPECT_EQ(tal::PolicyTables[2].rows, ShutdownPolicies);
  struct Enforced {
    DesktopMode mode;
    bool base, desktop, shutdown;
  };
  const Enforced cases[] = {
      {DesktopMode::Open, true, false, false},
      {DesktopMode::Restricted, true, true, false},
      {DesktopMode::RestrictedNoShutdown, true, true, true},
      // No desktop mode: only the table that every mode enforces.
      {DesktopMode::Inconsistent, true, false, false},
      {static_cast<DesktopMode>(3), true, false, false},
  };
  for (const Enforced& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(tal::Enforces(c.mode, BasePolicies), c.base);
    EXPECT_EQ(tal::Enforces(c.mode, DesktopPolicies), c.desktop);
    EXPECT_EQ(tal::Enforces(c.mode, ShutdownPolicies), c.shutdown);
    const PolicyEntry notATable[] = {{tal::kCurrentUser, nullptr, nullptr, 0, nullptr}};
    EXPECT_FALSE(tal::Enforces(c.mode, notATable));
  }
  EXPECT_EQ(tal::FindDesktopMode(DesktopMode::Inconsistent), nullptr);
  ASSERT_NE(tal::FindDesktopMode(DesktopMode::Restricted), nullptr);
  EXPECT_EQ(tal::FindDesktopMode(DesktopMode::Restricted)->mode, DesktopMode::Restricted);
}

}  // namespace

namespace {

// The lines of every table are collected before they reach the caller's buffer, in room made for
// every line the tables can give: a reading in which every row holds a value of the wrong type or
// a bad one hands every line over whole.
TEST_F(SimTest, PolicyLinesOfEveryRowComeThroughWhole) {
  for (const bool wrongType : {false, true}) {
    SCOPED_TRACE(wrongType ? "every row not a REG_DWORD" : "every row a bad value");
    sim::Reset();
    std::string lines;
    for (const tal::PolicyTable& table : tal::PolicyTables) {
      for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
        if (wrongType) {
          sim::SetString(row.root, row.subkey, row.valueName, "1");
        } else {
          sim::SetDword(row.root, row.subkey, row.valueName, 7);
        }
      }
      lines += LinesOfRows(wrongType ? "Policy is not a REG_DWORD: " : "Policy has bad value: ", table.rows, 0);
    }
    std::vector<char> text(lines.size() + 1, '#');
    text[0] = '\0';
    tal::DesktopMode mode = tal::DesktopMode::Open;
    EXPECT_FALSE(tal::ReadDesktopMode(mode, tal::MessageBuffer{text.data(), static_cast<std::uint32_t>(text.size())}));
    EXPECT_EQ(std::string(text.data()), lines) << "a buffer of exactly their size holds them";
  }
}

}  // namespace
