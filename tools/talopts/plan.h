// What a request comes to on a station: the word it is applied as, what the consistency rules
// make of that there, and where the station differs from it. talopts' test and set, and the
// dialog's Apply, judge a station by it. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "reading.h"
#include "station_facts.h"
#include "states.h"

namespace talopts {

// What the library's consistency rules make of a word on this station, from the facts talopts
// found (a station whose security status is unknown counts as unsecured), and their lines.
struct Correction {
  std::uint32_t word = 0;
  std::vector<std::string> lines;
};
Correction CorrectOnStation(std::uint32_t word, const StationFacts& facts);

// The options a request compares with the station: every option for a whole word; for changes
// those named, and every other option the set would change: those the rules change with them
// (mesh networking with the services, say), and those the station holds otherwise than target
// (held: the word read with the rules' lines undone).
std::uint32_t ComparedOptions(const Request& request, std::uint32_t held, std::uint32_t intended, std::uint32_t target);

// How the station stands to a request.
enum class PlanStatus {
  AsAsked,     // every option compared reads as the rules make the request on this station
  Mendable,    // some differ, and a set can make them so
  Unmendable,  // what differs, no set can mend (a setting that cannot be read)
};

struct Plan {
  Request asked;
  Reading reading;             // the options in force
  std::uint32_t intended = 0;  // handed to the library: the whole word, or the changes made to the word read
  Correction target{};         // what the rules make of it on this station
  std::uint32_t compared = 0;  // the options compared with the station
  std::vector<Difference> differences{};
  PlanStatus status = PlanStatus::AsAsked;
};
Plan MakePlan(const Request& asked, const Reading& reading, const StationFacts& facts);

// The exit status of `talopts test`, and of a `set --if-needed` that called nothing: 0 as asked,
// 1 a set can make it so, 2 no set can mend what differs.
ExitStatus ExitStatusOf(PlanStatus status);

}  // namespace talopts
