// The answers of the library as talopts keeps them, decoded once where they are received: each
// line with what the library's catalogue says of it, and each option of a reading with its
// state. Everything talopts and the dialog show of a reading comes from here; nothing decodes a
// line's text again. Pure logic: no Win32.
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
#include "start_options.h"

namespace talopts {

// "OK", "ADJUSTED", "ERROR"; any other code as its hex value.
std::string ResultName(std::uint32_t result);

// One line of the library's, and what its catalogue says of it. Made from its text, with its line
// end or without it: the one place where a line's text is looked up.
struct DiagnosticLine {
  // Not explicit: a line is its text, and tables of lines read as texts.
  DiagnosticLine(std::string line);
  DiagnosticLine(const char* line) : DiagnosticLine(std::string(line)) {}

  std::string text;                             // as the library wrote it, without its line end
  const tal::catalogue::Line* entry = nullptr;  // null for a line the library never writes

  bool operator==(const DiagnosticLine& other) const { return text == other.text; }
};

struct Diagnostics {
  std::vector<DiagnosticLine> lines{};
  bool truncated = false;  // lines were lost to a full buffer
  bool operator==(const Diagnostics&) const = default;

  std::vector<std::string> Texts() const;
};

// Splits the library's text into lines. A line ends in "\n", or in "\t\n" (the lines about
// services, policies and the menu folder); a last line without an end is kept as it is.
std::vector<std::string> SplitLines(std::string_view text);

// The library's lines with what is left of lines it lost taken out, and the loss marked.
Diagnostics WithLostLinesMarked(Diagnostics diagnostics);

// The text of one call as the library left it, decoded: its lines, what is left of lost ones
// taken out and the loss marked (truncated: the buffer showed a loss of its own).
Diagnostics Decode(std::string_view text, bool truncated = false);

// One option as read.
struct OptionState {
  const tal::StartOption* option = nullptr;
  State state = State::Off;
  bool inWord = false;                  // the bit of the word the library handed back
  std::string why;                      // the meaning of the state, for the table
  std::vector<std::string> lines;       // the library's lines about it
  // Whether a change can make it read as a word says: not for a setting that cannot be read (a
  // missing service or Winlogon value, or one this account may not read), nor one whose path
  // cannot be formed.
  bool mendable = true;
};

// Every option, in the order of tal::kStartOptions.
using OptionStateArray = std::array<OptionState, tal::kOptionCount>;

// One reading of the options in force, decoded where it is received. Two are the same when they
// say the same: word, result, lines and whether the station is secured.
class Reading {
 public:
  // secured is what orvsec64.dll answers (nullopt when it could not be asked): a secured
  // station's desktop options are not read at all.
  Reading(std::uint32_t word, std::uint32_t result, Diagnostics diagnostics, std::optional<bool> secured);

  std::uint32_t word() const { return word_; }
  std::uint32_t result() const { return result_; }
  const Diagnostics& diagnostics() const { return diagnostics_; }
  std::optional<bool> secured() const { return secured_; }
  // Each option's state, told from the word, the result and the lines' entries, never by reading
  // the station.
  const OptionStateArray& states() const { return states_; }
  // What the station holds: the word with each line of the rules undone.
  std::uint32_t held() const { return held_; }

  bool operator==(const Reading& other) const;

 private:
  std::uint32_t word_;
  std::uint32_t result_;
  Diagnostics diagnostics_;
  std::optional<bool> secured_;
  std::uint32_t held_;
  OptionStateArray states_;
};

// The word the rules' lines say was corrected: each line of a rule undone (a reading) or done
// (a request).
std::uint32_t UndoRuleLines(std::uint32_t word, const Diagnostics& diagnostics);
std::uint32_t DoRuleLines(std::uint32_t word, const Diagnostics& diagnostics);

}  // namespace talopts
