// What the station dialog shows of a reading and does on Apply, on talopts' logic: the boxes'
// labels and mnemonics, their checks, greying and reasons; the station's facts and lines; the
// clicks' cycle and the change the boxes ask for; the refusal, the confirmation and the result;
// the rights a failed write needs; and Apply's order of calls, with the station-wide lock held
// from the reading a change is made on to the reading after it.
#include <algorithm>
#include <cctype>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog_logic.h"
#include "diagnostic_lines.h"
#include "report.h"
#include "shell_policies.h"
#include "sim_test.h"
#include "test_cases.h"

namespace {

using ::PrintTo;
namespace gui = talopts::gui;
using gui::Check;
using talopts::Reading;
using talopts::Request;
using talopts::StationFacts;

// Short names that keep a table row of five checks on one line. Such a row follows the order of
// tal::kStartOptions: services, mesh, manual-logon, restricted-desktop, restricted-shutdown.
constexpr Check C = Check::Checked;
constexpr Check U = Check::Unchecked;
constexpr Check I = Check::Indeterminate;

// The first two values are whether the station is secured and whether it is a domain controller,
// then come the account's name and its SID. Each call returns a fresh object, so a test may alter
// its copy without touching another case.
StationFacts Unsecured() { return {false, false, "VM\\root", "S-1-5-21-0-0-0-1000"}; }
StationFacts Secured() { return {true, false, "VM\\root", "S-1-5-21-0-0-0-1000", true}; }
// S-1-5-18 is the well-known SID of LocalSystem. The station is left unsecured, because the
// warning and the refusal tested below apply only while a change would write the desktop options.
StationFacts LocalSystem() { return {false, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"}; }

// Undoes the mnemonic marking. An '&' is dropped and the character after it is copied as it
// stands, so "Re&fresh" gives "Refresh" and "a&&b" gives "a&b".
std::string WithoutMnemonic(const std::string& label) {
  std::string text;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // The bound keeps a final '&' as plain text: with nothing after it to mark, "Close&" comes
    // back unchanged, and the index never runs past the end.
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    text += label[i];
  }
  return text;
}

// ---- labels and mnemonics ---------------------------------------------------------------

struct MnemonicCase {
  const char* name;
  const char* label;
  // The marked letter in upper case, or 0 when the label marks none.
  char letter;
};

// A doubled '&' is a literal ampersand and marks nothing. In "a&&&b" the first two are used up as
// that literal, so the third marks b and the answer is 'B'.
const MnemonicCase kMnemonics[] = {
    {"first", "&Apply", 'A'},     {"inside", "Re&fresh", 'F'},    {"lowerCaseIsUpper", "&lines", 'L'},
    {"doubledIsPlain", "a&&b", 0}, {"afterDoubled", "a&&&b", 'B'}, {"none", "Close", 0},
    {"trailing", "Close&", 0},
};

class MnemonicTest : public ::testing::TestWithParam<MnemonicCase> {};

TEST_P(MnemonicTest, LetterMarked) { EXPECT_EQ(gui::MnemonicOf(GetParam().label), GetParam().letter); }

INSTANTIATE_TEST_SUITE_P(Labels, MnemonicTest, ::testing::ValuesIn(kMnemonics), CaseName());

// The Alt keys of the boxes: the first letter of a word a person reads the label by (Orvane,
// mesh, Windows, user, shut). An option added to the table gets a letter no other control has;
// when it takes one a box below it had, the box is named here, and its letter moves in the
// README's Keyboard paragraph too.
const ByOption<char> kBoxKeys{
    0, {{"services", 'O'}, {"mesh", 'M'}, {"manual-logon", 'W'}, {"restricted-desktop", 'U'}, {"restricted-shutdown", 'S'}}};

TEST(BoxLabels, MeaningAndNameWithAMnemonicOfTheirOwn) {
  EXPECT_EQ(gui::ReservedMnemonics(), "LRAC") << "Lines, Refresh, Apply, Close";
  EXPECT_EQ(kBoxKeys.UnknownNames(), std::vector<std::string>{});
  const auto labels = gui::BoxLabels();
  std::string letters = gui::ReservedMnemonics();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const tal::StartOption& option = tal::kStartOptions[i];
    SCOPED_TRACE(option.name);
    EXPECT_EQ(std::count(labels[i].begin(), labels[i].end(), '&'), 1) << labels[i];
    const char letter = gui::MnemonicOf(labels[i]);
    ASSERT_NE(letter, 0) << labels[i];
    EXPECT_EQ(letters.find(letter), std::string::npos) << "Alt+" << letter << " is taken already";
    letters += letter;
    // What the option means when on, as a sentence, and its name as talopts has it.
    std::string meaning = option.whenOn;
    meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    EXPECT_EQ(WithoutMnemonic(labels[i]), meaning + " (" + option.name + ")");
    if (kBoxKeys[option] != 0) {
      EXPECT_EQ(letter, kBoxKeys[option]) << "Alt+" << kBoxKeys[option] << " moved";
    }
  }
}

// ---- what a reading shows ---------------------------------------------------------------

// What a box shows: its check, whether it can be changed, and how the text beside it starts ("":
// none).
struct BoxSays {
  Check check;
  bool enabled;
  const char* reason;
};

struct ViewCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  ByOption<BoxSays> boxes;
  // The whole summary line, compared exactly, unlike the reasons, of which only the start is
  // given.
  const char* readingText;
};

constexpr BoxSays kOff{U, true, ""};
constexpr BoxSays kOn{C, true, ""};
constexpr BoxSays kLost{I, false, "unreadable: the library's lines were cut short"};
constexpr BoxSays kDuring{I, false, "unreadable: read while another change was in progress"};
constexpr BoxSays kNotRead{U, false, "not read: a secured station: Group Policy governs the desktop"};

const ViewCase kViews[] = {
    {"cleanRestricted", {0x603, TAL_STATUS_OK, {}}, Unsecured(),
     {kOff, {{"services", kOn}, {"mesh", kOn}, {"restricted-desktop", kOn}, {"restricted-shutdown", kOn}}},
     "OK  0x00000603  services, mesh, restricted-desktop, restricted-shutdown"},
    {"cleanOff", {0x100, TAL_STATUS_OK, {}}, Unsecured(), {kOff, {{"manual-logon", kOn}}}, "OK  0x00000100  manual-logon"},
    {"servicesPartlyOn", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, Unsecured(),
     {kOff, {{"services", {I, true, "partly on: some of its services start, others do not"}}, {"mesh", kOn}}},
     "ADJUSTED  0x00000002  mesh; services partly on"},
    {"serviceUnreadable", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, Unsecured(),
     {kOff,
      {{"services", {I, false, "unreadable: the Clock Sync is not installed, or this account may not read it"}},
       {"mesh", kOn}}},
     "ERROR  0x00000002  mesh; services unreadable"},
    {"logonUnreadable", {0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"manual-logon", {I, false, "unreadable: the AutoAdminLogon value is missing, or this account may not read it"}}}},
     "ERROR  0x00000003  services, mesh; manual-logon unreadable"},
    {"menuDisagrees", {0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}},
     Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"restricted-desktop", {I, false, "unreadable: the Power User Menu folder disagrees with the policies"}},
       {"restricted-shutdown", {I, false, "unreadable: the Power User Menu folder disagrees with the policies"}}}},
     "ADJUSTED  0x00000003  services, mesh; restricted-desktop unreadable, restricted-shutdown unreadable"},
    {"menuPathNotFormed", {0x003, TAL_STATUS_ADJUSTED, {{tal::lines::kMenuPathNotFormed}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"restricted-desktop", {I, false, "unreadable: the path of the Power User Menu folder cannot be formed"}},
       {"restricted-shutdown", {I, false, "unreadable: the path of the Power User Menu folder cannot be formed"}}}},
     "ADJUSTED  0x00000003  services, mesh; restricted-desktop unreadable, restricted-shutdown unreadable"},
    // The rules' corrections: the boxes show what the station holds, and say what the word has.
    {"meshCorrected", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", {U, true, "the mesh networking drivers are disabled; the word read has it on, as the rules correct it"}}}},
     "ADJUSTED  0x00000003  services, mesh; mesh off as held"},
    {"securedClean", {0x003, TAL_STATUS_OK, {}}, Secured(),
     {kOff, {{"services", kOn}, {"mesh", kOn}, {"restricted-desktop", kNotRead}, {"restricted-shutdown", kNotRead}}},
     "OK  0x00000003  services, mesh"},
    {"readDuringAChange",
     {0x003, TAL_STATUS_ADJUSTED, {{"A change of the start options is in progress; this reading may show part of it!"}}},
     Unsecured(), {kDuring},
     "ADJUSTED  0x00000003  services, mesh; <every option unreadable>"},
    {"linesLost", {0x003, TAL_STATUS_OK, {{}, true}}, Unsecured(), {kLost},
     "OK  0x00000003  services, mesh; <every option unreadable>"},
};

// SimTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class ViewTest : public SimTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewTest, BoxesFactsAndLines) {
  const ViewCase& c = GetParam();
  EXPECT_EQ(c.boxes.UnknownNames(), std::vector<std::string>{});
  const Reading reading = c.reading.Read(c.facts.secured);
  const gui::StationView view = gui::ViewOf(reading, c.facts);
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    const tal::StartOption& option = tal::kStartOptions[i];
    SCOPED_TRACE(option.name);
    const gui::BoxView& box = view.boxes[i];
    const BoxSays& says = c.boxes[option];
    EXPECT_EQ(box.option, &option);
    EXPECT_STREQ(gui::CheckName(box.check), gui::CheckName(says.check));
    EXPECT_EQ(box.enabled, says.enabled);
    EXPECT_EQ(box.label, gui::BoxLabels()[i]);
    if (*says.reason == '\0') {
      EXPECT_EQ(box.reason, "");
    } else {
      EXPECT_EQ(box.reason.rfind(says.reason, 0), 0u) << box.reason;
    }
    EXPECT_EQ(gui::ChecksOf(view)[i], says.check);
  }
  EXPECT_EQ(view.reading, FromTheTable(c.readingText));
  EXPECT_EQ(view.station, talopts::SecuredText(c.facts.secured) + ", " +
                              talopts::DomainControllerText(c.facts.domainController));
  EXPECT_EQ(view.desktop, talopts::UserText(c.facts));
  EXPECT_EQ(view.warning, "");
  std::vector<std::string> lines = c.reading.diagnostics.Texts();
  if (c.reading.diagnostics.truncated) lines.push_back(talopts::kLinesLostNote);
  EXPECT_EQ(view.lines, lines);
}

INSTANTIATE_TEST_SUITE_P(Readings, ViewTest, ::testing::ValuesIn(kViews), CaseName());

TEST_F(SimTest, FactsInTaloptsWords) {
  const gui::StationView view = gui::ViewOf({0x003, TAL_STATUS_OK, {}, false}, Unsecured());
  EXPECT_EQ(view.station, "unsecured, not a domain controller");
  EXPECT_EQ(view.desktop, "VM\\root (S-1-5-21-0-0-0-1000)");
  const gui::StationView dc = gui::ViewOf({0x103, TAL_STATUS_OK, {}, std::nullopt}, {std::nullopt, true, "", ""});
  EXPECT_EQ(dc.station, "secured or not: unknown (orvsec64.dll could not be asked), a domain controller (it never "
                        "logs on automatically)");
  EXPECT_EQ(dc.desktop, "an account whose name cannot be looked up");
}

// Run as LocalSystem, the dialog says that it makes no change: the desktop options it would
// write are the system account's own, and it has no other user to name.
TEST_F(SimTest, LocalSystemIsWarnedOf) {
  const StationFacts facts = LocalSystem();
  const gui::StationView view = gui::ViewOf({0x003, TAL_STATUS_OK, {}, false}, facts);
  EXPECT_EQ(view.warning.rfind("Warning: The dialog runs as LocalSystem (S-1-5-18)", 0), 0u) << view.warning;
  EXPECT_NE(view.desktop.find("the system account's own profile"), std::string::npos);
  // A secured station's desktop is not written, so there is nothing to warn of.
  StationFacts secured = facts;
  secured.secured = true;
  EXPECT_EQ(gui::ViewOf({0x003, TAL_STATUS_OK, {}, true}, secured).warning, "");
}

// ---- clicks, and the change they ask for --------------------------------------------------

struct ClickCase {
  const char* name;
  Check asRead;
  std::vector<Check> cycle;  // the checks after each click, from the one read
};

// A box read as on or off alternates between those two and never becomes Indeterminate. One read
// as partly on has a third step back to that state, so a person can click on until the box asks
// for no change again.
const ClickCase kClicks[] = {
    {"onGoesOffAndOn", C, {U, C, U}},
    {"offGoesOnAndOff", U, {C, U, C}},
    {"partlyOnComesBackToAsItIs", I, {C, U, I, C}},
};

class ClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickTest, Cycle) {
  Check now = GetParam().asRead;
  for (const Check expected : GetParam().cycle) {
    // The check as read stays fixed while the current one is fed back in: the first decides
    // whether the cycle has two steps or three, the second where in it the box stands.
    now = gui::NextCheck(GetParam().asRead, now);
    EXPECT_STREQ(gui::CheckName(now), gui::CheckName(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, ClickTest, ::testing::ValuesIn(kClicks), CaseName());

struct RequestCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  ByOption<Check> now;
  std::uint32_t set;
  std::uint32_t clear;
};

const RequestCase kRequests[] = {
    {"asRead", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, 0, 0},
    {"tickOne", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}, {"manual-logon", C}}}, TAL_OPT_MANUAL_LOGON, 0},
    {"clearOne", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}}}, 0, TAL_OPT_MESH},
    {"tickAndClear", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"restricted-desktop", C}}}, TAL_OPT_RESTRICTED_DESKTOP,
     TAL_OPT_MESH},
    {"partlyOnTicked", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, Unsecured(),
     {U, {{"services", C}, {"mesh", C}}}, TAL_OPT_SERVICES, 0},
    {"partlyOnCleared", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, Unsecured(),
     {U, {{"mesh", C}}}, 0, TAL_OPT_SERVICES},
    {"partlyOnLeft", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, Unsecured(),
     {U, {{"services", I}, {"mesh", C}}}, 0, 0},
    // A greyed box asks for nothing, whatever its check.
    {"greyedIgnored", {0x003, TAL_STATUS_OK, {}}, Secured(), {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", C}, {"restricted-shutdown", C}}}, 0, 0},
    {"unreadableIgnored", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, Unsecured(),
     {U, {{"services", C}, {"mesh", C}}}, 0, 0},
};

class RequestTest : public SimTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, ChangesOfTheBoxesOnly) {
  const RequestCase& c = GetParam();
  gui::Checks now;
  for (std::size_t i = 0; i < now.size(); ++i) now[i] = c.now[tal::kStartOptions[i]];
  const Request request = gui::RequestOf(gui::ViewOf(c.reading.Read(c.facts.secured), c.facts), now);
  EXPECT_TRUE(request.relative);
  EXPECT_EQ(request.set, c.set);
  EXPECT_EQ(request.clear, c.clear);
  EXPECT_EQ(gui::AsksForChange(request), (c.set | c.clear) != 0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, RequestTest, ::testing::ValuesIn(kRequests), CaseName());

// ---- refusal, confirmation, result --------------------------------------------------------

Request Changes(std::uint32_t set, std::uint32_t clear) { return {.relative = true, .set = set, .clear = clear}; }

// Cuts at each '\n' and drops it. "a\n\nb" gives "a", "" and "b", since empty lines in the middle
// are kept, while a line end at the close of the text adds no empty line after it.
std::vector<std::string> SplitAtLineEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // end is assigned in the condition before anything reads it, and the step moves start past the
  // line end just found.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct RefusalCase {
  const char* name;
  Answer reading;
};

// Anything but OK is refused, even a reading that the rules merely corrected, as in the second
// case, where no read failed.
const RefusalCase kRefusals[] = {
    {"adjusted", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}},
    {"corrected", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}},
    {"error", {0x001, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}},
};

class RefusalTest : public SimTest, public ::testing::WithParamInterface<RefusalCase> {};

// talopts' own words, line by line: the first the headline.
TEST_P(RefusalTest, TaloptsWords) {
  const Reading reading = GetParam().reading.Read(false);
  const std::optional<gui::Proposal> proposal = gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), reading, Unsecured());
  ASSERT_TRUE(proposal.has_value());
  ASSERT_TRUE(proposal->refusal.has_value());
  const gui::Report& refusal = *proposal->refusal;
  EXPECT_EQ(refusal.title, gui::kRefusedTitle);
  std::vector<std::string> shown = refusal.items;
  shown.insert(shown.begin(), refusal.headline);
  EXPECT_EQ(shown, SplitAtLineEnds(talopts::RefusalMessage(reading)));
  EXPECT_EQ(refusal.headline, "the options in force read as " + talopts::ResultName(reading.result()) +
                                  ", so the change was not applied and nothing was written.");
}

INSTANTIATE_TEST_SUITE_P(Readings, RefusalTest, ::testing::ValuesIn(kRefusals), CaseName());

TEST_F(SimTest, NoRefusalOnAReadingThatIsOk) {
  const std::optional<gui::Proposal> proposal =
      gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), {0x003, TAL_STATUS_OK, {}, false}, Unsecured());
  ASSERT_TRUE(proposal.has_value());
  EXPECT_FALSE(proposal->refusal.has_value());
  EXPECT_EQ(proposal->confirmation.title, gui::kConfirmTitle);
}

// A report's rows after its header: each option's cells as named, tab-separated, the others'
// "off" in both columns.
std::vector<std::string> Rows(const char* header, const ByOption<const char*>& cells) {
  std::vector<std::string> rows = {header};
  for (const tal::StartOption& option : tal::kStartOptions) rows.push_back(std::string(option.name) + "\t" + cells[option]);
  return rows;
}

struct ConfirmationCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  Request request;
  std::string headline;
  ByOption<const char*> rows;  // each option now and after
  std::vector<std::string> rules;
};

const ConfirmationCase kConfirmations[] = {
    {"tickRestrictedDesktop",
     {0x003, TAL_STATUS_OK, {}},
     Unsecured(),
     Changes(TAL_OPT_RESTRICTED_DESKTOP, 0),
     "Apply the change? The start options are to be 0x00000203  services, mesh, restricted-desktop.",
     {"off\toff", {{"services", "on\ton"}, {"mesh", "on\ton"}, {"restricted-desktop", "off\ton\tchanges"}}},
     {}},
    // The rules keep mesh networking with the services, and the confirmation says so.
    {"rulesUndoAClear",
     {0x003, TAL_STATUS_OK, {}},
     Unsecured(),
     Changes(0, TAL_OPT_MESH),
     "Apply the change? The start options are to be 0x00000003  services, mesh.",
     {"off\toff", {{"services", "on\ton"}, {"mesh", "on\ton"}}},
     {"Mesh networking enabled (Orvane is on)"}},
    {"servicesOffTakeTheDesktopWith",
     {0x203, TAL_STATUS_OK, {}},
     Unsecured(),
     Changes(0, TAL_OPT_SERVICES),
     "Apply the change? The start options are to be 0x00000002  mesh.",
     {"off\toff",
      {{"services", "on\toff\tchanges"}, {"mesh", "on\ton"}, {"restricted-desktop", "on\toff\tchanges"}}},
     {"Restricted desktop disabled (Orvane is off)"}},
    {"securedDesktopLeftAlone",
     {0x003, TAL_STATUS_OK, {}},
     Secured(),
     Changes(TAL_OPT_MANUAL_LOGON, 0),
     "Apply the change? The start options are to be 0x00000103  services, mesh, manual-logon.",
     {"off\toff",
      {{"services", "on\ton"},
       {"mesh", "on\ton"},
       {"manual-logon", "off\ton\tchanges"},
       {"restricted-desktop", "not read\tnot read"},
       {"restricted-shutdown", "not read\tnot read"}}},
     {}},
};

class ConfirmationTest : public SimTest, public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(ConfirmationTest, EachOptionNowAndAfter) {
  const ConfirmationCase& c = GetParam();
  EXPECT_EQ(c.rows.UnknownNames(), std::vector<std::string>{});
  const std::optional<gui::Proposal> proposal = gui::Propose(c.request, c.reading.Read(c.facts.secured), c.facts);
  ASSERT_TRUE(proposal.has_value());
  EXPECT_FALSE(proposal->refusal.has_value());
  const gui::Report& report = proposal->confirmation;
  EXPECT_EQ(report.title, gui::kConfirmTitle);
  EXPECT_EQ(report.headline, c.headline);
  std::vector<std::string> items = Rows("Option\tNow\tAfter", c.rows);
  for (const std::string& line : c.rules) items.push_back("The rules: " + line);
  EXPECT_EQ(report.items, items);
}

INSTANTIATE_TEST_SUITE_P(Plans, ConfirmationTest, ::testing::ValuesIn(kConfirmations), CaseName());

// ---- rights -------------------------------------------------------------------------------

std::string ServiceLine(const char* text, const char* service) { return std::string(text) + service + "!"; }
std::string PolicyLine(const tal::PolicyEntry& row) { return std::string(tal::lines::kPolicyNotWritten) + row.description; }
// Takes the first line of a library text, so the text passed in must hold at least one.
std::string Line(const char* text) { return talopts::SplitLines(text).front(); }

// Expected as the last entry whenever a right is missing, after the entries that name the
// particular right.
constexpr const char* kElevate =
    "A change needs an administrator's rights: start talopts-gui.exe as an administrator (elevated); a reading needs "
    "no more than a user's";
constexpr const char* kServiceRights =
    "Setting the start type of a service needs SC_MANAGER_CREATE_SERVICE on the service control manager and "
    "SERVICE_ALL_ACCESS on the service";

struct RightsCase {
  const char* name;
  std::vector<talopts::DiagnosticLine> lines;
  // Empty when more rights would not have helped, so the dialog does not send a person off to
  // elevate for nothing.
  std::vector<std::string> rights;
};

// The table is built at the first call, not along with the file's globals, so it does not depend
// on when the library's policy rows are initialised. It then lives until the program ends, which
// keeps the returned reference valid.
const std::vector<RightsCase>& RightsCases() {
  static const std::vector<RightsCase> cases = {
      {"winlogon",
       {Line(tal::lines::kAutoAdminLogonNotWritten)},
       {"Writing the AutoAdminLogon value needs write access to "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
        kElevate}},
      {"servicesOnce",
       {ServiceLine(tal::lines::kServiceNotUpdated, "Orvane Launcher"),
        ServiceLine(tal::lines::kServiceNotUpdated, "Clock Sync")},
       {kServiceRights, kElevate}},
      {"policies",
       {PolicyLine(tal::BasePolicies[0]), PolicyLine(tal::DesktopPolicies[0])},
       {"Writing the shell restriction policies needs write access to "
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies and "
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies",
        kElevate}},
      {"menuNotMoved",
       {Line(tal::lines::kMenuNotMoved)},
       {"Moving the Power User Menu folder needs write access to the user's profile folder", kElevate}},
      {"lockShutOut",
       {Line(tal::lines::kChangeLockDenied)},
       {"Taking the lock of the start options needs an administrator: only the Administrators group and SYSTEM may "
        "make or open it",
        kElevate}},
      // Failures that rights would not mend, and lines about anything but a write.
      {"menuPathRefused", {Line(tal::lines::kMenuPathRefused)}, {}},
      {"menuLink", {Line(tal::lines::kMenuLinkOnPath)}, {}},
      {"lockBusy", {Line(tal::lines::kChangeBusy)}, {}},
      {"partlyOn", {ServiceLine(tal::lines::kServiceStartTypeWrong, "Orvane Launcher")}, {}},
      {"rules", {"Mesh networking enabled (Orvane is on)"}, {}},
      {"unknown", {"Something the library never writes"}, {}},
  };
  return cases;
}

class RightsTest : public SimTest, public ::testing::WithParamInterface<RightsCase> {};

// The comparison is exact and ordered: two services that failed give the services sentence once,
// and lines that call for no rights must give an empty list.
TEST_P(RightsTest, ForWritesThatFailed) { EXPECT_EQ(gui::RightsNeeded(GetParam().lines), GetParam().rights); }

INSTANTIATE_TEST_SUITE_P(Lines, RightsTest, ::testing::ValuesIn(RightsCases()), CaseName());

// ---- the result ---------------------------------------------------------------------------

Reading Open(std::uint32_t word, std::uint32_t result = TAL_STATUS_OK, talopts::Diagnostics lines = {}) {
  return {word, result, std::move(lines), false};
}

TEST_F(SimTest, ResultOk) {
  const talopts::Plan plan = talopts::MakePlan(Changes(TAL_OPT_MANUAL_LOGON, 0), Open(0x003), Unsecured());
  const gui::Report report = gui::ResultOf(SetMade(plan, TAL_STATUS_OK, {}, Open(0x103)));
  EXPECT_EQ(report.title, gui::kResultTitle);
  EXPECT_EQ(report.headline, "OK: the change was made.");
  std::vector<std::string> expected =
      Rows("Option\tBefore\tAfter", {"off\toff", {{"services", "on\ton"}, {"mesh", "on\ton"}, {"manual-logon", "off\ton"}}});
  expected.push_back("Read back: OK  0x00000103  services, mesh, manual-logon");
  EXPECT_EQ(report.items, expected);
}

TEST_F(SimTest, ResultAdjustedWithTheRulesLines) {
  const talopts::Plan plan = talopts::MakePlan(Changes(TAL_OPT_SERVICES, 0), Open(0x100), Unsecured());
  const gui::Report report =
      gui::ResultOf(SetMade(plan, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}, Open(0x103)));
  EXPECT_EQ(report.headline, "ADJUSTED: the change was made as the library's rules corrected it:");
  ASSERT_FALSE(report.items.empty());
  EXPECT_EQ(report.items.front(), "Mesh networking enabled (Orvane is on)");
  EXPECT_NE(std::find(report.items.begin(), report.items.end(), "mesh\toff\ton"), report.items.end());
}

// An ERROR names what did not take, and the rights the write that failed needs.
TEST_F(SimTest, ResultErrorSaysWhatDidNotTake) {
  const talopts::Plan plan = talopts::MakePlan(Changes(TAL_OPT_MANUAL_LOGON, 0), Open(0x003), Unsecured());
  const std::string failed = Line(tal::lines::kAutoAdminLogonNotWritten);
  const gui::Report report = gui::ResultOf(SetMade(plan, TAL_STATUS_ERROR, {{failed}, true}, Open(0x003)));
  EXPECT_EQ(report.headline, "ERROR: not all of the change took:");
  std::vector<std::string> expected = {failed, talopts::kLinesLostNote, "Did not take: manual-logon is off, was to be on"};
  for (const std::string& rights : gui::RightsNeeded({failed})) expected.push_back(rights);
  ASSERT_GE(report.items.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(report.items.begin(), report.items.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_NE(std::find(report.items.begin(), report.items.end(), "manual-logon\toff\toff"), report.items.end());
}

// talopts' own lines explain an ERROR the library gave no line for; they say what did not take.
TEST_F(SimTest, ResultErrorWithTaloptsOwnLines) {
  const talopts::Plan plan = talopts::MakePlan(Changes(0, TAL_OPT_RESTRICTED_DESKTOP), Open(0x203), Unsecured());
  const talopts::Setting setting = SetMade(
      plan, TAL_STATUS_ERROR, {}, Open(0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}));
  const std::vector<std::string>& own = setting.made->ownLines;
  ASSERT_FALSE(own.empty());
  const gui::Report report = gui::ResultOf(setting);
  EXPECT_EQ(std::vector<std::string>(report.items.begin(), report.items.begin() + static_cast<long>(own.size())), own);
  EXPECT_EQ(std::count_if(report.items.begin(), report.items.end(),
                          [](const std::string& item) { return item.rfind("Did not take: ", 0) == 0; }),
            0);
}

// ---- Apply --------------------------------------------------------------------------------

// A station in memory that records what Apply asks of it, in order, and a person who confirms.
class ConfirmingStation final : public RecordingStation {
 public:
  bool confirms = true;
  std::vector<gui::Report> confirmations;

  bool Confirm(const gui::Report& confirmation) {
    calls.push_back("confirm");
    confirmations.push_back(confirmation);
    return confirms;
  }
};

// Apply as the dialog makes it: the proposal on the reading shown, the person's answer, and the
// change sequence.
gui::ApplyOutcome ApplyAsTheDialogDoes(const Request& request, const Reading& shown, const StationFacts& facts,
                                       ConfirmingStation& station) {
  const std::optional<gui::Proposal> proposal = gui::Propose(request, shown, facts);
  if (!proposal) return {};
  if (!proposal->refusal && !station.Confirm(proposal->confirmation)) return {};
  return gui::Apply(*proposal, facts, station, [](std::chrono::milliseconds) {});
}

using Calls = std::vector<std::string>;
const Reading kShown = Open(0x003);

TEST_F(SimTest, ApplyMakesTheChangeUnderTheLockAndReadsBack) {
  ConfirmingStation station;
  const Reading after = Open(0x203);
  station.readings = {kShown, after};
  const Request request = Changes(TAL_OPT_RESTRICTED_DESKTOP, 0);
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(request, kShown, Unsecured(), station);
  EXPECT_EQ(station.calls, (Calls{"confirm", "lock", "get (locked)", "set (locked) 0x00000203", "get (locked)", "unlock"}));
  const talopts::Plan plan = talopts::MakePlan(request, kShown, Unsecured());
  ASSERT_EQ(station.confirmations.size(), 1u);
  EXPECT_EQ(station.confirmations[0].items, gui::Propose(request, kShown, Unsecured())->confirmation.items);
  ASSERT_TRUE(outcome.reading.has_value());
  EXPECT_TRUE(*outcome.reading == after);
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->items, gui::ResultOf(SetMade(plan, TAL_STATUS_OK, {}, after)).items);
  EXPECT_EQ(outcome.report->headline, "OK: the change was made.");
}

TEST_F(SimTest, ApplyAsksNothingWithoutAChange) {
  ConfirmingStation station;
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(Changes(0, 0), kShown, Unsecured(), station);
  EXPECT_EQ(station.calls, Calls{});
  EXPECT_FALSE(outcome.reading.has_value());
  EXPECT_FALSE(outcome.report.has_value());
}

TEST_F(SimTest, ApplyRefusedOnAReadingThatIsNotOk) {
  ConfirmingStation station;
  const Reading partly = Open(0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}});
  const Request request = Changes(TAL_OPT_MANUAL_LOGON, 0);
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(request, partly, Unsecured(), station);
  EXPECT_EQ(station.calls, Calls{}) << "nothing is asked, locked, read or written";
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->headline, gui::Propose(request, partly, Unsecured())->refusal->headline);
  EXPECT_FALSE(outcome.reading.has_value());
}

// Run as LocalSystem, a change is refused before anything is asked, locked, read or written; on
// a secured station, whose desktop a change does not write, it goes ahead.
TEST_F(SimTest, ApplyRefusedAsLocalSystem) {
  ConfirmingStation station;
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(Changes(TAL_OPT_MANUAL_LOGON, 0), kShown, LocalSystem(), station);
  EXPECT_EQ(station.calls, Calls{});
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->title, gui::kRefusedTitle);
  EXPECT_EQ(outcome.report->headline.rfind("The dialog runs as LocalSystem (S-1-5-18)", 0), 0u) << outcome.report->headline;
  StationFacts secured = LocalSystem();
  secured.secured = true;
  EXPECT_FALSE(gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), kShown, secured)->refusal.has_value());
}

TEST_F(SimTest, ApplyNotConfirmed) {
  ConfirmingStation station;
  station.confirms = false;
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(Changes(TAL_OPT_MANUAL_LOGON, 0), kShown, Unsecured(), station);
  EXPECT_EQ(station.calls, Calls{"confirm"});
  EXPECT_FALSE(outcome.report.has_value());
}

struct LockCase {
  const char* name;
  // What the station gives as its reason for not granting the lock.
  const char* line;
  std::string headline;
  std::vector<std::string> items;
};

// Both headlines put the same opening before the lock's own line. A busy lock brings no items,
// because waiting mends it and rights do not; a denied one lists the rights that taking it needs.
const std::vector<LockCase>& LockCases() {
  static const std::vector<LockCase> cases = {
      {"busy", tal::lines::kChangeBusy,
       "The change was not made: Another change of the start options is in progress; nothing was changed!", {}},
      {"shutOut", tal::lines::kChangeLockDenied,
       "The change was not made: " + Line(tal::lines::kChangeLockDenied), gui::RightsNeeded({Line(tal::lines::kChangeLockDenied)})},
  };
  return cases;
}

class ApplyLockTest : public SimTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ApplyLockTest, WithoutTheLockNothingIsReadOrWritten) {
  ConfirmingStation station;
  station.lockRefusal = talopts::DiagnosticLine(GetParam().line);
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(Changes(TAL_OPT_MANUAL_LOGON, 0), kShown, Unsecured(), station);
  EXPECT_EQ(station.calls, (Calls{"confirm", "lock"}));
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->title, gui::kRefusedTitle);
  EXPECT_EQ(outcome.report->headline, GetParam().headline);
  EXPECT_EQ(outcome.report->items, GetParam().items);
  EXPECT_FALSE(outcome.reading.has_value());
}

INSTANTIATE_TEST_SUITE_P(Lock, ApplyLockTest, ::testing::ValuesIn(LockCases()), CaseName());

// The reading under the lock is not the one the person confirmed a change of: nothing is
// written, and the dialog shows the new one.
TEST_F(SimTest, ApplyOnAStationThatChangedMeanwhile) {
  ConfirmingStation station;
  const Reading meanwhile = Open(0x103);
  station.readings = {meanwhile};
  const gui::ApplyOutcome outcome =
      ApplyAsTheDialogDoes(Changes(TAL_OPT_RESTRICTED_DESKTOP, 0), kShown, Unsecured(), station);
  EXPECT_EQ(station.calls, (Calls{"confirm", "lock", "get (locked)", "unlock"}));
  ASSERT_TRUE(outcome.reading.has_value());
  EXPECT_TRUE(*outcome.reading == meanwhile);
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->headline,
            "The start options changed since the dialog read them, so the change was not made and nothing was written.");
}

TEST_F(SimTest, ApplyReleasesTheLockWhenTheSetThrows) {
  ConfirmingStation station;
  station.readings = {kShown};
  station.setThrows = true;
  EXPECT_THROW(ApplyAsTheDialogDoes(Changes(TAL_OPT_MANUAL_LOGON, 0), kShown, Unsecured(), station), std::runtime_error);
  EXPECT_EQ(station.calls, (Calls{"confirm", "lock", "get (locked)", "set (locked) 0x00000103", "unlock"}));
}

TEST_F(SimTest, ApplyErrorExplainedByTaloptsOwnLines) {
  ConfirmingStation station;
  const Reading shown = Open(0x203);
  const Reading after = Open(0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}});
  station.readings = {shown, after};
  station.setResult = TAL_STATUS_ERROR;
  const gui::ApplyOutcome outcome =
      ApplyAsTheDialogDoes(Changes(0, TAL_OPT_RESTRICTED_DESKTOP), shown, Unsecured(), station);
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->headline, "ERROR: not all of the change took:");
  ASSERT_FALSE(outcome.report->items.empty());
  EXPECT_EQ(outcome.report->items.front().rfind("talopts: the Power User Menu folder did not take the change", 0), 0u)
      << outcome.report->items.front();
}

// What the dialog says while the library's calls run, and once they have waited.
TEST(WorkTexts, SayWhatItDoesAndHowLongItMayWait) {
  EXPECT_EQ(gui::WorkingText(gui::Work::Reading), "Reading the start options...");
  EXPECT_EQ(gui::WorkingText(gui::Work::Applying), "Applying the change...");
  EXPECT_EQ(gui::WaitingText(gui::Work::Applying, std::chrono::seconds(60)),
            "Waiting for another change of the start options to finish: up to 60 seconds, then nothing is changed.");
  EXPECT_EQ(gui::WaitingText(gui::Work::Reading, std::chrono::seconds(60)),
            "Still reading: the library waits up to 60 seconds for a change of the start options in progress to "
            "finish.");
}

}  // namespace
