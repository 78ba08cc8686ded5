// The station-wide lock under Wine, which offers no private namespaces, so that the lock is the
// mutex of the global name: a change waits for another process that holds that mutex, and takes
// over one that a process abandoned by ending halfway; an object of another kind under that name
// keeps every change out, and the refusal says so. The other process is race_client.exe beside
// this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagnostic_lines.h"
#include "handles.h"
#include "station_lock.h"
#include "scenario_checks.h"
#include "station.h"
#include "station_shapes.h"
#include "win32_station.h"

namespace {

using namespace station;

std::filesystem::path Scratch(const std::string& name) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  return std::filesystem::path(temp) / name;
}

// Starts race_client with arguments and leaves it running.
tal::KernelHandle Start(const std::string& arguments) {
  std::string command = "race_client.exe " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessA " << command << ": error " << GetLastError();
    return {};
  }
  const tal::KernelHandle thread(process.hThread);
  return tal::KernelHandle(process.hProcess);
}

bool WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) Sleep(10);
  return std::filesystem::exists(path);
}

// A secured station with credentials: both words below are consistent as they stand, and the
// desktop is not touched.
Shape SecuredStation() { return Shape{}.Secure(1).User("operator"); }

// A change of word goes ahead without a line, and the station reads back as that word.
void ExpectChangeTakes(Station& station, StartOptions word) {
  TextBuffer buffer;
  EXPECT_EQ(station.Set(word, buffer.text(), buffer.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(buffer.Text(), "");
  StartOptions read = 0;
  TextBuffer reading;
  EXPECT_EQ(station.Get(&read, reading.text(), reading.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(read, word);
}

TEST(StationLockBetweenProcesses, ChangeWaitsForTheProcessThatHoldsIt) {
  auto station = MakeStation();
  Provision(*station, SecuredStation());
  const std::filesystem::path released = Scratch("tal_lock_released");
  std::filesystem::remove(released);
  std::filesystem::remove(released.string() + ".held");

  const tal::KernelHandle holder = Start("hold 2000 " + released.string());
  ASSERT_TRUE(holder);
  ASSERT_TRUE(WaitForFile(released.string() + ".held")) << "the other process took the lock";

  TextBuffer buffer;
  EXPECT_EQ(station->Set(0x103, buffer.text(), buffer.capacity()), TAL_STATUS_OK);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_TRUE(std::filesystem::exists(released)) << "the change went ahead only once the other let go";
  WaitForSingleObject(holder.get(), 30000);
}

TEST(StationLockBetweenProcesses, LockAbandonedByAProcessThatEndedIsTakenOver) {
  auto station = MakeStation();
  Provision(*station, SecuredStation());
  {
    const tal::KernelHandle abandoner = Start("abandon");
    ASSERT_TRUE(abandoner);
    ASSERT_EQ(WaitForSingleObject(abandoner.get(), 30000), WAIT_OBJECT_0);
  }

  ExpectChangeTakes(*station, 0x103);
}

// Wine answers the first call of private namespaces with NULL, which is what sends the library
// to the global name; it has none of the calls after it and ends a process that makes one.
TEST(StationLockOnWine, PlatformOffersNoPrivateNamespaces) {
  const HANDLE boundary = CreateBoundaryDescriptorW(tal::kStationLockBoundary, 0);
  EXPECT_EQ(boundary, nullptr) << "this Wine offers private namespaces: the lock lives in one, and the docs are out of date";
  if (boundary != nullptr) DeleteBoundaryDescriptor(boundary);
}

// Any program may make an event of the lock's global name. Every change is then refused at once
// with the line that says why, and changes nothing; a reading goes ahead, as with no change in
// progress. Once the event is gone, changes go ahead again.
TEST(StationLockOnWine, EventUnderTheLocksNameRefusesEveryChange) {
  auto station = MakeStation();
  Provision(*station, SecuredStation());
  const Snapshot before = Capture(*station);
  {
    const tal::KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, tal::kStationLockGlobalName.data()));
    ASSERT_TRUE(event) << "error " << GetLastError();

    TextBuffer buffer;
    EXPECT_EQ(station->Set(0x103, buffer.text(), buffer.capacity()), TAL_STATUS_ERROR);
    EXPECT_EQ(buffer.Text(), tal::lines::kChangeLockNameTaken);
    EXPECT_EQ(Capture(*station), before) << "nothing was changed";

    StartOptions word = 0;
    TextBuffer reading;
    EXPECT_EQ(station->Get(&word, reading.text(), reading.capacity()), TAL_STATUS_OK);
    EXPECT_EQ(reading.Text(), "");
    EXPECT_NE(word, 0x103u);
  }

  ExpectChangeTakes(*station, 0x103);
}

}  // namespace
