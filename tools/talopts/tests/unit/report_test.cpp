// What talopts prints: results by name and exit status, the library's lines split as it
// wrote them, the tables, the JSON objects read back, and a buffer that shows lost lines.
#include <string>
#include <vector>

#include "bounded_text.h"
#include "diagnostics_buffer.h"
#include "report.h"
#include "sim_test.h"

namespace {

using talopts::Diagnostics;
using talopts::Reading;
using talopts::Setting;

struct ResultCase {
  const char* name;
  std::uint32_t result;
  const char* text;
  int status;
};

const ResultCase kResults[] = {
    {"ok", TAL_STATUS_OK, "OK", 0},
    {"adjusted", TAL_STATUS_ADJUSTED, "ADJUSTED", 1},
    {"error", TAL_STATUS_ERROR, "ERROR", 2},
    {"combinedIsNoResult", TAL_STATUS_OK | TAL_STATUS_ERROR, "0x00050000", 2},
    {"zero", 0, "0x00000000", 2},
};

class ResultTest : public SimTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, NameAndExitStatus) {
  EXPECT_EQ(talopts::ResultName(GetParam().result), GetParam().text);
  EXPECT_EQ(talopts::ExitStatus(GetParam().result), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultTest, ::testing::ValuesIn(kResults), CaseName());

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> lines;
};

const SplitCase kSplits[] = {
    {"empty", "", {}},
    {"ruleLine", "Mesh networking enabled (Orvane is on)\n", {"Mesh networking enabled (Orvane is on)"}},
    {"tabbedLines", "Unable to access FBX protocol driver!\t\nUnable to access Clock Sync!\t\n",
     {"Unable to access FBX protocol driver!", "Unable to access Clock Sync!"}},
    {"bothEnds", "Unable to access AutoAdminLogon key!\n" "Incorrect start type for MLNK miniport driver!\t\n",
     {"Unable to access AutoAdminLogon key!", "Incorrect start type for MLNK miniport driver!"}},
    {"lastLineWithoutEnd", "first\nsecond", {"first", "second"}},
    {"tabInsideKept", "a\tb\n", {"a\tb"}},
    {"emptyLine", "\n\t\n", {"", ""}},
};

class SplitTest : public SimTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, OneLinePerLineEnd) { EXPECT_EQ(talopts::SplitLines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Diagnostics, SplitTest, ::testing::ValuesIn(kSplits), CaseName());

using TableTest = SimTest;

TEST_F(TableTest, ReadingShowsEveryOptionInPlainWords) {
  const Reading reading{0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}, false}};
  EXPECT_EQ(talopts::FormatReading(reading),
            "Word         0x00000003  services, mesh\n"
            "Result       ADJUSTED\n"
            "\n"
            "Option               State  Meaning\n"
            "services             on     the Orvane services and drivers start with Windows\n"
            "mesh                 on     the mesh networking drivers start\n"
            "manual-logon         off    Windows logs on automatically\n"
            "restricted-desktop   off    the user who logs on gets the ordinary desktop\n"
            "restricted-shutdown  off    the shut down commands are available\n"
            "\n"
            "Diagnostics\n"
            "  Mesh networking enabled (Orvane is on)\n");
}

TEST_F(TableTest, CleanReadingSaysNone) {
  const std::string table = talopts::FormatReading({0x703, TAL_STATUS_OK, {}});
  EXPECT_TRUE(table.ends_with("restricted-shutdown  on     the shut down commands are removed from the restricted "
                              "desktop\n\nDiagnostics  none\n"))
      << table;
}

TEST_F(TableTest, TruncationIsShownPlainly) {
  const std::string table = talopts::FormatReading({0, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}, true}});
  EXPECT_TRUE(table.ends_with("Diagnostics\n  Unable to access Clock Sync!\n  (cut short: the diagnostics did not "
                              "fit in the buffer, and the library dropped earlier lines)\n"))
      << table;
}

TEST_F(TableTest, ExplainShowsUndefinedBits) {
  EXPECT_EQ(talopts::FormatExplain(0x8201),
            "Word         0x00008201  services, restricted-desktop + undefined 0x00008000\n"
            "\n"
            "Option               State  Meaning\n"
            "services             on     the Orvane services and drivers start with Windows\n"
            "mesh                 off    the mesh networking drivers are disabled\n"
            "manual-logon         off    Windows logs on automatically\n"
            "restricted-desktop   on     the user who logs on gets the restricted desktop\n"
            "restricted-shutdown  off    the shut down commands are available\n"
            "undefined bits       on     0x00008000 name no option; the library drops them\n");
}

TEST_F(TableTest, SettingShowsRequestResultAndReadBack) {
  Setting setting;
  setting.inForce = Reading{0x003, TAL_STATUS_OK, {}};
  setting.requested = 0x201;
  setting.result = TAL_STATUS_ADJUSTED;
  setting.diagnostics = {{"Mesh networking enabled (Orvane is on)"}, false};
  setting.applied = Reading{0x203, TAL_STATUS_OK, {}};
  const std::string text = talopts::FormatSetting(setting);
  EXPECT_TRUE(text.starts_with("In force     0x00000003  services, mesh  (read: OK)\n"
                               "Requested    0x00000201  services, restricted-desktop\n"
                               "Result       ADJUSTED\n"
                               "Diagnostics\n"
                               "  Mesh networking enabled (Orvane is on)\n"
                               "\n"
                               "Now in force, as read back:\n"
                               "Word         0x00000203  services, mesh, restricted-desktop\n"
                               "Result       OK\n"))
      << text;
  EXPECT_TRUE(text.ends_with(talopts::FormatReading(setting.applied)));
}

// The JSON objects, parsed back the way a script would read them.
using JsonTest = SimTest;

TEST_F(JsonTest, ReadingReadsBack) {
  const Reading reading{0x603, TAL_STATUS_ADJUSTED,
                        {{"Power User Menu and policy settings are inconsistent!", "second"}, false}};
  const nlohmann::json json = nlohmann::json::parse(talopts::ReadingJson(reading).dump(2));
  EXPECT_EQ(json, nlohmann::json::parse(R"({
    "word": 1539, "hex": "0x00000603",
    "options": {"services": true, "mesh": true, "manual-logon": false,
                "restricted-desktop": true, "restricted-shutdown": true},
    "undefined_bits": 0,
    "result": "ADJUSTED",
    "diagnostics": ["Power User Menu and policy settings are inconsistent!", "second"],
    "truncated": false})"));
}

TEST_F(JsonTest, SettingReadsBack) {
  Setting setting;
  setting.requested = 0xFFFFFFFF;
  setting.result = TAL_STATUS_ERROR;
  setting.diagnostics = {{"Unknown startup flags found."}, true};
  setting.applied = Reading{0x103, TAL_STATUS_OK, {}};
  const nlohmann::json json = nlohmann::json::parse(talopts::SettingJson(setting).dump());
  EXPECT_TRUE(json.at("in_force").is_null());
  EXPECT_EQ(json.at("requested").at("word"), 0xFFFFFFFFu);
  EXPECT_EQ(json.at("requested").at("undefined_bits"), 0xFFFFF8FCu);
  EXPECT_EQ(json.at("result"), "ERROR");
  EXPECT_EQ(json.at("diagnostics"), nlohmann::json::array({"Unknown startup flags found."}));
  EXPECT_EQ(json.at("truncated"), true);
  EXPECT_EQ(json.at("applied"), nlohmann::json::parse(talopts::ReadingJson(setting.applied).dump()));
  EXPECT_EQ(json.at("applied").at("options").at("manual-logon"), true);
}

// The buffer filled by the library's own bounded append, as a call would fill it.
class DiagnosticsBufferTest : public SimTest {
 protected:
  void Append(const std::string& line) { tal::BoundedAppend(buffer_.text(), buffer_.capacity(), line.c_str()); }
  talopts::DiagnosticsBuffer buffer_;
};

TEST_F(DiagnosticsBufferTest, StartsEmptyAndUntouchedIsClean) {
  EXPECT_EQ(buffer_.text()[0], '\0');
  EXPECT_EQ(buffer_.Take(), Diagnostics{});
}

TEST_F(DiagnosticsBufferTest, LinesThatFitAreWholeAndClean) {
  Append("Unable to access AutoAdminLogon key!\n");
  Append("Unable to access FBX protocol driver!\t\n");
  EXPECT_EQ(buffer_.Take(),
            (Diagnostics{{"Unable to access AutoAdminLogon key!", "Unable to access FBX protocol driver!"}, false}));
}

TEST_F(DiagnosticsBufferTest, TheLongestCallFits) {
  // Far more than the worst case of a set: every policy line at the longest description.
  const std::string line = "Can't write policy: " + std::string(82, 'd') + "\t\n";
  for (int row = 0; row < 100; ++row) Append(line);
  const Diagnostics diagnostics = buffer_.Take();
  EXPECT_EQ(diagnostics.lines.size(), 100u);
  EXPECT_FALSE(diagnostics.truncated);
}

TEST_F(DiagnosticsBufferTest, OverflowThatEmptiedTheBufferIsSeen) {
  const std::string line(999, 'x');
  while (buffer_.capacity() - std::string(buffer_.text()).size() > line.size() + 1) Append(line + "\n");
  Append(line + "\n");  // does not fit: the library empties the buffer
  Append("Power User Menu and policy settings are inconsistent!\t\n");
  EXPECT_EQ(buffer_.Take(), (Diagnostics{{"Power User Menu and policy settings are inconsistent!"}, true}));
}

TEST_F(DiagnosticsBufferTest, OverflowAtTheEndIsSeen) {
  const std::string line(4000, 'x');
  for (int i = 0; i < 5; ++i) Append(line);
  const Diagnostics diagnostics = buffer_.Take();
  EXPECT_TRUE(diagnostics.lines.empty());
  EXPECT_TRUE(diagnostics.truncated);
}

}  // namespace
