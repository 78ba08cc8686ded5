// The catalogue of the library's lines: each line once, the texts as the station shows them, and
// every line the library writes on stations made from its own tables found in it, tied to the
// row, the rule or the part it is about.
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "consistency_rules.h"
#include "diagnostic_lines.h"
#include "export_station.h"
#include "line_catalogue.h"
#include "option_table.h"
#include "sim_test.h"
#include "start_options.h"
#include "support/lock_names.h"

namespace {

using namespace exports;
using tal::catalogue::Kind;
using tal::catalogue::Line;
using tal::catalogue::Subject;

// The lines of a text, each with its line end.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

// Every line of text is in the catalogue; the entries found, in order.
std::vector<const Line*> Classified(const std::string& text) {
  std::vector<const Line*> found;
  for (const std::string& line : LinesOf(text)) {
    const Line* entry = tal::catalogue::Find(line);
    EXPECT_NE(entry, nullptr) << "a line the catalogue does not know: \"" << line << "\"";
    if (entry != nullptr) found.push_back(entry);
  }
  return found;
}

std::string Read() {
  StartOptions word = 0;
  char text[TAL_TEXT_CAPACITY] = "";
  TalGetStartOptions(&word, text, sizeof text);
  return text;
}

std::string Set(StartOptions requested) {
  char text[TAL_TEXT_CAPACITY] = "";
  TalSetStartOptions(requested, text, sizeof text);
  return text;
}

TEST(LineCatalogue, HoldsEachLineOnceAndFindsItWithOrWithoutItsLineEnd) {
  std::set<std::string> texts;
  for (const Line& line : tal::catalogue::Lines()) {
    EXPECT_TRUE(texts.insert(line.text).second) << "twice: " << line.text;
    EXPECT_TRUE(line.text.ends_with('\n')) << line.text;
    EXPECT_EQ(tal::catalogue::Find(line.text), &line) << line.text;
    std::string bare = line.text.substr(0, line.text.size() - 1);
    if (bare.ends_with('\t')) bare.pop_back();
    EXPECT_EQ(tal::catalogue::Find(bare), &line) << "without its line end: " << bare;
    EXPECT_EQ(line.options & ~TAL_OPT_VALID_MASK, 0u) << line.text;
    EXPECT_TRUE(line.options != 0 || line.kind == Kind::Correction) << "about no option: " << line.text;
  }
}

// Every line that makes its options read otherwise than the word says gives a person the reason,
// and every line names the part of the station it is about.
TEST(LineCatalogue, SaysWhyWhereOptionsReadOtherwise) {
  for (const Line& line : tal::catalogue::Lines()) {
    SCOPED_TRACE(line.text);
    EXPECT_EQ(line.reason.empty(), line.reads == tal::catalogue::Reads::AsTheWordSays);
    EXPECT_FALSE(line.part.empty());
  }
}

// The texts as a station shows them, and what each is about.
struct Known {
  const char* name;
  const char* line;  // as a text split into lines leaves it, without its line end
  Kind kind;
  Subject subject;
  StartOptions options;
  friend void PrintTo(const Known& c, std::ostream* out) { *out << c.name; }
};

constexpr StartOptions kDesktop = TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN;

const Known kKnown[] = {
    {"logonRead", "Unable to access AutoAdminLogon key!", Kind::Unreadable, Subject::Winlogon, TAL_OPT_MANUAL_LOGON},
    {"logonWrite", "Error updating autologon options!", Kind::WriteFailed, Subject::Winlogon, TAL_OPT_MANUAL_LOGON},
    {"serviceRead", "Unable to access FBX protocol driver!", Kind::Unreadable, Subject::ServiceRow, TAL_OPT_SERVICES},
    {"serviceWrite", "Unable to update Brenmoor Shared Memory service!", Kind::WriteFailed, Subject::ServiceRow,
     TAL_OPT_SERVICES},
    {"meshStartType", "Incorrect start type for MLNK protocol driver!", Kind::PartlyOn, Subject::ServiceRow,
     TAL_OPT_MESH},
    {"policyType", "Policy is not a REG_DWORD: Remove Run menu from Start Menu", Kind::Inconsistent, Subject::PolicyRow,
     kDesktop},
    {"policyNotSet", "Policy not set: Remove Change Password", Kind::Inconsistent, Subject::PolicyRow, kDesktop},
    {"policyWrite", "Can't write policy: Hide the notification area", Kind::WriteFailed, Subject::PolicyRow, kDesktop},
    {"policiesAll", "One or more policy settings are inconsistent!", Kind::Inconsistent, Subject::PolicyTables,
     kDesktop},
    {"menu", "Power User Menu and policy settings are inconsistent!", Kind::Inconsistent, Subject::MenuFolder, kDesktop},
    {"menuPathNotFormed",
     "Power User Menu folder not checked: its path is relative, unexpanded, too long or not on a local drive!",
     Kind::Inconsistent, Subject::MenuFolder, kDesktop},
    {"unknownFlags", "Unknown startup flags found.", Kind::Correction, Subject::Rules, 0},
    {"mesh", "Mesh networking enabled (Orvane is on)", Kind::Correction, Subject::Rules, TAL_OPT_MESH},
    {"shutdown", "Shut down access enabled (not using restricted desktop)", Kind::Correction, Subject::Rules,
     TAL_OPT_RESTRICTED_SHUTDOWN},
    {"readDuringAChange", "A change of the start options is in progress; this reading may show part of it!",
     Kind::InProgress, Subject::Station, TAL_OPT_VALID_MASK},
    {"busy", "Another change of the start options is in progress; nothing was changed!", Kind::Refused,
     Subject::Station, TAL_OPT_VALID_MASK},
    {"unlocked", "Unable to lock out other changes of the start options; nothing was changed!", Kind::Refused,
     Subject::Station, TAL_OPT_VALID_MASK},
    {"lockNameTaken",
     "Unable to lock out other changes of the start options: an object of another kind has the lock's name; nothing "
     "was changed!",
     Kind::Refused, Subject::Station, TAL_OPT_VALID_MASK},
    {"lockDenied",
     "Unable to lock out other changes of the start options: the lock's access list shuts this caller out; nothing "
     "was changed!",
     Kind::Refused, Subject::Station, TAL_OPT_VALID_MASK},
    {"policyDescriptionAlone", "Remove Run menu from Start Menu", Kind::LinesLost, Subject::PolicyRow, kDesktop},
    {"policyLineEndAlone", "", Kind::LinesLost, Subject::PolicyRow, kDesktop},
};

class KnownLines : public SimTest, public ::testing::WithParamInterface<Known> {};

TEST_P(KnownLines, AreTiedToWhatTheyAreAbout) {
  const Line* line = tal::catalogue::Find(GetParam().line);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(tal::catalogue::KindName(line->kind), std::string(tal::catalogue::KindName(GetParam().kind)));
  EXPECT_EQ(tal::catalogue::SubjectName(line->subject), std::string(tal::catalogue::SubjectName(GetParam().subject)));
  EXPECT_EQ(line->options, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Texts, KnownLines, ::testing::ValuesIn(kKnown), CaseName());

TEST(LineCatalogue, KnowsNoOtherLine) {
  for (const char* text : {"Unable to access Print Spooler!", "Policy disabled: ", "Something new",
                           "Unable to access AutoAdminLogon key!\t\n"}) {
    EXPECT_EQ(tal::catalogue::Find(text), nullptr) << text;
  }
}

// ---- every line the tables can produce, made by the library -----------------------------------

using CatalogueWalk = SimTest;

// Each service of each group missing, then at a start type its group never gives it: the reading
// names it as unreadable, then as partly on, and a change names it as not updated.
TEST_F(CatalogueWalk, EveryServiceRow) {
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) {
      SCOPED_TRACE(row.keyName);
      const auto expect = [&](const std::string& text, Kind kind) {
        const std::vector<const Line*> found = Classified(text);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(found[0]->kind, kind) << text;
        EXPECT_EQ(found[0]->service, &row);
        EXPECT_EQ(found[0]->group, &group);
        EXPECT_EQ(found[0]->options, group.option);
      };
      sim::Reset();
      OpenStation();
      sim::RemoveService(row.keyName);
      expect(Read(), Kind::Unreadable);
      expect(Set(0x003), Kind::WriteFailed);

      sim::Reset();
      OpenStation();
      sim::AddService(row.keyName, row.onStartType == SERVICE_AUTO_START ? SERVICE_DEMAND_START : SERVICE_AUTO_START);
      expect(Read(), Kind::PartlyOn);
    }
  }
}

// Each policy row as each way a reading judges a row it cannot take, and as a row that cannot be
// written: every line names that row.
TEST_F(CatalogueWalk, EveryPolicyRow) {
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      SCOPED_TRACE(row.valueName);
      const auto restricted = [] {
        OpenStation();
        for (const tal::PolicyTable& each : tal::PolicyTables) WriteTable(each.rows, 1);
        sim::RemoveTree(MenuFolder().string());
      };
      const auto expectTheRow = [&](const std::string& text) {
        std::vector<const Line*> found = Classified(text);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(found[0]->kind, Kind::Inconsistent);
        EXPECT_EQ(found[0]->policy, &row);
        EXPECT_EQ(found[0]->table, &table);
      };
      for (const sim::RegValue& value : {sim::StringValue("1"), sim::DwordValue(2)}) {
        sim::Reset();
        restricted();
        sim::SetValue(row.root, row.subkey, row.valueName, value);
        expectTheRow(Read());
      }
      // Disabled or not set among enforced rows; a table of one row is then simply off.
      if (tal::Rows(table.rows).size() > 1) {
        sim::Reset();
        restricted();
        sim::SetDword(row.root, row.subkey, row.valueName, 0);
        expectTheRow(Read());
        sim::Reset();
        restricted();
        sim::DeleteValue(row.root, row.subkey, row.valueName);
        expectTheRow(Read());
      }

      // Denying the row's key denies every row of that key: each line names one of them.
      sim::Reset();
      OpenStation();
      sim::DenyKey(row.root, row.subkey, sim::KeyRights::Write);
      bool named = false;
      for (const Line* line : Classified(Set(0x603))) {
        EXPECT_EQ(line->kind, Kind::WriteFailed);
        ASSERT_NE(line->policy, nullptr);
        EXPECT_EQ(std::string(line->policy->subkey), row.subkey);
        named = named || line->policy == &row;
      }
      EXPECT_TRUE(named);
    }
  }
}

// Each rule's line, from a word and a station that make it fire, names the rule.
TEST_F(CatalogueWalk, EveryRule) {
  struct Firing {
    tal::Rule rule;
    StartOptions word;
    bool secure;
    int domainController;
  };
  const Firing kFirings[] = {
      {tal::Rule::UnknownFlags, 0x800, false, 0},       {tal::Rule::DomainController, 0x000, false, 1},
      {tal::Rule::NoCredentials, 0x000, true, 0},       {tal::Rule::GroupPolicy, 0x303, true, 0},
      {tal::Rule::OrvaneOff, 0x200, false, 0},          {tal::Rule::ManualLogon, 0x303, false, 0},
      {tal::Rule::ShutdownWithoutDesktop, 0x400, false, 0}, {tal::Rule::MeshWithOrvane, 0x101, false, 0},
  };
  static_assert(std::size(kFirings) == std::size(tal::kRuleCorrections));
  for (const Firing& firing : kFirings) {
    sim::Reset();
    sim::SetDomainController(firing.domainController);
    StartOptions word = firing.word;
    char text[1024] = "";
    EXPECT_FALSE(tal::ValidateStartOptions(word, firing.secure, {text, sizeof text}));
    const std::vector<const Line*> found = Classified(text);
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0]->correction, &tal::CorrectionOf(firing.rule)) << text;
  }
}

// The lines about the station as a whole and its single settings, each from the state that
// makes it.
TEST_F(CatalogueWalk, EveryFixedLine) {
  const auto only = [](const std::string& text, Kind kind, Subject subject) {
    const std::vector<const Line*> found = Classified(text);
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0]->kind, kind) << text;
    EXPECT_EQ(found[0]->subject, subject) << text;
  };
  sim::Reset();
  OpenStation();
  sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon");
  only(Read(), Kind::Unreadable, Subject::Winlogon);
  only(Set(0x003), Kind::WriteFailed, Subject::Winlogon);

  // The menu given back halfway: none in the menu folder, the user's in the backup.
  sim::Reset();
  OpenStation();
  sim::MoveTree(MenuFolder().string(), BackupFolder().string());
  only(Read(), Kind::Inconsistent, Subject::MenuFolder);

  // No path for the menu folder: a reading cannot judge it, and no set can move it.
  sim::Reset();
  OpenStation();
  sim::RemoveEnvironmentVariable("LOCALAPPDATA");
  only(Read(), Kind::Inconsistent, Subject::MenuFolder);
  EXPECT_FALSE(tal::catalogue::Find(Read())->mendable);
  only(Set(0x203), Kind::WriteFailed, Subject::MenuFolder);

  sim::Reset();
  OpenStation();
  WriteTable(tal::ShutdownPolicies, 1);  // every table judged, together no mode
  only(Read(), Kind::Inconsistent, Subject::PolicyTables);

  sim::Reset();
  OpenStation();
  sim::SetMutexState(lock_names::InNamespace(), sim::MutexState::HeldElsewhere);
  only(Read(), Kind::InProgress, Subject::Station);
  only(Set(0x003), Kind::Refused, Subject::Station);

  sim::Reset();
  OpenStation();
  sim::DenyMutex(lock_names::InNamespace());
  only(Set(0x003), Kind::Refused, Subject::Station);

  sim::Reset();
  OpenStation();
  sim::OfferPrivateNamespaces(false);
  sim::PlantObject(lock_names::Global());
  only(Set(0x003), Kind::Refused, Subject::Station);
}

// A table whose unset lines overflow the library's 1000-byte working list: what is left of the
// lines before the last overflow is known as lines lost.
// One stray desktop policy on an open station, the commonest inconsistent case: every unset row
// of its table is listed whole, none lost to a working list of the library's.
TEST_F(CatalogueWalk, OneStrayPolicyListsEveryRowWhole) {
  OpenStation();
  WriteTable(tal::DesktopPolicies, 0);
  sim::SetDword(HKEY_CURRENT_USER, tal::DesktopPolicies[0].subkey, tal::DesktopPolicies[0].valueName, 1);
  const std::vector<const Line*> found = Classified(Read());
  ASSERT_EQ(found.size(), tal::Rows(tal::DesktopPolicies).size() - 1);
  for (const Line* line : found) {
    EXPECT_EQ(line->kind, Kind::Inconsistent) << line->text;
    EXPECT_EQ(line->options, kDesktop);
  }
}

}  // namespace
