// Checks shared by the scenario tables: the records a station holds, and calls of the exports
// with a message buffer whose bytes past the text are watched.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/case_name.h"
#include "../support/sentinel_buffer.h"
#include "change_record.h"
#include "station_shapes.h"

namespace station {

// A well-formed security identifier: revision 1, its sub-authority count, the 6-byte
// authority and 4 bytes per sub-authority.
inline bool IsSid(const std::vector<std::uint8_t>& sid) {
  return sid.size() >= 8 && sid[0] == 1 && sid[1] <= 15 && sid.size() == 8 + 4 * std::size_t{sid[1]};
}

inline void ExpectRecords(Station& station, const std::vector<ExpectedRecord>& expected) {
  const std::optional<std::vector<Record>> records = station.Records();
  if (!records) {
    Note(station, "the records cannot be checked here: " + station.Limitation());
    return;
  }
  ASSERT_EQ(records->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Record& record = (*records)[i];
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(record.source, tal::kEventSource);
    EXPECT_EQ(record.type, expected[i].type);
    EXPECT_EQ(record.category, 0);
    EXPECT_EQ(record.eventId, 0u);
    ASSERT_EQ(record.strings.size(), 2u);
    EXPECT_TRUE(record.Shows(0, expected[i].summary)) << record.strings[0] << "\nexpected\n" << expected[i].summary;
    EXPECT_TRUE(record.Shows(1, expected[i].details)) << record.strings[1] << "\nexpected\n" << expected[i].details;
    if (!record.userSid.empty()) {
      EXPECT_TRUE(IsSid(record.userSid)) << "the user is a security identifier";
    }
  }
}

// A message buffer for one call whose bytes past the text are watched.
using TextBuffer = SentinelBuffer;

// One reading of a station: its word, result and text (none without a buffer).
struct Reading {
  std::uint32_t word;
  std::uint32_t result;
  std::string text;
};

inline Reading Read(Station& station, bool withText) {
  Reading reading{0xdeadbeef, 0, ""};
  if (withText) {
    TextBuffer buffer;
    reading.result = station.Get(&reading.word, buffer.text(), buffer.capacity());
    reading.text = buffer.Text();
  } else {
    reading.result = station.Get(&reading.word, nullptr, 77);
  }
  return reading;
}

}  // namespace station
