// Every text the library puts into a diagnostics buffer, defined once: the units write these,
// and the catalogue (line_catalogue.h) tells tools and tests what each line means.
//
// Lines of the consistency rules and about automatic logon and the station as a whole end in
// "\n"; lines about services, policies and the menu folder end in "\t\n". A line about a
// service is a fixed text, the row's display name and kServiceLineEnd; one about a policy a
// fixed text, the row's description and kPolicyLineEnd.
#pragma once

#include <cstddef>
#include <iterator>

#include "start_options.h"

namespace tal {

// ---- the consistency rules ----------------------------------------------------------------

enum class Rule : std::size_t {
  UnknownFlags,
  DomainController,
  NoCredentials,
  GroupPolicy,
  OrvaneOff,
  ManualLogon,
  ShutdownWithoutDesktop,
  MeshWithOrvane,
};

// A rule's correction: the bits it sets and clears, and the line that says so.
struct RuleCorrection {
  Rule rule;
  StartOptions set;
  StartOptions clear;
  const char* line;
};

// In the order in which the rules run.
inline constexpr RuleCorrection kRuleCorrections[] = {
    {Rule::UnknownFlags, 0, ~TAL_OPT_VALID_MASK, "Unknown startup flags found.\n"},
    {Rule::DomainController, TAL_OPT_MANUAL_LOGON, 0, "AutoLogon disabled (this is a Domain Controller)\n"},
    {Rule::NoCredentials, TAL_OPT_MANUAL_LOGON, 0, "AutoLogon disabled (no logon credentials provided)\n"},
    {Rule::GroupPolicy, 0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (using Group Policy)\n"},
    {Rule::OrvaneOff, 0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (Orvane is off)\n"},
    {Rule::ManualLogon, 0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (not used with manual logon)\n"},
    {Rule::ShutdownWithoutDesktop, 0, TAL_OPT_RESTRICTED_SHUTDOWN,
     "Shut down access enabled (not using restricted desktop)\n"},
    {Rule::MeshWithOrvane, TAL_OPT_MESH, 0, "Mesh networking enabled (Orvane is on)\n"},
};

constexpr const RuleCorrection& CorrectionOf(Rule rule) { return kRuleCorrections[static_cast<std::size_t>(rule)]; }

constexpr bool RulesInOrder() {
  for (std::size_t i = 0; i < std::size(kRuleCorrections); ++i) {
    if (static_cast<std::size_t>(kRuleCorrections[i].rule) != i) return false;
  }
  return true;
}
static_assert(RulesInOrder(), "kRuleCorrections holds each rule at its own place");

namespace lines {

// ---- automatic logon ----------------------------------------------------------------------

inline constexpr const char* kAutoAdminLogonUnreadable = "Unable to access AutoAdminLogon key!\n";
inline constexpr const char* kAutoAdminLogonNotWritten = "Error updating autologon options!\n";

// ---- services: fixed text, display name, kServiceLineEnd ----------------------------------

inline constexpr const char* kServiceUnreadable = "Unable to access ";
inline constexpr const char* kServiceStartTypeWrong = "Incorrect start type for ";
inline constexpr const char* kServiceNotUpdated = "Unable to update ";
inline constexpr const char* kServiceLineEnd = "!\t\n";

// ---- policies: fixed text, description, kPolicyLineEnd ------------------------------------

inline constexpr const char* kPolicyNotSet = "Policy not set: ";
inline constexpr const char* kPolicyNotDword = "Policy is not a REG_DWORD: ";
inline constexpr const char* kPolicyBadValue = "Policy has bad value: ";
inline constexpr const char* kPolicyDisabled = "Policy disabled: ";
inline constexpr const char* kPolicyNotWritten = "Can't write policy: ";
inline constexpr const char* kPolicyLineEnd = "\t\n";
// The tables are each judged, but together they form no desktop mode (or their lines were lost).
inline constexpr const char* kPoliciesFormNoMode = "One or more policy settings are inconsistent!\t\n";

// ---- the menu folder ----------------------------------------------------------------------

inline constexpr const char* kMenuDisagrees = "Power User Menu and policy settings are inconsistent!\t\n";
// A reading's: the folder's path cannot be formed (%LOCALAPPDATA% unset, relative, too long or
// not on a local drive), so there is no folder to judge the policies against.
inline constexpr const char* kMenuPathNotFormed =
    "Power User Menu folder not checked: its path is relative, unexpanded, too long or not on a local drive!\t\n";
// A change's menu step: why the folders were not moved.
inline constexpr const char* kMenuPathRefused =
    "Power User Menu folder not moved: its path is relative, unexpanded, too long or not on a local drive!\t\n";
inline constexpr const char* kMenuLinkOnPath =
    "Power User Menu folder not moved: a link or an unreadable folder lies on its path!\t\n";
inline constexpr const char* kMenuNotMoved = "Unable to move the Power User Menu folder!\t\n";

// ---- the station as a whole ---------------------------------------------------------------

inline constexpr const char* kReadDuringChange =
    "A change of the start options is in progress; this reading may show part of it!\n";
// The mark of a change was found set: one began and has not finished, or ended midway.
inline constexpr const char* kChangeUnfinished =
    "The last change of the start options did not finish; this reading may show part of it!\n";
// The lock was abandoned by a change that ended midway, and this reading took it over.
inline constexpr const char* kReadAfterAbandonedChange =
    "A change of the start options ended before it finished; this reading may show part of it!\n";
// A change wrote its settings but could not clear its mark.
inline constexpr const char* kChangeMarkNotCleared =
    "Unable to clear the mark of this change; readings will say that it did not finish!\n";
inline constexpr const char* kChangeBusy = "Another change of the start options is in progress; nothing was changed!\n";
inline constexpr const char* kChangeUnlocked =
    "Unable to lock out other changes of the start options; nothing was changed!\n";
inline constexpr const char* kChangeLockNameTaken =
    "Unable to lock out other changes of the start options: an object of another kind has the lock's name; "
    "nothing was changed!\n";
inline constexpr const char* kChangeLockDenied =
    "Unable to lock out other changes of the start options: the lock's access list shuts this caller out; "
    "nothing was changed!\n";

}  // namespace lines
}  // namespace tal
