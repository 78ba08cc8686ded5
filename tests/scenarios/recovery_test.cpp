// Every state a station reaches that a change can mend is left by one ordinary change: the whole
// word the station is to hold, as `talopts set WORD --exactly` hands it to the library. A station
// read as not OK for any reason a set can act on reads back that word, OK and without a line,
// after one set; the user's menu ends where the desktop asked for wants it, and nothing of theirs
// is lost. What no set can mend (a service that is not installed, a Winlogon value that is missing
// or that the read does not take, which a set never creates or replaces) stays an error, and says
// why.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry_paths.h"
#include "scenario_checks.h"
#include "station.h"
#include "station_shapes.h"

namespace {

using namespace station;

const Listing kDefaults = std::vector<std::string>{"Group1/", "Group1/01 - Default.lnk"};

struct BrokenCase {
  const char* name;
  Shape shape;
  std::function<void(Station&)> breakIt;  // what else is amiss beyond the shape, if anything
  std::uint32_t word;                     // the station to be
  friend void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }
};

void Refill(Station& station) { MakeFolder(station, MenuFolder(station), kDefaults); }

const std::vector<BrokenCase>& BrokenCases() {
  static const std::vector<BrokenCase> cases = {
      {"servicesPartlyOn", Shape{}.Services(kServicesPartly), nullptr, 0x003},
      {"meshDriverDisabledByHand", Shape{}.Mesh(kMeshPartly), nullptr, 0x003},
      {"servicesOnMeshOff", Shape{}.Mesh(kMeshOff), nullptr, 0x003},
      {"noPolicyAtAll", Shape{}.With(Policies::None), nullptr, 0x003},
      {"oneStrayPolicyOnTheOpenDesktop", Shape{}.With(Policies::OpenWithOneStray), nullptr, 0x003},
      {"onePolicyLiftedByHand", Shape{}.With(Policies::DesktopRowDisabled).With(Menu::Hidden).Record(1), nullptr, 0x203},
      {"onePolicyLiftedByHandOnARefill", Shape{}.With(Policies::DesktopRowDisabled).With(Menu::Hidden).Record(1), Refill,
       0x203},
      {"menuRefilledOnTheRestrictedDesktop", Shape{}.With(Policies::Restricted).With(Menu::Hidden).Record(1), Refill, 0x203},
      {"menuWaitingInTheBackupOnTheOpenDesktop", Shape{}.With(Menu::Hidden).Record(1), Refill, 0x003},
      {"menuHiddenUnderOpenPoliciesWithoutARecord", Shape{}.With(Menu::Hidden), nullptr, 0x003},
      {"menuShownUnderRestrictedPolicies", Shape{}.With(Policies::Restricted), nullptr, 0x203},
      {"lastChangeDidNotFinish", Shape{},
       [](Station& s) { s.SetDword(Root::Machine, tal::kProductKey, tal::kChangeMarkValue, 1); }, 0x003},
      {"restrictedDesktopBesideManualLogon", Shape{}.Logon("0").With(Policies::Restricted).With(Menu::Hidden).Record(1),
       nullptr, 0x103},
  };
  return cases;
}

class Recovery : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Recovery, OneWholeWordMendsTheStation) {
  const BrokenCase& c = GetParam();
  auto station = MakeStation();
  Provision(*station, c.shape);
  if (c.breakIt) c.breakIt(*station);
  const Reading broken = Read(*station, true);
  ASSERT_NE(broken.result, TAL_STATUS_OK) << "the station reads as amiss before: " << broken.text;

  TextBuffer buffer;
  const std::uint32_t result = station->Set(c.word, buffer.text(), buffer.capacity());
  EXPECT_NE(result, TAL_STATUS_ERROR) << buffer.Text();
  const Reading mended = Read(*station, true);
  EXPECT_EQ(mended.word, c.word);
  EXPECT_EQ(mended.result, TAL_STATUS_OK) << mended.text;
  EXPECT_EQ(mended.text, "");

  // The user's own menu: home on an open desktop, in the backup on a restricted one.
  const bool restricted = (c.word & TAL_OPT_RESTRICTED_DESKTOP) != 0;
  EXPECT_EQ(station->ListFolder(restricted ? BackupFolder(*station) : MenuFolder(*station)), Listing(kMenuEntries));
}

INSTANTIATE_TEST_SUITE_P(Stations, Recovery, ::testing::ValuesIn(BrokenCases()), CaseName());

// What no set can mend: the set is an error that names it, and the reading after it still does.
struct UnmendableCase {
  const char* name;
  Shape shape;
  std::string setLine;   // the set's line for it
  std::string readLine;  // the reading's
  friend void PrintTo(const UnmendableCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<UnmendableCase>& UnmendableCases() {
  static const std::vector<UnmendableCase> cases = {
      {"serviceNotInstalled", Shape{}.Services(Without(kServicesOn, tal::Rows(tal::ServicesGroup)[0].keyName)),
       std::string("Unable to update ") + tal::Rows(tal::ServicesGroup)[0].displayName + "!\t\n",
       std::string("Unable to access ") + tal::Rows(tal::ServicesGroup)[0].displayName + "!\t\n"},
      {"autoAdminLogonMissing", Shape{}.Logon(std::nullopt), "Error updating autologon options!\n",
       "Unable to access AutoAdminLogon key!\n"},
      {"autoAdminLogonTooLong", Shape{}.Logon("10"), "Error updating autologon options!\n",
       "Unable to access AutoAdminLogon key!\n"},
  };
  return cases;
}

class Unmendable : public ::testing::TestWithParam<UnmendableCase> {};

TEST_P(Unmendable, StaysAnErrorAndSaysWhy) {
  const UnmendableCase& c = GetParam();
  auto station = MakeStation();
  Provision(*station, c.shape);
  TextBuffer buffer;
  EXPECT_EQ(station->Set(0x003, buffer.text(), buffer.capacity()), TAL_STATUS_ERROR);
  EXPECT_NE(buffer.Text().find(c.setLine), std::string::npos) << buffer.Text();
  const Reading after = Read(*station, true);
  EXPECT_EQ(after.result, TAL_STATUS_ERROR);
  EXPECT_NE(after.text.find(c.readLine), std::string::npos) << after.text;
}

INSTANTIATE_TEST_SUITE_P(Stations, Unmendable, ::testing::ValuesIn(UnmendableCases()), CaseName());

}  // namespace
