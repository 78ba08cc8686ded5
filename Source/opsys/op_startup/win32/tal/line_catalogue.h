// The catalogue of the library's lines: every line a reading or a change can write, made from
// the texts (diagnostic_lines.h) and the tables (service groups, policy tables, options) that
// the library's own code writes them from, with what each says and which options it is about.
// talopts, the dialog, the tests and the fuzz targets tell lines apart through it, so that a row
// added to a table is known everywhere the moment it exists. It is for the tools and tests of
// this repository; tal64.dll does not carry it.
#pragma once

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
  Inconsistent,  // the policies form no desktop mode, or the menu folder disagrees with them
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
