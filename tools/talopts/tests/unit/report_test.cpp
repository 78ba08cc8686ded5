// What talopts prints: results by name and exit status, the library's lines split as it
// wrote them, the tables, the JSON objects read back, and a buffer that shows lost lines.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bounded_text.h"
#include "diagnostics_buffer.h"
#include "report.h"
#include "sim_test.h"
#include "states.h"
#include "test_cases.h"

namespace {

using ::PrintTo;
using talopts::Diagnostics;
using talopts::Plan;
using talopts::Reading;
using talopts::Setting;

// A reading of an unsecured station.
Reading Unsecured(std::uint32_t word, std::uint32_t result, Diagnostics lines = {}) {
  return {word, result, std::move(lines), false};
}

// A result value with the name talopts prints for it and the process exit status it leads to.
struct ResultCase {
  const char* name;
  std::uint32_t result;
  const char* text;
  int status;
};

// A value has to be exactly one of the three results to get a name. OK and ERROR joined give
// 0x00050000, which is printed as hex and exits with 2, and so does zero: a result that was never
// filled in must not pass for success.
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
  EXPECT_EQ(talopts::Code(talopts::StatusOfResult(GetParam().result)), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultTest, ::testing::ValuesIn(kResults), CaseName());

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> lines;
};

// A tab goes only when it stands right before the line end; inside a line it stays. A line end
// closes a line and does not open a new one, so text ending in one yields no extra empty entry,
// while text after the last line end still counts. Empty lines are kept: "\n\t\n" gives two, the
// second after its tab is dropped. WithLostLinesMarked later takes such entries as a sign of loss.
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

// The fields are, in order, secured, domain controller, account name and SID. The desktop rows in
// kDesktopUsers copy this object while globals are being initialised, so it must stay defined
// above them in this file.
const talopts::StationFacts kUnsecured{false, false, "STATION\\admin", "S-1-5-21-1-2-3-1001"};

// A row of the table of states: the state, and what follows what the option means in it.
struct StateRow {
  const char* state;
  const char* more = "";
};

// The table of states: each option as named, the others off.
std::string StatesTable(const ByOption<StateRow>& rows) {
  std::string table = "Option               State       Meaning\n";
  for (const tal::StartOption& option : tal::kStartOptions) {
    const StateRow& row = rows[option];
    char head[64];
    std::snprintf(head, sizeof head, "%-20s %-11s ", option.name, row.state);
    table += head + std::string(std::string_view(row.state) == "on" ? option.whenOn : option.whenOff) + row.more + "\n";
  }
  return table;
}

// The rows of a set: each option before, as it is to be, and after, as named; the others off.
std::string ChangeTable(const ByOption<std::array<const char*, 3>>& rows) {
  std::string table = "Option               Before      To be  After\n";
  for (const tal::StartOption& option : tal::kStartOptions) {
    const auto& [before, toBe, after] = rows[option];
    char row[96];
    std::snprintf(row, sizeof row, "%-20s %-11s %-6s %s\n", option.name, before, toBe, after);
    table += row;
  }
  return table;
}

using TableTest = SimTest;

TEST_F(TableTest, ReadingShowsFactsAndEveryOptionsState) {
  const Reading reading = Unsecured(0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}, false});
  EXPECT_EQ(talopts::FormatReading(reading, kUnsecured),
            "Word         0x00000003  services, mesh; mesh off as held\n"
            "Result       ADJUSTED\n"
            "Station      unsecured, not a domain controller\n"
            "Desktop of   STATION\\admin (S-1-5-21-1-2-3-1001)\n"
            "\n" +
                StatesTable({{"off"},
                             {{"services", {"on"}},
                              {"mesh", {"off", "; the word read has it on, as the rules correct it"}}}}) +
                "\n"
                "Diagnostics\n"
                "  Mesh networking enabled (Orvane is on)\n");
}

TEST_F(TableTest, SecuredDomainControllerAndTheSystemAccount) {
  const talopts::StationFacts facts{true, true, "NT AUTHORITY\\SYSTEM", "S-1-5-18"};
  const std::string table = talopts::FormatReading({0x103, TAL_STATUS_OK, {}, true}, facts);
  EXPECT_NE(table.find("Station      secured (the desktop options are left to Group Policy), a domain controller (it "
                       "never logs on automatically)\n"
                       "Desktop of   NT AUTHORITY\\SYSTEM (S-1-5-18): the system account's own profile, which nobody "
                       "logs on with\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\nrestricted-desktop   not read    a secured station"), std::string::npos) << table;
}

TEST_F(TableTest, CleanReadingSaysNone) {
  const std::string table = talopts::FormatReading(Unsecured(TAL_OPT_VALID_MASK, TAL_STATUS_OK), kUnsecured);
  EXPECT_TRUE(table.ends_with(StatesTable({{"on"}}) + "\nDiagnostics  none\n")) << table;
}

TEST_F(TableTest, TruncationIsShownPlainly) {
  const std::string table =
      talopts::FormatReading(Unsecured(0, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}, true}), kUnsecured);
  EXPECT_TRUE(table.ends_with("Diagnostics\n  Unable to access Clock Sync!\n  (lines lost: a list of the library's, "
                              "or this buffer, was too small for them all, and the earlier lines were dropped)\n"))
      << table;
}

// The headline never reads as "off" where an option is partly on or unreadable.
TEST_F(TableTest, HeadlineNamesWhatIsNeitherOnNorOff) {
  struct Headline {
    Answer reading;
    const char* line;
  };
  const Headline headlines[] = {
      {{0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}},
       "Word         0x00000002  mesh; services partly on\n"},
      {{0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}},
       "Word         0x00000003  services, mesh; manual-logon unreadable\n"},
      {{0x000, TAL_STATUS_OK, {}}, "Word         0x00000000  none\n"},
  };
  for (const Headline& headline : headlines) {
    const std::string table = talopts::FormatReading(headline.reading.Read(false), kUnsecured);
    EXPECT_TRUE(table.starts_with(headline.line)) << table;
  }
}

// What the lines lost left behind is taken out, and the loss marked.
TEST_F(TableTest, WhatIsLeftOfLostLinesIsMarkedNotShown) {
  // The input claims no loss, but it holds an empty line and a bare policy description without the
  // words that lead such a line in. Both are leftovers, so they are removed and the flag turns
  // true; the last entry is a whole line and stays.
  const Diagnostics marked = talopts::WithLostLinesMarked(
      {{"", "Remove Run menu from Start Menu", "Policy not set: Hide the notification area"}, false});
  EXPECT_EQ(marked, (Diagnostics{{"Policy not set: Hide the notification area"}, true}));
  // The counterpart: a list of whole lines comes back unchanged and unmarked, so an ordinary
  // failure is not reported as lost text.
  EXPECT_EQ(talopts::WithLostLinesMarked({{"Unable to access Clock Sync!"}, false}),
            (Diagnostics{{"Unable to access Clock Sync!"}, false}));
}

TEST_F(TableTest, ExplainShowsUndefinedBits) {
  EXPECT_EQ(talopts::FormatExplain(0x8201, std::nullopt),
            "Word         0x00008201  services, restricted-desktop + undefined 0x00008000\n"
            "The rules    cannot be judged here: tal64.dll and orvsec64.dll could not be loaded\n"
            "\n" +
                StatesTable({{"off"}, {{"services", {"on"}}, {"restricted-desktop", {"on"}}}}) +
                "undefined bits       on          0x00008000 name no option; the library drops them\n");
}

// A set of an option name on a station whose other options are on: the request, what the rules
// make of it, and each option before, to be and after.
TEST_F(TableTest, SettingShowsEachOptionBeforeToBeAndAfter) {
  // Forced onto a reading the rules corrected: the station holds the services without mesh.
  const Plan plan =
      talopts::MakePlan({.relative = true, .set = 0x001},
                        Unsecured(0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}), kUnsecured);
  const Setting setting = SetMade(plan, TAL_STATUS_OK, {}, Unsecured(0x003, TAL_STATUS_OK));
  EXPECT_EQ(talopts::FormatSetting(setting, kUnsecured),
            "Requested    services  (the others as they are)\n"
            "Station      unsecured, not a domain controller\n"
            "Desktop of   STATION\\admin (S-1-5-21-1-2-3-1001)\n"
            "Changed      yes: the start options were set\n"
            "Result       OK\n"
            "Diagnostics  none\n"
            "\n" +
                ChangeTable({{"off", "off", "off"}, {{"services", {"on", "on", "on"}}, {"mesh", {"off", "on", "on"}}}}) +
                "\n"
                "Before       0x00000003  services, mesh; mesh off as held  (read: ADJUSTED)\n"
            "  Mesh networking enabled (Orvane is on)\n"
            "After        0x00000003  services, mesh  (read: OK)\n");
}

// What the rules make of a request is shown with their lines.
TEST_F(TableTest, SettingShowsWhatTheRulesMakeOfTheRequest) {
  const Plan plan = talopts::MakePlan({.relative = true, .set = 0x200}, Unsecured(0x001, TAL_STATUS_OK), kUnsecured);
  const std::string text = talopts::FormatSetting({plan, std::nullopt}, kUnsecured);
  EXPECT_TRUE(text.starts_with("Requested    restricted-desktop  (the others as they are)\n"
                               "The rules    0x00000203  services, mesh, restricted-desktop  (Mesh networking enabled "
                               "(Orvane is on))\n"))
      << text;
}

TEST_F(TableTest, SettingNotNeededSaysSo) {
  const Plan plan = talopts::MakePlan({.word = 0x603}, Unsecured(0x603, TAL_STATUS_OK), kUnsecured);
  const std::string text = talopts::FormatSetting({plan, std::nullopt}, kUnsecured);
  EXPECT_NE(text.find("Changed      no: the options in force are those asked for; nothing was set\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nrestricted-shutdown  on          on     -\n"), std::string::npos) << text;
}

TEST_F(TableTest, OwnLinesFollowTheLibrarys) {
  const Plan plan = talopts::MakePlan({.word = 0x003}, Unsecured(0x003, TAL_STATUS_OK), kUnsecured);
  const Setting setting = SetMade(plan, TAL_STATUS_ERROR, {},
                               Unsecured(0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}));
  const std::string text = talopts::FormatSetting(setting, kUnsecured);
  EXPECT_NE(text.find("Result       ERROR\nDiagnostics\n  talopts: the Power User Menu folder did not take the change: "),
            std::string::npos)
      << text;
}

// The JSON documents, parsed back the way a script would read them.
using JsonTest = SimTest;

// A reading's document with the options it names, and every other option of the table off.
nlohmann::json WithTheOthersOff(nlohmann::json document) {
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (!document.at("options").contains(option.name)) document["options"][option.name] = false;
    if (!document.at("states").contains(option.name)) document["states"][option.name] = "off";
  }
  return document;
}

TEST_F(JsonTest, ReadingReadsBack) {
  const Reading reading =
      Unsecured(0x603, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}, false});
  const nlohmann::json json = nlohmann::json::parse(talopts::ReadingJson(reading).dump(2));
  EXPECT_EQ(json, WithTheOthersOff(nlohmann::json::parse(R"({
    "word": 1539, "hex": "0x00000603",
    "options": {"services": true, "mesh": true, "manual-logon": false,
                "restricted-desktop": true, "restricted-shutdown": true},
    "undefined_bits": 0,
    "result": "ADJUSTED",
    "diagnostics": ["Power User Menu and policy settings are inconsistent!"],
    "truncated": false,
    "states": {"services": "on", "mesh": "on", "manual-logon": "off",
               "restricted-desktop": "unreadable", "restricted-shutdown": "unreadable"}})")));
}

TEST_F(JsonTest, GetCarriesTheStationAndTheExitStatus) {
  const nlohmann::json json = nlohmann::json::parse(
      talopts::GetJson({0x103, TAL_STATUS_OK, {}, true}, {true, std::nullopt, "", "S-1-5-18"}).dump());
  EXPECT_EQ(json.at("command"), "get");
  EXPECT_EQ(json.at("station"), nlohmann::json::parse(R"({"secured": true, "domain_controller": null,
      "desktop_user": {"name": "", "sid": "S-1-5-18", "local_system": true, "for_user": false, "profile": null}})"));
  EXPECT_EQ(json.at("exit_status"), 0);
}

// With --for-user the desktop fields name that user and their profile, and local_system stays
// about the process: an agent running as LocalSystem aims at the station's user.
struct DesktopUserCase {
  const char* name;
  talopts::StationFacts facts;
  const char* json;     // station.desktop_user
  const char* table;    // the "Desktop of" line
};

// Two accounts are involved: sid is the user whose desktop is meant, processSid the account the
// program runs as. The two must not be swapped, since local_system is decided by the second.
talopts::StationFacts ForUser(std::string name, std::string sid, std::string profile, std::string processSid) {
  talopts::StationFacts facts{false, false, std::move(name), std::move(sid)};
  facts.forUser = true;
  facts.profile = std::move(profile);
  facts.processSid = std::move(processSid);
  return facts;
}

// The last two rows separate the two accounts: the agent runs as S-1-5-18 for user 1002, so
// local_system is true, while the administrator's process gives false. In the second row no
// processSid is given and the desktop SID itself makes local_system true. Only the --for-user rows
// carry a profile; elsewhere it is null.
const DesktopUserCase kDesktopUsers[] = {
    {"ownDesktop", kUnsecured,
     R"({"name": "STATION\\admin", "sid": "S-1-5-21-1-2-3-1001", "local_system": false, "for_user": false, "profile": null})",
     "Desktop of   STATION\\admin (S-1-5-21-1-2-3-1001)\n"},
    {"systemAccountsOwn", {false, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"},
     R"({"name": "NT AUTHORITY\\SYSTEM", "sid": "S-1-5-18", "local_system": true, "for_user": false, "profile": null})",
     "Desktop of   NT AUTHORITY\\SYSTEM (S-1-5-18): the system account's own profile, which nobody logs on with\n"},
    {"agentForTheStationUser", ForUser("STATION\\kiosk", "S-1-5-21-1-2-3-1002", "C:\\Users\\kiosk", "S-1-5-18"),
     R"({"name": "STATION\\kiosk", "sid": "S-1-5-21-1-2-3-1002", "local_system": true, "for_user": true,
         "profile": "C:\\Users\\kiosk"})",
     "Desktop of   STATION\\kiosk (S-1-5-21-1-2-3-1002), profile C:\\Users\\kiosk (--for-user)\n"},
    {"administratorForAnUnnamedSid", ForUser("", "S-1-5-21-9-9-9-1001", "C:\\Users\\other", "S-1-5-21-1-2-3-500"),
     R"({"name": "", "sid": "S-1-5-21-9-9-9-1001", "local_system": false, "for_user": true, "profile": "C:\\Users\\other"})",
     "Desktop of   an account whose name cannot be looked up (S-1-5-21-9-9-9-1001), profile C:\\Users\\other "
     "(--for-user)\n"},
};

class DesktopUserTest : public SimTest, public ::testing::WithParamInterface<DesktopUserCase> {};

TEST_P(DesktopUserTest, JsonAndTableNameTheUserWhoseDesktopItIs) {
  const DesktopUserCase& c = GetParam();
  const nlohmann::json json = nlohmann::json::parse(talopts::FactsJson(c.facts).dump());
  EXPECT_EQ(json.at("desktop_user"), nlohmann::json::parse(c.json));
  const std::string table = talopts::FormatReading(Unsecured(0x003, TAL_STATUS_OK), c.facts);
  EXPECT_NE(table.find(std::string("\n") + c.table), std::string::npos) << table;
}

INSTANTIATE_TEST_SUITE_P(Facts, DesktopUserTest, ::testing::ValuesIn(kDesktopUsers), CaseName());

TEST_F(JsonTest, SettingReadsBack) {
  const Plan plan = talopts::MakePlan({.word = 0xFFFFFFFF}, Unsecured(0x003, TAL_STATUS_OK), kUnsecured);
  const Setting setting =
      SetMade(plan, TAL_STATUS_ERROR, {{"Unknown startup flags found."}, true}, Unsecured(0x103, TAL_STATUS_OK));
  const nlohmann::json json = nlohmann::json::parse(talopts::SettingJson(setting, kUnsecured).dump());
  EXPECT_EQ(json.at("changed"), true);
  EXPECT_EQ(json.at("in_force"), nlohmann::json::parse(talopts::ReadingJson(plan.reading).dump()));
  // Every option, less the restricted desktop that manual logon takes away.
  EXPECT_EQ(json.at("target").at("word"), TAL_OPT_VALID_MASK & ~tal::kDesktopOptions) << "what the rules make of the word";
  EXPECT_EQ(json.at("target").at("corrections").size(), 3u);
  nlohmann::json logon;
  for (const nlohmann::json& row : json.at("options")) {
    if (row.at("option") == "manual-logon") logon = row;
  }
  EXPECT_EQ(logon, nlohmann::json::parse(R"({"option": "manual-logon", "before": "off", "to_be": "on", "after": "on"})"));
  EXPECT_EQ(json.at("options").size(), tal::kOptionCount);
  EXPECT_EQ(json.at("requested").at("word"), 0xFFFFFFFFu);
  EXPECT_EQ(json.at("requested").at("undefined_bits"), ~TAL_OPT_VALID_MASK);
  EXPECT_EQ(json.at("result"), "ERROR");
  EXPECT_EQ(json.at("diagnostics"), nlohmann::json::array({"Unknown startup flags found."}));
  EXPECT_EQ(json.at("truncated"), true);
  EXPECT_EQ(json.at("applied"), nlohmann::json::parse(talopts::ReadingJson(setting.made->after).dump()));
  EXPECT_EQ(json.at("applied").at("options").at("manual-logon"), true);
  EXPECT_EQ(json.at("exit_status"), 2);
}

TEST_F(JsonTest, SettingNotNeededHasNoResult) {
  const Plan plan = talopts::MakePlan({.relative = true, .set = 0x001}, Unsecured(0x003, TAL_STATUS_OK), kUnsecured);
  const nlohmann::json json = nlohmann::json::parse(talopts::SettingJson({plan, std::nullopt}, kUnsecured).dump());
  EXPECT_EQ(json.at("changed"), false);
  EXPECT_TRUE(json.at("result").is_null());
  EXPECT_TRUE(json.at("applied").is_null());
  EXPECT_EQ(json.at("exit_status"), 0);
}

TEST_F(JsonTest, ErrorDocumentHasKindMessageAndStatus) {
  const nlohmann::json json =
      nlohmann::json::parse(talopts::ErrorJson("usage", "", "no command given", talopts::ExitStatus::Usage).dump());
  EXPECT_EQ(json, nlohmann::json::parse(
                      R"({"error": {"kind": "usage", "command": null, "message": "no command given"}, "exit_status": 3})"));
}

// The buffer filled by the library's own bounded append, as a call would fill it.
class DiagnosticsBufferTest : public SimTest {
 protected:
  void Append(const std::string& line) { tal::BoundedAppend(buffer_.text(), buffer_.capacity(), line.c_str()); }
  talopts::DiagnosticsBuffer buffer_;
};

TEST_F(DiagnosticsBufferTest, StartsEmptyAndUntouchedIsClean) {
  EXPECT_EQ(buffer_.text()[0], '\0');
  // An untouched buffer has no lines and no loss. OverflowAtTheEndIsSeen ends with no lines as
  // well, so the truncated flag is what tells the two apart.
  EXPECT_EQ(buffer_.Take(), Diagnostics{});
}

TEST_F(DiagnosticsBufferTest, LinesThatFitAreWholeAndClean) {
  // One line ends with a tab before the line end and the other does not, since the library writes
  // both forms; Take must give back both without their endings.
  Append("Unable to access AutoAdminLogon key!\n");
  Append("Unable to access FBX protocol driver!\t\n");
  EXPECT_EQ(buffer_.Take(),
            (Diagnostics{{"Unable to access AutoAdminLogon key!", "Unable to access FBX protocol driver!"}, false}));
}

TEST_F(DiagnosticsBufferTest, TheLongestCallFits) {
  // As much text as the longest call writes, in lines of a policy's length.
  const std::string line = "Can't write policy: " + std::string(82, 'd') + "\t\n";
  std::size_t written = 0;
  std::size_t lines = 0;
  for (; written + line.size() <= TAL_TEXT_LONGEST; written += line.size(), ++lines) Append(line);
  const std::string last(TAL_TEXT_LONGEST - written - 1, 'e');
  Append(last + "\n");
  const Diagnostics diagnostics = buffer_.Take();
  EXPECT_EQ(diagnostics.lines.size(), lines + 1);
  EXPECT_FALSE(diagnostics.truncated);
}

TEST_F(DiagnosticsBufferTest, OverflowThatEmptiedTheBufferIsSeen) {
  // With its line end this makes 1000 characters. The loop below goes on while those and the
  // terminator still fit, so it stops at a point where the next append is certain to overflow,
  // whatever the capacity is.
  const std::string line(999, 'x');
  while (buffer_.capacity() - std::string(buffer_.text()).size() > line.size() + 1) Append(line + "\n");
  Append(line + "\n");  // does not fit: the library empties the buffer
  // Fits easily into the emptied buffer, so the text now looks like that of a call that wrote a
  // single line. Take must still report the loss, which means the text alone is not enough to
  // judge by.
  Append("Power User Menu and policy settings are inconsistent!\t\n");
  EXPECT_EQ(buffer_.Take(), (Diagnostics{{"Power User Menu and policy settings are inconsistent!"}, true}));
}

TEST_F(DiagnosticsBufferTest, OverflowAtTheEndIsSeen) {
  // Each line fits an empty buffer and not beside another: the fourth empties it at the end.
  const std::string line(buffer_.capacity() - 96, 'x');
  for (int i = 0; i < 4; ++i) Append(line);
  const Diagnostics diagnostics = buffer_.Take();
  EXPECT_TRUE(diagnostics.lines.empty());
  EXPECT_TRUE(diagnostics.truncated);
}

}  // namespace
