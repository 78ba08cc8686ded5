#include "reading.h"

#include <utility>

#include "options.h"

namespace talopts {
namespace {

using tal::catalogue::Kind;
using tal::catalogue::Reads;

// The one place where the catalogue's entries decide how options read. Each option starts on or
// off as the station holds it (held); the line of highest precedence about it, if any, says how
// it reads and why; any line that no set can mend leaves it unmendable. On a secured station the
// desktop options are not read at all; and when lines were lost, none of the options that no
// line explains can be trusted.
OptionStateArray StatesOf(std::uint32_t word, std::uint32_t held, const Diagnostics& diagnostics,
                          std::optional<bool> secured) {
  OptionStateArray states;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const tal::StartOption& option = tal::kStartOptions[i];
    OptionState& state = states[i];
    state.option = &option;
    state.inWord = (word & option.bit) != 0;
    const bool on = (held & option.bit) != 0;
    state.state = on ? State::On : State::Off;
    state.why = on ? option.whenOn : option.whenOff;
    if (on != state.inWord) {
      state.why += std::string("; the word read has it ") + (state.inWord ? "on" : "off") + ", as the rules correct it";
    }

    const tal::catalogue::Line* deciding = nullptr;
    for (const DiagnosticLine& line : diagnostics.lines) {
      if (line.entry == nullptr || (line.entry->options & option.bit) == 0) continue;
      state.lines.push_back(line.text);
      state.mendable = state.mendable && line.entry->mendable;
      if (line.entry->reads == Reads::AsTheWordSays) continue;
      if (deciding == nullptr ||
          tal::catalogue::PrecedenceOf(line.entry->kind) < tal::catalogue::PrecedenceOf(deciding->kind)) {
        deciding = line.entry;
      }
    }
    if (deciding != nullptr) {
      state.state = deciding->reads == Reads::PartlyOn ? State::PartlyOn : State::Unreadable;
      state.why = deciding->reason;
    }

    if (secured == true && (option.bit & tal::kDesktopOptions) != 0) {
      state.state = State::NotRead;
      state.why = "a secured station: Group Policy governs the desktop, the library reads nothing of it";
    } else if (diagnostics.truncated && (state.state == State::On || state.state == State::Off)) {
      state.state = State::Unreadable;
      state.why = "the library's lines were cut short; what they said about it is lost";
    }
  }
  return states;
}

}  // namespace

std::string ResultName(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK:
      return "OK";
    case TAL_STATUS_ADJUSTED:
      return "ADJUSTED";
    case TAL_STATUS_ERROR:
      return "ERROR";
    default:
      return HexWord(result);
  }
}

DiagnosticLine::DiagnosticLine(std::string line) : text(std::move(line)), entry(tal::catalogue::Find(text)) {
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\t')) text.pop_back();
}

std::vector<std::string> Diagnostics::Texts() const {
  std::vector<std::string> texts;
  for (const DiagnosticLine& line : lines) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A tab is part of the line end only before a newline; on an unfinished last line it stays.
    if (end != std::string_view::npos && line.ends_with('\t')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Diagnostics WithLostLinesMarked(Diagnostics diagnostics) {
  std::vector<DiagnosticLine> kept;
  for (DiagnosticLine& line : diagnostics.lines) {
    if (line.entry != nullptr && line.entry->kind == Kind::LinesLost) {
      diagnostics.truncated = true;
    } else {
      kept.push_back(std::move(line));
    }
  }
  diagnostics.lines = std::move(kept);
  return diagnostics;
}

Diagnostics Decode(std::string_view text, bool truncated) {
  Diagnostics diagnostics{.truncated = truncated};
  for (std::string& line : SplitLines(text)) diagnostics.lines.emplace_back(std::move(line));
  return WithLostLinesMarked(std::move(diagnostics));
}

std::uint32_t UndoRuleLines(std::uint32_t word, const Diagnostics& diagnostics) {
  for (const DiagnosticLine& line : diagnostics.lines) {
    if (line.entry == nullptr || line.entry->kind != Kind::Correction) continue;
    // A reading never sets an undefined bit, so there is none to give back.
    const StartOptions clear = line.entry->correction->clear & TAL_OPT_VALID_MASK;
    word = (word & ~line.entry->correction->set) | clear;
  }
  return word;
}

std::uint32_t DoRuleLines(std::uint32_t word, const Diagnostics& diagnostics) {
  for (const DiagnosticLine& line : diagnostics.lines) {
    if (line.entry == nullptr || line.entry->kind != Kind::Correction) continue;
    word = (word & ~line.entry->correction->clear) | line.entry->correction->set;
  }
  return word;
}

Reading::Reading(std::uint32_t word, std::uint32_t result, Diagnostics diagnostics, std::optional<bool> secured)
    : word_(word),
      result_(result),
      diagnostics_(std::move(diagnostics)),
      secured_(secured),
      held_(UndoRuleLines(word, diagnostics_)),
      states_(StatesOf(word_, held_, diagnostics_, secured_)) {}

bool Reading::operator==(const Reading& other) const {
  return word_ == other.word_ && result_ == other.result_ && diagnostics_ == other.diagnostics_ &&
         secured_ == other.secured_;
}

}  // namespace talopts
