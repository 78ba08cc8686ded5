// Words as a person types them: numbers, names, none, and +/- changes, with every way of
// getting them wrong named in the message.
#include <cctype>
#include <string>
#include <vector>

#include "options.h"
#include "sim_test.h"
#include "test_cases.h"

namespace {

using ::PrintTo;

using talopts::Request;

// One word as typed and the 32-bit value ParseWord must make of it. These rows go to ParseWord by
// itself; the BadCase and RequestCase rows further down go through ParseRequest, which takes the
// whole argument list and also knows +/- changes and the exactly flag.
struct WordCase {
  const char* name;
  const char* text;
  std::uint32_t word;
};

// Names stand for bits that are joined, so naming mesh twice still gives 0x002 and the five names
// together give 0x001 + 0x002 + 0x100 + 0x200 + 0x400 = 0x703. A leading zero does not switch to
// octal: 010 is 10, not 8. Both largest rows are 2^32 - 1; one more is refused in kBad.
const WordCase kWords[] = {
    {"hex", "0x603", 0x603},
    {"hexUpperPrefixAndDigits", "0X2aB", 0x2AB},
    {"hexLeadingZeros", "0x00000001", 0x001},
    {"hexLargest", "0xFFFFFFFF", 0xFFFFFFFF},
    {"decimal", "515", 0x203},
    {"decimalZero", "0", 0},
    {"decimalLeadingZeroIsNotOctal", "010", 10},
    {"decimalLargest", "4294967295", 0xFFFFFFFF},
    {"oneName", "mesh", TAL_OPT_MESH},
    {"everyName", "services,mesh,manual-logon,restricted-desktop,restricted-shutdown", 0x703},
    {"namesInAnyOrder", "restricted-desktop,services", 0x201},
    {"namesIgnoreCase", "Services,MESH", 0x003},
    {"nameTwice", "mesh,mesh", TAL_OPT_MESH},
    {"none", "none", 0},
    {"noneIgnoresCase", "NONE", 0},
};

class ParseWordTest : public SimTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ParseWordTest, Parses) {
  // Seeded so that a refusal which gives no reason shows up as "untouched" in the failure output.
  // The ASSERT below must come before the dereference, since reading an empty optional is
  // undefined.
  std::string error = "untouched";
  const std::optional<std::uint32_t> word = talopts::ParseWord(GetParam().text, error);
  ASSERT_TRUE(word.has_value()) << error;
  EXPECT_EQ(*word, GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Words, ParseWordTest, ::testing::ValuesIn(kWords), CaseName());

// Arguments that ParseRequest must refuse, with the message in full, apart from the list of known
// options that the test adds for unknown names. The exactly flag has a default, so a row can leave
// it off.
struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
  bool exactly = false;
};

const char* const kKnown = "; the options are <options>";

// A leading sign makes an argument a change, so -5 is looked up as an option called 5 and is not
// read as a negative number. Conflicts are found whatever the case of the names and with other
// changes in between, yet they are quoted as typed and in the order given. 0x100000000 and
// 4294967296 are the same value, 2^32, the first that no longer fits.
const BadCase kBad[] = {
    {"missing", {}, "missing WORD"},
    {"empty", {""}, "the word is empty"},
    {"unknownName", {"servces"}, "unknown option 'servces'"},
    {"unknownAmongNames", {"services,desktop"}, "unknown option 'desktop'"},
    {"emptyName", {"services,,mesh"}, "'services,,mesh' has an empty option name"},
    {"trailingComma", {"services,"}, "'services,' has an empty option name"},
    {"noneWithNames", {"none,mesh"}, "'none,mesh': none cannot be combined with option names"},
    {"hexWithoutDigits", {"0x"}, "'0x' is not a number: no digits after 0x"},
    {"hexBadDigit", {"0x60g"}, "'0x60g' is not a number: a hex number has only the digits 0-9 and a-f after 0x"},
    {"hexSign", {"0x-1"}, "'0x-1' is not a number: a hex number has only the digits 0-9 and a-f after 0x"},
    {"decimalBadDigit", {"51a"},
     "'51a' is not a number: a decimal number has only the digits 0-9 (hex starts with 0x)"},
    {"decimalBlank", {"5 "}, "'5 ' is not a number: a decimal number has only the digits 0-9 (hex starts with 0x)"},
    {"hexTooLarge", {"0x100000000"},
     "'0x100000000' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, 4294967295)"},
    {"decimalTooLarge", {"4294967296"},
     "'4294967296' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, 4294967295)"},
    {"wordThenMore", {"0x3", "mesh"}, "give one WORD, or only +/- changes: 'mesh' follows the word '0x3'"},
    {"changeThenWord", {"+mesh", "0x3"}, "give one WORD, or only +/- changes: '0x3' is not a change"},
    {"bareSign", {"+"}, "'+' names no option"},
    {"unknownChange", {"-desktop"}, "unknown option 'desktop' in '-desktop'"},
    {"negativeNumber", {"-5"}, "unknown option '5' in '-5'"},
    {"conflict", {"+mesh", "-mesh"}, "'+mesh' and '-mesh' conflict: an option cannot be both set and cleared"},
    {"conflictOtherOrder", {"-services", "+mesh", "+Services"},
     "'-services' and '+Services' conflict: an option cannot be both set and cleared"},
    {"exactlyWithChanges", {"+mesh"}, "--exactly is for a WORD of option names; changes '+mesh' name only what they change",
     true},
    // A very long argument is quoted by its start and its length, so that the message stays a line.
    {"longArgumentCut", {std::string(30000, 'x')},
     "unknown option 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' (30000 characters)"},
};

class BadRequestTest : public SimTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadRequestTest, NamesWhatIsWrong) {
  std::string error;
  EXPECT_FALSE(talopts::ParseRequest(GetParam().arguments, GetParam().exactly, error).has_value());
  std::string expected = GetParam().message;
  if (expected.starts_with("unknown option")) expected += FromTheTable(kKnown);
  EXPECT_EQ(error, expected);
}

INSTANTIATE_TEST_SUITE_P(Requests, BadRequestTest, ::testing::ValuesIn(kBad), CaseName());

// A number with bits of no option is a slip: refused, with the options' bits and the word most
// likely meant. That is the same digits in the other base when they make a word of options alone
// (a hex word typed without 0x, a decimal one with it), else the options among its bits; never
// none, which would turn everything off.
struct UndefinedBitsCase {
  const char* name;
  const char* word;
  const char* message;
  friend void PrintTo(const UndefinedBitsCase& c, std::ostream* out) { *out << c.name; }
};

const UndefinedBitsCase kUndefinedBits[] = {
    {"noOptionAtAll", "0x800", "0x800 has no option; the options are 0x703"},
    {"writtenWithLeadingZeros", "0x00000800", "0x800 has no option; the options are 0x703"},
    {"decimalOfNoOption", "2048", "2048 (0x800) has no option; the options are 0x703"},
    {"optionsAmongItsBits", "0x803",
     "0x803 has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, mesh)?"},
    {"everyBit", "0xFFFFFFFF",
     "0xFFFFFFFF has bits of no option, 0xFFFFF8FC; the options are 0x703: did you mean 0x703 (services, mesh, "
     "manual-logon, restricted-desktop, restricted-shutdown)?"},
    {"hexWithout0x", "203",
     "203 (0x0CB) has bits of no option, 0x0C8; the options are 0x703: did you mean 0x203 (services, mesh, "
     "restricted-desktop)?"},
    {"hexWithout0xOfNoOption", "100", "100 (0x064) has no option; the options are 0x703: did you mean 0x100 (manual-logon)?"},
    {"decimalWith0x", "0x515",
     "0x515 has bits of no option, 0x014; the options are 0x703: did you mean 0x203 (services, mesh, "
     "restricted-desktop)?"},
    // The other base makes no word of options alone: 0x1000 has a bit of no option too.
    {"otherBaseNoBetter", "1000",
     "1000 (0x3E8) has bits of no option, 0x0E8; the options are 0x703: did you mean 0x300 (manual-logon, "
     "restricted-desktop)?"},
};

class UndefinedBitsTest : public SimTest, public ::testing::WithParamInterface<UndefinedBitsCase> {};

TEST_P(UndefinedBitsTest, AreRefusedWithTheWordMeant) {
  const UndefinedBitsCase& c = GetParam();
  for (const bool exactly : {false, true}) {
    std::string error;
    EXPECT_FALSE(talopts::ParseRequest(std::vector<std::string>{c.word}, exactly, error).has_value());
    EXPECT_EQ(error, c.message);
  }
  // explain decodes any word: it changes nothing.
  std::string error;
  EXPECT_TRUE(talopts::ParseWord(c.word, error).has_value()) << error;
}

INSTANTIATE_TEST_SUITE_P(Requests, UndefinedBitsTest, ::testing::ValuesIn(kUndefinedBits), CaseName());

// A request is checked in two steps: its parsed form, then the word that Resolve makes of it from
// the word in force.
struct RequestCase {
  const char* name;
  std::vector<std::string> arguments;
  Request request;
  std::uint32_t inForce;
  std::uint32_t resolved;
  bool exactly = false;
};

const RequestCase kRequests[] = {
    {"wholeWordIgnoresWhatIsInForce", {"0x203"}, {.word = 0x203}, 0x103, 0x203},
    {"setOne", {"+restricted-desktop"}, {.relative = true, .set = 0x200}, 0x003, 0x203},
    {"setAndClear", {"+restricted-desktop", "-mesh"}, {.relative = true, .set = 0x200, .clear = 0x002}, 0x003,
     0x201},
    {"clearWhatIsClear", {"-manual-logon"}, {.relative = true, .clear = 0x100}, 0x003, 0x003},
    {"sameChangeTwice", {"+mesh", "+mesh"}, {.relative = true, .set = 0x002}, 0x100, 0x102},
    {"everyChange",
     {"-services", "-mesh", "+manual-logon", "+restricted-desktop", "+restricted-shutdown"},
     {.relative = true, .set = 0x700, .clear = 0x003}, 0x003, 0x700},
    // Option names turn on what they name and leave every other option as it is.
    {"namesAddTheirOptions", {"restricted-desktop"}, {.relative = true, .set = 0x200}, 0x003, 0x203},
    {"namesTurnNothingOff", {"services,mesh"}, {.relative = true, .set = 0x003}, 0x103, 0x103},
    {"namesExactly", {"restricted-desktop,services"}, {.word = 0x201}, 0x103, 0x201, true},
    {"noneIsAWholeWord", {"none"}, {.word = 0}, 0x603, 0},
    {"numberExactlyIsTheSame", {"0x3"}, {.word = 0x003}, 0x603, 0x003, true},
};

class RequestTest : public SimTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, ParsesAndResolves) {
  std::string error;
  const std::optional<Request> request = talopts::ParseRequest(GetParam().arguments, GetParam().exactly, error);
  ASSERT_TRUE(request.has_value()) << error;
  // Compares the whole Request, so fields a row does not name must still hold their defaults. A
  // stray clear bit fails here even where it would not change the resolved word.
  EXPECT_EQ(*request, GetParam().request);
  EXPECT_EQ(request->Resolve(GetParam().inForce), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestTest, ::testing::ValuesIn(kRequests), CaseName());

struct DescribeCase {
  const char* name;
  std::uint32_t word;
  const char* hex;
  const char* description;
};

const DescribeCase kDescriptions[] = {
    {"none", 0, "0x00000000", "none"},
    {"restrictedNoShutdown", 0x603, "0x00000603",
     "services, mesh, restricted-desktop, restricted-shutdown"},
    {"manualLogon", 0x100, "0x00000100", "manual-logon"},
    {"undefinedBitsShownApart", 0xFFFFFFFF, "0xFFFFFFFF", "<every option> + undefined <undefined bits>"},
    {"onlyUndefined", 0x80000000, "0x80000000", "none + undefined 0x80000000"},
};

class DescribeTest : public SimTest, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(DescribeTest, NamesTheBits) {
  EXPECT_EQ(talopts::HexWord(GetParam().word), GetParam().hex);
  EXPECT_EQ(talopts::DescribeWord(GetParam().word), FromTheTable(GetParam().description));
}

INSTANTIATE_TEST_SUITE_P(Words, DescribeTest, ::testing::ValuesIn(kDescriptions), CaseName());

// Every option of the library's table is found by its name, whatever its case.
using OptionTableTest = SimTest;

// Looks at addresses, not contents: FindOption must return a pointer into the table itself. The
// loop variable has to stay a reference, or &option would be the address of a copy.
TEST_F(OptionTableTest, EveryNameFindsItsOwnRow) {
  for (const tal::StartOption& option : tal::kStartOptions) {
    EXPECT_EQ(talopts::FindOption(option.name), &option);
    std::string upper = option.name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(talopts::FindOption(upper), &option);
  }
}

}  // namespace
