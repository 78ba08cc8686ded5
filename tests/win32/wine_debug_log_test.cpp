/*
 * Checks the Wine log parser on fixed text, so no event is reported and Wine itself is not needed
 * for the input. A table of single strings drives DecodeDebugString through its escapes, its
 * stopping point and its failures. The remaining tests give ParseEventReports whole logs, one
 * shared by two tests that read it for different threads, and one made of reports whose strings
 * are cut or missing.
 */
#include "wine_debug_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using winedebug::DecodeDebugString;
using winedebug::ParseEventReports;

// One printed string and what decoding it from position 0 must give. When decodes is false the
// test does not read text, truncated or end.
struct DecodeCase {
  const char* name;
  std::string printed;
  bool decodes;
  std::wstring text;
  bool truncated;
  std::size_t end;  // where decoding stops
};

// The end values count the printed characters, L and quotes included: the 26 characters of the
// first text plus 3 make 29, and "CutShort" reaches 10 because the three dots after its quote are
// consumed too.
const DecodeCase kDecodeCases[] = {
    {"Plain", R"(L"Orvane has been turned ON.")", true, L"Orvane has been turned ON.", false, 29},
    {"Empty", R"(L"")", true, L"", false, 3},
    {"Escapes", R"(L"a\nb\tc\rd\"e\\f")", true, L"a\nb\tc\rd\"e\\f", false, 19},
    {"HexUnits", R"(L"\00e9\0001\007f~")", true, L"\u00e9\u0001\u007f~", false, 19},
    {"CutShort", R"(L"xxxx"...)", true, L"xxxx", true, 10},
    {"StopsAtTheQuote", R"(L"a",L"b")", true, L"a", false, 4},
    {"NotWide", R"("a")", false, L"", false, 0},
    {"Unterminated", R"(L"abc)", false, L"", false, 0},
    {"BadHex", R"(L"\00zz")", false, L"", false, 0},
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure, where
// it would otherwise dump the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DebugStrings : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DebugStrings, DecodeAsWinePrintsThem) {
  const DecodeCase& c = GetParam();
  std::size_t pos = 0;
  // A value no case decodes to, so that a failed decode that wrote to the output would show.
  std::wstring text = L"sentinel";
  bool truncated = false;
  ASSERT_EQ(DecodeDebugString(c.printed, pos, text, truncated), c.decodes);
  if (!c.decodes) {
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(text, L"sentinel");
    return;
  }
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(truncated, c.truncated);
  EXPECT_EQ(pos, c.end);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, each name once.
INSTANTIATE_TEST_SUITE_P(Wine, DebugStrings, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Lines as Wine 8 prints them for two reports of thread 0x0140, with another process's
// thread and the ANSI entry point's own line in between.
constexpr const char* kLog =
    "0140:fixme:advapi:RegisterEventSourceA ((null),\"Orvane Startup Options\"): stub\n"
    "0140:fixme:advapi:RegisterEventSourceW (L\"\",L\"Orvane Startup Options\"): stub\n"
    "0140:fixme:advapi:ReportEventA (00000000CAFE4242,0x0002,0x0000,0x00000000,000000000021FD00,0x0002,"
    "0x00000000,000000000021FD00,0000000000000000): stub\n"
    "0140:fixme:advapi:ReportEventW (00000000CAFE4242,0x0002,0x0000,0x00000000,000000000021FD00,0x0002,"
    "0x00000000,000000000034D8C0,0000000000000000): stub\n"
    "00d0:trace:eventlog:ServiceMain starting Event Log Service\n"
    "0140:warn:eventlog:ReportEventW L\"Orvane has been turned ON.\\nNew settings are: services on\"\n"
    "0140:warn:eventlog:ReportEventW L\"\\nPrevious settings were: services off\"\n"
    "0140:fixme:advapi:DeregisterEventSource (00000000CAFE4242) stub\n"
    "0144:fixme:advapi:ReportEventW (00000000CAFE4242,0x0001,0x0000,0x00000000,0000000000000000,0x0001,"
    "0x00000000,000000000034D8C0,0000000000000000): stub\n"
    "0144:err:eventlog:ReportEventW L\"another thread\"\n"
    "0140:fixme:advapi:ReportEventW (00000000CAFE4242,0x0001,0x0003,0x00000007,0000000000000000,0x0002,"
    "0x00000004,000000000034D8C0,0000000000000000): stub\n"
    "0140:err:eventlog:ReportEventW L\"Orvane startup options did not change.\"\n"
    "0140:err:eventlog:ReportEventW L\"\"\n";

// The ANSI lines must add nothing: counting ReportEventA as well would make three reports. Thread
// 0144's report and string stand between the two expected here and must not disturb them.
TEST(EventReports, ComeBackInOrderWithTheirFields) {
  const auto reports = ParseEventReports(kLog, 0x140);
  ASSERT_EQ(reports.size(), 2u);

  EXPECT_EQ(reports[0].source, L"Orvane Startup Options");
  EXPECT_EQ(reports[0].type, 2);
  EXPECT_EQ(reports[0].category, 0);
  EXPECT_EQ(reports[0].eventId, 0u);
  EXPECT_TRUE(reports[0].userSid);
  EXPECT_EQ(reports[0].rawDataSize, 0u);
  // The log holds a backslash and an n, not a line break, so the text is split into lines first
  // and the break appears only on decoding.
  EXPECT_EQ(reports[0].strings, (std::vector<std::wstring>{L"Orvane has been turned ON.\nNew settings are: services on",
                                                            L"\nPrevious settings were: services off"}));
  EXPECT_FALSE(reports[0].truncated);

  // Type 1, category 3, id 7, two strings and 4 bytes of raw data all differ, so fields read in
  // the wrong order would be noticed.
  EXPECT_EQ(reports[1].type, 1);
  EXPECT_EQ(reports[1].category, 3);
  EXPECT_EQ(reports[1].eventId, 7u);
  EXPECT_FALSE(reports[1].userSid);
  EXPECT_EQ(reports[1].rawDataSize, 4u);
  // An empty string is still one of the two announced, not a missing one.
  EXPECT_EQ(reports[1].strings, (std::vector<std::wstring>{L"Orvane startup options did not change.", L""}));
}

// Thread 0140's registration comes earlier in the same text, but its prefix keeps it from naming
// the source here.
TEST(EventReports, OfAnotherThreadAreLeftOut) {
  const auto reports = ParseEventReports(kLog, 0x144);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].source, L"") << "that thread registered no source";
  EXPECT_EQ(reports[0].strings, std::vector<std::wstring>{L"another thread"});
  EXPECT_TRUE(ParseEventReports(kLog, 0x999).empty());
}

// Both reports announce two strings. The first gets one, marked as cut, before the next report
// line takes over; the second gets none, because its string line has no newline and the parser
// reads only up to the last one.
TEST(EventReports, ShowWhatIsMissingOrCutShort) {
  const std::string cut =
      "0140:fixme:advapi:ReportEventW (00000000CAFE4242,0x0002,0x0000,0x00000000,000000000021FD00,0x0002,"
      "0x00000000,000000000034D8C0,0000000000000000): stub\n"
      "0140:warn:eventlog:ReportEventW L\"xxxx\"...\n"
      "0140:fixme:advapi:ReportEventW (00000000CAFE4242,0x0002,0x0000,0x00000000,000000000021FD00,0x0002,"
      "0x00000000,000000000034D8C0,0000000000000000): stub\n"
      // The last line is not complete yet.
      "0140:warn:eventlog:ReportEventW L\"half";
  const auto reports = ParseEventReports(cut, 0x140);
  // An assertion that ends the test, since the lines below index both reports.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].stringCount, 2);
  EXPECT_EQ(reports[0].strings.size(), 1u) << "the next report began before its second string";
  EXPECT_TRUE(reports[0].truncated);
  EXPECT_EQ(reports[0].cut, std::vector<bool>{true}) << "which string was cut";
  EXPECT_TRUE(reports[1].strings.empty());
}

}  // namespace
