// The service groups: the start types each group state reads as, with its texts, and the
// start types that switching a group writes.
#include <optional>
#include <string>
#include <vector>

#include "service_groups.h"
#include "sim_test.h"
#include "start_options.h"
#include "support/start_types.h"

namespace {

using tal::MeshGroup;
using tal::ServiceEntry;
using tal::ServicesGroup;

using start_types::EveryRowLine;
using start_types::GroupOff;
using start_types::GroupOn;
using start_types::StartTypes;
using start_types::With;
using start_types::Without;

// These three stand for start types, not for a group's state: in the services table Clock Sync's
// on start type is kOff, so that group is on while one of its services is disabled.
constexpr DWORD kAuto = SERVICE_AUTO_START;
constexpr DWORD kDemand = SERVICE_DEMAND_START;
constexpr DWORD kOff = SERVICE_DISABLED;

// A name left out of the map is simply not installed, which is how the cases below set up a
// missing service.
void Install(const StartTypes& startTypes) {
  for (const auto& [name, startType] : startTypes) sim::AddService(name, startType);
}

// The start types of the group's services that are installed.
StartTypes Installed(const ServiceEntry* group) {
  // The walk goes over the group's rows, so other services in the simulation never show up in the
  // result.
  StartTypes types;
  for (const ServiceEntry& row : tal::Rows(group)) {
    // A service that is not installed gets no entry rather than a zero one, so the map compares
    // equal to the one given to Install, or to an expectation built with Without.
    if (const auto startType = sim::ServiceStartType(row.keyName)) types[row.keyName] = *startType;
  }
  return types;
}

// Going through std::string compares contents, where two char pointers would compare addresses.
// The marker keeps "no text was given" apart from an empty text.
std::string Text(const char* text) { return text != nullptr ? text : "<none>"; }
std::string Text(const std::optional<std::string>& text) { return text ? *text : "<none>"; }

struct CheckCase {
  const char* name;
  const ServiceEntry* group;
  StartTypes startTypes;
  bool on;
  std::optional<std::string> accessText;
  std::optional<std::string> startTypeText;
  friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

// A row is judged against the group as a whole. In miniportOff MLNK keeps its demand start, so the
// single disabled row is named; in systemStartCountsAsEnabled MLNK has an enabled but wrong start
// type and the miniport is disabled, so both rows are named. A missing service is reported alone:
// with the launcher on demand start and BrenShmService gone, the start-type text stays null.
const CheckCase kCheckCases[] = {
    {"servicesOn", ServicesGroup, GroupOn(ServicesGroup), true, std::nullopt, std::nullopt},
    {"servicesOff", ServicesGroup, GroupOff(ServicesGroup), false, std::nullopt, std::nullopt},
    {"meshOn", MeshGroup, GroupOn(MeshGroup), true, std::nullopt, std::nullopt},
    {"meshOff", MeshGroup, GroupOff(MeshGroup), false, std::nullopt, std::nullopt},
    // Clock Sync is on while disabled: with every other service disabled, every row is wrong.
    {"onlyClockSyncEnabled", ServicesGroup, With(GroupOff(ServicesGroup), "ClockSync", kDemand), false, std::nullopt,
     EveryRowLine("Incorrect start type for ", ServicesGroup)},
    {"clockSyncAuto", ServicesGroup, With(GroupOn(ServicesGroup), "ClockSync", kAuto), false, std::nullopt,
     "Incorrect start type for Clock Sync!\t\n"},
    {"miniportOff", MeshGroup, With(GroupOn(MeshGroup), "Mlnk_Miniport", kOff), false, std::nullopt,
     "Incorrect start type for MLNK miniport driver!\t\n"},
    {"systemStartCountsAsEnabled", MeshGroup, With(GroupOff(MeshGroup), "MLNK", SERVICE_SYSTEM_START), false,
     std::nullopt, EveryRowLine("Incorrect start type for ", MeshGroup)},
    {"bootStartCountsAsEnabled", MeshGroup, With(GroupOff(MeshGroup), "Mlnk_Miniport", SERVICE_BOOT_START), false,
     std::nullopt, EveryRowLine("Incorrect start type for ", MeshGroup)},
    {"missingOutweighsWrongStartType", ServicesGroup,
     Without(With(GroupOn(ServicesGroup), "OrvaneLauncher", kDemand), "BrenShmService"), false,
     "Unable to access Brenmoor Shared Memory service!\t\n", std::nullopt},
    {"allMissing", MeshGroup, {}, false, EveryRowLine("Unable to access ", MeshGroup), std::nullopt},
};

class CheckCases : public SimTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCases, ReadsTheGroupState) {
  tal::ServiceTexts texts;
  const CheckCase& c = GetParam();
  Install(c.startTypes);
  // Both pointers have to start out null, because the check leaves a text that is already set
  // alone.
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  // The second argument says whether the station is secured; these cases all run unsecured.
  EXPECT_EQ(tal::CheckServiceGroup(c.group, false, texts, accessText, startTypeText), c.on);
  EXPECT_EQ(Text(accessText), Text(c.accessText));
  EXPECT_EQ(Text(startTypeText), Text(c.startTypeText));
  // Comparing the whole map also catches a missing service being created by the check.
  EXPECT_EQ(Installed(c.group), c.startTypes) << "checking changes nothing";
}

INSTANTIATE_TEST_SUITE_P(States, CheckCases, ::testing::ValuesIn(kCheckCases), CaseName());

TEST_F(SimTest, CheckNeverOverwritesATextThatIsSet) {
  tal::ServiceTexts texts;
  Install(Without(With(GroupOn(MeshGroup), "Mlnk_Miniport", kDemand), "MLNK"));
  // Demand start is the miniport's correct on start type and would give no line. The automatic
  // start set here makes the row wrong, while MLNK stays missing, so both kinds of trouble are
  // present at once.
  sim::AddService("Mlnk_Miniport", SERVICE_AUTO_START);
  const char* earlier = "earlier";
  const char* accessText = earlier;
  const char* startTypeText = nullptr;
  EXPECT_FALSE(tal::CheckServiceGroup(MeshGroup, false, texts, accessText, startTypeText));
  // Both sides are char pointers, so this compares addresses: even a copy of the same words in
  // another buffer would fail.
  EXPECT_EQ(accessText, earlier);
  EXPECT_EQ(Text(startTypeText), "Incorrect start type for MLNK miniport driver!\t\n")
      << "with the access text taken, the start-type text decides";
}

// Each fault stops the query at a later stage than the one before, so together they cover the
// early exits from connecting to the final read.
TEST_F(SimTest, QueryFailuresOfOneRow) {
  struct Fault {
    const char* name;
    void (*arm)();
  };
  // The number given to FailCall picks which call fails. QueryServiceConfig is called twice, first
  // to learn the buffer size and then to fill the buffer, so 1 hits the size probe and 2 the real
  // read.
  const Fault faults[] = {
      {"connect", [] { sim::DenyManager(sim::ManagerRights::Read); }},
      {"openService", [] { sim::DenyService("MLNK", sim::ServiceRights::Query); }},
      {"sizeProbeOtherError", [] { sim::FailCall(sim::Call::QueryServiceConfig, 1); }},
      {"allocation", [] { sim::FailCall(sim::Call::LocalAlloc, 1); }},
      {"secondQuery", [] { sim::FailCall(sim::Call::QueryServiceConfig, 2); }},
  };
  for (const Fault& fault : faults) {
    // Starting afresh keeps an earlier fault from failing this round too, which would hide the
    // stage under test. The service has to be added again afterwards.
    sim::Reset();
    sim::AddService("MLNK", kDemand);
    fault.arm();
    // The odd starting value makes a stray write visible, which zero would not, since zero is
    // itself a start type (boot start).
    std::uint32_t startType = 0xdeadbeef;
    EXPECT_FALSE(tal::QueryServiceStartType("MLNK", startType)) << fault.name;
    EXPECT_EQ(startType, 0xdeadbeefu) << fault.name << ": written only on success";
    // The later the failure, the more is already held: when the second query fails, the buffer and
    // the handles must still be released.
    EXPECT_EQ(sim::Leaks(), "") << fault.name;
  }
  // The same service without a fault is read correctly, which shows that the failures above came
  // from the faults and not from the setup.
  sim::Reset();
  sim::AddService("MLNK", kDemand);
  std::uint32_t startType = 0xdeadbeef;
  EXPECT_TRUE(tal::QueryServiceStartType("MLNK", startType));
  EXPECT_EQ(startType, kDemand);
}

struct ApplyCase {
  const char* name;
  const ServiceEntry* group;
  bool on;
  StartTypes before;
  bool ok;
  StartTypes after;
  const char* failureText;
  friend void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }
};

// The starting states are deliberately mixed, so that rows with differing start types must all
// reach the target. In oneMissing the launcher is absent: the call fails and names it, yet the
// other five rows are still switched on and the launcher is not created.
const ApplyCase kApplyCases[] = {
    {"servicesOff", ServicesGroup, false, With(GroupOn(ServicesGroup), "ClockSync", kDemand), true,
     GroupOff(ServicesGroup), nullptr},
    {"servicesOn", ServicesGroup, true,
     With(With(GroupOff(ServicesGroup), "OrvaneLauncher", kDemand), "ClockSync", kAuto), true, GroupOn(ServicesGroup),
     nullptr},
    {"meshOn", MeshGroup, true, GroupOff(MeshGroup), true, GroupOn(MeshGroup), nullptr},
    {"meshOff", MeshGroup, false, GroupOn(MeshGroup), true, GroupOff(MeshGroup), nullptr},
    {"oneMissing", ServicesGroup, true, Without(GroupOff(ServicesGroup), "OrvaneLauncher"), false,
     Without(GroupOn(ServicesGroup), "OrvaneLauncher"), "Unable to update Orvane Launcher!\t\n"},
};

class ApplyCases : public SimTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCases, SetsEveryApplicableRow) {
  tal::ServiceTexts texts;
  const ApplyCase& c = GetParam();
  Install(c.before);
  const char* failureText = nullptr;
  // The two flags are easily swapped: the first is the state to switch to, the second whether the
  // station is secured.
  EXPECT_EQ(tal::ApplyServiceGroup(c.group, c.on, false, texts, failureText), c.ok);
  EXPECT_EQ(Installed(c.group), c.after);
  EXPECT_EQ(Text(failureText), Text(c.failureText));
  EXPECT_EQ(sim::ChangesBeyondStartType(), 0u) << "only the start type is changed";
}

INSTANTIATE_TEST_SUITE_P(Switching, ApplyCases, ::testing::ValuesIn(kApplyCases), CaseName());

TEST_F(SimTest, ApplyChangesEveryRowEvenInTheTargetState) {
  tal::ServiceTexts texts;
  Install(GroupOn(MeshGroup));
  const char* failureText = nullptr;
  EXPECT_TRUE(tal::ApplyServiceGroup(MeshGroup, true, false, texts, failureText));
  // MLNK already has demand start, its on value, and still counts one change: the start type is
  // written without first comparing it.
  EXPECT_EQ(sim::ServiceChanges("MLNK"), 1u);
  EXPECT_EQ(sim::ServiceChanges("Mlnk_Miniport"), 1u);
}

TEST_F(SimTest, ApplyWithoutChangeRightsNamesEveryRowWhileCheckStillReads) {
  tal::ServiceTexts texts;
  Install(GroupOn(MeshGroup));
  // Switching needs this right on the service manager and checking does not, so from here on each
  // change fails while reading goes on working.
  sim::DenyManager(sim::ManagerRights::Create);
  const char* failureText = nullptr;
  EXPECT_FALSE(tal::ApplyServiceGroup(MeshGroup, false, false, texts, failureText));
  EXPECT_EQ(Text(failureText), EveryRowLine("Unable to update ", MeshGroup));
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  // A true answer also shows that the failed switch left both rows in their on state.
  EXPECT_TRUE(tal::CheckServiceGroup(MeshGroup, false, texts, accessText, startTypeText));

  // This lifts the manager's denial, so that the next failure comes from MLNK's own rights alone.
  sim::DenyManager(sim::ManagerRights::None);
  sim::DenyService("MLNK", sim::ServiceRights::Change);
  const char* earlier = "earlier";
  failureText = earlier;
  EXPECT_FALSE(tal::ApplyServiceGroup(MeshGroup, false, false, texts, failureText));
  EXPECT_EQ(failureText, earlier) << "a text that is set is never overwritten";
  // MLNK comes first in the table, so the miniport being disabled shows that a failed row does not
  // end the loop.
  EXPECT_EQ(Installed(MeshGroup), With(GroupOff(MeshGroup), "MLNK", kDemand)) << "only the denied service stays";
}

// Rows that take part only on a secured station or only while installed.
const ServiceEntry kConditionalGroup[] = {
    {"SecureOnly", SERVICE_AUTO_START, 1, 0, "Secure-only service"},
    {"IfInstalled", SERVICE_AUTO_START, 0, 1, "If-installed service"},
    {"", 0, 0, 0, "End of List"},
};
// An empty key name ends a table. The fields run key name, on start type, secure-only flag,
// if-installed flag, display name.
const ServiceEntry kEmptyGroup[] = {{"", 0, 0, 0, "End of List"}};

TEST_F(SimTest, RowsThatAreNotApplicableAreNeitherReadNorChanged) {
  tal::ServiceTexts texts;
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  const char* failureText = nullptr;
  // Unsecured, nothing installed: no row applies.
  EXPECT_TRUE(tal::CheckServiceGroup(kConditionalGroup, false, texts, accessText, startTypeText));
  // Having no applicable row counts as success, for switching as well as for checking.
  EXPECT_TRUE(tal::ApplyServiceGroup(kConditionalGroup, true, false, texts, failureText));
  // Whether a service is installed must therefore be found out without opening the service
  // manager.
  EXPECT_EQ(sim::Calls(sim::Call::OpenSCManager), 0u);
  // The three pointers are used again below and must still be null, or the later texts would not
  // be written.
  EXPECT_EQ(Text(accessText) + Text(startTypeText) + Text(failureText), "<none><none><none>");

  // Secured, and the if-installed service installed: both apply.
  sim::AddService("IfInstalled", kOff);
  // The secure-only service was never added, so now that its row applies it is reported as
  // inaccessible.
  EXPECT_FALSE(tal::CheckServiceGroup(kConditionalGroup, true, texts, accessText, startTypeText));
  EXPECT_EQ(Text(accessText), "Unable to access Secure-only service!\t\n");
  EXPECT_FALSE(tal::ApplyServiceGroup(kConditionalGroup, true, true, texts, failureText));
  EXPECT_EQ(Text(failureText), "Unable to update Secure-only service!\t\n");
  // The row before it failed, yet this one still went from disabled to automatic start.
  EXPECT_EQ(sim::ServiceStartType("IfInstalled"), SERVICE_AUTO_START);

  // A group that is only its terminator touches nothing.
  sim::ResetCallCounters();
  // The text pointers still hold earlier results here, so the return values and the call count
  // carry this check.
  EXPECT_TRUE(tal::CheckServiceGroup(kEmptyGroup, true, texts, accessText, startTypeText));
  EXPECT_TRUE(tal::ApplyServiceGroup(kEmptyGroup, true, true, texts, failureText));
  EXPECT_EQ(sim::SiteCalls(), 0u);
}

// A group whose first row ends the list has nothing to read or set: both answer that all is in
// order, without a platform call and without a text.
TEST_F(SimTest, AGroupWithoutRowsHasNothingToDo) {
  const tal::ServiceEntry none[] = {{"", 0, 0, 0, "End of List"}};
  tal::ServiceTexts texts;
  const char* access = nullptr;
  const char* startType = nullptr;
  const char* failure = nullptr;
  sim::ResetCallCounters();
  // Both station states are tried, and below both directions of switching, so neither flag can
  // turn an empty table into work.
  EXPECT_TRUE(tal::CheckServiceGroup(none, false, texts, access, startType));
  EXPECT_TRUE(tal::CheckServiceGroup(none, true, texts, access, startType));
  EXPECT_TRUE(tal::ApplyServiceGroup(none, true, false, texts, failure));
  EXPECT_TRUE(tal::ApplyServiceGroup(none, false, true, texts, failure));
  EXPECT_EQ(access, nullptr);
  EXPECT_EQ(startType, nullptr);
  EXPECT_EQ(failure, nullptr);
  EXPECT_EQ(sim::SiteCalls(), 0u) << sim::CallTrace();
}

TEST_F(SimTest, ServiceKeyExists) {
  // A null name is answered with false, not passed on as a key path.
  EXPECT_FALSE(tal::ServiceKeyExists(nullptr));
  EXPECT_FALSE(tal::ServiceKeyExists("MLNK"));
  sim::AddService("MLNK", kDemand);
  EXPECT_TRUE(tal::ServiceKeyExists("mlnk")) << "key names ignore case";
  // With the services key unreadable, an installed service is answered as absent: false can mean
  // either.
  sim::DenyKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", sim::KeyRights::Read);
  EXPECT_FALSE(tal::ServiceKeyExists("MLNK"));
}

// The one test that names every row: a service added to or taken from a group shows here, and
// the other tests compute what they expect from the tables.
TEST(ServiceTables, RowsAsTheStationDefinesThem) {
  // Strings are held instead of the table's pointers so that the defaulted comparison works on
  // contents. The two condition flags are left out because the lambda below checks that they are
  // zero.
  struct Row {
    std::string keyName;
    DWORD onStartType;
    std::string displayName;
    bool operator==(const Row&) const = default;
  };
  const auto rows = [](const ServiceEntry* group) {
    std::vector<Row> all;
    for (const ServiceEntry& row : tal::Rows(group)) {
      all.push_back({row.keyName, row.onStartType, row.displayName});
      EXPECT_EQ(row.secureOnly, 0u) << row.keyName;
      EXPECT_EQ(row.ifInstalled, 0u) << row.keyName;
    }
    return all;
  };
  EXPECT_EQ(rows(ServicesGroup), (std::vector<Row>{{"Brenmoor", kAuto, "FBX protocol driver"},
                                                   {"BrenShmService", kAuto, "Brenmoor Shared Memory service"},
                                                   {"OrvaneLauncher", kAuto, "Orvane Launcher"},
                                                   {"PosixLayerService", kAuto, "PosixLayer service"},
                                                   {"MLNKMonitor", kAuto, "MLNK Monitor service"},
                                                   {"ClockSync", kOff, "Clock Sync"}}));
  EXPECT_EQ(rows(MeshGroup), (std::vector<Row>{{"MLNK", kDemand, "MLNK protocol driver"},
                                               {"Mlnk_Miniport", kDemand, "MLNK miniport driver"}}));
  for (const ServiceEntry* group : {ServicesGroup, MeshGroup}) {
    // The row count leaves the terminator out, so it is also the terminator's index: MeshGroup has
    // two rows and its end entry is at index 2.
    const ServiceEntry& end = group[tal::Rows(group).size()];
    EXPECT_STREQ(end.keyName, "");
    EXPECT_STREQ(end.displayName, "End of List");
  }
  // The list of groups, with the bit each one switches.
  ASSERT_EQ(std::size(tal::ServiceGroups), 2u);
  // The fatal size check above ends the test before these indexes could run past a shorter list.
  EXPECT_EQ(tal::ServiceGroups[0].rows, ServicesGroup);
  EXPECT_EQ(tal::ServiceGroups[0].option, TAL_OPT_SERVICES);
  EXPECT_EQ(tal::ServiceGroups[1].rows, MeshGroup);
  EXPECT_EQ(tal::ServiceGroups[1].option, TAL_OPT_MESH);
  // With the tables as listed above this is 6 + 2 = 8; the terminators are not counted.
  EXPECT_EQ(tal::ServiceRowCount(), tal::Rows(ServicesGroup).size() + tal::Rows(MeshGroup).size());
}

}  // namespace
