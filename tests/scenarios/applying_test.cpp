// Applying start options to a station: the result, the exact text, the state the station is
// left in and the record written, for the requests that matter.
#include <gtest/gtest.h>

#include <string>

#include "scenario_checks.h"
#include "station.h"
#include "station_shapes.h"

namespace {

using namespace station;

const std::string kErrorSummary =
    "Orvane startup options did not change.There was an error setting the requested options (see details).";

// What one Set must produce. The rows fill it by position, so a change in the order of its fields
// changes the meaning of every row.
struct Outcome {
  // An error outranks a correction, and it does not mean that nothing was written. In
  // correctedWithoutAutoAdminLogon the word 0x201 is corrected to include mesh, which alone would
  // give TAL_STATUS_ADJUSTED, but the autologon update fails, so TAL_STATUS_ERROR is expected
  // while services, mesh and the restricted desktop are still in place afterwards.
  std::uint32_t result;
  // Compared character by character. Lines about corrections come before lines about failures, and
  // some failure lines end in a tab and a newline where others have the newline alone, so the tab
  // must be kept.
  std::string text;
  // A full state, not a list of changes: a setting that is not named here is expected at Shape's
  // default, whatever it was before. servicesOnly starts with logon "0" and its services off, and
  // by leaving both out it demands that Set brought them to the defaults.
  Shape after;
  // In the error rows the summary gives the corrected word as the new settings even where part of
  // it failed, and the details repeat the text's lines without their tabs and without the last
  // newline. The "However, requested" line appears in the adjusted rows but not in the error rows,
  // even if the word was corrected there too.
  ExpectedRecord record;
};

struct ApplyCase {
  const char* name;
  Shape before;
  std::uint32_t requested;
  Outcome outcome;
};

// Cases print as their names.
void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

// An unsecured station that is no domain controller, unless the case says otherwise.
const ApplyCase kApplyCases[] = {
    {"servicesOnly",
     Shape{}.Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     0x001,
     {TAL_STATUS_ADJUSTED, "Mesh networking enabled (Orvane is on)\n",
      Shape{}.With(Policies::Open).With(Menu::Restored),
      {kWarningRecord, "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
       "\nHowever, requested: services on, Mesh networking off, autologon"
       "\nPrevious settings were: services off, Mesh networking off, manual logon"}}},

    {"restrictedOnSecuredWithCredentials",
     Shape{}.Secure(1).User("operator").Logon("0").Services(kServicesOff).Mesh(kMeshOff).With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     0x603,
     {TAL_STATUS_ADJUSTED,
      "Restricted desktop disabled (using Group Policy)\nShut down access enabled (not using restricted desktop)\n",
      Shape{}.Secure(1).User("operator").With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
      {kWarningRecord, "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
       "\nHowever, requested: services on, Mesh networking on, autologon, restricted desktop enabled, restricted "
       "shut down enabled"
       "\nPrevious settings were: services off, Mesh networking off, manual logon"}}},

    {"restrictedOnSecuredWithoutCredentials",
     Shape{}.Secure(1).Services(kServicesOff).Mesh(kMeshOff).With(Policies::None),
     0x603,
     {TAL_STATUS_ADJUSTED,
      "AutoLogon disabled (no logon credentials provided)\nRestricted desktop disabled (using Group Policy)\n"
      "Shut down access enabled (not using restricted desktop)\n",
      Shape{}.Secure(1).Logon("0").With(Policies::None),
      {kWarningRecord, "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, manual logon",
       "\nHowever, requested: services on, Mesh networking on, autologon, restricted desktop enabled, restricted "
       "shut down enabled"
       "\nPrevious settings were: services off, Mesh networking off, manual logon"}}},

    {"restrictedOnDomainController",
     Shape{}.DomainController(1).With(Policies::RestrictedNoShutdown).With(Menu::HiddenNoFolder),
     0x603,
     {TAL_STATUS_ADJUSTED,
      "AutoLogon disabled (this is a Domain Controller)\nRestricted desktop disabled (not used with manual logon)\n"
      "Shut down access enabled (not using restricted desktop)\n",
      Shape{}.DomainController(1).Logon("0").With(Policies::Open).With(Menu::Restored),
      {kWarningRecord,
       "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, manual logon",
       "\nHowever, requested: services on, Mesh networking on, autologon, restricted desktop enabled, restricted "
       "shut down enabled"
       "\nPrevious settings were: services on, Mesh networking on, manual logon"}}},

    {"everythingOff", Shape{}.Logon("0").With(Menu::HiddenNoFolder), 0x000,
     {TAL_STATUS_OK, "",
      Shape{}.Services(kServicesOff).Mesh(kMeshOff).With(Policies::Open).With(Menu::Restored),
      {kWarningRecord, "Orvane has been turned OFF.\nNew settings are: services off, Mesh networking off, autologon",
       "\nPrevious settings were: services on, Mesh networking on, manual logon"}}},

    {"undefinedBitsDropped", Shape{}.Services(kServicesOff).Mesh(kMeshOff).With(Policies::OpenUnset),
     0x003 | ~TAL_OPT_VALID_MASK,
     {TAL_STATUS_ADJUSTED, "Unknown startup flags found.\n", Shape{}.With(Policies::Open),
      {kWarningRecord, "Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon",
       "\nHowever, requested: services on, Mesh networking on, autologon"
       "\nPrevious settings were: services off, Mesh networking off, autologon"}}},

    {"restrictedWithoutAutoAdminLogon",
     Shape{}.Logon(std::nullopt).Services(kServicesOff).Mesh(kMeshOff), 0x203,
     {TAL_STATUS_ERROR, "Error updating autologon options!\n",
      Shape{}.Logon(std::nullopt).With(Policies::Restricted).With(Menu::Hidden),
      {kErrorRecord,
       kErrorSummary + "\nNew settings are: services on, Mesh networking on, autologon, restricted desktop enabled",
       "\nPrevious settings were: services off, Mesh networking off, autologon\nError updating autologon options!"}}},

    {"correctedWithoutAutoAdminLogon",
     Shape{}.Logon(std::nullopt).Services(kServicesOff).Mesh(kMeshOff), 0x201,
     {TAL_STATUS_ERROR, "Mesh networking enabled (Orvane is on)\nError updating autologon options!\n",
      Shape{}.Logon(std::nullopt).With(Policies::Restricted).With(Menu::Hidden),
      {kErrorRecord,
       kErrorSummary + "\nNew settings are: services on, Mesh networking on, autologon, restricted desktop enabled",
       "\nPrevious settings were: services off, Mesh networking off, autologon"
       "\nMesh networking enabled (Orvane is on)\nError updating autologon options!"}}},

    // A service that is not installed cannot be updated; the rest of its group is.
    {"bothGroupsFail", Shape{}.Services(Without(kServicesOff, "OrvaneLauncher")).Mesh(Without(kMeshOff, "Mlnk_Miniport")), 0x003,
     {TAL_STATUS_ERROR, "Unable to update Orvane Launcher!\t\nUnable to update MLNK miniport driver!\t\n",
      Shape{}.Services(Without(kServicesOn, "OrvaneLauncher")).Mesh(Without(kMeshOn, "Mlnk_Miniport")),
      {kErrorRecord, kErrorSummary + "\nNew settings are: services on, Mesh networking on, autologon",
       "\nPrevious settings were: services off, Mesh networking off, autologon"
       "\nUnable to update Orvane Launcher!\nUnable to update MLNK miniport driver!"}}},

    {"restrictedNoShutdown", {}, 0x603,
     {TAL_STATUS_OK, "", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
      {kWarningRecord,
       "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, autologon, "
       "restricted desktop enabled, restricted shut down enabled",
       "\nPrevious settings were: services on, Mesh networking on, autologon"}}},

    // Hiding over an empty backup removes it first.
    {"restrictedOverEmptyBackup", Shape{}.With(Menu::Restored), 0x203,
     {TAL_STATUS_OK, "", Shape{}.With(Policies::Restricted).With(Menu::Hidden),
      {kWarningRecord,
       "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, autologon, "
       "restricted desktop enabled",
       "\nPrevious settings were: services on, Mesh networking on, autologon"}}},

    {"unchanged", {}, 0x003,
     {TAL_STATUS_OK, "", {},
      {kWarningRecord, "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, autologon",
       "\nPrevious settings were: services on, Mesh networking on, autologon"}}},
};

// Holds no state of its own: each test makes its own station, so no case can see what another
// wrote.
class Applying : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Applying, LeavesStateTextAndRecord) {
  const ApplyCase& c = GetParam();
  auto station = MakeStation();
  Provision(*station, c.before);
  ASSERT_EQ(Capture(*station), Expected(c.before)) << "the station is provisioned as its shape says";

  const Outcome& expected = c.outcome;

  TextBuffer buffer;
  EXPECT_EQ(station->Set(c.requested, buffer.text(), buffer.capacity()), expected.result);
  EXPECT_EQ(buffer.Text(), expected.text);
  EXPECT_TRUE(buffer.FenceIntact());
  EXPECT_EQ(Capture(*station), Expected(expected.after));
  ExpectRecords(*station, {expected.record});
}

// ValuesIn takes the whole array, so a row added to kApplyCases becomes a test by itself.
INSTANTIATE_TEST_SUITE_P(Requests, Applying, ::testing::ValuesIn(kApplyCases), CaseName());

// A restricted desktop written while the station was unsecured stays in place once it is
// secured: the desktop then belongs to Group Policy, whatever the word says.
TEST(ApplyingSecured, LeavesAnEarlierRestrictedDesktopInPlace) {
  auto station = MakeStation();
  Provision(*station, {});
  TextBuffer first;
  // 0x603 is 0x003 for services and mesh, 0x200 for the restricted desktop and 0x400 for the
  // restricted shut down. The default station is unsecured, so it goes through uncorrected; on a
  // secured one the table expects the same word to be adjusted.
  ASSERT_EQ(station->Set(0x603, first.text(), first.capacity()), TAL_STATUS_OK);
  // The second half has a meaning only if the restricted desktop really is in place, hence an
  // assertion.
  ASSERT_EQ(Capture(*station), Expected(Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden)));

  // Must come between the two calls: secured any earlier, the station would not take the
  // restricted desktop at all.
  station->SetSecureStatus(1);
  TextBuffer second;
  // 0x103 asks for services, mesh and manual logon (0x100) and no restricted desktop. The result
  // is still OK, not ADJUSTED, although the restriction stays.
  EXPECT_EQ(station->Set(0x103, second.text(), second.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(second.Text(), "");
  // Against the state asserted after the first call, only the secure status and the logon value
  // differ; the policies and the hidden menu are the same.
  EXPECT_EQ(Capture(*station), Expected(Shape{}.Secure(1).Logon("0").With(Policies::RestrictedNoShutdown).With(Menu::Hidden)));
  // Before the second call the secured station read automatic logon without credentials,
  // which the rules correct to manual logon.
  ExpectRecords(*station,
                {{kWarningRecord,
                  "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, "
                  "autologon, restricted desktop enabled, restricted shut down enabled",
                  "\nPrevious settings were: services on, Mesh networking on, autologon"},
                 {kWarningRecord,
                  "Orvane startup options have changed.\nNew settings are: services on, Mesh networking on, manual logon",
                  "\nPrevious settings were: services on, Mesh networking on, manual logon"}});
}

}  // namespace
