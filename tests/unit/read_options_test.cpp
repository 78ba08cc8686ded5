// Reading the start options where the real platform cannot be made to fail: denied rights, a
// failed allocation, a menu folder whose path cannot be formed, and a null word.
#include <cstring>
#include <functional>
#include <string>

#include "diagnostic_lines.h"
#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"
#include "support/start_types.h"

namespace {

using namespace exports;

void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

struct ReadFault {
  const char* name;
  std::function<void()> arm;
  std::uint32_t word;
  std::uint32_t result;
  std::string text;
  friend void PrintTo(const ReadFault& c, std::ostream* out) { *out << c.name; }
};

// Each on the open station of export_station.h, which reads as 0x003 with TAL_STATUS_OK.
const ReadFault kReadFaults[] = {
    {"serviceAllocationFails", [] { sim::FailCall(sim::Call::LocalAlloc, 1); }, 0x002, TAL_STATUS_ERROR,
     "Unable to access FBX protocol driver!\t\n"},
    {"serviceQueryDenied", [] { sim::DenyService("Mlnk_Miniport", sim::ServiceRights::Query); }, 0x001, TAL_STATUS_ERROR,
     "Unable to access MLNK miniport driver!\t\n"},
    {"managerReadDenied", [] { sim::DenyManager(sim::ManagerRights::Read); }, 0x000, TAL_STATUS_ERROR,
     start_types::EveryServiceLine("Unable to access ")},
    {"winlogonReadDenied", [] { sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, sim::KeyRights::Read); }, 0x003,
     TAL_STATUS_ERROR, "Unable to access AutoAdminLogon key!\n"},
    // Reading needs no rights to change anything.
    {"writeRightsDenied",
     [] {
       sim::DenyManager(sim::ManagerRights::Create);
       sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, sim::KeyRights::Write);
       sim::DenyKey(HKEY_LOCAL_MACHINE, kMachineExplorerPolicies, sim::KeyRights::Write);
     },
     0x003, TAL_STATUS_OK, ""},
    // Without the menu folder's path the reading stops unjudged, and says so: no agreement line,
    // no rules (which would otherwise turn on mesh networking).
    {"menuPathFailsBeforeTheRules",
     [] {
       sim::FailCall(sim::Call::ExpandEnvironmentStrings, 1);
       InstallGroup(tal::MeshGroup, false);  // mesh off, which the rules would turn on
     },
     0x001, TAL_STATUS_ADJUSTED, tal::lines::kMenuPathNotFormed},
    {"menuPathTooLongWithRestrictedPolicies",
     [] {
       WriteTable(tal::DesktopPolicies, 1);
       sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(300, 'p'));
     },
     0x203, TAL_STATUS_ADJUSTED, tal::lines::kMenuPathNotFormed},
};

class ReadFaults : public SimTest, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, GiveWordResultAndText) {
  const ReadFault& c = GetParam();
  OpenStation();
  c.arm();
  std::uint32_t word = 0xdeadbeef;
  char text[2048] = "";
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), c.result);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(std::string(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadFaults, ::testing::ValuesIn(kReadFaults), CaseName());

// A null word is outside the contract, but writing through it would crash the caller: the call
// fails at once, touching neither the station nor the text.
TEST_F(SimTest, NullWordReadsNothingAndWritesNothing) {
  OpenStation();
  _set_invalid_parameter_handler(CallersHandler);
  sim::ResetCallCounters();
  char text[16];
  std::memset(text, 'Z', sizeof text);
  std::strcpy(text, "earlier");
  EXPECT_EQ(TalGetStartOptions(nullptr, text, sizeof text), TAL_STATUS_ERROR);
  EXPECT_EQ(sim::SiteCalls(), 0u) << sim::CallTrace();
  EXPECT_EQ(sim::SecureStatusCalls(), 0u);
  EXPECT_EQ(sim::DomainControllerCalls(), 0u);
  EXPECT_STREQ(text, "earlier");
  EXPECT_EQ(text[sizeof text - 1], 'Z');
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler) << "the caller's handler is back";
  EXPECT_EQ(TalGetStartOptions(nullptr, nullptr, 0), TAL_STATUS_ERROR);
}

TEST_F(SimTest, ReadingRestoresTheCallersHandler) {
  OpenStation();
  _set_invalid_parameter_handler(CallersHandler);
  std::uint32_t word = 0;
  EXPECT_EQ(TalGetStartOptions(&word, nullptr, 0), TAL_STATUS_OK);
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler);
  sim::FailCall(sim::Call::ExpandEnvironmentStrings, 1);  // the reading that stops early
  EXPECT_EQ(TalGetStartOptions(&word, nullptr, 0), TAL_STATUS_ADJUSTED);
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler);
}

// The security status is asked once per reading; the domain controller once per run of the
// rules, which run only on a reading that met nothing wrong.
TEST_F(SimTest, ReadingAsksTheStationOnce) {
  OpenStation();
  std::uint32_t word = 0;
  TalGetStartOptions(&word, nullptr, 0);
  EXPECT_EQ(sim::SecureStatusCalls(), 1u);
  EXPECT_EQ(sim::DomainControllerCalls(), 1u);
  sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon");
  TalGetStartOptions(&word, nullptr, 0);
  EXPECT_EQ(sim::SecureStatusCalls(), 2u);
  EXPECT_EQ(sim::DomainControllerCalls(), 1u) << "no rules after an unreadable setting";
}

// A secured station's desktop belongs to Group Policy: its policies and menu folder are not
// looked at, so they can neither be read nor matter.
TEST_F(SimTest, SecuredReadingLooksAtNoPolicyAndNoFolder) {
  OpenStation();
  sim::SetSecureStatus(1);
  sim::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kalvor\\Orvane\\Autologon", "UserName", "operator");
  WriteTable(tal::BasePolicies, 7);
  sim::ResetCallCounters();
  std::uint32_t word = 0;
  char text[256] = "";
  EXPECT_EQ(TalGetStartOptions(&word, text, sizeof text), TAL_STATUS_OK);
  EXPECT_EQ(word, 0x003u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim::Calls(sim::Call::ExpandEnvironmentStrings), 0u);
  EXPECT_EQ(sim::Calls(sim::Call::PathFileExists), 0u);
}

}  // namespace
