// The fixture of the programs' tests under Wine: a fresh station of a shape, provisioned through
// the real registry and service control manager of the prefix, and what the library itself says
// of it and the facts a program finds there, for comparison with what a program shows; the folder
// of the programs, and the names of parameterised cases.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reading.h"
#include "station.h"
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

  talopts::Reading LibraryReading() {
    std::vector<char> text(16384, '\0');
    talopts::Reading reading;
    reading.result = station_->Get(&reading.word, text.data(), static_cast<std::uint32_t>(text.size()));
    reading.diagnostics.lines = talopts::SplitLines(text.data());
    return reading;
  }

  std::unique_ptr<station::Station> station_;
  station::Shape shape_;
};
