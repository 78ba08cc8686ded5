// The bounded append, copy and formatted write, in sentinel style: the destination sits in a
// larger array filled with a marker, and every test checks which bytes changed.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "bounded_text.h"
#include "sim_test.h"
#include "support/sentinel_buffer.h"

namespace {

// The destination: 64 bytes for the calls, and the fence behind them.
struct Sentinel {
  SentinelBuffer buffer;
  Sentinel() : buffer(SentinelBuffer::Blank(64)) {}
  explicit Sentinel(const char* start) : buffer(start, 64) {}
  char* data() { return buffer.text(); }
  std::string text() const { return buffer.Text(); }
  // No byte at or past `from` was touched.
  bool UntouchedFrom(std::size_t from) const { return buffer.UntouchedFrom(from); }
};

struct AppendCase {
  const char* name;
  const char* start;  // nullptr: the buffer holds no terminator at all
  std::size_t capacity;
  const char* text;
  bool ok;
  const char* after;  // the string in the buffer afterwards; nullptr: not looked at
  friend void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }
};

const AppendCase kAppendCases[] = {
    {"capacity0", "", 0, "x", false, nullptr},
    {"capacity1Empty", "", 1, "x", false, ""},
    {"capacity1EmptyText", "", 1, "", true, ""},
    {"intoEmpty", "", 16, "line\n", true, "line\n"},
    {"behindExisting", "old:", 16, "new", true, "old:new"},
    {"exactFit", "abc", 8, "defg", true, "abcdefg"},
    {"oneByteShort", "abc", 7, "defg", false, ""},
    {"noTerminatorInCapacity", "abcdefgh", 4, "x", false, ""},
    {"noTerminatorAtAll", nullptr, 8, "x", false, ""},
};

class BoundedAppendCases : public ::testing::TestWithParam<AppendCase> {};

TEST_P(BoundedAppendCases, FollowsTheRule) {
  const AppendCase& c = GetParam();
  Sentinel buffer = c.start != nullptr ? Sentinel(c.start) : Sentinel();
  const std::string before = buffer.buffer.Bytes();
  EXPECT_EQ(tal::BoundedAppend(buffer.data(), c.capacity, c.text), c.ok);
  if (c.capacity == 0) {
    EXPECT_EQ(buffer.buffer.Bytes(), before) << "nothing written";
    return;
  }
  EXPECT_EQ(buffer.text(), c.after);
  // Never a byte at or past the capacity; the bytes behind the start text stay as they were.
  const std::size_t startEnd = c.start != nullptr ? std::strlen(c.start) + 1 : 0;
  EXPECT_TRUE(buffer.UntouchedFrom(std::max(c.capacity, startEnd)));
}

INSTANTIATE_TEST_SUITE_P(Rule, BoundedAppendCases, ::testing::ValuesIn(kAppendCases), CaseName());

TEST(BoundedAppend, OverflowEmptiesThenAFittingLineStandsAlone) {
  Sentinel buffer("");
  EXPECT_TRUE(tal::BoundedAppend(buffer.data(), 10, "12345"));
  EXPECT_FALSE(tal::BoundedAppend(buffer.data(), 10, "67890"));
  EXPECT_EQ(buffer.text(), "");
  EXPECT_TRUE(tal::BoundedAppend(buffer.data(), 10, "abc"));
  EXPECT_EQ(buffer.text(), "abc");
  EXPECT_TRUE(buffer.UntouchedFrom(10));
}

TEST(BoundedAppend, UnterminatedBufferLosesOnlyTheFirstLine) {
  Sentinel buffer;  // no terminator anywhere
  EXPECT_FALSE(tal::BoundedAppend(buffer.data(), 16, "first\n"));
  EXPECT_TRUE(tal::BoundedAppend(buffer.data(), 16, "second\n"));
  EXPECT_EQ(buffer.text(), "second\n");
  EXPECT_TRUE(buffer.UntouchedFrom(16));
}

TEST(BoundedCopy, FitsOrEmpties) {
  Sentinel buffer("previous");
  EXPECT_TRUE(tal::BoundedCopy(buffer.data(), 5, "abcd"));
  EXPECT_EQ(buffer.text(), "abcd");
  EXPECT_FALSE(tal::BoundedCopy(buffer.data(), 5, "abcde"));
  EXPECT_EQ(buffer.text(), "");
  EXPECT_TRUE(buffer.UntouchedFrom(9));
  Sentinel untouched("keep");
  EXPECT_FALSE(tal::BoundedCopy(untouched.data(), 0, "x"));
  EXPECT_EQ(untouched.text(), "keep");
}

TEST(BoundedFormat, FitsOrEmpties) {
  Sentinel buffer("previous");
  EXPECT_TRUE(tal::BoundedFormat(buffer.data(), 12, "a %s b", "xyz"));
  EXPECT_EQ(buffer.text(), "a xyz b");
  EXPECT_TRUE(tal::BoundedFormat(buffer.data(), 8, "a %s b", "xyz")) << "exact fit";
  EXPECT_FALSE(tal::BoundedFormat(buffer.data(), 7, "a %s b", "xyz"));
  EXPECT_EQ(buffer.text(), "");
  EXPECT_TRUE(buffer.UntouchedFrom(9));
  Sentinel untouched("keep");
  EXPECT_FALSE(tal::BoundedFormat(untouched.data(), 0, "%s", "x"));
  EXPECT_EQ(untouched.text(), "keep");
}

// A format whose result is empty fits any buffer with room for the terminator.
TEST(BoundedFormat, AnEmptyResultFits) {
  char buffer[4] = {'o', 'l', 'd', '\0'};
  EXPECT_TRUE(tal::BoundedFormat(buffer, sizeof buffer, "%s", ""));
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("\0ld\0", 4));
  char one[1] = {'x'};
  EXPECT_TRUE(tal::BoundedFormat(one, 1, "%s", ""));
  EXPECT_EQ(one[0], '\0');
}

// Without a format there is nothing to write: the text is emptied, and only its first byte is
// touched.
TEST(BoundedFormat, WithoutAFormatEmpties) {
  char buffer[8] = {'o', 'l', 'd', '\0', 'x', 'x', 'x', 'x'};
  EXPECT_FALSE(tal::BoundedFormat(buffer, sizeof buffer, nullptr));
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("\0ld\0xxxx", 8));
}

}  // namespace
