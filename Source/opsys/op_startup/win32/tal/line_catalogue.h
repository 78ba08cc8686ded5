// The catalogue of the library's lines: every line a reading or a change can write, made from
// the texts (diagnostic_lines.h) and the tables (service groups, policy tables, options) that
// the library's own code writes them from, with what each says, which options it is about and
// what it does to them.
// talopts, the dialog, the tests and the fuzz targets tell lines apart through it, so that a row
// added to a table is known everywhere the moment it exists. It is for the tools and tests of
// this repository; tal64.dll does not carry it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic_lines.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"

namespace tal::catalogue {

// What a line says.
enum class Kind {
  Correction,    // a consistency rule corrected the word (rule says which bits it set and cleared)
  Unreadable,    // a setting could not be read: the Winlogon value, a service
  PartlyOn,      // a service of a group is not at the group's start type while others are
  Inconsistent,  // the policies form no desktop mode, the menu folder disagrees with them, or its
                 // path cannot be formed
  WriteFailed,   // a setting could not be written: the Winlogon value, a service, a policy
  InProgress,    // the reading was made while another change held the station
  Refused,       // the change did not go ahead: nothing was read, written or recorded
  LinesLost,     // what is left of lines that a full working list of the library emptied
};

// What a line is about.
enum class Subject {
  Rules,         // the word itself
  Winlogon,      // the value "AutoAdminLogon"
  ServiceRow,    // one service of a group
  PolicyRow,     // one policy of a table
  PolicyTables,  // the policy tables together
  MenuFolder,    // the Power User Menu folder
  Station,       // every setting at once
};

// How the options a line is about read, beside what the word says of them.
enum class Reads {
  AsTheWordSays,  // on or off as the word's bit (a rule's correction says so of the bit itself)
  PartlyOn,       // a service group with some services on and others not
  Unreadable,     // not as a whole: nothing a word says can be told of it
};

// What a line of each kind does to the options it is about, in order of precedence: of the lines
// about one option, the first of the kind that stands highest here says how it reads and why. A
// kind that is not here (a rule's correction, a set's write or refusal) says nothing of how an
// option reads.
struct Effect {
  Kind kind;
  Reads reads;
};
inline constexpr Effect kPrecedence[] = {
    {Kind::Unreadable, Reads::Unreadable},    // it cannot be read at all: nothing else can be told of it
    {Kind::InProgress, Reads::Unreadable},    // read during a change, which the rest may show in part
    {Kind::Inconsistent, Reads::Unreadable},  // read, but in no state a word describes
    {Kind::LinesLost, Reads::Unreadable},     // what the lines said of it was lost
    {Kind::PartlyOn, Reads::PartlyOn},        // some of the group's services on, others not
};
inline constexpr std::size_t kNoPrecedence = std::size(kPrecedence);

// Where a kind stands in kPrecedence, 0 the highest; kNoPrecedence for a kind not there.
constexpr std::size_t PrecedenceOf(Kind kind) {
  for (std::size_t i = 0; i < std::size(kPrecedence); ++i) {
    if (kPrecedence[i].kind == kind) return i;
  }
  return kNoPrecedence;
}

struct Line {
  std::string text;      // as the library writes it, its line end included
  Kind kind;
  Subject subject;
  StartOptions options;  // the options it is about
  const RuleCorrection* correction = nullptr;  // for Correction
  const ServiceGroup* group = nullptr;         // for ServiceRow
  const ServiceEntry* service = nullptr;       // for ServiceRow
  const PolicyTable* table = nullptr;          // for PolicyRow
  const PolicyEntry* policy = nullptr;         // for PolicyRow
  // What it does to its options, from its kind (kPrecedence), and whether a set can make them
  // read as a word says: not when the setting cannot be read, nor formed, at all.
  Reads reads = Reads::AsTheWordSays;
  bool mendable = true;
  std::string part{};    // what it is about, for a person: "the AutoAdminLogon value", "the Clock Sync", ...
  std::string reason{};  // why its options read as they do, for a person; empty when they read as the word says
};

// Every line the library's texts and tables can produce, each once.
const std::vector<Line>& Lines();

// The line with this text, given with its line end ("\n" or "\t\n") or without it, as a text
// split into lines leaves it; null for a line the library never writes.
const Line* Find(std::string_view text);

// "Correction", "Unreadable", ...; "Winlogon", "ServiceRow", ... for messages.
const char* KindName(Kind kind);
const char* SubjectName(Subject subject);

}  // namespace tal::catalogue
