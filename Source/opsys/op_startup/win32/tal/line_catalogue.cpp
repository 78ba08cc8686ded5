#include "line_catalogue.h"

#include <unordered_map>

#include "option_table.h"

namespace tal::catalogue {
namespace {

constexpr StartOptions kLogonOptions = OptionsSwitching(Setting::AutoAdminLogon);
constexpr StartOptions kServiceOptions = OptionsSwitching(Setting::ServiceGroup);

std::string WithoutLineEnd(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\t')) text.remove_suffix(1);
  return std::string(text);
}

std::vector<Line> MakeLines() {
  std::vector<Line> all;
  for (const RuleCorrection& correction : kRuleCorrections) {
    all.push_back({correction.line, Kind::Correction, Subject::Rules,
                   (correction.set | correction.clear) & TAL_OPT_VALID_MASK, &correction});
  }
  all.push_back({lines::kAutoAdminLogonUnreadable, Kind::Unreadable, Subject::Winlogon, kLogonOptions});
  all.push_back({lines::kAutoAdminLogonNotWritten, Kind::WriteFailed, Subject::Winlogon, kLogonOptions});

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
        all.push_back({std::string(piece.text) + row.displayName + lines::kServiceLineEnd, piece.kind,
                       Subject::ServiceRow, group.option, nullptr, &group, &row});
      }
    }
  }
  all.push_back({lines::kServiceLineEnd, Kind::LinesLost, Subject::ServiceRow, kServiceOptions});

  constexpr Piece kPolicyPieces[] = {{lines::kPolicyNotSet, Kind::Inconsistent},
                                     {lines::kPolicyNotDword, Kind::Inconsistent},
                                     {lines::kPolicyBadValue, Kind::Inconsistent},
                                     {lines::kPolicyDisabled, Kind::Inconsistent},
                                     {lines::kPolicyNotWritten, Kind::WriteFailed},
                                     {"", Kind::LinesLost}};
  for (const PolicyTable& table : PolicyTables) {
    for (const PolicyEntry& row : Rows(table.rows)) {
      for (const Piece& piece : kPolicyPieces) {
        all.push_back({std::string(piece.text) + row.description + lines::kPolicyLineEnd, piece.kind,
                       Subject::PolicyRow, kDesktopOptions, nullptr, nullptr, nullptr, &table, &row});
      }
    }
  }
  all.push_back({lines::kPolicyLineEnd, Kind::LinesLost, Subject::PolicyRow, kDesktopOptions});
  all.push_back({lines::kPoliciesFormNoMode, Kind::Inconsistent, Subject::PolicyTables, kDesktopOptions});

  all.push_back({lines::kMenuDisagrees, Kind::Inconsistent, Subject::MenuFolder, kDesktopOptions});
  for (const char* notMoved : {lines::kMenuPathRefused, lines::kMenuLinkOnPath, lines::kMenuNotMoved}) {
    all.push_back({notMoved, Kind::WriteFailed, Subject::MenuFolder, kDesktopOptions});
  }

  for (const char* unfinished : {lines::kReadDuringChange, lines::kChangeUnfinished, lines::kReadAfterAbandonedChange}) {
    all.push_back({unfinished, Kind::InProgress, Subject::Station, TAL_OPT_VALID_MASK});
  }
  all.push_back({lines::kChangeMarkNotCleared, Kind::WriteFailed, Subject::Station, TAL_OPT_VALID_MASK});
  for (const char* refusal : {lines::kChangeBusy, lines::kChangeUnlocked, lines::kChangeLockNameTaken, lines::kChangeLockDenied}) {
    all.push_back({refusal, Kind::Refused, Subject::Station, TAL_OPT_VALID_MASK});
  }
  return all;
}

struct Index {
  std::unordered_map<std::string, const Line*> exact;
  std::unordered_map<std::string, const Line*> withoutEnd;
};

const Index& TheIndex() {
  static const Index index = [] {
    Index made;
    for (const Line& line : Lines()) {
      made.exact.emplace(line.text, &line);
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
