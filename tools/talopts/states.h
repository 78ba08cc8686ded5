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

// The options whose state differs from what is asked: a whole word, or changes.
struct Difference {
  const tal::StartOption* option = nullptr;
  State state = State::Off;
  bool asked = false;  // on or off
};
std::vector<Difference> Differences(const OptionStateArray& states, const Request& request);

// True when the test passes: the reading is OK and every option asked for is as asked.
bool Complies(const Reading& reading, const std::vector<Difference>& differences);

// For a set that ended in ERROR with no line of the library's saying why (only lines of the
// rules, or none): talopts' own lines naming the parts of the station that did not take the
// change, from the reading after it. intended is the word the set was meant to apply.
std::vector<std::string> UnexplainedErrorLines(const Setting& setting, std::optional<bool> secured);

}  // namespace talopts
