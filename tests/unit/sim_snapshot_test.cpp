// A saved station put back: a change made after the save is gone, and the same call then does
// exactly what it did on the station as first made, which is what the fuzz targets rely on
// when they run one station twice.
#include <stdexcept>
#include <string>
#include <vector>

#include "export_station.h"
#include "sim_test.h"
#include "start_options.h"

namespace {

using exports::BackupFolder;
using exports::MenuFolder;

// What a change can touch, read back from the station.
struct Outcome {
  std::uint32_t result = 0;
  std::string text;
  std::vector<std::optional<sim::RegValue>> values;
  std::vector<std::optional<DWORD>> startTypes;
  std::optional<sim::Tree> menu;
  std::optional<sim::Tree> backup;
  std::vector<std::vector<std::string>> records;
  std::uint64_t valueWrites = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Observe(std::uint32_t result, const char* text) {
  Outcome outcome;
  outcome.result = result;
  outcome.text = text;
  outcome.values.push_back(sim::GetValue(HKEY_LOCAL_MACHINE, tal::kWinlogonKey, "AutoAdminLogon"));
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry* row = table.rows; row->subkey != nullptr; ++row) {
      outcome.values.push_back(sim::GetValue(row->root, row->subkey, row->valueName));
    }
  }
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      outcome.startTypes.push_back(sim::ServiceStartType(row->keyName));
    }
  }
  outcome.menu = sim::ReadTree(MenuFolder().string());
  outcome.backup = sim::ReadTree(BackupFolder().string());
  for (const sim::EventRecord& record : sim::EventRecords()) outcome.records.push_back(record.strings);
  outcome.valueWrites = sim::ValueWrites();
  return outcome;
}

Outcome Set(std::uint32_t options) {
  char text[1000] = "";
  const std::uint32_t result = TalSetStartOptions(options, text, sizeof text);
  return Observe(result, text);
}

constexpr std::uint32_t kRequest = TAL_OPT_SERVICES | TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN;

class SnapshotTest : public SimTest {};

TEST_F(SnapshotTest, PutsBackTheStationAsSavedAndTheSameCallDoesTheSame) {
  exports::OpenStation();
  for (const tal::ServiceGroup& group : tal::ServiceGroups) exports::InstallGroup(group.rows, false);
  sim::DenyService(tal::ServiceGroups[0].rows[0].keyName, sim::ServiceRights::Change);
  sim::WriteFile((BackupFolder() / "older.lnk").string(), "older");
  sim::SetSystemTime(0x01DB'0000'0000'0000ull);
  const Outcome made = Observe(0, "");
  const sim::Snapshot saved = sim::Save();

  // Services on, the restricted desktop and shut down: start types, policies, the menu hidden
  // over an older copy that is set aside, a line for the service that refuses, and a record.
  const Outcome first = Set(kRequest);
  ASSERT_NE(first.startTypes, made.startTypes);
  ASSERT_NE(first.menu, made.menu);
  ASSERT_EQ(first.records.size(), 1u);

  sim::Restore(saved);
  EXPECT_EQ(Observe(0, ""), made);
  EXPECT_EQ(Set(kRequest), first);

  // A snapshot serves any number of runs.
  sim::Restore(saved);
  EXPECT_EQ(Set(kRequest), first);
}

TEST_F(SnapshotTest, IsRefusedWhileAnythingIsHeldOrWhenNeverSaved) {
  EXPECT_THROW(sim::Restore(sim::Snapshot{}), std::logic_error);
  const sim::Snapshot saved = sim::Save();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, tal::kWinlogonKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_THROW(sim::Save(), std::logic_error);
  EXPECT_THROW(sim::Restore(saved), std::logic_error);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_NO_THROW(sim::Restore(saved));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, tal::kWinlogonKey)) << "the key made after the save is gone";
}

}  // namespace
