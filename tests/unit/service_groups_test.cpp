// The service groups: the start types each group state reads as, with its texts, and the
// start types that switching a group writes.
#include <string>
#include <vector>

#include "service_groups.h"
#include "sim_test.h"

namespace {

using tal::MeshGroup;
using tal::ServiceEntry;
using tal::ServicesGroup;

constexpr DWORD kAuto = SERVICE_AUTO_START;
constexpr DWORD kDemand = SERVICE_DEMAND_START;
constexpr DWORD kOff = SERVICE_DISABLED;
constexpr DWORD kMissing = 0xFFFF;  // the service is not installed

void Install(const ServiceEntry* group, const std::vector<DWORD>& startTypes) {
  for (std::size_t i = 0; group[i].keyName[0] != '\0'; ++i) {
    if (startTypes.at(i) != kMissing) sim::AddService(group[i].keyName, startTypes.at(i));
  }
}

std::vector<DWORD> StartTypes(const ServiceEntry* group) {
  std::vector<DWORD> types;
  for (std::size_t i = 0; group[i].keyName[0] != '\0'; ++i) {
    types.push_back(sim::ServiceStartType(group[i].keyName).value_or(kMissing));
  }
  return types;
}

std::string Text(const char* text) { return text != nullptr ? text : "<none>"; }

struct CheckCase {
  const char* name;
  const ServiceEntry* group;
  std::vector<DWORD> startTypes;
  bool on;
  const char* accessText;
  const char* startTypeText;
};

const CheckCase kCheckCases[] = {
    {"servicesOn", ServicesGroup, {kAuto, kAuto, kAuto, kAuto, kAuto, kOff}, true, nullptr, nullptr},
    {"servicesOff", ServicesGroup, {kOff, kOff, kOff, kOff, kOff, kOff}, false, nullptr, nullptr},
    {"meshOn", MeshGroup, {kDemand, kDemand}, true, nullptr, nullptr},
    {"meshOff", MeshGroup, {kOff, kOff}, false, nullptr, nullptr},
    {"onlyClockSyncEnabled", ServicesGroup, {kOff, kOff, kOff, kOff, kOff, kDemand}, false, nullptr,
     "Incorrect start type for FBX protocol driver!\t\n"
     "Incorrect start type for Brenmoor Shared Memory service!\t\n"
     "Incorrect start type for Orvane Launcher!\t\n"
     "Incorrect start type for PosixLayer service!\t\n"
     "Incorrect start type for MLNK Monitor service!\t\n"
     "Incorrect start type for Clock Sync!\t\n"},
    {"clockSyncAuto", ServicesGroup, {kAuto, kAuto, kAuto, kAuto, kAuto, kAuto}, false, nullptr,
     "Incorrect start type for Clock Sync!\t\n"},
    {"miniportOff", MeshGroup, {kDemand, kOff}, false, nullptr,
     "Incorrect start type for MLNK miniport driver!\t\n"},
    {"systemStartCountsAsEnabled", MeshGroup, {SERVICE_SYSTEM_START, kOff}, false, nullptr,
     "Incorrect start type for MLNK protocol driver!\t\n"
     "Incorrect start type for MLNK miniport driver!\t\n"},
    {"bootStartCountsAsEnabled", MeshGroup, {kOff, SERVICE_BOOT_START}, false, nullptr,
     "Incorrect start type for MLNK protocol driver!\t\n"
     "Incorrect start type for MLNK miniport driver!\t\n"},
    {"missingOutweighsWrongStartType", ServicesGroup, {kAuto, kMissing, kDemand, kAuto, kAuto, kOff},
     false, "Unable to access Brenmoor Shared Memory service!\t\n", nullptr},
    {"allMissing", MeshGroup, {kMissing, kMissing}, false,
     "Unable to access MLNK protocol driver!\t\nUnable to access MLNK miniport driver!\t\n", nullptr},
};

class CheckCases : public SimTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCases, ReadsTheGroupState) {
  tal::ServiceTexts texts;
  const CheckCase& c = GetParam();
  Install(c.group, c.startTypes);
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  EXPECT_EQ(tal::CheckServiceGroup(c.group, false, texts, accessText, startTypeText), c.on);
  EXPECT_EQ(Text(accessText), Text(c.accessText));
  EXPECT_EQ(Text(startTypeText), Text(c.startTypeText));
  EXPECT_EQ(StartTypes(c.group), c.startTypes) << "checking changes nothing";
}

INSTANTIATE_TEST_SUITE_P(States, CheckCases, ::testing::ValuesIn(kCheckCases), CaseName());

TEST_F(SimTest, CheckNeverOverwritesATextThatIsSet) {
  tal::ServiceTexts texts;
  Install(MeshGroup, {kMissing, kDemand});
  sim::AddService("Mlnk_Miniport", SERVICE_AUTO_START);
  const char* earlier = "earlier";
  const char* accessText = earlier;
  const char* startTypeText = nullptr;
  EXPECT_FALSE(tal::CheckServiceGroup(MeshGroup, false, texts, accessText, startTypeText));
  EXPECT_EQ(accessText, earlier);
  EXPECT_EQ(Text(startTypeText), "Incorrect start type for MLNK miniport driver!\t\n")
      << "with the access text taken, the start-type text decides";
}

TEST_F(SimTest, QueryFailuresOfOneRow) {
  struct Fault {
    const char* name;
    void (*arm)();
  };
  const Fault faults[] = {
      {"connect", [] { sim::DenyManager(sim::ManagerRights::Read); }},
      {"openService", [] { sim::DenyService("MLNK", sim::ServiceRights::Query); }},
      {"sizeProbeOtherError", [] { sim::FailCall(sim::Call::QueryServiceConfig, 1); }},
      {"allocation", [] { sim::FailCall(sim::Call::LocalAlloc, 1); }},
      {"secondQuery", [] { sim::FailCall(sim::Call::QueryServiceConfig, 2); }},
  };
  for (const Fault& fault : faults) {
    sim::Reset();
    sim::AddService("MLNK", kDemand);
    fault.arm();
    std::uint32_t startType = 0xdeadbeef;
    EXPECT_FALSE(tal::QueryServiceStartType("MLNK", startType)) << fault.name;
    EXPECT_EQ(startType, 0xdeadbeefu) << fault.name << ": written only on success";
    EXPECT_EQ(sim::Leaks(), "") << fault.name;
  }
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
  std::vector<DWORD> before;
  bool ok;
  std::vector<DWORD> after;
  const char* failureText;
};

const ApplyCase kApplyCases[] = {
    {"servicesOff", ServicesGroup, false, {kAuto, kAuto, kAuto, kAuto, kAuto, kDemand}, true,
     {kOff, kOff, kOff, kOff, kOff, kOff}, nullptr},
    {"servicesOn", ServicesGroup, true, {kOff, kOff, kDemand, kOff, kOff, kAuto}, true,
     {kAuto, kAuto, kAuto, kAuto, kAuto, kOff}, nullptr},
    {"meshOn", MeshGroup, true, {kOff, kOff}, true, {kDemand, kDemand}, nullptr},
    {"meshOff", MeshGroup, false, {kDemand, kDemand}, true, {kOff, kOff}, nullptr},
    {"oneMissing", ServicesGroup, true, {kOff, kOff, kMissing, kOff, kOff, kOff}, false,
     {kAuto, kAuto, kMissing, kAuto, kAuto, kOff}, "Unable to update Orvane Launcher!\t\n"},
};

class ApplyCases : public SimTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCases, SetsEveryApplicableRow) {
  tal::ServiceTexts texts;
  const ApplyCase& c = GetParam();
  Install(c.group, c.before);
  const char* failureText = nullptr;
  EXPECT_EQ(tal::ApplyServiceGroup(c.group, c.on, false, texts, failureText), c.ok);
  EXPECT_EQ(StartTypes(c.group), c.after);
  EXPECT_EQ(Text(failureText), Text(c.failureText));
  EXPECT_EQ(sim::ChangesBeyondStartType(), 0u) << "only the start type is changed";
}

INSTANTIATE_TEST_SUITE_P(Switching, ApplyCases, ::testing::ValuesIn(kApplyCases), CaseName());

TEST_F(SimTest, ApplyChangesEveryRowEvenInTheTargetState) {
  tal::ServiceTexts texts;
  Install(MeshGroup, {kDemand, kDemand});
  const char* failureText = nullptr;
  EXPECT_TRUE(tal::ApplyServiceGroup(MeshGroup, true, false, texts, failureText));
  EXPECT_EQ(sim::ServiceChanges("MLNK"), 1u);
  EXPECT_EQ(sim::ServiceChanges("Mlnk_Miniport"), 1u);
}

TEST_F(SimTest, ApplyWithoutChangeRightsNamesEveryRowWhileCheckStillReads) {
  tal::ServiceTexts texts;
  Install(MeshGroup, {kDemand, kDemand});
  sim::DenyManager(sim::ManagerRights::Create);
  const char* failureText = nullptr;
  EXPECT_FALSE(tal::ApplyServiceGroup(MeshGroup, false, false, texts, failureText));
  EXPECT_EQ(Text(failureText),
            "Unable to update MLNK protocol driver!\t\nUnable to update MLNK miniport driver!\t\n");
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  EXPECT_TRUE(tal::CheckServiceGroup(MeshGroup, false, texts, accessText, startTypeText));

  sim::DenyManager(sim::ManagerRights::None);
  sim::DenyService("MLNK", sim::ServiceRights::Change);
  const char* earlier = "earlier";
  failureText = earlier;
  EXPECT_FALSE(tal::ApplyServiceGroup(MeshGroup, false, false, texts, failureText));
  EXPECT_EQ(failureText, earlier) << "a text that is set is never overwritten";
  EXPECT_EQ(StartTypes(MeshGroup), (std::vector<DWORD>{kDemand, kOff}));
}

// Rows that take part only on a secured station or only while installed.
const ServiceEntry kConditionalGroup[] = {
    {"SecureOnly", SERVICE_AUTO_START, 1, 0, "Secure-only service"},
    {"IfInstalled", SERVICE_AUTO_START, 0, 1, "If-installed service"},
    {"", 0, 0, 0, "End of List"},
};
const ServiceEntry kEmptyGroup[] = {{"", 0, 0, 0, "End of List"}};

TEST_F(SimTest, RowsThatAreNotApplicableAreNeitherReadNorChanged) {
  tal::ServiceTexts texts;
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  const char* failureText = nullptr;
  // Unsecured, nothing installed: no row applies.
  EXPECT_TRUE(tal::CheckServiceGroup(kConditionalGroup, false, texts, accessText, startTypeText));
  EXPECT_TRUE(tal::ApplyServiceGroup(kConditionalGroup, true, false, texts, failureText));
  EXPECT_EQ(sim::Calls(sim::Call::OpenSCManager), 0u);
  EXPECT_EQ(Text(accessText) + Text(startTypeText) + Text(failureText), "<none><none><none>");

  // Secured, and the if-installed service installed: both apply.
  sim::AddService("IfInstalled", kOff);
  EXPECT_FALSE(tal::CheckServiceGroup(kConditionalGroup, true, texts, accessText, startTypeText));
  EXPECT_EQ(Text(accessText), "Unable to access Secure-only service!\t\n");
  EXPECT_FALSE(tal::ApplyServiceGroup(kConditionalGroup, true, true, texts, failureText));
  EXPECT_EQ(Text(failureText), "Unable to update Secure-only service!\t\n");
  EXPECT_EQ(sim::ServiceStartType("IfInstalled"), SERVICE_AUTO_START);

  // A group that is only its terminator touches nothing.
  sim::ResetCallCounters();
  EXPECT_TRUE(tal::CheckServiceGroup(kEmptyGroup, true, texts, accessText, startTypeText));
  EXPECT_TRUE(tal::ApplyServiceGroup(kEmptyGroup, true, true, texts, failureText));
  EXPECT_EQ(sim::SiteCalls(), 0u);
}

TEST_F(SimTest, ServiceKeyExists) {
  EXPECT_FALSE(tal::ServiceKeyExists(nullptr));
  EXPECT_FALSE(tal::ServiceKeyExists("MLNK"));
  sim::AddService("MLNK", kDemand);
  EXPECT_TRUE(tal::ServiceKeyExists("mlnk")) << "key names ignore case";
  sim::DenyKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", sim::KeyRights::Read);
  EXPECT_FALSE(tal::ServiceKeyExists("MLNK"));
}

TEST(ServiceTables, RowsAsTheStationDefinesThem) {
  EXPECT_STREQ(ServicesGroup[6].keyName, "");
  EXPECT_STREQ(ServicesGroup[6].displayName, "End of List");
  EXPECT_STREQ(MeshGroup[2].keyName, "");
  for (const ServiceEntry* group : {ServicesGroup, MeshGroup}) {
    for (const ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
      EXPECT_EQ(row->secureOnly, 0u) << row->keyName;
      EXPECT_EQ(row->ifInstalled, 0u) << row->keyName;
    }
  }
}

}  // namespace
