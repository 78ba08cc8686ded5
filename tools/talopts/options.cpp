#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace talopts {
namespace {

std::string KnownNames() {
  std::string names;
  for (const tal::StartOption& option : tal::kStartOptions) names += std::string(names.empty() ? "" : ", ") + option.name;
  return names + " (or " + std::string(kNoOptions) + ")";
}

bool IsHexText(std::string_view text) { return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

std::optional<std::uint32_t> ParseNumber(std::string_view text, std::string& error) {
  const bool hex = IsHexText(text);
  const std::string_view digits = hex ? text.substr(2) : text;
  if (digits.empty()) {
    error = Quoted(text) + " is not a number: no digits after 0x";
    return std::nullopt;
  }
  // Signs and blanks are malformed too: from_chars takes no '+', and no '-' for an unsigned.
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (status == std::errc::result_out_of_range) {
    error = Quoted(text) + " is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, 4294967295)";
    return std::nullopt;
  }
  if (status != std::errc() || end != digits.data() + digits.size()) {
    error = Quoted(text) + (hex ? " is not a number: a hex number has only the digits 0-9 and a-f after 0x"
                                : " is not a number: a decimal number has only the digits 0-9 (hex starts with 0x)");
    return std::nullopt;
  }
  return value;
}

// The digits of text read in the other base: a decimal number's as hex, a hex number's as decimal.
std::optional<std::uint32_t> OtherBase(std::string_view text) {
  const bool hex = IsHexText(text);
  const std::string_view digits = hex ? text.substr(2) : text;
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 10 : 16);
  if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The word that a number with bits of no option most likely meant: its digits read in the
// other base, when that makes a word of options alone (a hex word typed without its 0x, or a
// decimal one with it), else the options among its bits. Never the word with no option, which
// would turn everything off on a slip of the hand: nullopt when nothing is left.
std::optional<std::uint32_t> NearestWord(std::string_view text, std::uint32_t word) {
  if (const std::optional<std::uint32_t> other = OtherBase(text); other && *other != 0 && (*other & ~TAL_OPT_VALID_MASK) == 0)
    return other;
  if ((word & TAL_OPT_VALID_MASK) != 0) return word & TAL_OPT_VALID_MASK;
  return std::nullopt;
}

// "0x800 has no option; the options are 0x703", and the word most likely meant.
std::string UndefinedBitsError(std::string_view text, std::uint32_t word) {
  std::string error = IsHexText(text) ? ShortHex(word) : std::to_string(word) + " (" + ShortHex(word) + ")";
  error += (word & TAL_OPT_VALID_MASK) != 0 ? " has bits of no option, " + ShortHex(word & ~TAL_OPT_VALID_MASK)
                                            : std::string(" has no option");
  error += "; the options are " + ShortHex(TAL_OPT_VALID_MASK);
  if (const std::optional<std::uint32_t> nearest = NearestWord(text, word))
    error += ": did you mean " + ShortHex(*nearest) + " (" + DescribeWord(*nearest) + ")?";
  return error;
}

std::optional<std::uint32_t> ParseNames(std::string_view text, std::string& error) {
  if (SameIgnoringAsciiCase(text, kNoOptions)) return 0u;
  std::uint32_t word = 0;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view name = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (name.empty()) {
      error = Quoted(text) + " has an empty option name";
      return std::nullopt;
    }
    if (SameIgnoringAsciiCase(name, kNoOptions)) {
      error = Quoted(text) + ": " + std::string(kNoOptions) + " cannot be combined with option names";
      return std::nullopt;
    }
    const tal::StartOption* option = FindOption(name);
    if (option == nullptr) {
      error = "unknown option " + Quoted(name) + "; the options are " + KnownNames();
      return std::nullopt;
    }
    word |= option->bit;
    if (comma == std::string_view::npos) return word;
    start = comma + 1;
  }
}

}  // namespace

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The limit is in bytes. With a two-byte character at offsets 59 and 60, text[60] is a
// continuation byte, so the cut moves back to 59 and the character is left out whole.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about "'" + std::string.
  std::string quoted(1, '\'');
  if (text.size() <= kLongest) {
    quoted += text;
    quoted += '\'';
    return quoted;
  }
  // Cut at a character's start, never inside one of UTF-8's multi-byte sequences.
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  quoted += text.substr(0, cut);
  quoted += "...' (" + std::to_string(text.size()) + " characters)";
  return quoted;
}

const tal::StartOption* FindOption(std::string_view name) {
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (SameIgnoringAsciiCase(name, option.name)) return &option;
  }
  return nullptr;
}

std::string HexWord(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
  return text;
}

std::string ShortHex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(word));
  return text;
}

std::string DescribeWord(std::uint32_t word) {
  std::string names;
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (word & option.bit) names += std::string(names.empty() ? "" : ", ") + option.name;
  }
  // This comes before the undefined bits are added, so 0x0000F800 alone reads "none + undefined
  // 0x0000F800".
  if (names.empty()) names = kNoOptions;
  if (word & ~TAL_OPT_VALID_MASK) names += " + undefined " + HexWord(word & ~TAL_OPT_VALID_MASK);
  return names;
}

// A lone "+" counts as a change too, which lets ParseRequest answer that it names no option.
bool IsChange(std::string_view argument) {
  return !argument.empty() && (argument[0] == '+' || argument[0] == '-');
}

std::optional<std::uint32_t> ParseWord(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "the word is empty";
    return std::nullopt;
  }
  if (std::isdigit(static_cast<unsigned char>(text[0]))) return ParseNumber(text, error);
  return ParseNames(text, error);
}

bool IsNames(std::string_view text) {
  return !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])) && !SameIgnoringAsciiCase(text, kNoOptions);
}

std::optional<Request> ParseRequest(std::span<const std::string> arguments, bool exactly, std::string& error) {
  if (arguments.empty()) {
    error = "missing WORD";
    return std::nullopt;
  }
  if (!IsChange(arguments.front())) {
    if (arguments.size() > 1) {
      error = "give one WORD, or only +/- changes: " + Quoted(arguments[1]) + " follows the word " +
              Quoted(arguments[0]);
      return std::nullopt;
    }
    const std::optional<std::uint32_t> word = ParseWord(arguments.front(), error);
    if (!word) return std::nullopt;
    // A bit of no option is a slip, never a request: the library would clear it, and the word
    // then turns off every option the slip left out.
    if ((*word & ~TAL_OPT_VALID_MASK) != 0) {
      error = UndefinedBitsError(arguments.front(), *word);
      return std::nullopt;
    }
    if (IsNames(arguments.front()) && !exactly) return Request{.relative = true, .set = *word};
    return Request{.word = *word};
  }

  if (exactly) {
    error = "--exactly is for a WORD of option names; changes " + Quoted(arguments.front()) + " name only what they change";
    return std::nullopt;
  }
  Request request{.relative = true};
  for (const std::string& argument : arguments) {
    if (!IsChange(argument)) {
      error = "give one WORD, or only +/- changes: " + Quoted(argument) + " is not a change";
      return std::nullopt;
    }
    const std::string_view name = std::string_view(argument).substr(1);
    if (name.empty()) {
      error = Quoted(argument) + " names no option";
      return std::nullopt;
    }
    const tal::StartOption* option = FindOption(name);
    if (option == nullptr) {
      error = "unknown option " + Quoted(name) + " in " + Quoted(argument) + "; the options are " +
              KnownNames();
      return std::nullopt;
    }
    const bool setting = argument[0] == '+';
    if ((setting ? request.clear : request.set) & option->bit) {
      error = Quoted(std::string(setting ? "-" : "+") + option->name) + " and " + Quoted(argument) +
              " conflict: an option cannot be both set and cleared";
      return std::nullopt;
    }
    (setting ? request.set : request.clear) |= option->bit;
  }
  return request;
}

}  // namespace talopts
