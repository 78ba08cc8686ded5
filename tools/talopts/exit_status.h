// talopts' exit statuses, one table for the help, the JSON documents and the schema. Pure data.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "start_options.h"

namespace talopts {

enum class ExitStatus : int {
  Ok = 0,
  Adjusted = 1,
  Error = 2,
  Usage = 3,
  Refused = 4,
  OutputLost = 5,
};

struct ExitStatusRow {
  ExitStatus status;
  const char* name;  // as the schema and the Ansible collection name it
  const char* help;  // what it means, as the help says it
};

// In the order of their values.
inline constexpr ExitStatusRow kExitStatuses[] = {
    {ExitStatus::Ok, "ok",
     "OK; for test: the options in force are those asked for; for set --if-needed: nothing needed"},
    {ExitStatus::Adjusted, "adjusted",
     "ADJUSTED: the library corrected the word, or the station reads inconsistently; for test and set "
     "--if-needed: the options in force differ from those asked for, and a set can make them so"},
    {ExitStatus::Error, "error",
     "ERROR: reading (for get) or writing (for set) a setting failed; for test and set --if-needed: what "
     "differs is nothing a set can mend (a setting that cannot be read); for set: another change held the "
     "station, or its lock could not be had, and nothing was changed; for the event commands: the registry "
     "refused"},
    {ExitStatus::Usage, "usage",
     "usage error, no usable tal64.dll or orvsec64.dll, or a --for-user that names no user with a profile "
     "here, or one whose folders lie where none may: nothing was written"},
    {ExitStatus::Refused, "refused",
     "refused: a change (names, +OPT -OPT) on a reading that is not OK, or a set run as LocalSystem without "
     "--for-user: nothing was written"},
    {ExitStatus::OutputLost, "output_lost",
     "the output could not be written (a full disk, a closed pipe); standard error says whether the start "
     "options were set"},
};

constexpr bool EveryStatusAtItsValue() {
  for (std::size_t i = 0; i < std::size(kExitStatuses); ++i) {
    if (static_cast<std::size_t>(kExitStatuses[i].status) != i) return false;
  }
  return true;
}
static_assert(EveryStatusAtItsValue(), "kExitStatuses holds each status at the place of its value");

constexpr int Code(ExitStatus status) { return static_cast<int>(status); }

// The row of a status, and the status of a name; nullptr for a name of none.
constexpr const ExitStatusRow& RowOf(ExitStatus status) { return kExitStatuses[Code(status)]; }
constexpr const ExitStatusRow* FindExitStatus(std::string_view name) {
  for (const ExitStatusRow& row : kExitStatuses) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The status of a result of the library: OK, ADJUSTED, ERROR; a code outside the three counts as
// ERROR.
constexpr ExitStatus StatusOfResult(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK:
      return ExitStatus::Ok;
    case TAL_STATUS_ADJUSTED:
      return ExitStatus::Adjusted;
    default:
      return ExitStatus::Error;
  }
}

}  // namespace talopts
