// The fixture of the programs' tests under Wine: a fresh station of a shape, provisioned through
// the real registry and service control manager of the prefix, and what the library itself says
// of it and the facts a program finds there, for comparison with what a program shows; the folder
// of the programs, the names of parameterised cases, another process that holds the station-wide
// lock, and a time-out of each test's own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_time_out.h"

#include "reading.h"
#include "station.h"
#include "station_facts.h"
#include "station_shapes.h"
#include "win32_text.h"

// Names parameterised cases after their `name` field.
struct ByName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

// The folder of the test program, where the programs under test and the DLLs lie.
inline std::filesystem::path BinFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// The facts the programs show of a station of shape, as this process (the same user, the same
// prefix) finds them: the rules count stored credentials only on a secured station, and a
// "UserName" that is empty stands for none.
inline talopts::StationFacts FactsOf(const station::Shape& shape) {
  const talopts::ProcessUser user = talopts::CurrentUser();
  talopts::StationFacts facts{shape.secureStatus == 1, shape.domainController != 0, user.name, user.sid};
  facts.credentials = facts.secured == true && shape.userName.has_value() && !shape.userName->empty();
  return facts;
}

class ProvisionedStation : public ::testing::Test {
 protected:
  void Provision(const station::Shape& shape) {
    station_ = station::MakeStation();
    shape_ = shape;
    station::Provision(*station_, shape);
    ASSERT_EQ(station::Capture(*station_), station::Expected(shape));
  }

  // What the library itself says of the station, decoded as a program decodes it there.
  talopts::Reading LibraryReading() {
    std::vector<char> text(16384, '\0');
    std::uint32_t word = 0;
    const std::uint32_t result = station_->Get(&word, text.data(), static_cast<std::uint32_t>(text.size()));
    return {word, result, talopts::Decode(text.data()), FactsOf(shape_).secured};
  }

  std::unique_ptr<station::Station> station_;
  station::Shape shape_;
};

// Another change of the start options in progress: race_client.exe, beside the programs, holds
// the station-wide lock for the time given from the moment it is made, then lets it go.
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(std::chrono::milliseconds hold) {
    static int count = 0;
    released_ = std::filesystem::temp_directory_path() /
                ("talopts-lock-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::remove(released_);
    std::filesystem::remove(released_.string() + ".held");
    std::wstring command = L"\"" + (BinFolder() / "race_client.exe").wstring() + L"\" hold " +
                           std::to_wstring(hold.count()) + L" \"" + released_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      ADD_FAILURE() << "cannot start race_client.exe: error " << GetLastError();
      return;
    }
    for (int waited = 0; waited < 20000 && !std::filesystem::exists(released_.string() + ".held"); waited += 10) Sleep(10);
    EXPECT_TRUE(std::filesystem::exists(released_.string() + ".held")) << "race_client.exe never took the lock";
  }
  ~LockHeldElsewhere() {
    if (process_.hProcess == nullptr) return;
    WaitForSingleObject(process_.hProcess, 30000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

  // Whether the other process has let the lock go.
  bool Released() const { return std::filesystem::exists(released_); }

 private:
  std::filesystem::path released_;
  PROCESS_INFORMATION process_{};
};


