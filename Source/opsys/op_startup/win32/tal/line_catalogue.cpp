#include "line_catalogue.h"

#include <unordered_map>
#include <utility>

#include "option_table.h"

namespace tal::catalogue {
namespace {

constexpr StartOptions kLogonOptions = OptionsSwitching(Setting::AutoAdminLogon);
// Covers both service options, services and mesh, for a line that cannot be traced to one group.
constexpr StartOptions kServiceOptions = OptionsSwitching(Setting::ServiceGroup);

// The newline goes first because the tab stands before it: "abc\t\n" and "abc\n" both become
// "abc". At most one of each is removed.
std::string WithoutLineEnd(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\t')) text.remove_suffix(1);
  return std::string(text);
}

// What a line is about, for a person.
std::string PartOf(const Line& line) {
  switch (line.subject) {
    case Subject::Rules:
      return "the consistency rules";
    case Subject::Winlogon:
      return "the AutoAdminLogon value";
    case Subject::ServiceRow:
      return line.service != nullptr ? std::string("the ") + line.service->displayName : "the services";
    case Subject::PolicyRow:
    case Subject::PolicyTables:
      return "the shell restriction policies";
    case Subject::MenuFolder:
      return "the Power User Menu folder";
    case Subject::Station:
      break;
  }
  return "the station as a whole";
}

// Why the options of a line of this kind read as they do; empty for a kind that leaves them as
// the word says.
std::string ReasonOf(const Line& line) {
  switch (line.kind) {
    case Kind::Unreadable:
      return line.part + (line.subject == Subject::ServiceRow ? " is not installed" : " is missing") +
             ", or this account may not read it";
    case Kind::PartlyOn:
      return "some of its services start, others do not";
    case Kind::Inconsistent:
      return "the shell restriction policies form no desktop";
    case Kind::InProgress:
      return "read while another change was in progress, which it may show in part";
    case Kind::LinesLost:
      return "some of the library's lines about it were lost";
    case Kind::Correction:
    case Kind::WriteFailed:
    case Kind::Refused:
      break;
  }
  return {};
}

// The line with what its kind does to its options, what it is about and why, for a person. A
// setting that cannot be read is no setting a set can write either.
Line Finished(Line line) {
  const std::size_t rank = PrecedenceOf(line.kind);
  line.reads = rank < kNoPrecedence ? kPrecedence[rank].reads : Reads::AsTheWordSays;
  line.mendable = line.kind != Kind::Unreadable;
  line.part = PartOf(line);
  line.reason = ReasonOf(line);
  return line;
}

std::vector<Line> MakeLines() {
  std::vector<Line> all;
  const auto add = [&all](Line line) { all.push_back(Finished(std::move(line))); };
  for (const RuleCorrection& correction : kRuleCorrections) {
    add({correction.line, Kind::Correction, Subject::Rules, (correction.set | correction.clear) & TAL_OPT_VALID_MASK,
         &correction});
  }
  add({lines::kAutoAdminLogonUnreadable, Kind::Unreadable, Subject::Winlogon, kLogonOptions});
  add({lines::kAutoAdminLogonNotWritten, Kind::WriteFailed, Subject::Winlogon, kLogonOptions});

  // A line about one service: its fixed text, the display name, the line end. A working list
  // that overflowed mid-line leaves the pieces after the overflow: the name and the line end,
  // or the line end alone.
  struct Piece {
    const char* text;
    Kind kind;
  };
  constexpr Piece kServicePieces[] = {{lines::kServiceUnreadable, Kind::Unreadable},
                                      {lines::kServiceStartTypeWrong, Kind::PartlyOn},
                                      {lines::kServiceNotUpdated, Kind::WriteFailed},
                                      {"", Kind::LinesLost}};
  for (const ServiceGroup& group : ServiceGroups) {
    for (const ServiceEntry& row : Rows(group.rows)) {
      for (const Piece& piece : kServicePieces) {
        add({std::string(piece.text) + row.displayName + lines::kServiceLineEnd, piece.kind, Subject::ServiceRow,
             group.option, nullptr, &group, &row});
      }
    }
  }
  add({lines::kServiceLineEnd, Kind::LinesLost, Subject::ServiceRow, kServiceOptions});

  constexpr Piece kPolicyPieces[] = {{lines::kPolicyNotSet, Kind::Inconsistent},
                                     {lines::kPolicyNotDword, Kind::Inconsistent},
                                     {lines::kPolicyBadValue, Kind::Inconsistent},
                                     {lines::kPolicyDisabled, Kind::Inconsistent},
                                     {lines::kPolicyNotWritten, Kind::WriteFailed},
                                     {"", Kind::LinesLost}};
  for (const PolicyTable& table : PolicyTables) {
    for (const PolicyEntry& row : Rows(table.rows)) {
      for (const Piece& piece : kPolicyPieces) {
        add({std::string(piece.text) + row.description + lines::kPolicyLineEnd, piece.kind, Subject::PolicyRow,
             kDesktopOptions, nullptr, nullptr, nullptr, &table, &row});
      }
    }
  }
  add({lines::kPolicyLineEnd, Kind::LinesLost, Subject::PolicyRow, kDesktopOptions});
  add({lines::kPoliciesFormNoMode, Kind::Inconsistent, Subject::PolicyTables, kDesktopOptions});

  Line disagrees = Finished({lines::kMenuDisagrees, Kind::Inconsistent, Subject::MenuFolder, kDesktopOptions});
  disagrees.reason = "the Power User Menu folder disagrees with the policies";
  all.push_back(std::move(disagrees));
  // A change's menu step refuses the same path, so no set mends it.
  Line notFormed = Finished({lines::kMenuPathNotFormed, Kind::Inconsistent, Subject::MenuFolder, kDesktopOptions});
  notFormed.reason = "the path of the Power User Menu folder cannot be formed";
  notFormed.mendable = false;
  all.push_back(std::move(notFormed));
  for (const char* notMoved : {lines::kMenuPathRefused, lines::kMenuLinkOnPath, lines::kMenuNotMoved}) {
    add({notMoved, Kind::WriteFailed, Subject::MenuFolder, kDesktopOptions});
  }

  for (const char* unfinished : {lines::kReadDuringChange, lines::kChangeUnfinished, lines::kReadAfterAbandonedChange}) {
    add({unfinished, Kind::InProgress, Subject::Station, TAL_OPT_VALID_MASK});
  }
  add({lines::kChangeMarkNotCleared, Kind::WriteFailed, Subject::Station, TAL_OPT_VALID_MASK});
  for (const char* refusal : {lines::kChangeBusy, lines::kChangeUnlocked, lines::kChangeLockNameTaken, lines::kChangeLockDenied}) {
    add({refusal, Kind::Refused, Subject::Station, TAL_OPT_VALID_MASK});
  }
  return all;
}

struct Index {
  std::unordered_map<std::string, const Line*> exact;
  std::unordered_map<std::string, const Line*> withoutEnd;
};

// The maps point into the vector of Lines, which stays valid because that vector is const and
// never reallocates once built.
const Index& TheIndex() {
  static const Index index = [] {
    Index made;
    for (const Line& line : Lines()) {
      made.exact.emplace(line.text, &line);
      // emplace keeps the entry already there, so of lines that differ only in their end, the
      // earliest in MakeLines is found.
      made.withoutEnd.emplace(WithoutLineEnd(line.text), &line);
    }
    return made;
  }();
  return index;
}

}  // namespace

const std::vector<Line>& Lines() {
  static const std::vector<Line> all = MakeLines();
  return all;
}

const Line* Find(std::string_view text) {
  const Index& index = TheIndex();
  // A text with a newline must match to the last character: a line stored with "\t\n" is not found
  // when given with "\n" alone.
  const auto& map = text.ends_with('\n') ? index.exact : index.withoutEnd;
  const auto found = map.find(std::string(text));
  return found != map.end() ? found->second : nullptr;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Correction: return "Correction";
    case Kind::Unreadable: return "Unreadable";
    case Kind::PartlyOn: return "PartlyOn";
    case Kind::Inconsistent: return "Inconsistent";
    case Kind::WriteFailed: return "WriteFailed";
    case Kind::InProgress: return "InProgress";
    case Kind::Refused: return "Refused";
    case Kind::LinesLost: return "LinesLost";
  }
  // Reached only by a value without a case above, such as an integer cast to Kind.
  return "?";
}

const char* SubjectName(Subject subject) {
  switch (subject) {
    case Subject::Rules: return "Rules";
    case Subject::Winlogon: return "Winlogon";
    case Subject::ServiceRow: return "ServiceRow";
    case Subject::PolicyRow: return "PolicyRow";
    case Subject::PolicyTables: return "PolicyTables";
    case Subject::MenuFolder: return "MenuFolder";
    case Subject::Station: return "Station";
  }
  return "?";
}

}  // namespace tal::catalogue
