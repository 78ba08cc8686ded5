// The start options as a person types and reads them (the names and plain words of the
// library's option table), and the words given on the command line (a number, a list of
// names, or +/- changes).
// Pure logic: no Win32, so it builds and is tested natively too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "option_table.h"
#include "start_options.h"

namespace talopts {

// The name that stands for the word with no option set.
inline constexpr std::string_view kNoOptions = "none";

// True when a and b are the same but for the case of ASCII letters, as Windows compares names,
// commands and flags (other letters must be the same).
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The option of that name, ignoring case; null when there is none.
const tal::StartOption* FindOption(std::string_view name);

// 'text', as messages quote what was typed; a text of more than 60 characters is cut there and
// its length told, so that a message stays a line.
std::string Quoted(std::string_view text);

// "0x00000603".
std::string HexWord(std::uint32_t word);
// "0x603", as the option table and the messages write bits.
std::string ShortHex(std::uint32_t word);

// The names of the options set, as "services, mesh", or "none"; bits outside the options
// follow as "+ undefined 0x0000F800".
std::string DescribeWord(std::uint32_t word);

// What `set` is asked to apply: a whole word, or changes to the word in force. Option names
// alone are changes too, that set the options named and leave the others as they are: only a
// number, "none" or names with --exactly say every option.
struct Request {
  bool relative = false;
  std::uint32_t word = 0;   // the whole word, when not relative
  std::uint32_t set = 0;    // bits to set, when relative
  std::uint32_t clear = 0;  // bits to clear, when relative

  std::uint32_t Resolve(std::uint32_t inForce) const {
    return relative ? (inForce & ~clear) | set : word;
  }
  bool operator==(const Request&) const = default;
};

// A whole word: a hex number (0x...), a decimal number, option names joined by commas, or
// "none". On failure error says what was wrong with the text.
std::optional<std::uint32_t> ParseWord(std::string_view text, std::string& error);

// The WORD arguments of `set` and `test`: one word, or one or more changes "+name" / "-name".
// A number or "none" is a whole word; option names are the changes that set them, or with
// exactly the whole word of those options. A number with bits of no option is refused, with
// the word it most likely meant: "0x803 has bits of no option, 0x800; the options are 0x703:
// did you mean 0x003 (services, mesh)?" (ParseWord, which explain uses, takes any number).
std::optional<Request> ParseRequest(std::span<const std::string> arguments, bool exactly, std::string& error);

// True for a word given as option names (not a number or "none").
bool IsNames(std::string_view text);

// True when the argument is a change ("+name" or "-name") rather than a word.
bool IsChange(std::string_view argument);

}  // namespace talopts
