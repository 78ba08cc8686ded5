// The rights each export needs, as measured on the simulated station: a reading needs none to
// write anywhere (a standard user who may read the settings reads them as an administrator does),
// and a change needs write access to each setting it writes, with a line naming each it could not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export_station.h"
#include "registry_paths.h"
#include "sim_test.h"
#include "start_options.h"

namespace {

using namespace exports;

// Every key the library writes, and every right to write, denied: to the services, their
// manager, the Winlogon value, the stored credentials, the product's key, the policies and the
// user's own settings.
void DenyEveryWrite() {
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) sim::DenyService(row.keyName, sim::ServiceRights::Change);
  }
  sim::DenyManager(sim::ManagerRights::Create);
  for (const char* key : {tal::kWinlogonKey, tal::kAutologonKey, tal::kProductKey, tal::kExplorerPolicies}) {
    sim::DenyKey(HKEY_LOCAL_MACHINE, key, sim::KeyRights::Write);
  }
  for (const char* key : {tal::kExplorerPolicies, tal::kWauPolicies, tal::kSystemPolicies, tal::kNonEnumPolicies,
                          tal::kUserProductKey}) {
    sim::DenyKey(HKEY_CURRENT_USER, key, sim::KeyRights::Write);
  }
}

struct Station {
  const char* name;
  std::function<void()> make;
  friend void PrintTo(const Station& s, std::ostream* out) { *out << s.name; }
};

const std::vector<Station>& Stations() {
  static const std::vector<Station> stations = {
      {"open", [] { OpenStation(); }},
      {"restricted",
       [] {
         OpenStation();
         WriteTable(tal::DesktopPolicies, 1);
         sim::MakeFolder(BackupFolder().string());
         sim::MoveTree((MenuFolder() / "entry.lnk").string(), (BackupFolder() / "entry.lnk").string());
         sim::SetDword(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue, 1);
       }},
      // A secured station reads the stored credentials: a name there keeps automatic logon.
      {"securedWithCredentials",
       [] {
         OpenStation();
         sim::SetSecureStatus(1);
         sim::SetString(HKEY_LOCAL_MACHINE, tal::kAutologonKey, "UserName", "operator");
       }},
      {"partlyOn",
       [] {
         OpenStation();
         sim::AddService(tal::Rows(tal::MeshGroup)[1].keyName, SERVICE_DISABLED);
       }},
  };
  return stations;
}

struct Reading {
  StartOptions word = 0;
  std::uint32_t result = 0;
  std::string text;
  bool operator==(const Reading&) const = default;
};

Reading Read() {
  Reading reading;
  char text[TAL_TEXT_CAPACITY] = "";
  reading.result = TalGetStartOptions(&reading.word, text, sizeof text);
  reading.text = text;
  return reading;
}

class Rights : public SimTest, public ::testing::WithParamInterface<Station> {};

TEST_P(Rights, AReadingNeedsNoRightToWrite) {
  GetParam().make();
  const Reading administrator = Read();
  sim::Reset();
  GetParam().make();
  DenyEveryWrite();
  EXPECT_EQ(Read(), administrator);
}

INSTANTIATE_TEST_SUITE_P(Stations, Rights, ::testing::ValuesIn(Stations()), CaseName());

// A change without any right to write writes nothing, says so for every setting, and is an error.
TEST_F(SimTest, AChangeWithoutRightsToWriteNamesEverySetting) {
  OpenStation();
  DenyEveryWrite();
  char text[TAL_TEXT_CAPACITY] = "";
  EXPECT_EQ(TalSetStartOptions(0x203, text, sizeof text), TAL_STATUS_ERROR);
  const std::string said = text;
  EXPECT_NE(said.find("Error updating autologon options!\n"), std::string::npos) << said;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) {
      // Every service is written, whatever start type it has already.
      EXPECT_NE(said.find(std::string("Unable to update ") + row.displayName + "!\t\n"), std::string::npos) << said;
    }
  }
  for (const tal::PolicyEntry& row : tal::Rows(tal::DesktopPolicies)) {
    EXPECT_NE(said.find(std::string("Can't write policy: ") + row.description + "\t\n"), std::string::npos) << said;
  }
  EXPECT_NE(said.find("Unable to move the Power User Menu folder!\t\n"), std::string::npos) << said;
  EXPECT_EQ(Read().word, 0x003u) << "nothing was written";
}

}  // namespace
