// What the station dialog shows of a reading and does on Apply, on talopts' logic: the boxes'
// labels and mnemonics, their checks, greying and reasons; the station's facts, rights and lines;
// the clicks' cycle, the whole word the boxes make and whether Apply is offered, with why not;
// the rules' corrections in words; the refusal, the confirmation and the result, with when each
// change takes effect; the rights a failed write needs; the command line of the dialog started
// again as an administrator; and Apply's order of calls, with the station-wide lock held from the
// reading a change is made on to the reading after it.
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

constexpr Check C = Check::Checked;
constexpr Check U = Check::Unchecked;
constexpr Check I = Check::Indeterminate;

StationFacts Unsecured() { return {false, false, "VM\\root", "S-1-5-21-0-0-0-1000"}; }
StationFacts Secured() { return {true, false, "VM\\root", "S-1-5-21-0-0-0-1000", true}; }
StationFacts LocalSystem() { return {false, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"}; }

std::string WithoutMnemonic(const std::string& label) {
  std::string text;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    text += label[i];
  }
  return text;
}

// ---- labels and mnemonics ---------------------------------------------------------------

struct MnemonicCase {
  const char* name;
  const char* label;
  char letter;
};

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
  const char* readingText;
};

constexpr BoxSays kOff{U, true, ""};
constexpr BoxSays kOn{C, true, ""};
// Settings read in no state a word describes, which a change can write all the same: their boxes
// can be ticked or cleared.
constexpr BoxSays kLost{I, true, "Unreadable: the library's lines were cut short"};
constexpr BoxSays kDuring{I, true, "Unreadable: read while another change was in progress"};
constexpr BoxSays kNotRead{U, false, "Not read: a secured station: Group Policy governs the desktop"};

const ViewCase kViews[] = {
    {"cleanRestricted", {0x603, TAL_STATUS_OK, {}}, Unsecured(),
     {kOff, {{"services", kOn}, {"mesh", kOn}, {"restricted-desktop", kOn}, {"restricted-shutdown", kOn}}},
     "OK  services, mesh, restricted-desktop, restricted-shutdown  (0x00000603)"},
    {"cleanOff", {0x100, TAL_STATUS_OK, {}}, Unsecured(), {kOff, {{"manual-logon", kOn}}}, "OK  manual-logon  (0x00000100)"},
    {"nothingOn", {0x000, TAL_STATUS_OK, {}}, Unsecured(), {kOff}, "OK  none  (0x00000000)"},
    {"servicesPartlyOn", {0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}}, Unsecured(),
     {kOff, {{"services", {I, true, "Partly on: some of its services start, others do not."}}, {"mesh", kOn}}},
     "ADJUSTED  mesh; services partly on  (0x00000002)"},
    // A setting that cannot be read at all is none a change can write: greyed.
    {"serviceUnreadable", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, Unsecured(),
     {kOff,
      {{"services", {I, false, "Unreadable: the Clock Sync is not installed, or this account may not read it."}},
       {"mesh", kOn}}},
     "ERROR  mesh; services unreadable  (0x00000002)"},
    {"logonUnreadable", {0x003, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"manual-logon", {I, false, "Unreadable: the AutoAdminLogon value is missing, or this account may not read it."}}}},
     "ERROR  services, mesh; manual-logon unreadable  (0x00000003)"},
    {"menuDisagrees", {0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}},
     Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"restricted-desktop", {I, true, "Unreadable: the Power User Menu folder disagrees with the policies."}},
       {"restricted-shutdown", {I, true, "Unreadable: the Power User Menu folder disagrees with the policies."}}}},
     "ADJUSTED  services, mesh; restricted-desktop unreadable, restricted-shutdown unreadable  (0x00000003)"},
    {"policiesFormNoDesktop", {0x003, TAL_STATUS_ADJUSTED, {{"One or more policy settings are inconsistent!"}}},
     Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"restricted-desktop", {I, true, "Unreadable: the shell restriction policies form no desktop."}},
       {"restricted-shutdown", {I, true, "Unreadable: the shell restriction policies form no desktop."}}}},
     "ADJUSTED  services, mesh; restricted-desktop unreadable, restricted-shutdown unreadable  (0x00000003)"},
    {"menuPathNotFormed", {0x003, TAL_STATUS_ADJUSTED, {{tal::lines::kMenuPathNotFormed}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh", kOn},
       {"restricted-desktop", {I, false, "Unreadable: the path of the Power User Menu folder cannot be formed."}},
       {"restricted-shutdown", {I, false, "Unreadable: the path of the Power User Menu folder cannot be formed."}}}},
     "ADJUSTED  services, mesh; restricted-desktop unreadable, restricted-shutdown unreadable  (0x00000003)"},
    // The rules' corrections: the boxes show what the station holds, and say what the word has.
    {"meshCorrected", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, Unsecured(),
     {kOff,
      {{"services", kOn},
       {"mesh",
        {U, true, "The mesh networking drivers are disabled; the word read has it on, as the rules correct it."}}}},
     "ADJUSTED  services, mesh; mesh off as held  (0x00000003)"},
    {"securedClean", {0x003, TAL_STATUS_OK, {}}, Secured(),
     {kOff, {{"services", kOn}, {"mesh", kOn}, {"restricted-desktop", kNotRead}, {"restricted-shutdown", kNotRead}}},
     "OK  services, mesh  (0x00000003)"},
    {"readDuringAChange",
     {0x003, TAL_STATUS_ADJUSTED, {{"A change of the start options is in progress; this reading may show part of it!"}}},
     Unsecured(), {kDuring},
     "ADJUSTED  services, mesh; <every option unreadable>  (0x00000003)"},
    {"linesLost", {0x003, TAL_STATUS_OK, {{}, true}}, Unsecured(), {kLost},
     "OK  services, mesh; <every option unreadable>  (0x00000003)"},
};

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
  // The library's lines, the note when some were lost, and "none", as talopts says it, for none.
  std::vector<std::string> lines = c.reading.diagnostics.Texts();
  if (c.reading.diagnostics.truncated) lines.push_back(talopts::kLinesLostNote);
  if (lines.empty()) lines.push_back("none");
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

const ClickCase kClicks[] = {
    {"onGoesOffAndOn", C, {U, C, U}},
    {"offGoesOnAndOff", U, {C, U, C}},
    {"partlyOnComesBackToAsItIs", I, {C, U, I, C}},
};

class ClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickTest, Cycle) {
  Check now = GetParam().asRead;
  for (const Check expected : GetParam().cycle) {
    now = gui::NextCheck(GetParam().asRead, now);
    EXPECT_STREQ(gui::CheckName(now), gui::CheckName(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, ClickTest, ::testing::ValuesIn(kClicks), CaseName());

// The boxes make the station to be, as a whole word: every option of a box checked on, of a box
// cleared off, whatever the reading; none while a box the person can change is left
// indeterminate or an option cannot be read at all.
struct WordCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  ByOption<Check> now;
  std::optional<std::uint32_t> word;
};

const Answer kPartlyOn{0x002, TAL_STATUS_ADJUSTED, {{"Incorrect start type for Orvane Launcher!"}}};
const Answer kMenuDisagrees{0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}};

const WordCase kWords[] = {
    {"asRead", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, 0x003},
    {"tickOne", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}, {"manual-logon", C}}}, 0x103},
    {"clearOne", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}}}, 0x001},
    {"partlyOnTicked", kPartlyOn, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, 0x003},
    {"partlyOnCleared", kPartlyOn, Unsecured(), {U, {{"mesh", C}, {"manual-logon", C}}}, 0x102},
    {"partlyOnLeft", kPartlyOn, Unsecured(), {U, {{"services", I}, {"mesh", C}}}, std::nullopt},
    {"menuDecided", kMenuDisagrees, Unsecured(), {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", C}}}, 0x203},
    {"menuHalfDecided", kMenuDisagrees, Unsecured(),
     {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", C}, {"restricted-shutdown", I}}}, std::nullopt},
    // A secured station's desktop is off in the word, whatever its greyed box shows.
    {"securedDesktopOff", {0x003, TAL_STATUS_OK, {}}, Secured(),
     {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", C}, {"restricted-shutdown", C}}}, 0x003},
    {"unreadableStops", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, Unsecured(),
     {U, {{"services", C}, {"mesh", C}}}, std::nullopt},
};

// The place of an option's box, in the order of the option table.
std::size_t BoxOf(std::string_view name) {
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    if (name == tal::kStartOptions[i].name) return i;
  }
  throw std::logic_error("no option " + std::string(name));
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(' ', start)) != std::string::npos; start = end + 1) {
    words.push_back(text.substr(start, end - start));
  }
  words.push_back(text.substr(start));
  return words;
}

gui::Checks ChecksOfCase(const ByOption<Check>& checks) {
  gui::Checks now;
  for (std::size_t i = 0; i < now.size(); ++i) now[i] = checks[tal::kStartOptions[i]];
  return now;
}

class WordTest : public SimTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTest, TheBoxesAsAWholeWord) {
  const WordCase& c = GetParam();
  EXPECT_EQ(c.now.UnknownNames(), std::vector<std::string>{});
  const std::optional<std::uint32_t> word =
      gui::WordOf(gui::ViewOf(c.reading.Read(c.facts.secured), c.facts), ChecksOfCase(c.now));
  EXPECT_EQ(word, c.word);
}

INSTANTIATE_TEST_SUITE_P(Boxes, WordTest, ::testing::ValuesIn(kWords), CaseName());

// The boxes of a dialog started again as an administrator: those that can be changed as the word
// says, the others as read.
TEST_F(SimTest, ChecksForAWord) {
  const gui::StationView view = gui::ViewOf(kPartlyOn.Read(false), Unsecured());
  const gui::Checks checks = gui::ChecksFor(view, 0x103);
  EXPECT_EQ(checks, ChecksOfCase({U, {{"services", C}, {"mesh", C}, {"manual-logon", C}}}));
  EXPECT_EQ(gui::WordOf(view, checks), 0x103u);
  const gui::StationView secured = gui::ViewOf(Answer{0x003, TAL_STATUS_OK, {}}.Read(true), Secured());
  EXPECT_EQ(gui::ChecksFor(secured, 0x603), ChecksOfCase({U, {{"services", C}, {"mesh", C}}}))
      << "a greyed box keeps its check";
}

// ---- the rules in words, and whether Apply is offered -------------------------------------

struct RuleSentenceCase {
  const char* name;
  std::uint32_t word;
  StationFacts facts;
  std::vector<std::string> sentences;
};

StationFacts DomainController() { return {false, true, "VM\\root", "S-1-5-21-0-0-0-1000"}; }

const RuleSentenceCase kRuleSentences[] = {
    {"none", 0x203, Unsecured(), {}},
    {"desktopWithoutServices", 0x200, Unsecured(), {"The rules keep restricted-desktop off while services is off."}},
    {"desktopWithManualLogon", 0x303, Unsecured(), {"The rules keep restricted-desktop off while manual-logon is on."}},
    {"shutdownWithoutDesktop", 0x403, Unsecured(),
     {"The rules keep restricted-shutdown off while restricted-desktop is off."}},
    {"meshWithServices", 0x001, Unsecured(), {"The rules keep mesh on while services is on."}},
    {"twoAtOnce", 0x600, Unsecured(),
     {"The rules keep restricted-desktop off while services is off.",
      "The rules keep restricted-shutdown off while services is off."}},
    // No other option would let the word stand: the station itself, in the rule's own line.
    {"domainController", 0x003, DomainController(),
     {"The rules keep manual-logon on on this station (AutoLogon disabled (this is a Domain Controller))."}},
    {"securedWithoutCredentials", 0x003, {true, false, "VM\\root", "S-1-5-21-0-0-0-1000", false},
     {"The rules keep manual-logon on on this station (AutoLogon disabled (no logon credentials provided))."}},
};

class RuleSentenceTest : public SimTest, public ::testing::WithParamInterface<RuleSentenceCase> {};

TEST_P(RuleSentenceTest, EachCorrectionInWords) {
  EXPECT_EQ(gui::RuleSentences(GetParam().word, GetParam().facts), GetParam().sentences);
}

INSTANTIATE_TEST_SUITE_P(Words, RuleSentenceTest, ::testing::ValuesIn(kRuleSentences), CaseName());

// Apply is offered only when what the rules make of the boxes differs from the station in a way
// a change can mend; otherwise the reason beside it says why, in the dialog's own sentences.
struct ApplyStateCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  ByOption<Check> now;
  std::optional<std::uint32_t> applies;  // the whole word Apply applies; nullopt: not offered
  std::string reason;
};

const ApplyStateCase kApplyStates[] = {
    {"asRead", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, std::nullopt,
     "Nothing to apply: the station is as the boxes show."},
    {"tickOne", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}, {"mesh", C}, {"manual-logon", C}}},
     0x103, ""},
    // On 0x000, the restricted desktop alone is what the rules make 0x000 again.
    {"rulesUndoTheTick", {0x000, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"restricted-desktop", C}}}, std::nullopt,
     "Nothing would change. The rules keep restricted-desktop off while services is off."},
    {"rulesUndoAClear", {0x003, TAL_STATUS_OK, {}}, Unsecured(), {U, {{"services", C}}}, std::nullopt,
     "Nothing would change. The rules keep mesh on while services is on."},
    {"partlyOnLeft", kPartlyOn, Unsecured(), {U, {{"services", I}, {"mesh", C}}}, std::nullopt,
     "Tick or clear services (partly on) first: Apply sets every option as its box shows."},
    {"partlyOnTicked", kPartlyOn, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, 0x003, ""},
    {"menuLeft", kMenuDisagrees, Unsecured(),
     {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", I}, {"restricted-shutdown", I}}}, std::nullopt,
     "Tick or clear restricted-desktop (unreadable) and restricted-shutdown (unreadable) first: Apply sets every "
     "option as its box shows."},
    {"menuDecided", kMenuDisagrees, Unsecured(), {U, {{"services", C}, {"mesh", C}}}, 0x003, ""},
    // The rules' corrections of the word read are mended by Apply as the boxes stand.
    {"ruleCorrectedReading", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}, Unsecured(),
     {U, {{"services", C}}}, 0x001, ""},
    {"unreadable", {0x002, TAL_STATUS_ERROR, {{"Unable to access Clock Sync!"}}}, Unsecured(), {U, {{"mesh", C}}},
     std::nullopt,
     "Nothing can be applied while services cannot be read: the Clock Sync is not installed, or this account may not "
     "read it."},
    {"securedGreyedIgnored", {0x003, TAL_STATUS_OK, {}}, Secured(),
     {U, {{"services", C}, {"mesh", C}, {"restricted-desktop", C}}}, std::nullopt,
     "Nothing to apply: the station is as the boxes show."},
    {"localSystem", {0x003, TAL_STATUS_OK, {}}, LocalSystem(), {U, {{"services", C}, {"mesh", C}, {"manual-logon", C}}},
     std::nullopt, "No change is made as LocalSystem: run the dialog as the user whose desktop is meant."},
};

class ApplyStateTest : public SimTest, public ::testing::WithParamInterface<ApplyStateCase> {};

TEST_P(ApplyStateTest, OfferedOnlyWhenSomethingWouldChange) {
  const ApplyStateCase& c = GetParam();
  EXPECT_EQ(c.now.UnknownNames(), std::vector<std::string>{});
  const Reading reading = c.reading.Read(c.facts.secured);
  const gui::StationView view = gui::ViewOf(reading, c.facts);
  const gui::ApplyState state = gui::ApplyStateOf(view, ChecksOfCase(c.now), reading, c.facts, gui::Rights::MayChange);
  ASSERT_EQ(state.request.has_value(), c.applies.has_value()) << state.reason;
  if (c.applies) {
    EXPECT_EQ(*state.request, (Request{.relative = false, .word = *c.applies}));
  }
  EXPECT_EQ(state.reason, c.reason);
  EXPECT_FALSE(state.elevates);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ApplyStateTest, ::testing::ValuesIn(kApplyStates), CaseName());

// ---- rights, and the dialog started again as an administrator ------------------------------

struct RightsDecisionCase {
  const char* name;
  std::optional<bool> administratorsEnabled;
  gui::Rights rights;
  const char* text;
  bool elevates;  // Apply, offered, starts the dialog again as an administrator
};

const RightsDecisionCase kRightsDecisions[] = {
    {"administrator", true, gui::Rights::MayChange, "This account may change the start options.", false},
    {"notElevated", false, gui::Rights::NeedsElevation,
     "A change needs an administrator: Apply starts the dialog again as one, once Windows has asked.", true},
    {"tokenUnreadable", std::nullopt, gui::Rights::Unknown,
     "Whether this account may change the start options cannot be told; a change needs an administrator.", false},
};

class RightsDecisionTest : public SimTest, public ::testing::WithParamInterface<RightsDecisionCase> {};

TEST_P(RightsDecisionTest, SaidBeforeApplyAndTakenByIt) {
  const RightsDecisionCase& c = GetParam();
  const gui::Rights rights = gui::RightsOf(c.administratorsEnabled);
  EXPECT_EQ(rights, c.rights);
  EXPECT_EQ(gui::RightsText(rights), c.text);
  const Reading reading = Answer{0x003, TAL_STATUS_OK, {}}.Read(false);
  const gui::StationView view = gui::ViewOf(reading, Unsecured());
  gui::Checks checks = gui::ChecksOf(view);
  EXPECT_FALSE(gui::ApplyStateOf(view, checks, reading, Unsecured(), rights).elevates) << "nothing to apply";
  checks[BoxOf("manual-logon")] = C;
  const gui::ApplyState state = gui::ApplyStateOf(view, checks, reading, Unsecured(), rights);
  ASSERT_TRUE(state.request.has_value());
  EXPECT_EQ(state.elevates, c.elevates);
  // Started again, the dialog shows the boxes as the person left them.
  const gui::Arguments again = gui::ParseArguments(SplitAtBlanks(gui::ElevatedArguments(*state.request)));
  EXPECT_EQ(again.error, "");
  ASSERT_TRUE(again.boxes.has_value());
  EXPECT_EQ(gui::ChecksFor(view, *again.boxes), checks);
}

INSTANTIATE_TEST_SUITE_P(Tokens, RightsDecisionTest, ::testing::ValuesIn(kRightsDecisions), CaseName());

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::uint32_t> boxes;
  const char* error;
};

const ArgumentsCase kArguments[] = {
    {"none", {}, std::nullopt, ""},
    {"hex", {"--boxes", "0x00000203"}, 0x203, ""},
    {"names", {"--boxes", "services,mesh"}, 0x003, ""},
    {"noOption", {"--boxes", "none"}, 0x000, ""},
    {"unknownFlag", {"--force"}, std::nullopt,
     "The dialog takes no arguments but --boxes and the start options its boxes are to show, as a number or option "
     "names."},
    {"missingWord", {"--boxes"}, std::nullopt,
     "The dialog takes no arguments but --boxes and the start options its boxes are to show, as a number or option "
     "names."},
    {"undefinedBits", {"--boxes", "0x803"}, std::nullopt,
     "0x803 has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, mesh)?"},
    {"aChange", {"--boxes", "+mesh"}, std::nullopt,
     "The start options after --boxes are those the boxes show, every one: a number or option names, not changes."},
    {"badName", {"--boxes", "desktop"}, std::nullopt,
     "Unknown option 'desktop'; the options are <options>."},
};

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, TheBoxesOfADialogStartedAgain) {
  const gui::Arguments parsed = gui::ParseArguments(GetParam().arguments);
  EXPECT_EQ(parsed.boxes, GetParam().boxes);
  EXPECT_EQ(parsed.error, FromTheTable(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentsTest, ::testing::ValuesIn(kArguments), CaseName());

// ---- refusal, confirmation, result --------------------------------------------------------

Request Changes(std::uint32_t set, std::uint32_t clear) { return {.relative = true, .set = set, .clear = clear}; }

Request Whole(std::uint32_t word) { return {.relative = false, .word = word}; }

struct RefusalCase {
  const char* name;
  Answer reading;
};

const RefusalCase kRefusals[] = {
    {"adjusted", kPartlyOn},
    {"corrected", {0x003, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}}},
    {"error", {0x001, TAL_STATUS_ERROR, {{"Unable to access AutoAdminLogon key!"}}}},
};

class RefusalTest : public SimTest, public ::testing::WithParamInterface<RefusalCase> {};

// The boxes' whole word is never refused on a reading that is not OK: it says every option, as
// talopts' whole words do. A change of some options alone still is (the dialog never makes one),
// in the dialog's own sentence with the reading's lines, never in talopts' flags.
TEST_P(RefusalTest, WholeWordsGoAheadChangesAreRefusedInTheDialogsWords) {
  const Reading reading = GetParam().reading.Read(false);
  const std::optional<gui::Proposal> whole = gui::Propose(Whole(0x103), reading, Unsecured());
  ASSERT_TRUE(whole.has_value());
  EXPECT_FALSE(whole->refusal.has_value());
  EXPECT_EQ(whole->confirmation.title, gui::kConfirmTitle);

  const std::optional<gui::Proposal> proposal = gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), reading, Unsecured());
  ASSERT_TRUE(proposal.has_value());
  ASSERT_TRUE(proposal->refusal.has_value());
  const gui::Report& refusal = *proposal->refusal;
  EXPECT_EQ(refusal.title, gui::kRefusedTitle);
  EXPECT_EQ(refusal.headline, "The start options read as " + talopts::ResultName(reading.result()) +
                                  ", so the change was not made and nothing was written.");
  EXPECT_EQ(refusal.items, reading.diagnostics().Texts());
}

INSTANTIATE_TEST_SUITE_P(Readings, RefusalTest, ::testing::ValuesIn(kRefusals), CaseName());

// Every sentence the dialog writes into a report starts with a capital, and none names talopts'
// flags or its WORD: each report a reading of every kind gives, refused, confirmed or a result.
TEST_F(SimTest, ReportsInTheDialogsOwnSentences) {
  std::vector<gui::Report> reports;
  for (const RefusalCase& c : kRefusals) {
    const Reading reading = c.reading.Read(false);
    reports.push_back(gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), reading, Unsecured())->refusal.value());
    reports.push_back(gui::Propose(Whole(0x603), reading, Unsecured())->confirmation);
    const talopts::Plan plan = talopts::MakePlan(Whole(0x603), reading, Unsecured());
    reports.push_back(gui::ResultOf(SetMade(plan, TAL_STATUS_ERROR, {}, reading)));
  }
  for (const gui::Report& report : reports) {
    std::vector<std::string> sentences = {report.headline};
    for (const std::string& item : report.items) {
      if (item.find('\t') == std::string::npos) sentences.push_back(item);
    }
    for (const std::string& sentence : sentences) {
      SCOPED_TRACE(sentence);
      ASSERT_FALSE(sentence.empty());
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(sentence[0])));
      for (const char* talopts : {"--", "WORD", "talopts:"}) EXPECT_EQ(sentence.find(talopts), std::string::npos);
    }
  }
}

TEST_F(SimTest, NoRefusalOnAReadingThatIsOk) {
  const std::optional<gui::Proposal> proposal =
      gui::Propose(Changes(TAL_OPT_MANUAL_LOGON, 0), {0x003, TAL_STATUS_OK, {}, false}, Unsecured());
  ASSERT_TRUE(proposal.has_value());
  EXPECT_FALSE(proposal->refusal.has_value());
  EXPECT_EQ(proposal->confirmation.title, gui::kConfirmTitle);
}

// A report's rows after its header: each option's cells as named, tab-separated, the others'
// "off" in both columns with nothing to say.
std::vector<std::string> Rows(const char* header, const ByOption<const char*>& cells) {
  std::vector<std::string> rows = {header};
  for (const tal::StartOption& option : tal::kStartOptions) rows.push_back(std::string(option.name) + "\t" + cells[option]);
  return rows;
}

// What each kind of setting says when it changes.
std::string Services() { return "At the next start of Windows or of the service."; }
std::string Logon() { return "At the next start of Windows."; }
std::string Desktop() { return "At the next logon."; }
constexpr const char* kSecuredDesktop =
    "not read\tnot read\tNot changed from here: a secured station: Group Policy governs the desktop, the library "
    "reads nothing of it.";

struct ConfirmationCase {
  const char* name;
  Answer reading;
  StationFacts facts;
  Request request;
  std::string headline;
  ByOption<std::string> rows;  // each option now, after and when it takes effect
  std::vector<std::string> rules;
  std::vector<std::size_t> greyed;
};

const std::vector<ConfirmationCase>& ConfirmationCases() {
  static const std::vector<ConfirmationCase> cases = {
      {"tickRestrictedDesktop",
       {0x003, TAL_STATUS_OK, {}},
       Unsecured(),
       Whole(0x203),
       "Apply the change? The start options are to be services, mesh, restricted-desktop (0x00000203).",
       {"off\toff\t", {{"services", "on\ton\t"}, {"mesh", "on\ton\t"}, {"restricted-desktop", "off\ton\t" + Desktop()}}},
       {},
       {}},
      // The rules keep mesh networking with the services, and the confirmation says so in words.
      {"rulesUndoAClear",
       {0x003, TAL_STATUS_OK, {}},
       Unsecured(),
       Changes(TAL_OPT_MANUAL_LOGON, TAL_OPT_MESH),
       "Apply the change? The start options are to be services, mesh, manual-logon (0x00000103).",
       {"off\toff\t", {{"services", "on\ton\t"}, {"mesh", "on\ton\t"}, {"manual-logon", "off\ton\t" + Logon()}}},
       {"The rules keep mesh on while services is on."},
       {}},
      {"servicesOffTakeTheDesktopWith",
       {0x203, TAL_STATUS_OK, {}},
       Unsecured(),
       Whole(0x202),
       "Apply the change? The start options are to be mesh (0x00000002).",
       {"off\toff\t",
        {{"services", "on\toff\t" + Services()}, {"mesh", "on\ton\t"}, {"restricted-desktop", "on\toff\t" + Desktop()}}},
       {"The rules keep restricted-desktop off while services is off."},
       {}},
      // A partly-on group is mended whole: the set turns every service of it on.
      {"partlyOnMended",
       kPartlyOn,
       Unsecured(),
       Whole(0x003),
       "Apply the change? The start options are to be services, mesh (0x00000003).",
       {"off\toff\t", {{"services", "partly on\ton\t" + Services()}, {"mesh", "on\ton\t"}}},
       {},
       {}},
      {"menuMended",
       kMenuDisagrees,
       Unsecured(),
       Whole(0x203),
       "Apply the change? The start options are to be services, mesh, restricted-desktop (0x00000203).",
       {"off\toff\t",
        {{"services", "on\ton\t"},
         {"mesh", "on\ton\t"},
         {"restricted-desktop", "unreadable\ton\t" + Desktop()},
         {"restricted-shutdown", "unreadable\toff\t" + Desktop()}}},
       {},
       {}},
      // What a secured station leaves alone is greyed, with why.
      {"securedDesktopLeftAlone",
       {0x003, TAL_STATUS_OK, {}},
       Secured(),
       Whole(0x103),
       "Apply the change? The start options are to be services, mesh, manual-logon (0x00000103).",
       {"off\toff\t",
        {{"services", "on\ton\t"},
         {"mesh", "on\ton\t"},
         {"manual-logon", "off\ton\t" + Logon()},
         {"restricted-desktop", kSecuredDesktop},
         {"restricted-shutdown", kSecuredDesktop}}},
       {},
       {1 + BoxOf("restricted-desktop"), 1 + BoxOf("restricted-shutdown")}},
  };
  return cases;
}

class ConfirmationTest : public SimTest, public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(ConfirmationTest, EachOptionNowAfterAndWhenItTakesEffect) {
  const ConfirmationCase& c = GetParam();
  EXPECT_EQ(c.rows.UnknownNames(), std::vector<std::string>{});
  const std::optional<gui::Proposal> proposal = gui::Propose(c.request, c.reading.Read(c.facts.secured), c.facts);
  ASSERT_TRUE(proposal.has_value());
  EXPECT_FALSE(proposal->refusal.has_value());
  const gui::Report& report = proposal->confirmation;
  EXPECT_EQ(report.title, gui::kConfirmTitle);
  EXPECT_EQ(report.headline, c.headline);
  std::vector<std::string> items = {"Option\tNow\tAfter\tTakes effect"};
  for (const tal::StartOption& option : tal::kStartOptions) items.push_back(option.name + ("\t" + c.rows[option]));
  for (const std::string& line : c.rules) items.push_back(line);
  EXPECT_EQ(report.items, items);
  EXPECT_EQ(report.greyed, c.greyed);
}

INSTANTIATE_TEST_SUITE_P(Plans, ConfirmationTest, ::testing::ValuesIn(ConfirmationCases()), CaseName());

// ---- rights -------------------------------------------------------------------------------

std::string ServiceLine(const char* text, const char* service) { return std::string(text) + service + "!"; }
std::string PolicyLine(const tal::PolicyEntry& row) { return std::string(tal::lines::kPolicyNotWritten) + row.description; }
std::string Line(const char* text) { return talopts::SplitLines(text).front(); }

constexpr const char* kElevate =
    "A change needs an administrator's rights: start talopts-gui.exe as an administrator (elevated); a reading needs "
    "no more than a user's.";
constexpr const char* kServiceRights =
    "Setting the start type of a service needs SC_MANAGER_CREATE_SERVICE on the service control manager and "
    "SERVICE_ALL_ACCESS on the service.";

struct RightsCase {
  const char* name;
  std::vector<talopts::DiagnosticLine> lines;
  std::vector<std::string> rights;
};

const std::vector<RightsCase>& RightsCases() {
  static const std::vector<RightsCase> cases = {
      {"winlogon",
       {Line(tal::lines::kAutoAdminLogonNotWritten)},
       {"Writing the AutoAdminLogon value needs write access to "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon.",
        kElevate}},
      {"servicesOnce",
       {ServiceLine(tal::lines::kServiceNotUpdated, "Orvane Launcher"),
        ServiceLine(tal::lines::kServiceNotUpdated, "Clock Sync")},
       {kServiceRights, kElevate}},
      {"policies",
       {PolicyLine(tal::BasePolicies[0]), PolicyLine(tal::DesktopPolicies[0])},
       {"Writing the shell restriction policies needs write access to "
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies and "
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies.",
        kElevate}},
      {"menuNotMoved",
       {Line(tal::lines::kMenuNotMoved)},
       {"Moving the Power User Menu folder needs write access to the user's profile folder.", kElevate}},
      {"lockShutOut",
       {Line(tal::lines::kChangeLockDenied)},
       {"Taking the lock of the start options needs an administrator: only the Administrators group and SYSTEM may "
        "make or open it.",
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
  std::vector<std::string> expected = Rows("Option\tBefore\tAfter\tTakes effect",
                                           {"off\toff\t",
                                            {{"services", "on\ton\t"},
                                             {"mesh", "on\ton\t"},
                                             {"manual-logon", "off\ton\tAt the next start of Windows."}}});
  expected.push_back("Read back: OK  services, mesh, manual-logon  (0x00000103)");
  EXPECT_EQ(report.items, expected);
  EXPECT_EQ(report.greyed, std::vector<std::size_t>{});
}

TEST_F(SimTest, ResultAdjustedWithTheRulesLines) {
  const talopts::Plan plan = talopts::MakePlan(Changes(TAL_OPT_SERVICES, 0), Open(0x100), Unsecured());
  const gui::Report report =
      gui::ResultOf(SetMade(plan, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}}, Open(0x103)));
  EXPECT_EQ(report.headline, "ADJUSTED: the change was made as the library's rules corrected it:");
  ASSERT_FALSE(report.items.empty());
  EXPECT_EQ(report.items.front(), "Mesh networking enabled (Orvane is on)");
  EXPECT_NE(std::find(report.items.begin(), report.items.end(),
                      "mesh\toff\ton\tAt the next start of Windows or of the service."),
            report.items.end());
}

// An ERROR names what did not take, and the rights the write that failed needs.
TEST_F(SimTest, ResultErrorSaysWhatDidNotTake) {
  const talopts::Plan plan = talopts::MakePlan(Changes(TAL_OPT_MANUAL_LOGON, 0), Open(0x003), Unsecured());
  const std::string failed = Line(tal::lines::kAutoAdminLogonNotWritten);
  const gui::Report report = gui::ResultOf(SetMade(plan, TAL_STATUS_ERROR, {{failed}, true}, Open(0x003)));
  EXPECT_EQ(report.headline, "ERROR: not all of the change took:");
  std::vector<std::string> expected = {failed, talopts::kLinesLostNote, "Did not take: manual-logon is off, was to be on."};
  for (const std::string& rights : gui::RightsNeeded({failed})) expected.push_back(rights);
  ASSERT_GE(report.items.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(report.items.begin(), report.items.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_NE(std::find(report.items.begin(), report.items.end(), "manual-logon\toff\toff\t"), report.items.end());
}

// A secured station's desktop, left alone, is greyed in the result as in the confirmation.
TEST_F(SimTest, ResultGreysWhatTheStationLeavesAlone) {
  const Reading before(0x003, TAL_STATUS_OK, {}, true);
  const talopts::Plan plan = talopts::MakePlan(Whole(0x103), before, Secured());
  const gui::Report report = gui::ResultOf(SetMade(plan, TAL_STATUS_OK, {}, Reading(0x103, TAL_STATUS_OK, {}, true)));
  const std::size_t header = 0;
  EXPECT_EQ(report.items[header], "Option\tBefore\tAfter\tTakes effect");
  EXPECT_EQ(report.greyed, (std::vector<std::size_t>{1 + BoxOf("restricted-desktop"), 1 + BoxOf("restricted-shutdown")}));
  EXPECT_EQ(report.items[report.greyed[0]], std::string("restricted-desktop\t") + kSecuredDesktop);
}

// talopts' own lines explain an ERROR the library gave no line for; they say what did not take.
TEST_F(SimTest, ResultErrorWithTaloptsOwnLines) {
  const talopts::Plan plan = talopts::MakePlan(Changes(0, TAL_OPT_RESTRICTED_DESKTOP), Open(0x203), Unsecured());
  const talopts::Setting setting = SetMade(
      plan, TAL_STATUS_ERROR, {}, Open(0x003, TAL_STATUS_ADJUSTED, {{"Power User Menu and policy settings are inconsistent!"}}));
  const std::vector<std::string>& own = setting.made->ownLines;
  ASSERT_FALSE(own.empty());
  const gui::Report report = gui::ResultOf(setting);
  // talopts' lines in the dialog's words: without talopts' name in front, as sentences.
  std::vector<std::string> sentences;
  for (const std::string& line : own) {
    ASSERT_TRUE(line.starts_with(talopts::kOwnLinePrefix)) << line;
    sentences.push_back(gui::Sentence(line.substr(talopts::kOwnLinePrefix.size())));
  }
  EXPECT_EQ(std::vector<std::string>(report.items.begin(), report.items.begin() + static_cast<long>(own.size())),
            sentences);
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

// The boxes' whole word mends a station read partly on: confirmed, set under the lock on the
// reading shown, and read back.
TEST_F(SimTest, ApplyMendsAPartlyOnStationWithTheBoxesWord) {
  ConfirmingStation station;
  const Reading partly = kPartlyOn.Read(false);
  const gui::StationView view = gui::ViewOf(partly, Unsecured());
  gui::Checks checks = gui::ChecksOf(view);
  checks[BoxOf("services")] = gui::NextCheck(checks[BoxOf("services")], checks[BoxOf("services")]);
  const gui::ApplyState state = gui::ApplyStateOf(view, checks, partly, Unsecured(), gui::Rights::MayChange);
  ASSERT_TRUE(state.request.has_value()) << state.reason;
  station.readings = {partly, Open(0x003)};
  const gui::ApplyOutcome outcome = ApplyAsTheDialogDoes(*state.request, partly, Unsecured(), station);
  EXPECT_EQ(station.calls, (Calls{"confirm", "lock", "get (locked)", "set (locked) 0x00000003", "get (locked)", "unlock"}));
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->headline, "OK: the change was made.");
  ASSERT_TRUE(outcome.reading.has_value());
  EXPECT_EQ(outcome.reading->word(), 0x003u);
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
  const char* line;
  std::string headline;
  std::vector<std::string> items;
};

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
  EXPECT_EQ(outcome.report->items.front().rfind("The Power User Menu folder did not take the change", 0), 0u)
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
