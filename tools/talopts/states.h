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

#include "options.h"
#include "reading.h"

namespace talopts {

enum class State {
  On,
  Off,
  PartlyOn,    // a service group with some services on and others not
  Unreadable,  // the setting could not be read as a whole
  NotRead,     // the desktop options of a secured station, which Group Policy governs
};

// "on", "off", "partly on", "unreadable", "not read".
const char* StateName(State state);

// The part of the station a line of the library's is about.
enum class Part { Logon, Services, Mesh, Policies, Menu, Rules, Station, Unknown };  // Station: all of it

// What a line says about its part.
enum class LineKind {
  Unreadable,    // "Unable to access ..."
  PartlyOn,      // "Incorrect start type for ..."
  Inconsistent,  // policy lines, the menu folder line, a reading made during a change
  WriteFailed,   // "Error updating ...", "Unable to update ...", "Can't write policy: ..."
  Rule,          // a line of the consistency rules
  Unknown,       // a line talopts does not know
};

struct LineInfo {
  Part part = Part::Unknown;
  LineKind kind = LineKind::Unknown;
  int rule = -1;  // 0-based, for a rule's line
};

// A line as SplitLines leaves it (without its line end).
LineInfo ClassifyLine(std::string_view line);

// The part's name for a person: "the AutoAdminLogon value", "the Orvane services", ...
const char* PartName(Part part);

// The word the rules' lines say was corrected: each line of a rule undone (a reading) or done
// (a request). A reading's word is the station's corrected by the lines of the rules; undoing
// them gives what the station holds.
std::uint32_t UndoRuleLines(std::uint32_t word, const std::vector<std::string>& lines);
std::uint32_t DoRuleLines(std::uint32_t word, const std::vector<std::string>& lines);

// One option as read.
struct OptionState {
  const Option* option = nullptr;
  State state = State::Off;
  bool inWord = false;            // the bit of the word the library handed back
  std::string why;                // the meaning of the state, for the table
  std::vector<std::string> lines; // the library's lines about it
};

// Every option, in the order of kOptions. secured is what orvsec64.dll answers; nullopt when it
// could not be asked.
std::array<OptionState, 5> OptionStates(const Reading& reading, std::optional<bool> secured);

// The options of a reading that is not OK and what is wrong with each: those that are not on or
// off as the word says, those the rules corrected. Lines the reading holds that talopts cannot tie
// to an option come back in unexplained.
struct Findings {
  std::vector<OptionState> options;
  std::vector<std::string> unexplained;
};
Findings FindingsOf(const Reading& reading, std::optional<bool> secured);

// The options whose state differs from what is asked: a whole word, or changes.
struct Difference {
  const Option* option = nullptr;
  State state = State::Off;
  bool asked = false;  // on or off
};
std::vector<Difference> Differences(const std::array<OptionState, 5>& states, const Request& request);

// True when the test passes: the reading is OK and every option asked for is as asked.
bool Complies(const Reading& reading, const std::vector<Difference>& differences);

// For a set that ended in ERROR with no line of the library's saying why (only lines of the
// rules, or none): talopts' own lines naming the parts of the station that did not take the
// change, from the reading after it. intended is the word the set was meant to apply.
std::vector<std::string> UnexplainedErrorLines(const Setting& setting, std::optional<bool> secured);

}  // namespace talopts
