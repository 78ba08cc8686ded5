// Applying start options where the real platform cannot be made to fail: denied rights, a
// failing move of the menu folder, and a change record that cannot be written.
#include <functional>
#include <string>

#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"
#include "support/start_types.h"

namespace {

using namespace exports;

// Empty because only its address matters: the test installs it and later compares the installed
// pointer with it.
void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

// Compared as part of the whole text, so the tab before the newline counts too.
constexpr const char* kNoCloseLine =
    "Can't write policy: Remove and prevent access to the Shut Down, Restart, Sleep, and Hibernate commands\t\n";

// The menu folder must still exist but be empty, while its one entry sits in the backup. An empty
// tree and a missing folder are different answers here.
bool MenuHidden() {
  return sim::ReadTree(MenuFolder().string()) == sim::Tree{} &&
         sim::ReadTree(BackupFolder().string()) == sim::Tree{{"entry.lnk", "entry"}};
}
// The backup folder must not exist at all; an empty one left behind by a failed move would make
// this false.
bool MenuInPlace() {
  return sim::ReadTree(MenuFolder().string()) == sim::Tree{{"entry.lnk", "entry"}} && !sim::ReadTree(BackupFolder().string());
}
// Walks the rows up to the one with an empty key name. "On" is not one fixed start type: each row
// has its own, while "off" is SERVICE_DISABLED for all of them.
bool GroupIs(const tal::ServiceEntry* group, bool on) {
  for (const tal::ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
    if (sim::ServiceStartType(row->keyName) != (on ? row->onStartType : SERVICE_DISABLED)) return false;
  }
  return true;
}

// One fault and its expected outcome. `arm` runs after the station is opened and before the call,
// `check` after it; `text` is the complete output, so an extra or reordered line fails the case.
struct ApplyFault {
  const char* name;
  std::function<void()> arm;
  std::uint32_t requested;
  std::uint32_t result;
  std::string text;
  std::function<void()> check;  // what the station holds afterwards
  friend void PrintTo(const ApplyFault& c, std::ostream* out) { *out << c.name; }
};

// Each on the open station of export_station.h, which reads as 0x003.
const ApplyFault kApplyFaults[] = {
    {"bothGroupsDenied", [] { sim::DenyManager(sim::ManagerRights::Create); }, 0x000, TAL_STATUS_ERROR,
     start_types::EveryServiceLine("Unable to update "),
     [] {
       // 0x000 asks for both groups off, yet each service keeps its start type for "on", and the
       // logon value is still "1".
       EXPECT_TRUE(GroupIs(tal::ServicesGroup, true));
       EXPECT_TRUE(GroupIs(tal::MeshGroup, true));
       EXPECT_EQ(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"), sim::StringValue("1"));
     }},
    {"winlogonWriteDenied", [] { sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, sim::KeyRights::Write); }, 0x103,
     TAL_STATUS_ERROR, "Error updating autologon options!\n",
     [] {
       // 0x103 adds 0x100, manual logon, to the station's 0x003. A write that got through would
       // have left "0" here.
       EXPECT_EQ(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"), sim::StringValue("1"));
       EXPECT_TRUE(MenuInPlace());
     }},
    // The policies fail, and the menu is still moved aside.
    {"machinePolicyDenied", [] { sim::DenyKey(HKEY_LOCAL_MACHINE, kMachineExplorerPolicies, sim::KeyRights::Write); },
     0x603, TAL_STATUS_ERROR, kNoCloseLine,
     [] {
       // The denied key costs only the line in the text: both of these tables are still enforced.
       EXPECT_TRUE(TableHolds(tal::BasePolicies, 1));
       EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 1));
       EXPECT_TRUE(MenuHidden());
     }},
    // A menu folder that cannot be moved says so, and undoes nothing.
    {"menuMoveFails", [] { sim::FailCall(sim::Call::MoveFileEx, 1); }, 0x203, TAL_STATUS_ERROR,
     "Unable to move the Power User Menu folder!\t\n",
     [] {
       // The policies stay enforced although the move failed. 0x203 lacks the 0x400 that 0x603
       // has, so the shutdown table stays at 0.
       EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 1));
       EXPECT_TRUE(TableHolds(tal::ShutdownPolicies, 0));
       EXPECT_TRUE(MenuInPlace());
     }},
    {"everyLineInOrder",
     [] {
       // Several faults at once, to fix the order of the lines: the rule's adjustment, logon,
       // services, then policies. 0x601 asks for Orvane without mesh, which the rules correct to
       // include mesh; the result is still ERROR, not ADJUSTED, because writes failed as well.
       sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon");
       sim::RemoveService("OrvaneLauncher");
       sim::RemoveService("MLNK");
       sim::DenyKey(HKEY_LOCAL_MACHINE, kMachineExplorerPolicies, sim::KeyRights::Write);
     },
     0x601, TAL_STATUS_ERROR,
     "Mesh networking enabled (Orvane is on)\nError updating autologon options!\n"
     "Unable to update Orvane Launcher!\t\nUnable to update MLNK protocol driver!\t\n"
     "Can't write policy: Remove and prevent access to the Shut Down, Restart, Sleep, and Hibernate commands\t\n",
     [] {
       EXPECT_FALSE(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon").has_value())
           << "never created";
       // The two missing services do not keep this one from having its start type for "on".
       EXPECT_EQ(sim::ServiceStartType("Mlnk_Miniport"), SERVICE_DEMAND_START);
       EXPECT_TRUE(MenuHidden());
     }},
};

class ApplyFaults : public SimTest, public ::testing::WithParamInterface<ApplyFault> {};

// The fault is armed only once the station is open, so it strikes the call under test and not the
// setup.
TEST_P(ApplyFaults, GiveResultTextAndState) {
  const ApplyFault& c = GetParam();
  OpenStation();
  c.arm();
  char text[2048] = "";
  EXPECT_EQ(TalSetStartOptions(c.requested, text, sizeof text), c.result);
  EXPECT_EQ(std::string(text), c.text);
  c.check();
  // An assertion rather than an expectation, since the next line indexes the first record.
  ASSERT_EQ(sim::EventRecords().size(), 1u) << "every call is recorded";
  EXPECT_EQ(sim::EventRecords()[0].type, c.result == TAL_STATUS_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE);
}

INSTANTIATE_TEST_SUITE_P(Faults, ApplyFaults, ::testing::ValuesIn(kApplyFaults), CaseName());

// A record that cannot be written changes nothing else of the call.
TEST_F(SimTest, FailedRecordLeavesTheCallAsItIs) {
  // Each step of writing the record fails in turn, on a station reset so that nothing carries over
  // from the previous round.
  for (sim::Call step : {sim::Call::OpenProcessToken, sim::Call::GetTokenInformation, sim::Call::RegisterEventSource,
                         sim::Call::ReportEvent}) {
    SCOPED_TRACE(sim::CallName(step));
    sim::Reset();
    OpenStation();
    // Starts from manual logon, so the "1" checked below can only come from this call's own write.
    sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0");
    sim::FailCall(step, 1);
    char text[256] = "";
    // 0x001 is Orvane without mesh; the rules add mesh, which gives ADJUSTED and one line. The
    // failed record alters neither.
    EXPECT_EQ(TalSetStartOptions(0x001, text, sizeof text), TAL_STATUS_ADJUSTED);
    EXPECT_STREQ(text, "Mesh networking enabled (Orvane is on)\n");
    // Shows that the armed step was really reached; otherwise the round would pass without testing
    // anything.
    EXPECT_EQ(sim::FaultsInjected(), 1u);
    EXPECT_TRUE(sim::EventRecords().empty());
    EXPECT_EQ(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"), sim::StringValue("1"));
    // Whatever was opened before the failing step must be released on this path too.
    EXPECT_EQ(sim::Leaks(), "");
  }
}

TEST_F(SimTest, ApplyingRestoresTheCallersHandlerAndAsksTwice) {
  OpenStation();
  // Installed before the call, so a handler the library leaves behind would show up in the
  // comparison below. The call also takes a null text with size 0 and still returns OK.
  _set_invalid_parameter_handler(CallersHandler);
  EXPECT_EQ(TalSetStartOptions(0x003, nullptr, 0), TAL_STATUS_OK);
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler);
  EXPECT_EQ(sim::SecureStatusCalls(), 2u) << "once for the previous word, once for the request";
  EXPECT_EQ(sim::DomainControllerCalls(), 2u) << "the rules run on the clean reading and on the request";
}

// On a secured station no policy is written and the menu folder is not looked at, whatever
// the word says.
TEST_F(SimTest, SecuredApplicationTouchesNoPolicyAndNoFolder) {
  OpenStation();
  sim::SetSecureStatus(1);
  // Clears what the setup counted, so the checks below see only the calls of this change.
  sim::ResetCallCounters();
  char text[512] = "";
  // 0x203 asks for automatic logon and the restricted desktop. Both are turned down, each with its
  // own line, and the change still goes through as ADJUSTED.
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_ADJUSTED);
  EXPECT_STREQ(text, "AutoLogon disabled (no logon credentials provided)\nRestricted desktop disabled (using Group Policy)\n");
  for (const sim::TracedCall& traced : sim::Trace()) {
    EXPECT_TRUE(traced.call != sim::Call::RegCreateKeyEx || traced.subject == std::string("HKLM\\") + tal::kProductKey)
        << "only the mark of the change is written below HKEY_LOCAL_MACHINE's keys: " << traced.subject;
  }
  // No path was expanded, so the menu folder was not even located.
  EXPECT_EQ(sim::Calls(sim::Call::ExpandEnvironmentStrings), 0u);
  EXPECT_TRUE(TableHolds(tal::DesktopPolicies, 0));
  EXPECT_TRUE(MenuInPlace());
  // The logon setting is still written on a secured station: the "1" it opened with has become
  // "0".
  EXPECT_EQ(sim::GetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"), sim::StringValue("0"));
}

}  // namespace
