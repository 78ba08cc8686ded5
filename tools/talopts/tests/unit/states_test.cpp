// Each option's state told from the library's word, result and lines; the refusal of changes on
// a reading that is not OK; the test against a word or changes; and talopts' own line for a set
// that ended in ERROR without one of the library's.
#include <array>
#include <string>
#include <vector>

#include "change.h"
#include "desktop_user.h"
#include "diagnostic_lines.h"
#include "plan.h"
#include "report.h"
#include "sim_test.h"
#include "states.h"
#include "test_cases.h"

namespace {

using ::PrintTo;
using talopts::PlanStatus;
using talopts::Request;
using talopts::State;

// The option bits these rows use can be read off the first of them: 0x001 is services, 0x002 mesh,
// 0x100 manual-logon, 0x200 restricted-desktop and 0x400 restricted-shutdown. So 0x603 has
// everything but manual logon on.
constexpr State On = State::On;
constexpr State Off = State::Off;
constexpr State Partly = State::PartlyOn;
constexpr State Unreadable = State::Unreadable;
// Unlike Unreadable, this is no failure: it is expected only for the two desktop options, and only
// in rows where the station is known to be secured.
constexpr State NotRead = State::NotRead;

// One reading and the state each option must get from it. The lines can overrule the word, so a
// set bit in the reading does not by itself mean that On is expected.
struct StateCase {
  const char* name;
  Answer reading;
  // std::nullopt means that it is not known whether the station is secured. The states then come
  // out as on an unsecured one: the row securedUnknown expects the desktop options to be off, not
  // NotRead.
  std::optional<bool> secured;
  // The first value stands for the options a row does not name. {Off, {{"services", On}}}
  // therefore also demands that the other options are off, and {Unreadable} alone demands it of
  // them all.
  ByOption<State> states;
};

// In meshCorrected the word 0x003 has the mesh bit, but the line says a rule put it there, so mesh
// is expected off and only services on. restrictedWithManualLogon goes the other way: 0x103 lacks
// 0x200 and 0x400, yet the lines say the rules took them out, so both desktop options are expected
// on. In linesLost the flag after the lines marks them as incomplete, and then even the set bits
// of 0x003 count for nothing.
const StateCase kStates[] = {
    {"cleanRestricted", {0x603, TAL_STATUS_OK, {}}, false, {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", On}, {"restricted-shutdown", On}}}},
    {"cleanOff", {0x100, TAL_STATUS_OK, {}}, false, {Off, {{"manual-logon", On}}}},
    {"servicesPartlyOn", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, false,
     {Off, {{"services", Partly}, {"mesh", On}}}},
    {"meshPartlyOn", {0x001, TAL_STATUS_ADJUSTED, {{"Incorrect start type for MLNK miniport driver!"}}}, false,
     {Off, {{"services", On}, {"mesh", Partly}}}},
    {"logonUnreadable",
     {0x001, TAL_STATUS_ERROR,
      {{"Unable to access AutoAdminLogon key!", "Incorrect start type for MLNK miniport driver!"}}},
     false, {Off, {{"services", On}, {"mesh", Partly}, {"manual-logon", Unreadable}}}},
    {"serviceUnreadable", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, false,
     {Off, {{"services", Unreadable}, {"mesh", On}}}},
    {"unreadableBeatsPartly",
     {0x000, TAL_STATUS_ERROR, {{"Unable to access MLNK protocol driver!", "Incorrect start type for Orvane Launcher!"}}},
     false, {Off, {{"services", Partly}, {"mesh", Unreadable}}}},
    {"policiesFormNoDesktop", {0x003, TAL_STATUS_ADJUSTED, {{"One or more policy settings are inconsistent!"}}}, false,
     {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", Unreadable}, {"restricted-shutdown", Unreadable}}}},
    {"policyDisabled", {0x003, TAL_STATUS_ADJUSTED, {{"Policy disabled: Disable Active Desktop"}}}, false,
     {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", Unreadable}, {"restricted-shutdown", Unreadable}}}},
    {"menuDisagrees", {0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}}, false,
     {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", Unreadable}, {"restricted-shutdown", Unreadable}}}},
    {"menuPathNotFormed", {0x003, TAL_STATUS_ADJUSTED, {{tal::lines::kMenuPathNotFormed}}}, false, {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", Unreadable}, {"restricted-shutdown", Unreadable}}}},
    // The rules' lines on a reading: the station holds the word before the corrections.
    {"meshCorrected", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, false,
     {Off, {{"services", On}}}},
    {"restrictedWithManualLogon",
     {0x103, TAL_STATUS_ADJUSTED,
      {{"Restricted desktop disabled (not used with manual logon)",
        "Shut down access enabled (not using restricted desktop)"}}},
     false, {Off, {{"services", On}, {"mesh", On}, {"manual-logon", On}, {"restricted-desktop", On}, {"restricted-shutdown", On}}}},
    {"domainControllerAutoLogon", {0x103, TAL_STATUS_ADJUSTED, {{"AutoLogon disabled (this is a Domain Controller)"}}},
     false, {Off, {{"services", On}, {"mesh", On}}}},
    {"securedNoCredentials", {0x103, TAL_STATUS_ADJUSTED, {{"AutoLogon disabled (no logon credentials provided)"}}},
     true, {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", NotRead}, {"restricted-shutdown", NotRead}}}},
    {"securedClean", {0x003, TAL_STATUS_OK, {}}, true, {Off, {{"services", On}, {"mesh", On}, {"restricted-desktop", NotRead}, {"restricted-shutdown", NotRead}}}},
    {"securedUnknown", {0x003, TAL_STATUS_OK, {}}, std::nullopt, {Off, {{"services", On}, {"mesh", On}}}},
    {"readDuringAChange",
     {0x003, TAL_STATUS_ADJUSTED, {{"A change of the start options is in progress; this reading may show part of it!"}}},
     false, {Unreadable}},
    {"readDuringAChangeSecured",
     {0x003, TAL_STATUS_ADJUSTED, {{"A change of the start options is in progress; this reading may show part of it!"}}},
     true, {Unreadable, {{"restricted-desktop", NotRead}, {"restricted-shutdown", NotRead}}}},
    {"linesLost", {0x003, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}, true}}, false,
     {Unreadable}},
};

// WithParamInterface fixes the type that GetParam returns, so each table with its own row type
// needs a fixture of its own.
class StateTest : public SimTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, FromWordResultAndLines) {
  const StateCase& c = GetParam();
  // A misspelt option name in a row would otherwise go unnoticed: the option meant would just be
  // compared with the row's default. This check makes the row fail instead.
  EXPECT_EQ(c.states.UnknownNames(), std::vector<std::string>{});
  const talopts::Reading reading = c.reading.Read(c.secured);
  const talopts::OptionStateArray& states = reading.states();
  for (std::size_t i = 0; i < states.size(); ++i) {
    // Wrapping one side in std::string makes this a comparison of text, and a failure then prints
    // the names of the states with the reason the reading gave.
    EXPECT_EQ(talopts::StateName(states[i].state), std::string(talopts::StateName(c.states[tal::kStartOptions[i]])))
        << states[i].option->name << ": " << states[i].why;
    // The states stand in the order of kStartOptions and point into that table. PrecedenceTest
    // relies on this when it uses an option's position there as the index of its state.
    EXPECT_EQ(states[i].option, &tal::kStartOptions[i]);
    // inWord keeps the bit as it was read, whatever the lines make of it. In meshCorrected it is
    // true for mesh although the state is off, which is what lets the refusal text say "off (on in
    // the word read)".
    EXPECT_EQ(states[i].inWord, (c.reading.word & tal::kStartOptions[i].bit) != 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, StateTest, ::testing::ValuesIn(kStates), CaseName());

// Of the lines about an option, the one of the highest precedence says how it reads and why,
// whichever comes first; any that no set can mend leaves it unmendable.
struct PrecedenceCase {
  const char* name;
  // The order matters to a row: of two lines with equal precedence the first gives the reason, as
  // in firstOfTwoUnreadableServices, where Clock Sync is named and Orvane Launcher is not.
  talopts::Diagnostics lines;
  // Only this option's state is checked, so the same lines can appear in two rows with different
  // results. During a change, an unreadable AutoAdminLogon value settles manual-logon, while
  // services is explained by the change.
  const char* option;
  State state;
  const char* why;  // how the reason starts
  // Whether a set could put the option right. Being unreadable does not settle it: an option read
  // during another change is mendable, one whose service is not installed is not.
  bool mendable;
};

// Every row is read with the word 0x000, so a state other than off comes from the lines alone. The
// first two rows hold the same two lines in both orders and expect the same answer. In the row
// correction the expected reason describes what the station holds, mesh drivers disabled, and does
// not repeat the rule's line.
const PrecedenceCase kPrecedence[] = {
    {"unreadableServiceBeforePartlyOn",
     {{"Unable to access Orvane Launcher!", "Incorrect start type for Clock Sync!"}},
     "services", Unreadable, "the Orvane Launcher is not installed", false},
    {"unreadableServiceAfterPartlyOn",
     {{"Incorrect start type for Clock Sync!", "Unable to access Orvane Launcher!"}},
     "services", Unreadable, "the Orvane Launcher is not installed", false},
    {"firstOfTwoUnreadableServices",
     {{"Unable to access Clock Sync!", "Unable to access Orvane Launcher!"}},
     "services", Unreadable, "the Clock Sync is not installed", false},
    // What cannot be read at all outweighs a change in progress; the change explains the rest.
    {"unreadableLogonDuringAChange", {{tal::lines::kReadDuringChange, tal::lines::kAutoAdminLogonUnreadable}},
     "manual-logon", Unreadable, "the AutoAdminLogon value is missing", false},
    {"otherOptionsDuringAChange", {{tal::lines::kReadDuringChange, tal::lines::kAutoAdminLogonUnreadable}},
     "services", Unreadable, "read while another change was in progress", true},
    {"changeInProgressBeforeDisagreement", {{tal::lines::kReadDuringChange, tal::lines::kMenuDisagrees}},
     "restricted-desktop", Unreadable, "read while another change was in progress", true},
    {"menuPathNotFormedNoSetMends", {{tal::lines::kMenuPathNotFormed}},
     "restricted-shutdown", Unreadable, "the path of the Power User Menu folder cannot be formed", false},
    {"partlyOn", {{"Incorrect start type for MLNK miniport driver!"}},
     "mesh", State::PartlyOn, "some of its services start", true},
    // A rule's correction says what the station holds; a set's lines say nothing of a reading.
    {"correction", {{"Mesh networking enabled (Orvane is on)"}}, "mesh", Off, "the mesh networking drivers are disabled",
     true},
    {"writeFailed", {{tal::lines::kAutoAdminLogonNotWritten}}, "manual-logon", Off, "Windows logs on automatically", true},
};

class PrecedenceTest : public SimTest, public ::testing::WithParamInterface<PrecedenceCase> {};

TEST_P(PrecedenceTest, TheStrongestLineSaysWhy) {
  const PrecedenceCase& c = GetParam();
  // The station is given as unsecured because on a secured one the desktop options would be
  // NotRead and the rows about them could not show which line wins.
  const talopts::Reading reading(0x000, TAL_STATUS_ADJUSTED, c.lines, false);
  const tal::StartOption* option = talopts::FindOption(c.option);
  // This has to be an ASSERT, which leaves the test: the subtraction below is only defined for a
  // pointer into kStartOptions, and a null one would give a meaningless index.
  ASSERT_NE(option, nullptr);
  // FindOption returns a pointer into kStartOptions, so its distance from the start of the table
  // is the index of the matching state.
  const talopts::OptionState& state = reading.states()[static_cast<std::size_t>(option - tal::kStartOptions)];
  EXPECT_EQ(talopts::StateName(state.state), std::string(talopts::StateName(c.state)));
  EXPECT_TRUE(state.why.starts_with(c.why)) << state.why;
  EXPECT_EQ(state.mendable, c.mendable);
}

INSTANTIATE_TEST_SUITE_P(Lines, PrecedenceTest, ::testing::ValuesIn(kPrecedence), CaseName());

using RuleLinesTest = SimTest;

// DoRuleLines applies to a word the corrections that the lines report, and UndoRuleLines works
// back from a corrected word to the one before them. Neither works out the rules itself: what
// changes depends on the lines passed in.
TEST_F(RuleLinesTest, DoAndUndoTheCorrections) {
  // 0xFFFF on an unsecured station that is no domain controller: rules 1, 6 and 7.
  const talopts::Diagnostics lines{{"Unknown startup flags found.",
                                    "Restricted desktop disabled (not used with manual logon)",
                                    "Shut down access enabled (not using restricted desktop)"}};
  // The three lines each take something away: the first the bits outside TAL_OPT_VALID_MASK, the
  // other two the desktop options.
  EXPECT_EQ(talopts::DoRuleLines(0xFFFF, lines), (0xFFFF & TAL_OPT_VALID_MASK) & ~tal::kDesktopOptions);
  EXPECT_EQ(talopts::DoRuleLines(0x001, {{"Mesh networking enabled (Orvane is on)"}}), 0x003u);
  // The inverse of the line above: the rule added 0x002 to 0x001, so undoing it takes 0x002 out of
  // 0x003 again.
  EXPECT_EQ(talopts::UndoRuleLines(0x003, {{"Mesh networking enabled (Orvane is on)"}}), 0x001u);
  // The two desktop lines give back 0x200 and 0x400, so 0x103 becomes 0x703. The line about
  // unknown flags changes nothing here, since it does not say which bits were dropped.
  EXPECT_EQ(talopts::UndoRuleLines(0x103, lines), 0x703u) << "a reading never has undefined bits to give back";
  EXPECT_EQ(talopts::DoRuleLines(0x203, {{"Unable to access Clock Sync!"}}), 0x203u) << "only the rules' lines count";
}

// ---- refusals ---------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  Answer inForce;
  // Passed both to the reading and to the facts for the JSON form, so that the two describe the
  // same station.
  std::optional<bool> secured;
  // Compared as an ordered list with the findings. It may be empty and the change still be
  // refused, as in aLineTaloptsDoesNotKnow, where a line that belongs to no option is reason
  // enough.
  std::vector<std::string> options;  // named as not read as a whole
  std::vector<std::string> texts;    // in the message
};

// The rows also pin what is said about --force. After an ADJUSTED reading it is offered together
// with the word it would build on, 0x00000002 in partlyOnGroup; after an ERROR the text says that
// it does not apply. The blanks within the expected lines are part of the check, since they align
// the columns.
const RefusalCase kRefusals[] = {
    {"partlyOnGroup",
     {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}},
     false,
     {"services"},
     {"the options in force read as ADJUSTED, so the change was not applied and nothing was written.\n",
      "  services             partly on: Incorrect start type for Orvane Launcher!\n",
      "--force applies the change to the word read (0x00000002  mesh)"}},
    {"readingFailed",
     {0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}},
     false,
     {"manual-logon"},
     {"read as ERROR", "  manual-logon         unreadable: Unable to access AutoAdminLogon key!\n",
      "--force does not apply to it"}},
    {"correctedByTheRules",
     {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}},
     false,
     {"mesh"},
     {"  mesh                 off (on in the word read): Mesh networking enabled (Orvane is on)\n"}},
    {"menuPath", {0x003, TAL_STATUS_ADJUSTED, {{tal::lines::kMenuPathNotFormed}}}, false,
     {"restricted-desktop", "restricted-shutdown"},
     {"  restricted-desktop   unreadable: Power User Menu folder not checked: its path is relative, unexpanded, too "
      "long or not on a local drive!\n"}},
    {"aLineTaloptsDoesNotKnow",
     {0x003, TAL_STATUS_ADJUSTED, {{"Something new"}}},
     false,
     {},
     {"A line talopts cannot tie to an option: Something new\n"}},
};

class RefusalTest : public SimTest, public ::testing::WithParamInterface<RefusalCase> {};

// The same reading goes through the findings, the text and the JSON form, so a change to one of
// them that leaves the others behind shows up here.
TEST_P(RefusalTest, NamesWhatCouldNotBeRead) {
  const RefusalCase& c = GetParam();
  const talopts::Reading inForce = c.inForce.Read(c.secured);
  std::vector<std::string> named;
  for (const talopts::OptionState& state : talopts::FindingsOf(inForce).options) named.push_back(state.option->name);
  EXPECT_EQ(named, c.options);
  const std::string text = talopts::RefusalText(inForce);
  EXPECT_TRUE(text.starts_with("talopts set: ")) << text;
  // Pieces are searched for, not the whole message compared, so wording outside them can change
  // without touching the table.
  for (const std::string& piece : c.texts) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  // Parsing the dumped text again shows that it is well-formed JSON, as parse throws if it is not.
  const nlohmann::json json = nlohmann::json::parse(talopts::RefusalJson(inForce, {c.secured, false, "", ""}).dump());
  EXPECT_EQ(json.at("exit_status"), talopts::Code(talopts::ExitStatus::Refused));
  EXPECT_EQ(json.at("error").at("kind"), "refused");
  // at() throws when a key is missing, so the options array has to be there even when no option is
  // named and its size is 0.
  EXPECT_EQ(json.at("error").at("options").size(), c.options.size());
}

INSTANTIATE_TEST_SUITE_P(Readings, RefusalTest, ::testing::ValuesIn(kRefusals), CaseName());

// ---- test ---------------------------------------------------------------------------------

struct TestCase {
  const char* name;
  // Either a whole word or, with relative, bits to set and clear on top of the word read. In
  // changesInForce, 0x603 with 0x200 set and 0x100 cleared is 0x603 again, so nothing differs.
  Request asked;
  Answer reading;
  std::optional<bool> secured;
  // AsAsked goes with no differences. Otherwise one difference that a set can put right is enough
  // for Mendable, as in somethingASetCanMendBeside, where mesh is partly on beside an unreadable
  // logon; Unmendable is left for when there is none.
  PlanStatus status;
  // The state is the one read, not the one asked for. In wordDiffers, 0x103 is asked and 0x603
  // read: manual-logon is listed as "off" because it should be on, and the two desktop options as
  // "on" because they should be off.
  std::vector<std::pair<std::string, std::string>> differences;  // option, state
};

// The station stores logon credentials, so that the rules keep automatic logon on a secured one.
const TestCase kTests[] = {
    {"wordInForce", {.word = 0x603}, {0x603, TAL_STATUS_OK, {}}, false, PlanStatus::AsAsked, {}},
    {"wordDiffers", {.word = 0x103}, {0x603, TAL_STATUS_OK, {}}, false, PlanStatus::Mendable,
     {{"manual-logon", "off"}, {"restricted-desktop", "on"}, {"restricted-shutdown", "on"}}},
    {"changesInForce", {.relative = true, .set = 0x200, .clear = 0x100}, {0x603, TAL_STATUS_OK, {}}, false, PlanStatus::AsAsked, {}},
    // Manual logon takes the restricted desktop with it: those are compared as the rules make them.
    {"changesDiffer", {.relative = true, .set = 0x100}, {0x603, TAL_STATUS_OK, {}}, false, PlanStatus::Mendable,
     {{"manual-logon", "off"}, {"restricted-desktop", "on"}, {"restricted-shutdown", "on"}}},
    {"partlyOnDiffersFromOn", {.word = 0x003},
     {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, false, PlanStatus::Mendable,
     {{"services", "partly on"}}},
    {"partlyOnDiffersFromOff", {.relative = true, .clear = 0x001},
     {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, false, PlanStatus::Mendable,
     {{"services", "partly on"}}},
    // The station holds services without mesh networking, which the rules read as both on.
    {"correctedReadingDiffers", {.word = 0x001},
     {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, false, PlanStatus::Mendable, {{"mesh", "off"}}},
    // A word the rules correct tests as what they make of it.
    {"namesThatTheRulesCompletePass", {.relative = true, .set = 0x001}, {0x003, TAL_STATUS_OK, {}}, false, PlanStatus::AsAsked, {}},
    // The word read is what the rules made of a station with mesh networking off: the set would
    // turn it on, so it is compared although the word read has it on.
    {"namesOnAReadingTheRulesCorrected", {.relative = true, .set = 0x001},
     {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, false, PlanStatus::Mendable, {{"mesh", "off"}}},
    {"namesThatTheRulesCompleteDiffer", {.relative = true, .set = 0x001}, {0x000, TAL_STATUS_OK, {}}, false, PlanStatus::Mendable,
     {{"services", "off"}, {"mesh", "off"}}},
    {"wordThatTheRulesCorrectPasses", {.word = 0x201}, {0x203, TAL_STATUS_OK, {}}, false, PlanStatus::AsAsked, {}},
    {"securedDesktopLeftToGroupPolicyPasses", {.word = 0x203}, {0x003, TAL_STATUS_OK, {}}, true, PlanStatus::AsAsked, {}},
    {"securedWithoutDesktop", {.word = 0x003}, {0x003, TAL_STATUS_OK, {}}, true, PlanStatus::AsAsked, {}},
    // What cannot be read, no set can write: the test fails without anything a set could do.
    {"unreadableLogonNoSetCanMend", {.word = 0x003},
     {0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}, false, PlanStatus::Unmendable, {{"manual-logon", "unreadable"}}},
    {"missingServiceNoSetCanMend", {.word = 0x003}, {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, false,
     PlanStatus::Unmendable, {{"services", "unreadable"}}},
    {"somethingASetCanMendBeside", {.word = 0x003},
     {0x001, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!", "Incorrect start type for MLNK miniport driver!"}}},
     false, PlanStatus::Mendable, {{"mesh", "partly on"}, {"manual-logon", "unreadable"}}},
};

class TestTest : public SimTest, public ::testing::WithParamInterface<TestCase> {};

TEST_P(TestTest, ComparesTheReadingWithWhatTheRulesMakeOfTheRequest) {
  const TestCase& c = GetParam();
  talopts::StationFacts facts{c.secured, false, "", ""};
  facts.credentials = true;
  // MakePlan gets the request uncorrected and applies the rules itself. Asked for 0x201, it
  // compares with 0x203, because services bring mesh networking with them, and a reading of 0x203
  // passes.
  const talopts::Plan outcome = talopts::MakePlan(c.asked, c.reading.Read(c.secured), facts);
  EXPECT_EQ(outcome.status, c.status);
  std::vector<std::pair<std::string, std::string>> differences;
  for (const talopts::Difference& difference : outcome.differences) {
    differences.emplace_back(difference.option->name, talopts::StateName(difference.state));
  }
  // The order counts as well as the content, so the rows list their differences in the order in
  // which the plan reports them.
  EXPECT_EQ(differences, c.differences);
  const nlohmann::json json = nlohmann::json::parse(talopts::TestJson(outcome, facts).dump());
  // The JSON form must agree with the plan: complies is true for AsAsked alone, so Mendable and
  // Unmendable are told apart there by other means than this field.
  EXPECT_EQ(json.at("complies"), c.status == PlanStatus::AsAsked);
  EXPECT_EQ(json.at("exit_status"), talopts::Code(talopts::ExitStatusOf(c.status)));
  EXPECT_EQ(json.at("differences").size(), c.differences.size());
}

INSTANTIATE_TEST_SUITE_P(Readings, TestTest, ::testing::ValuesIn(kTests), CaseName());

// ---- a set that ended in ERROR without the library saying why -----------------------------

struct OwnLineCase {
  const char* name;
  // The word as asked for, before the rules. In correctedThenMenuNotHidden it is 0x201, and the
  // line of the set turns it into 0x203 before it is compared with the reading.
  std::uint32_t requested;
  std::uint32_t result;
  // A line that is only a rule's correction does not explain an ERROR, so talopts still adds its
  // own. Any other line does, even one talopts does not know, and then nothing is added.
  talopts::Diagnostics lines;  // of the set
  Answer after;
  // Empty where talopts has nothing to add: the library gave a reason, or the set did not end in
  // ERROR.
  std::vector<std::string> own;
};

// In groupNotSwitched, 0x003 was asked for and the reading after it is 0x001 with mesh off, so
// mesh is named as the part that failed. The menu rows expect a single line that names
// restricted-desktop, although the same reading leaves restricted-shutdown unreadable too: the
// line is about the folder, which is reported once.
const OwnLineCase kOwnLines[] = {
    {"menuNotRestored",
     0x003,
     TAL_STATUS_ERROR,
     {},
     {0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}},
     {"talopts: the Power User Menu folder did not take the change: restricted-desktop was to be off, the reading "
      "after it is unreadable (Power User Menu and policy settings are inconsistent!)"}},
    {"correctedThenMenuNotHidden",
     0x201,
     TAL_STATUS_ERROR,
     {{"Mesh networking enabled (Orvane is on)"}},
     {0x203, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}},
     {"talopts: the Power User Menu folder did not take the change: restricted-desktop was to be on, the reading "
      "after it is unreadable (Power User Menu and policy settings are inconsistent!)"}},
    {"groupNotSwitched",
     0x003,
     TAL_STATUS_ERROR,
     {},
     {0x001, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}},
     {"talopts: the services that mesh switches did not take the change: mesh was to be on, the reading after it is off"}},
    {"everythingAsAsked",
     0x003,
     TAL_STATUS_ERROR,
     {},
     {0x003, TAL_STATUS_OK, {}},
     {"talopts: the set ended in ERROR without a line saying why, and the reading after it shows every option as it "
      "was to be"}},
    {"theLibrarySaidWhy", 0x003, TAL_STATUS_ERROR, {{"Error updating autologon options!"}},
     {0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}, {}},
    {"aLineOfTheLibrarysOwnThatTaloptsDoesNotKnow", 0x003, TAL_STATUS_ERROR, {{"Timed out waiting for another change"}},
     {0x003, TAL_STATUS_OK, {}}, {}},
    {"notAnError", 0x003, TAL_STATUS_OK, {}, {0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}}, {}},
};

class OwnLineTest : public SimTest, public ::testing::WithParamInterface<OwnLineCase> {};

TEST_P(OwnLineTest, NamesThePartThatDidNotTakeTheChange) {
  const OwnLineCase& c = GetParam();
  // The reading afterwards is taken as that of an unsecured station; on a secured one the desktop
  // options would be NotRead and the rows about the menu folder could not arise.
  EXPECT_EQ(talopts::UnexplainedErrorLines({c.requested, c.result, c.lines}, c.after.Read(false)), c.own);
}

INSTANTIATE_TEST_SUITE_P(Sets, OwnLineTest, ::testing::ValuesIn(kOwnLines), CaseName());

// ---- the system account -------------------------------------------------------------------

// Run as LocalSystem without --for-user, a set that writes the desktop options is refused: they
// would be the system account's own. With --for-user, or on a secured station (whose desktop
// options the library leaves alone), or run as anybody else, it goes ahead.
struct LocalSystemCase {
  const char* name;
  talopts::StationFacts facts;
  bool refused;
};

// Builds the facts of a run with --for-user, where the account that runs the process and the user
// aimed at are given separately. Rows written without it leave forUser and processSid at their
// defaults, and their last SID is that of the account running the process.
talopts::StationFacts AimedAt(std::optional<bool> secured, std::string processSid, std::string userSid) {
  talopts::StationFacts facts{secured, false, "", std::move(userSid)};
  facts.forUser = true;
  facts.processSid = std::move(processSid);
  return facts;
}

// S-1-5-18 is the well-known SID of LocalSystem. Not knowing whether the station is secured counts
// as unsecured here, so that row is refused. systemForItself has the same SID on both sides and
// passes only because forUser is set, so comparing the two SIDs could not replace that flag.
const LocalSystemCase kLocalSystem[] = {
    {"systemOnAnUnsecuredStation", {false, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"}, true},
    {"systemWhereSecuredIsUnknown", {std::nullopt, false, "", "S-1-5-18"}, true},
    {"systemOnASecuredStation", {true, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"}, false},
    {"systemForTheStationUser", AimedAt(false, "S-1-5-18", "S-1-5-21-1-2-3-1002"), false},
    // Asked for by name: the system account's profile is then what was meant.
    {"systemForItself", AimedAt(false, "S-1-5-18", "S-1-5-18"), false},
    {"administrator", {false, false, "STATION\\admin", "S-1-5-21-1-2-3-500"}, false},
    {"administratorForAnotherUser", AimedAt(false, "S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-1002"), false},
    {"unknownAccount", {false, false, "", ""}, false},
};

class LocalSystemTest : public SimTest, public ::testing::WithParamInterface<LocalSystemCase> {};

TEST_P(LocalSystemTest, RefusesASetOnTheSystemAccountsDesktop) {
  const LocalSystemCase& c = GetParam();
  const std::string refusal = talopts::LocalSystemRefusal(c.facts);
  // An empty text is the sign to go ahead, so the refusal and its message cannot come apart.
  EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
  if (c.refused) {
    // The message has to name the account, say that nothing was touched and offer both forms of
    // --for-user, since a name or a SID will do.
    for (const char* part : {"LocalSystem (S-1-5-18)", "system account's own profile", "Nothing was read or written",
                             "--for-user NAME", "--for-user SID"}) {
      EXPECT_NE(refusal.find(part), std::string::npos) << part;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, LocalSystemTest, ::testing::ValuesIn(kLocalSystem), CaseName());

// What --for-user takes: a SID or an account name, and nothing that is neither.
struct UserArgumentCase {
  const char* name;
  const char* text;
  // std::nullopt means that the text is refused.
  std::optional<talopts::UserForm> form;
};

// Text that starts like a SID but is not a valid one is refused and not tried as a name, as with
// S-1-5-21-abc. The prefix may be in small letters. An ampersand is allowed in a name while
// quotes, pipes, wildcards and line breaks are not. The literal in nonAsciiName is split because
// the c after it would otherwise be read as part of the hexadecimal escape.
const UserArgumentCase kUserArguments[] = {
    {"sid", "S-1-5-21-1004336348-1177238915-682003330-1001", talopts::UserForm::Sid},
    {"sidInSmallLetters", "s-1-5-18", talopts::UserForm::Sid},
    {"name", "kiosk", talopts::UserForm::Name},
    {"domainName", "STATION\\kiosk", talopts::UserForm::Name},
    {"principalName", "kiosk@example.org", talopts::UserForm::Name},
    {"nameWithBlankAndDot", "Front Desk.2", talopts::UserForm::Name},
    {"nonAsciiName", "B\xC3\xA4" "ckerei", talopts::UserForm::Name},
    {"empty", "", std::nullopt},
    {"sidWithoutNumbers", "S-1-", std::nullopt},
    {"sidWithLetters", "S-1-5-21-abc", std::nullopt},
    {"sidWithDoubleDash", "S-1-5--18", std::nullopt},
    {"sidEndingInDash", "S-1-5-18-", std::nullopt},
    {"twoBackslashes", "A\\B\\c", std::nullopt},
    {"leadingBackslash", "\\kiosk", std::nullopt},
    {"quote", "kiosk\" & calc", std::nullopt},
    {"ampersand", "R&D", talopts::UserForm::Name},
    {"pipe", "kiosk|x", std::nullopt},
    {"wildcard", "kio*", std::nullopt},
    {"newline", "kiosk\nx", std::nullopt},
    {"trailingBlank", "kiosk ", std::nullopt},
    {"tooLong", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::nullopt},
};

class UserArgumentTest : public SimTest, public ::testing::WithParamInterface<UserArgumentCase> {};

TEST_P(UserArgumentTest, IsASidOrAnAccountName) {
  const UserArgumentCase& c = GetParam();
  std::string error;
  const std::optional<talopts::UserForm> form = talopts::ParseUserArgument(c.text, error);
  EXPECT_EQ(form, c.form);
  // Checked in both directions: an accepted argument leaves the error empty, and a refused one
  // must fill it.
  EXPECT_EQ(error.empty(), c.form.has_value()) << error;
  if (!c.form) {
    EXPECT_TRUE(error.starts_with("--for-user")) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UserArgumentTest, ::testing::ValuesIn(kUserArguments), CaseName());

// When a change of each option takes effect, by the kind of setting it switches: a person is
// told this per option that a change moves.
const ByOption<const char*> kTakesEffect{
    "", {{"services", "at the next start of Windows or of the service"},
         {"mesh", "at the next start of Windows or of the service"},
         {"manual-logon", "at the next start of Windows"},
         {"restricted-desktop", "at the next logon"},
         {"restricted-shutdown", "at the next logon"}}};

TEST(TakesEffectTest, BySetting) {
  // Catches a misspelt name in the table above, whose text would otherwise never be compared with
  // anything.
  EXPECT_EQ(kTakesEffect.UnknownNames(), std::vector<std::string>{});
  // Going through kStartOptions and not through the table means that an option added there without
  // a row here is compared with the default text.
  for (const tal::StartOption& option : tal::kStartOptions) {
    SCOPED_TRACE(option.name);
    EXPECT_EQ(talopts::TakesEffectText(option), kTakesEffect[option]);
  }
}

// A user or profile that is not there is a mistake in what was asked; a platform that refused is
// an error. Nothing is written either way.
TEST(UserFailureTest, ExitStatuses) {
  // The numbers are written out because scripts see the exit status as a number: renumbering the
  // enumeration must fail here and not pass unnoticed.
  EXPECT_EQ(talopts::Code(talopts::ExitStatusOf(talopts::UserFailure::NoSuchAccount)), 3);
  EXPECT_EQ(talopts::Code(talopts::ExitStatusOf(talopts::UserFailure::NotAUser)), 3);
  EXPECT_EQ(talopts::Code(talopts::ExitStatusOf(talopts::UserFailure::NoProfile)), 3);
  EXPECT_EQ(talopts::Code(talopts::ExitStatusOf(talopts::UserFailure::Platform)), 2);
}

}  // namespace
