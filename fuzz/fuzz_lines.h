// What the text of a call must say, told through the library's catalogue of lines: every line
// is one the library's tables can produce, and its kinds agree with the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "line_catalogue.h"
#include "start_options.h"

namespace fuzz {

using tal::catalogue::Kind;

// The catalogue's entries for the lines of text; a line it does not know stops the run.
inline std::vector<const tal::catalogue::Line*> LinesOf(const std::string& text) {
  std::vector<const tal::catalogue::Line*> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);  // every line has its line end
    const tal::catalogue::Line* line = tal::catalogue::Find(std::string_view(text).substr(at, end + 1 - at));
    FUZZ_CHECK(line != nullptr);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

inline std::vector<Kind> KindsOf(const std::string& text) {
  std::vector<Kind> kinds;
  for (const tal::catalogue::Line* line : LinesOf(text)) kinds.push_back(line->kind);
  return kinds;
}

// The options the lines of text are about; amiss: those of every line but the rules'
// corrections, which say what the rules make of what the station holds.
inline StartOptions OptionsNamed(const std::string& text, bool amissOnly = false) {
  StartOptions options = 0;
  for (const tal::catalogue::Line* line : LinesOf(text)) {
    if (!amissOnly || line->kind != Kind::Correction) options |= line->options;
  }
  return options;
}

// What the station holds, from a reading's word: each of the rules' lines undone (a reading
// never sets an undefined bit, so none is given back).
inline StartOptions HeldWord(StartOptions word, const std::string& text) {
  for (const tal::catalogue::Line* line : LinesOf(text)) {
    if (line->kind == Kind::Correction) {
      word = (word & ~line->correction->set) | (line->correction->clear & TAL_OPT_VALID_MASK);
    }
  }
  return word;
}

inline bool Any(const std::vector<Kind>& kinds, Kind kind) {
  for (Kind k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// A reading: clean when OK; an error exactly when something could not be read; the rules'
// lines only on a reading that met nothing else; nothing a change says.
inline void CheckReadingLines(std::uint32_t result, const std::string& text) {
  const std::vector<Kind> kinds = KindsOf(text);
  if (result == TAL_STATUS_OK) FUZZ_CHECK(kinds.empty());
  FUZZ_CHECK((result == TAL_STATUS_ERROR) == Any(kinds, Kind::Unreadable));
  for (Kind kind : kinds) {
    FUZZ_CHECK(kind != Kind::WriteFailed && kind != Kind::Refused);
    if (Any(kinds, Kind::Correction)) FUZZ_CHECK(kind == Kind::Correction);
  }
}

// A change: clean when OK; only the rules' corrections when ADJUSTED; a refusal stands alone.
inline void CheckChangeLines(std::uint32_t result, const std::string& text) {
  const std::vector<Kind> kinds = KindsOf(text);
  if (result == TAL_STATUS_OK) FUZZ_CHECK(kinds.empty());
  if (result == TAL_STATUS_ADJUSTED) FUZZ_CHECK(!kinds.empty());
  for (Kind kind : kinds) {
    FUZZ_CHECK(kind == Kind::Correction || kind == Kind::WriteFailed || kind == Kind::Refused);
    if (result != TAL_STATUS_ERROR) FUZZ_CHECK(kind == Kind::Correction);
    if (Any(kinds, Kind::Refused)) FUZZ_CHECK(kinds.size() == 1);
  }
}

}  // namespace fuzz
