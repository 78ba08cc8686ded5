// What the tests of talopts and of the dialog share about their tables of cases: what is expected
// of each option, named by the option (so that an option added to the table is expected of as
// the others are, and no list breaks by position), and cases printed by their names.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "change.h"
#include "options.h"
#include "option_table.h"
#include "plan.h"
#include "reading.h"

// What the library answered to a reading, as a case gives it: Read decodes it as talopts does on
// a station whose orvsec64.dll says secured.
struct Answer {
  std::uint32_t word = 0;
  std::uint32_t result = 0;
  talopts::Diagnostics diagnostics{};

  talopts::Reading Read(std::optional<bool> secured) const { return {word, result, diagnostics, secured}; }
};

// Lines given as texts, decoded as the library's.
inline talopts::Diagnostics LinesOf(const std::vector<std::string>& texts) { return {{texts.begin(), texts.end()}}; }

// A set made on plan's reading, as the change sequence makes it: what the library answered, the
// reading after it, and talopts' own lines for an ERROR the library did not explain.
inline talopts::Setting SetMade(const talopts::Plan& plan, std::uint32_t result, talopts::Diagnostics lines,
                                talopts::Reading after) {
  talopts::SetAnswer answer{plan.intended, result, std::move(lines)};
  std::vector<std::string> own = talopts::UnexplainedErrorLines(answer, after);
  return {plan, talopts::Made{std::move(answer), std::move(after), std::move(own)}};
}

// A station in memory for the change sequence: it hands out its readings in turn, answers each
// set with setResult, and records what it is asked, in order ("lock", "get (locked)", ...).
class RecordingStation : public talopts::Station {
 public:
  std::vector<talopts::Reading> readings;
  std::optional<talopts::DiagnosticLine> lockRefusal;
  std::uint32_t setResult = TAL_STATUS_OK;
  bool setThrows = false;

  std::vector<std::string> calls;
  bool locked = false;

  talopts::Reading Get() override {
    calls.push_back(locked ? "get (locked)" : "get");
    if (readings.empty()) throw std::logic_error("no more readings");
    talopts::Reading reading = readings.front();
    readings.erase(readings.begin());
    return reading;
  }
  talopts::SetAnswer Set(std::uint32_t word) override {
    calls.push_back(std::string(locked ? "set (locked) " : "set ") + talopts::HexWord(word));
    if (setThrows) throw std::runtime_error("the set failed");
    return {word, setResult, {}};
  }
  std::optional<talopts::DiagnosticLine> Lock() override {
    calls.push_back("lock");
    locked = !lockRefusal;
    return lockRefusal;
  }
  void Unlock() noexcept override {
    calls.push_back("unlock");
    locked = false;
  }
};

// A text of a table of cases with what it says of every option taken from the option table:
// "<options>" for the names as talopts' messages list them ("services, mesh, ... (or none)"),
// "<every option>" for the names of a word with every option set, "<every option unreadable>" for
// each name and "unreadable", and "<undefined bits>" for the hex of the bits that name no option.
inline std::string FromTheTable(std::string text) {
  std::string names;
  std::string unreadable;
  for (const tal::StartOption& option : tal::kStartOptions) {
    names += std::string(names.empty() ? "" : ", ") + option.name;
    unreadable += std::string(unreadable.empty() ? "" : ", ") + option.name + " unreadable";
  }
  const std::pair<std::string_view, std::string> kPlaces[] = {
      {"<options>", names + " (or none)"},
      {"<every option unreadable>", unreadable},
      {"<every option>", names},
      {"<undefined bits>", talopts::HexWord(~TAL_OPT_VALID_MASK)},
  };
  for (const auto& [place, words] : kPlaces) {
    for (std::size_t at; (at = text.find(place)) != std::string::npos;) text.replace(at, place.size(), words);
  }
  return text;
}

// What is expected of every option: one value for all, and the options, by name, that are
// expected otherwise.
template <typename T>
class ByOption {
 public:
  ByOption(T all, std::initializer_list<std::pair<const char*, T>> otherwise = {}) : all_(all), otherwise_(otherwise) {}

  const T& operator[](const tal::StartOption& option) const {
    for (const auto& [name, value] : otherwise_) {
      if (option.name == std::string_view(name)) return value;
    }
    return all_;
  }
  // The names that name no option of the table: a case that names one is wrong.
  std::vector<std::string> UnknownNames() const {
    std::vector<std::string> unknown;
    for (const auto& [name, value] : otherwise_) {
      bool known = false;
      for (const tal::StartOption& option : tal::kStartOptions) known = known || option.name == std::string_view(name);
      if (!known) unknown.emplace_back(name);
    }
    return unknown;
  }

 private:
  T all_;
  std::vector<std::pair<const char*, T>> otherwise_;
};

// A case of a table prints as its name when a check fails, not as its bytes. Each test file
// takes it into the namespace of its cases (`using ::PrintTo;`), where GoogleTest looks for it.
template <typename Case>
  requires requires(const Case& c) {
    { c.name } -> std::convertible_to<std::string_view>;
  }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}
