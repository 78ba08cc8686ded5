// Reading the start options of a station: the word, the result and the exact text for the
// station shapes that matter, and what the caller's message buffer receives.
#include <gtest/gtest.h>

#include "scenario_checks.h"
#include "station.h"
#include "station_shapes.h"

namespace {

using namespace station;

struct ReadCase {
  const char* name;
  Shape shape;
  std::uint32_t word;
  std::uint32_t result;
  const char* text;
};

// Cases print as their names.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// An unsecured station that is no domain controller, unless the case says otherwise.
const ReadCase kReadCases[] = {
    {"restrictedNoShutdown", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Empty), 0x603,
     TAL_STATUS_OK, ""},
    {"restrictedNoShutdownNoMenu", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Absent), 0x603,
     TAL_STATUS_OK, ""},
    {"restrictedMenuHidden", Shape{}.With(Policies::Restricted).With(Menu::Hidden), 0x203, TAL_STATUS_OK, ""},
    {"manualLogonOff",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::Open),
     0x100, TAL_STATUS_OK, ""},
    {"manualLogonOffPoliciesUnset",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::OpenUnset),
     0x100, TAL_STATUS_OK, ""},
    // An open desktop without a menu agrees with its policies when the user has none anywhere;
    // one whose menu waits in the backup was given back halfway.
    {"manualLogonOffWithoutMenu",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Menu::Absent), 0x100, TAL_STATUS_OK, ""},
    {"manualLogonOffEmptyMenu",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Menu::Empty), 0x100, TAL_STATUS_OK, ""},
    {"manualLogonOffMenuOnlyInBackup",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Menu::HiddenNoFolder), 0x100,
     TAL_STATUS_ADJUSTED, "Power User Menu and policy settings are inconsistent!\t\n"},
    {"manualLogonOffEmptyMenuBesideBackup",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Menu::Hidden), 0x100,
     TAL_STATUS_ADJUSTED, "Power User Menu and policy settings are inconsistent!\t\n"},
    {"noPolicySet",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::None), 0x100,
     TAL_STATUS_ADJUSTED, "One or more policy settings are inconsistent!\t\n"},
    {"noPolicySetNoMenu",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::None).With(Menu::HiddenNoFolder),
     0x100, TAL_STATUS_ADJUSTED,
     "One or more policy settings are inconsistent!\t\nPower User Menu and policy settings are inconsistent!\t\n"},
    {"servicesOnMeshOff", Shape{}.Mesh(kMeshOff), 0x003, TAL_STATUS_ADJUSTED, "Mesh networking enabled (Orvane is on)\n"},
    {"autoAdminLogonMissing", Shape{}.Logon(std::nullopt).Mesh(kMeshOff), 0x001, TAL_STATUS_ERROR,
     "Unable to access AutoAdminLogon key!\n"},
    {"autoAdminLogonTooLong", Shape{}.Logon("10"), 0x003, TAL_STATUS_ERROR,
     "Unable to access AutoAdminLogon key!\n"},
    {"autoAdminLogonEmpty", Shape{}.Logon(""), 0x103, TAL_STATUS_OK, ""},
    // A secured station reads neither the policies nor the menu folder: a mixed table and a
    // missing menu say nothing there.
    {"securedNoCredentials",
     Shape{}.Secure(1).With(Policies::DesktopRowDisabled).With(Menu::Absent), 0x103,
     TAL_STATUS_ADJUSTED, "AutoLogon disabled (no logon credentials provided)\n"},
    {"securedWithCredentials",
     Shape{}.Secure(1).User("operator").With(Policies::RestrictedNoShutdown), 0x003,
     TAL_STATUS_OK, ""},
    {"securedStatusOtherThanOne", Shape{}.Secure(2).With(Policies::None), 0x003, TAL_STATUS_ADJUSTED,
     "One or more policy settings are inconsistent!\t\n"},
    {"domainController", Shape{}.DomainController(1), 0x103, TAL_STATUS_ADJUSTED,
     "AutoLogon disabled (this is a Domain Controller)\n"},
    {"domainControllerManualLogon", Shape{}.DomainController(1).Logon("0"), 0x103, TAL_STATUS_OK, ""},
    // Whatever else is wrong, the raw reading stands and the rules say nothing.
    {"servicesPartlyOn", Shape{}.Services(kServicesPartly), 0x002, TAL_STATUS_ADJUSTED,
     "Incorrect start type for Orvane Launcher!\t\n"},
    {"meshPartlyOn", Shape{}.Mesh(kMeshPartly), 0x001, TAL_STATUS_ADJUSTED,
     "Incorrect start type for MLNK miniport driver!\t\n"},
    {"errorKeepsTheAdjustmentText", Shape{}.Logon(std::nullopt).Mesh(kMeshPartly), 0x001,
     TAL_STATUS_ERROR, "Unable to access AutoAdminLogon key!\nIncorrect start type for MLNK miniport driver!\t\n"},
    {"serviceMissing", Shape{}.Services(Without(kServicesOn, "BrenShmService")), 0x002, TAL_STATUS_ERROR,
     "Unable to access Brenmoor Shared Memory service!\t\n"},
    {"desktopRowDisabledMenuPresent", Shape{}.With(Policies::DesktopRowDisabled), 0x003, TAL_STATUS_ADJUSTED,
     "Policy disabled: Disable Active Desktop\t\n"},
    {"restrictedButMenuPresent", Shape{}.With(Policies::RestrictedNoShutdown), 0x603, TAL_STATUS_ADJUSTED,
     "Power User Menu and policy settings are inconsistent!\t\n"},
    {"everyLineInOrder",
     Shape{}.Logon(std::nullopt).Services(Without(kServicesOn, "Brenmoor")).Mesh(kMeshPartly).With(Policies::None).With(Menu::Hidden),
     0x000, TAL_STATUS_ERROR,
     "Unable to access AutoAdminLogon key!\n"
     "Unable to access FBX protocol driver!\t\n"
     "Incorrect start type for MLNK miniport driver!\t\n"
     "One or more policy settings are inconsistent!\t\n"
     "Power User Menu and policy settings are inconsistent!\t\n"},
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesWordResultAndText) {
  const ReadCase& c = GetParam();
  auto station = MakeStation();
  Provision(*station, c.shape);
  const Snapshot before = Capture(*station);

  std::uint32_t word = 0xdeadbeef;
  TextBuffer buffer;
  EXPECT_EQ(station->Get(&word, buffer.text(), buffer.capacity()), c.result);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(buffer.Text(), c.text);
  EXPECT_TRUE(buffer.FenceIntact());
  EXPECT_EQ(Capture(*station), before) << "reading changes nothing";
  ExpectRecords(*station, {});
}

INSTANTIATE_TEST_SUITE_P(Stations, Reading, ::testing::ValuesIn(kReadCases), CaseName());

// The station of noPolicySetNoMenu writes two lines, 47 and 55 bytes long.
Shape TwoLineStation() {
  return Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::None).With(Menu::HiddenNoFolder);
}
constexpr const char* kFirstLine = "One or more policy settings are inconsistent!\t\n";
constexpr const char* kSecondLine = "Power User Menu and policy settings are inconsistent!\t\n";

struct BufferCase {
  const char* name;
  TextBuffer (*make)();
  const char* text;  // what the buffer holds after the call
};

// Cases print as their names.
void PrintTo(const BufferCase& c, std::ostream* out) { *out << c.name; }

const BufferCase kBufferCases[] = {
    {"keepsWhatTheCallerLeft", [] { return TextBuffer("earlier;"); },
     "earlier;One or more policy settings are inconsistent!\t\nPower User Menu and policy settings are "
     "inconsistent!\t\n"},
    // Every byte of this buffer is fence, so any write shows.
    {"capacityZeroIsNeverWritten", [] { return TextBuffer("", 0); }, ""},
    {"capacityOneStaysEmpty", [] { return TextBuffer("", 1); }, ""},
    // The first line fits exactly; the second does not, which empties the buffer.
    {"overflowEmpties", [] { return TextBuffer("", 48); }, ""},
    // No terminator within the capacity: the first line is lost, the second stands alone.
    {"unterminatedLosesTheFirstLine", [] { return TextBuffer::Unterminated(56); }, kSecondLine},
};

class ReadingText : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ReadingText, FollowsTheBoundedAppend) {
  const BufferCase& c = GetParam();
  auto station = MakeStation();
  Provision(*station, TwoLineStation());
  TextBuffer buffer = c.make();
  std::uint32_t word = 0;
  EXPECT_EQ(station->Get(&word, buffer.text(), buffer.capacity()), TAL_STATUS_ADJUSTED);
  EXPECT_EQ(word, 0x100u);
  EXPECT_TRUE(buffer.FenceIntact()) << "nothing is written at or past the capacity";
  EXPECT_EQ(buffer.Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Buffers, ReadingText, ::testing::ValuesIn(kBufferCases), CaseName());

TEST(ReadingText, ExactFitKeepsBothLines) {
  auto station = MakeStation();
  Provision(*station, TwoLineStation());
  TextBuffer buffer("", 47 + 55 + 1);
  std::uint32_t word = 0;
  station->Get(&word, buffer.text(), buffer.capacity());
  EXPECT_EQ(buffer.Text(), std::string(kFirstLine) + kSecondLine);
  EXPECT_TRUE(buffer.FenceIntact());
}

}  // namespace
