// What the states of a reading's options say: where they differ from a word, what is wrong with
// a reading that is not OK, and the reading in a few words. Pure logic: no Win32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "option_table.h"
#include "reading.h"

namespace talopts {

// The part of the station an option switches, for a person.
std::string SettingText(const tal::StartOption& option);

// The options of a reading that is not OK and what is wrong with each: those that are not on or
// off as the word says, those the rules corrected. Lines the reading holds that talopts cannot tie
// to an option come back in unexplained.
struct Findings {
  std::vector<OptionState> options;
  std::vector<std::string> unexplained;
};
Findings FindingsOf(const Reading& reading);

// The options among compared whose state differs from the target word's bit.
struct Difference {
  const tal::StartOption* option = nullptr;
  State state = State::Off;
  bool asked = false;    // on or off
  bool mendable = true;  // a change can make it read as asked
};
std::vector<Difference> Differences(const OptionStateArray& states, std::uint32_t target, std::uint32_t compared);

// A reading in a few words, as a headline says it: the options of the word, then every option
// that does not read as the word says, partly on, unreadable, or held otherwise before the rules
// corrected the reading ("services, mesh; mesh off as held").
std::string DescribeReading(const Reading& reading);

}  // namespace talopts
