// What each option of a station is, told from what the library answered: the word, the result
// and its lines (whose texts are fixed), never by reading the station. Also what a set was meant
// to apply, and which part of the station did not take it. Pure logic: no Win32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_catalogue.h"
#include "option_state.h"
#include "option_table.h"
#include "options.h"
#include "reading.h"

namespace talopts {

// What a line of the library's says and which options it is about, from the library's own
// catalogue; null for a line the library never writes.
const tal::catalogue::Line* FindLine(std::string_view line);

// The part of the station a line is about, for a person: "the AutoAdminLogon value", ...
std::string SubjectText(const tal::catalogue::Line& line);
// The part of the station an option switches, for a person.
std::string SettingText(const tal::StartOption& option);

// The word the rules' lines say was corrected: each line of a rule undone (a reading) or done
// (a request). A reading's word is the station's corrected by the lines of the rules; undoing
// them gives what the station holds.
std::uint32_t UndoRuleLines(std::uint32_t word, const std::vector<std::string>& lines);
std::uint32_t DoRuleLines(std::uint32_t word, const std::vector<std::string>& lines);

// One option as read.
struct OptionState {
  const tal::StartOption* option = nullptr;
  State state = State::Off;
  bool inWord = false;            // the bit of the word the library handed back
  std::string why;                // the meaning of the state, for the table
  std::vector<std::string> lines; // the library's lines about it
  // Whether a change can make it read as a word says: not for a setting that cannot be read at
  // all (a missing service or Winlogon value, or one this account may not read).
  bool mendable = true;
};

// Every option, in the order of tal::kStartOptions.
using OptionStateArray = std::array<OptionState, tal::kOptionCount>;
// secured is what orvsec64.dll answers; nullopt when it could not be asked.
OptionStateArray OptionStates(const Reading& reading, std::optional<bool> secured);

// The options of a reading that is not OK and what is wrong with each: those that are not on or
// off as the word says, those the rules corrected. Lines the reading holds that talopts cannot tie
// to an option come back in unexplained.
struct Findings {
  std::vector<OptionState> options;
  std::vector<std::string> unexplained;
};
Findings FindingsOf(const Reading& reading, std::optional<bool> secured);

// The options among compared whose state differs from the target word's bit.
struct Difference {
  const tal::StartOption* option = nullptr;
  State state = State::Off;
  bool asked = false;    // on or off
  bool mendable = true;  // a change can make it read as asked
};
std::vector<Difference> Differences(const OptionStateArray& states, std::uint32_t target, std::uint32_t compared);

// The options a request compares with the station: every option for a whole word; for changes
// those named, and every other option the set would change: those the rules change with them
// (mesh networking with the services, say), and those the station holds otherwise than target
// (held: the word read with the rules' lines undone).
std::uint32_t ComparedOptions(const Request& request, std::uint32_t held, std::uint32_t intended, std::uint32_t target);

// What the library's consistency rules make of a word on this station, from the facts talopts
// found (a station whose security status is unknown counts as unsecured), and their lines.
struct Correction {
  std::uint32_t word = 0;
  std::vector<std::string> lines;
};
Correction CorrectOnStation(std::uint32_t word, const StationFacts& facts);

// What a request comes to on a station: the word it is applied as, what the rules make of that
// there, and where the station differs from it.
struct Plan {
  Request asked;
  Reading reading;               // the options in force
  std::uint32_t intended = 0;    // handed to the library: the whole word, or the changes made to the word read
  Correction target;             // what the rules make of it on this station
  std::uint32_t compared = 0;    // the options compared with the station
  std::vector<Difference> differences;
  int status = 0;  // 0 as asked; 1 a change can make it so; 2 what differs, no change can mend
};
Plan MakePlan(const Request& asked, const Reading& reading, const StationFacts& facts);

// The library's lines with what is left of lines it lost taken out, and the loss marked.
Diagnostics WithLostLinesMarked(Diagnostics diagnostics);

// A reading in a few words, as a headline says it: the options of the word, then every option
// that does not read as the word says, partly on, unreadable, or held otherwise before the rules
// corrected the reading ("services, mesh; mesh off as held").
std::string DescribeReading(std::uint32_t word, const OptionStateArray& states);

// For a set that ended in ERROR with no line of the library's saying why (only lines of the
// rules, or none): talopts' own lines naming the parts of the station that did not take the
// change, from the reading after it. intended is the word the set was meant to apply.
std::vector<std::string> UnexplainedErrorLines(const Setting& setting, std::optional<bool> secured);

}  // namespace talopts
