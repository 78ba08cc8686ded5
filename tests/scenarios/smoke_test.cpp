// The fixture itself, end to end on its backend: a fresh station, both exports found and
// called, and the change record read back.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "change_record.h"
#include "station.h"

namespace {

TEST(StationSmoke, FreshStationReadsWithoutTheWinlogonValue) {
  auto station = station::MakeStation();
  std::uint32_t options = 0xdeadbeef;
  char text[2048];
  std::memset(text, 0x5a, sizeof text);
  text[0] = '\0';

  EXPECT_EQ(station->Get(&options, text, sizeof text), TAL_STATUS_ERROR);
  EXPECT_EQ(options, 0u);
  const std::string lines(text);
  EXPECT_EQ(lines.rfind("Unable to access AutoAdminLogon key!\n", 0), 0u) << lines;
  EXPECT_EQ(static_cast<unsigned char>(text[lines.size() + 1]), 0x5a) << "nothing written past the terminator";
}

TEST(StationSmoke, FailedApplicationLeavesAnErrorRecord) {
  auto station = station::MakeStation();
  char text[2048] = "";
  EXPECT_EQ(station->Set(TAL_OPT_MANUAL_LOGON, text, sizeof text), TAL_STATUS_ERROR);

  const auto records = station->Records();
  if (!records) {
    GTEST_SKIP() << station->Backend() << ": " << station->Limitation();
  }
  ASSERT_EQ(records->size(), 1u);
  const station::Record& record = records->front();
  EXPECT_EQ(record.source, tal::kEventSource);
  EXPECT_EQ(record.type, 1) << "an error";
  EXPECT_EQ(record.category, 0);
  EXPECT_EQ(record.eventId, 0u);
  ASSERT_EQ(record.strings.size(), 2u);
  EXPECT_EQ(record.strings[0].rfind("Orvane startup options did not change.", 0), 0u) << record.strings[0];
  // The details say what "(see details)" points at: the settings before, and what failed.
  EXPECT_EQ(record.strings[1].rfind("\nPrevious settings were: ", 0), 0u) << record.strings[1];
  const std::string first(text, std::strcspn(text, "\n"));
  EXPECT_NE(record.strings[1].find("\n" + first + "\n"), std::string::npos)
      << "the call's first line, " << first << ", in: " << record.strings[1];
  EXPECT_TRUE(record.cut.empty() || !record.cut[0]) << "the summary is shown whole";

  EXPECT_EQ(station::MakeStation()->Records()->size(), 0u) << "a new station starts with no records";
}

}  // namespace
