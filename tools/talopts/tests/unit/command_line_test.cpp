// The command line: each command with its word and flags, the help that --help anywhere
// asks for, and a usage error naming what was wrong for each mistake.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "sim_test.h"
#include "test_cases.h"

namespace {

using ::PrintTo;

using talopts::Command;
using talopts::Request;
using talopts::UsageError;
using talopts::Verb;

// The arguments stand as the parser gets them, without the program's name. The command is the
// whole result expected: a member that a case does not name keeps Command's own default, so a case
// also fails when the parser sets something it was not asked for.
struct CommandCase {
  const char* name;
  std::vector<std::string> arguments;
  Command command;
};

// The same names mean different things by command and flag. "services,mesh" after set is a change
// that sets 0x003 and leaves the other bits alone; with --exactly, or after explain, it is the
// whole word 0x003. Numbers and "none" are whole words: 1539 is 0x603, and none is 0. In a change,
// +OPT goes into set and -OPT into clear, so "+restricted-desktop -mesh" gives 0x200 and 0x002.
// Where help is asked for, the request stays at its default, even after "+mesh" or a word that
// would not parse.
const CommandCase kCommands[] = {
    {"get", {"get"}, {.verb = Verb::Get}},
    {"getJson", {"get", "--json"}, {.verb = Verb::Get, .json = true}},
    {"jsonBeforeCommand", {"--json", "get"}, {.verb = Verb::Get, .json = true}},
    {"setNumber", {"set", "0x203"}, {.verb = Verb::Set, .request = {.word = 0x203}}},
    {"setJsonBeforeWord", {"set", "--json", "none"}, {.verb = Verb::Set, .json = true, .request = {.word = 0}}},
    {"setChanges", {"set", "+restricted-desktop", "-mesh", "--json"},
     {.verb = Verb::Set, .json = true, .request = {.relative = true, .set = 0x200, .clear = 0x002}}},
    {"explain", {"explain", "services,mesh"}, {.verb = Verb::Explain, .request = {.word = 0x003}}},
    {"explainJson", {"explain", "1539", "--json"}, {.verb = Verb::Explain, .json = true, .request = {.word = 0x603}}},
    // explain decodes any word, bits of no option included: it changes nothing.
    {"explainUndefinedBits", {"explain", "0x800"}, {.verb = Verb::Explain, .request = {.word = 0x800}}},
    {"registerEvents", {"register-events"}, {.verb = Verb::RegisterEvents}},
    {"unregisterEvents", {"unregister-events"}, {.verb = Verb::UnregisterEvents}},
    {"helpOfCommand", {"help", "set"}, {.verb = Verb::Set, .help = true}},
    {"commandHelp", {"get", "--help"}, {.verb = Verb::Get, .help = true}},
    {"shortHelpAmongChanges", {"set", "+mesh", "-h"}, {.verb = Verb::Set, .help = true}},
    {"helpBeatsABadWord", {"set", "bogus", "--help"}, {.verb = Verb::Set, .help = true}},
    {"windowsHelpOfCommand", {"set", "/?"}, {.verb = Verb::Set, .help = true}},
    {"dashQuestionHelpOfCommand", {"test", "-?"}, {.verb = Verb::Test, .help = true}},
    {"slashHHelpOfCommand", {"get", "/h"}, {.verb = Verb::Get, .help = true}},
    {"windowsHelpFirst", {"/?", "get"}, {.verb = Verb::Get, .help = true}},
    {"helpOfHelp", {"help", "--help"}, {.verb = Verb::Help, .help = true}},
    {"helpByWordOfHelp", {"help", "help"}, {.verb = Verb::Help, .help = true}},
    {"helpOfTestAsJson", {"help", "test", "--json"}, {.verb = Verb::Test, .help = true, .json = true}},
    {"testWord", {"test", "0x603"}, {.verb = Verb::Test, .request = {.word = 0x603}}},
    {"testChanges", {"test", "+mesh", "-manual-logon", "--json"},
     {.verb = Verb::Test, .json = true, .request = {.relative = true, .set = 0x002, .clear = 0x100}}},
    {"setForce", {"set", "-manual-logon", "--force"},
     {.verb = Verb::Set, .force = true, .request = {.relative = true, .clear = 0x100}}},
    {"setIfNeeded", {"set", "--if-needed", "services,mesh"},
     {.verb = Verb::Set, .ifNeeded = true, .request = {.relative = true, .set = 0x003}}},
    {"setExactly", {"set", "--exactly", "services,mesh"}, {.verb = Verb::Set, .exactly = true, .request = {.word = 0x003}}},
    {"testExactly", {"test", "mesh", "--exactly"}, {.verb = Verb::Test, .exactly = true, .request = {.word = 0x002}}},
    // Commands and flags in any case, as Windows' own tools take them.
    {"commandInCapitals", {"GET"}, {.verb = Verb::Get}},
    {"flagsInAnyCase", {"Set", "+mesh", "--JSON", "--If-Needed"},
     {.verb = Verb::Set, .json = true, .ifNeeded = true, .request = {.relative = true, .set = 0x002}}},
    {"windowsHelpInCapitals", {"GET", "/H"}, {.verb = Verb::Get, .help = true}},
    // "--" ends the flags: what follows is words, also what looks like a flag.
    {"doubleDashEndsFlags", {"set", "--", "-mesh"}, {.verb = Verb::Set, .request = {.relative = true, .clear = 0x002}}},
    {"setChangesIfNeededForced", {"set", "+mesh", "--if-needed", "--force", "--json"},
     {.verb = Verb::Set, .json = true, .force = true, .ifNeeded = true, .request = {.relative = true, .set = 0x002}}},
    {"getForUser", {"get", "--for-user", "kiosk"}, {.verb = Verb::Get, .forUser = "kiosk"}},
    {"setForUserWithEquals", {"set", "+mesh", "--For-User=S-1-5-21-1-2-3-1001", "--if-needed"},
     {.verb = Verb::Set, .ifNeeded = true, .forUser = "S-1-5-21-1-2-3-1001", .request = {.relative = true, .set = 0x002}}},
    {"testForUserBeforeTheWord", {"test", "--for-user", "STATION\\kiosk", "0x003", "--json"},
     {.verb = Verb::Test, .json = true, .forUser = "STATION\\kiosk", .request = {.word = 0x003}}},
    // The user is what follows the flag, also when it looks like a change.
    {"forUserTakesTheNextArgument", {"set", "--for-user", "-mesh", "+mesh"},
     {.verb = Verb::Set, .forUser = "-mesh", .request = {.relative = true, .set = 0x002}}},
    {"registerEventsJson", {"register-events", "--json"}, {.verb = Verb::RegisterEvents, .json = true}},
    {"unregisterEventsJson", {"unregister-events", "--json"}, {.verb = Verb::UnregisterEvents, .json = true}},
};

// Compares member by member, so a member added to Command has to be added here too, or the cases
// would pass whatever the parser puts in it.
bool operator==(const Command& a, const Command& b) {
  // The user is compared exactly as typed, case and domain included: parsing hands on
  // "STATION\\kiosk" or a SID without turning one into the other.
  return a.verb == b.verb && a.help == b.help && a.json == b.json && a.force == b.force && a.ifNeeded == b.ifNeeded &&
         a.exactly == b.exactly && a.forUser == b.forUser && a.request == b.request;
}

// WithParamInterface adds only GetParam and is no test fixture itself, which is why it can be
// joined to SimTest; ::testing::TestWithParam would bring in a second ::testing::Test base.
class CommandTest : public SimTest, public ::testing::WithParamInterface<CommandCase> {};

// Runs once for each row of kCommands and expects a Command, never a usage error or the program's
// help.
TEST_P(CommandTest, Parses) {
  const talopts::Parsed parsed = talopts::ParseCommandLine(GetParam().arguments);
  // get_if gives null when the variant holds another alternative, so a line wrongly refused fails
  // the check below instead of throwing. The pointer points into parsed, which has to outlive it.
  const Command* command = std::get_if<Command>(&parsed);
  // ASSERT rather than EXPECT, because it leaves the test before the null pointer would be
  // dereferenced.
  ASSERT_NE(command, nullptr);
  // The comparison is written out inside EXPECT_TRUE because the operator above lives in this
  // file's unnamed namespace: EXPECT_EQ compares inside GoogleTest's own templates, where lookup
  // by the argument's namespace, talopts, would not find it.
  EXPECT_TRUE(*command == GetParam().command);
}

// The prefix CommandLine is shared by the three suites of this file; their full names stay apart
// by the suite's name, as in CommandLine/CommandTest.Parses.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandTest, ::testing::ValuesIn(kCommands), CaseName());

// Has no expected value of its own: the test derives it from the last argument, so a case that
// asks for JSON must end with "--json".
struct HelpCase {
  const char* name;
  std::vector<std::string> arguments;
};

// Each form stands without a command, which is what makes it the program's help. Beside a command
// the same flags give a Command with help set, as "/? get" does among the commands above, and
// "help help" is the help of the help command rather than this one.
const HelpCase kProgramHelp[] = {{"long", {"--help"}},   {"short", {"-h"}},      {"word", {"help"}},
                                  {"windows", {"/?"}},     {"dashQuestion", {"-?"}}, {"slashH", {"/h"}},
                                  {"slashHUpper", {"/H"}}, {"json", {"--help", "--json"}}};

class ProgramHelpTest : public SimTest, public ::testing::WithParamInterface<HelpCase> {};

// ProgramHelp is an alternative of its own in the parsed result, not a Command with help set, so a
// parser that answered "help" with Verb::Help would fail here.
TEST_P(ProgramHelpTest, AsksForTheProgramHelp) {
  const talopts::Parsed parsed = talopts::ParseCommandLine(GetParam().arguments);
  const auto* help = std::get_if<talopts::ProgramHelp>(&parsed);
  ASSERT_NE(help, nullptr);
  // back() needs at least one argument, which each row has. Of these rows only "--help --json"
  // expects true; the others check that json stays false when it was not asked for.
  EXPECT_EQ(help->json, GetParam().arguments.back() == "--json");
}

// Covers --version alone and with --json after it. Another argument after it is a usage error,
// which the versionExtra case checks.
TEST(VersionTest, AsksForTheVersions) {
  for (const bool json : {false, true}) {
    std::vector<std::string> arguments = {"--version"};
    if (json) arguments.push_back("--json");
    const talopts::Parsed parsed = talopts::ParseCommandLine(arguments);
    const auto* version = std::get_if<talopts::Version>(&parsed);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->json, json);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ProgramHelpTest, ::testing::ValuesIn(kProgramHelp), CaseName());

// The text is compared whole, line ends included, after FromTheTable has filled in its places, so
// a message that lists the options can say "<options>" and need not change when the table gains
// one.
struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* text;  // as printed on standard error
};

// The second line of a text points to the help of the command when one was recognised, and to the
// program's help otherwise, also for mistakes after help and --version. The 0x703 in the texts is
// written out, so a new option bit changes these cases. For 0x803 the bits of no option are 0x803
// & ~0x703 = 0x800, and the word suggested is what remains, 0x003; 0x800 alone leaves nothing to
// suggest. --for-user takes "-mesh" as its user, but not "--". In "\xC3\xA9sktop" the escape ends
// at the s, which is no hex digit; a letter from a to f there would be read into it.
const ErrorCase kErrors[] = {
    {"noCommand", {}, "talopts: no command given\nRun 'talopts --help' for usage.\n"},
    {"unknownCommand", {"show"}, "talopts: unknown command 'show'\nRun 'talopts --help' for usage.\n"},
    {"flagBeforeCommand", {"--all", "get"}, "talopts: unknown command '--all'\nRun 'talopts --help' for usage.\n"},
    {"onlyJson", {"--json"}, "talopts: no command given\nRun 'talopts --help' for usage.\n"},
    {"helpOfUnknown", {"help", "show"}, "talopts: help: unknown command 'show'\nRun 'talopts --help' for usage.\n"},
    {"getExtra", {"get", "now"}, "talopts get: unexpected argument 'now'\nRun 'talopts get --help' for usage.\n"},
    {"getUnknownFlag", {"get", "--jsn"}, "talopts get: unknown flag '--jsn'\nRun 'talopts get --help' for usage.\n"},
    {"setMissingWord", {"set"}, "talopts set: missing WORD\nRun 'talopts set --help' for usage.\n"},
    {"setOnlyJson", {"set", "--json"}, "talopts set: missing WORD\nRun 'talopts set --help' for usage.\n"},
    {"setDoubleDashName", {"set", "--mesh"}, "talopts set: unknown flag '--mesh'\nRun 'talopts set --help' for usage.\n"},
    {"setBadWord", {"set", "0x1FFFFFFFF"},
     "talopts set: '0x1FFFFFFFF' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, "
     "4294967295)\nRun 'talopts set --help' for usage.\n"},
    {"setUndefinedBits", {"set", "0x800"},
     "talopts set: 0x800 has no option; the options are 0x703\nRun 'talopts set --help' for usage.\n"},
    {"testUndefinedBits", {"test", "0x803", "--json"},
     "talopts test: 0x803 has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, mesh)?\n"
     "Run 'talopts test --help' for usage.\n"},
    {"setConflict", {"set", "-mesh", "+mesh"},
     "talopts set: '-mesh' and '+mesh' conflict: an option cannot be both set and cleared\n"
     "Run 'talopts set --help' for usage.\n"},
    {"explainMissingWord", {"explain"}, "talopts explain: missing WORD\nRun 'talopts explain --help' for usage.\n"},
    {"explainChange", {"explain", "+mesh"},
     "talopts explain: explain takes a whole WORD, not the change '+mesh'\nRun 'talopts explain --help' for usage.\n"},
    {"explainTwoWords", {"explain", "1", "2"},
     "talopts explain: unexpected argument '2'\nRun 'talopts explain --help' for usage.\n"},
    {"registerForce", {"register-events", "--force"},
     "talopts register-events: unknown flag '--force'\nRun 'talopts register-events --help' for usage.\n"},
    {"getIfNeeded", {"get", "--if-needed"}, "talopts get: unknown flag '--if-needed'\nRun 'talopts get --help' for usage.\n"},
    {"forceOnAWholeWord", {"set", "0x3", "--force"},
     "talopts set: --force is for changes (option names, +OPT -OPT); a whole WORD is applied as given\n"
     "Run 'talopts set --help' for usage.\n"},
    {"testMissingWord", {"test"}, "talopts test: missing WORD\nRun 'talopts test --help' for usage.\n"},
    {"testForce", {"test", "+mesh", "--force"}, "talopts test: unknown flag '--force'\nRun 'talopts test --help' for usage.\n"},
    {"versionExtra", {"--version", "now"}, "talopts: --version: unexpected argument 'now'\nRun 'talopts --help' for usage.\n"},
    {"windowsHelpOfUnknown", {"/?", "show"}, "talopts: help: unknown command 'show'\nRun 'talopts --help' for usage.\n"},
    {"helpTwoCommands", {"help", "get", "set"}, "talopts: help: unexpected argument 'set'\nRun 'talopts --help' for usage.\n"},
    {"unicodeEchoed", {"set", "services,d\xC3\xA9sktop"},
     "talopts set: unknown option 'd\xC3\xA9sktop'; the options are <options>\nRun 'talopts set --help' for usage.\n"},
    {"jsonAfterDoubleDashIsAWord", {"get", "--", "--json"},
     "talopts get: unexpected argument '--json'\nRun 'talopts get --help' for usage.\n"},
    {"exactlyForGet", {"get", "--exactly"}, "talopts get: unknown flag '--exactly'\nRun 'talopts get --help' for usage.\n"},
    {"forUserWithoutUser", {"get", "--for-user"},
     "talopts get: --for-user needs a user: an account name (user, DOMAIN\\user) or a SID (S-1-5-21-...)\n"
     "Run 'talopts get --help' for usage.\n"},
    {"forUserBeforeDoubleDash", {"set", "--for-user", "--", "0x3"},
     "talopts set: --for-user needs a user: an account name (user, DOMAIN\\user) or a SID (S-1-5-21-...)\n"
     "Run 'talopts set --help' for usage.\n"},
    {"forUserTwice", {"get", "--for-user", "a", "--for-user", "b"},
     "talopts get: --for-user is given twice\nRun 'talopts get --help' for usage.\n"},
    {"forUserBadSid", {"test", "0x3", "--for-user=S-1-5-x"},
     "talopts test: --for-user 'S-1-5-x' is not a SID: S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001\n"
     "Run 'talopts test --help' for usage.\n"},
    {"forUserBadName", {"set", "0x3", "--for-user", "a|b"},
     "talopts set: --for-user 'a|b' is no account name: it holds a character no account name has\n"
     "Run 'talopts set --help' for usage.\n"},
    {"forUserForExplain", {"explain", "0x3", "--for-user", "kiosk"},
     "talopts explain: unknown flag '--for-user'\nRun 'talopts explain --help' for usage.\n"},
    {"unregisterExtra", {"unregister-events", "all"},
     "talopts unregister-events: unexpected argument 'all'\nRun 'talopts unregister-events --help' for usage.\n"},
};

class UsageErrorTest : public SimTest, public ::testing::WithParamInterface<ErrorCase> {};

// Checks both what is printed and whether the error is marked for JSON; the second is worked out
// from the arguments, so the rows need no field for it.
TEST_P(UsageErrorTest, NamesWhatIsWrong) {
  const talopts::Parsed parsed = talopts::ParseCommandLine(GetParam().arguments);
  const UsageError* error = std::get_if<UsageError>(&parsed);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(talopts::UsageErrorText(*error), FromTheTable(GetParam().text));
  const auto& arguments = GetParam().arguments;
  // Where "--" is absent this is the end of the arguments, and the whole line is searched for the
  // flag.
  const auto flagsEnd = std::find(arguments.begin(), arguments.end(), "--");
  // The search stops at flagsEnd, so not found is flagsEnd and not end(). For "get -- --json" only
  // "get" is searched and json must be false: there "--json" is a word, and the very argument
  // complained of.
  EXPECT_EQ(error->json, std::find(arguments.begin(), flagsEnd, "--json") != flagsEnd);
}

// --json anywhere makes the error a JSON document too, also when the command is unknown.
TEST(UsageErrorJsonTest, IsMarkedWhereverJsonStands) {
  // The four lines fail at different points: no command, an unknown command, a bad word after the
  // flag, and an extra argument before it. The first element has to name its type, since the type
  // of a braced list cannot be deduced from nested braces alone.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--json"}, {"sett", "--json"}, {"set", "--json", "bogus"}, {"get", "now", "--json"}}) {
    const talopts::Parsed parsed = talopts::ParseCommandLine(arguments);
    const UsageError* error = std::get_if<UsageError>(&parsed);
    // The loop has no case names, so the first argument, different in each line, tells which one
    // failed.
    ASSERT_NE(error, nullptr) << arguments.front();
    EXPECT_TRUE(error->json) << arguments.front();
  }
}

// Rows with no arguments at all are allowed here, unlike in the table of program help, because the
// test only searches the range and never takes its last element.
INSTANTIATE_TEST_SUITE_P(CommandLine, UsageErrorTest, ::testing::ValuesIn(kErrors), CaseName());

// Every command has its own help, which names the command and its exit statuses.
using HelpTextTest = SimTest;

// The verbs are listed by hand, so a new one is checked only once it is added to the loop.
TEST_F(HelpTextTest, EveryCommandHasItsOwn) {
  for (Verb verb :
       {Verb::Get, Verb::Set, Verb::Test, Verb::Explain, Verb::RegisterEvents, Verb::UnregisterEvents, Verb::Help}) {
    const std::string help = talopts::VerbHelpText(verb);
    // The whole help is streamed on failure, so that the report shows the text that was found
    // instead of only a false condition.
    EXPECT_TRUE(help.starts_with(std::string("Usage: talopts ") + talopts::VerbName(verb))) << help;
    EXPECT_NE(help.find("Exit status"), std::string::npos) << help;
    // The program's help must have an entry for the command. The two spaces before the name and
    // the one after it keep a name from being found inside a longer one: "register-events" is not
    // matched by the entry of "unregister-events".
    EXPECT_NE(talopts::ProgramHelpText().find(std::string("  ") + talopts::VerbName(verb) + " "), std::string::npos)
        << talopts::VerbName(verb);
  }
}

// One table of exit statuses, 0 to 4, in the program's help and in each command's that can end in them.
TEST_F(HelpTextTest, ExitStatusTableNamesEveryStatus) {
  const std::string help = talopts::ProgramHelpText();
  // Each row begins with a line break and two spaces, so the number has to open a line of the
  // table; a digit elsewhere in the help does not count.
  for (const char* row : {"\n  0  OK", "\n  1  ADJUSTED", "\n  2  ERROR", "\n  3  usage error", "\n  4  refused"}) {
    EXPECT_NE(help.find(row), std::string::npos) << row;
    // Only set and get are held to all five rows. For the other commands the test above asks no
    // more than that "Exit status" appears.
    EXPECT_NE(talopts::VerbHelpText(Verb::Set).find(row), std::string::npos) << row;
    EXPECT_NE(talopts::VerbHelpText(Verb::Get).find(row), std::string::npos) << row;
  }
}

}  // namespace
