#include "desktop_user.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "options.h"

namespace talopts {
namespace {

// Windows' limits on SIDs and account names. A SID has at most SID_MAX_SUB_AUTHORITIES (15)
// sub-authorities, each of 32 bits, as has the authority in the decimal form ("S-1-5-...") that
// SIDs are written in. A user name has at most 20 characters, a domain's NetBIOS name at most 15
// and its DNS name at most 255, a user principal name (user@domain) at most 1024; characters are
// UTF-16 units, as Windows counts them.
constexpr std::size_t kMostSubAuthorities = 15;
constexpr std::size_t kLongestUserName = 20;
constexpr std::size_t kLongestNetbiosName = 15;
constexpr std::size_t kLongestDnsName = 255;
constexpr std::size_t kLongestPrincipalName = 1024;
constexpr std::string_view kNeverInNames = "\"/[]:;|=,+*?<>";

// The characters of UTF-8 text as Windows counts them: one UTF-16 unit for each character, two
// for one beyond the Basic Multilingual Plane (a four-byte sequence).
std::size_t Utf16Length(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++length;
    if (byte >= 0xF0) ++length;
  }
  return length;
}

// Why text, which starts with "S-", is no SID; empty for a SID: "S-1-", the authority and its
// sub-authorities, decimal numbers joined by dashes, within Windows' limits.
std::string SidFault(std::string_view text) {
  constexpr std::string_view kForm = "S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001";
  if (text.substr(1, 3) != "-1-") return std::string(kForm);
  std::size_t subAuthorities = 0;
  for (std::string_view rest = text.substr(4);; ++subAuthorities) {
    const std::string_view digits = rest.substr(0, rest.find('-'));
    std::uint32_t value = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || end != digits.data() + digits.size()) return std::string(kForm);
    if (status == std::errc::result_out_of_range)
      return "its numbers have 32 bits (at most 4294967295), and " + Quoted(digits) + " is larger";
    if (digits.size() == rest.size()) break;
    rest.remove_prefix(digits.size() + 1);
  }
  if (subAuthorities > kMostSubAuthorities) {
    return "a SID has at most " + std::to_string(kMostSubAuthorities) + " sub-authorities after its authority, this one " +
           std::to_string(subAuthorities);
  }
  return {};
}

// Why an account name is longer than Windows allows; empty when it is not.
std::string LengthFault(std::string_view name) {
  const auto over = [](std::string_view what, std::size_t most, std::size_t length) {
    return "longer than " + std::string(what) + " can be: at most " + std::to_string(most) + " characters, this one " +
           std::to_string(length);
  };
  if (const std::size_t backslash = name.find('\\'); backslash != std::string_view::npos) {
    const std::string_view domain = name.substr(0, backslash);
    const std::size_t most = domain.find('.') == std::string_view::npos ? kLongestNetbiosName : kLongestDnsName;
    if (Utf16Length(domain) > most)
      return "names a domain " + over(most == kLongestDnsName ? "a DNS domain name" : "a domain's NetBIOS name", most,
                                      Utf16Length(domain));
    name.remove_prefix(backslash + 1);
  } else if (name.find('@') != std::string_view::npos) {
    const std::size_t length = Utf16Length(name);
    return length > kLongestPrincipalName ? "is " + over("a user principal name", kLongestPrincipalName, length)
                                          : std::string();
  }
  if (Utf16Length(name) > kLongestUserName) return "is " + over("a user name", kLongestUserName, Utf16Length(name));
  return {};
}

}  // namespace

std::optional<UserForm> ParseUserArgument(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "--for-user needs a user: an account name (user, DOMAIN\\user) or a SID (S-1-5-21-...)";
    return std::nullopt;
  }
  if (text.starts_with("S-") || text.starts_with("s-")) {
    const std::string fault = SidFault(text);
    if (fault.empty()) return UserForm::Sid;
    error = "--for-user " + Quoted(text) + " is not a SID: " + fault;
    return std::nullopt;
  }
  std::size_t backslashes = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || kNeverInNames.find(c) != std::string_view::npos) {
      error = "--for-user " + Quoted(text) + " is no account name: it holds a character no account name has";
      return std::nullopt;
    }
    if (c == '\\') ++backslashes;
  }
  if (backslashes > 1 || text.front() == '\\' || text.back() == '\\' || text.front() == ' ' || text.back() == ' ') {
    error = "--for-user " + Quoted(text) + " is no account name: give user, DOMAIN\\user or user@domain";
    return std::nullopt;
  }
  if (const std::string fault = LengthFault(text); !fault.empty()) {
    error = "--for-user " + Quoted(text) + " " + fault;
    return std::nullopt;
  }
  return UserForm::Name;
}

ExitStatus ExitStatusOf(UserFailure failure) {
  switch (failure) {
    case UserFailure::NoSuchAccount:
    case UserFailure::NotAUser:
    case UserFailure::NoProfile:
    case UserFailure::UntrustedFolder:
      return ExitStatus::Usage;
    case UserFailure::Platform:
      return ExitStatus::Error;
  }
  return ExitStatus::Error;
}

std::string LocalSystemRefusal(const StationFacts& facts) {
  if (!facts.SetWritesSystemDesktop()) return {};
  return "talopts runs as LocalSystem (" + std::string(kLocalSystemSid) + "), and a set on this station writes the desktop options (the shell "
         "restriction policies and the Power User Menu folder) of the user it runs as: the system account's own "
         "profile, which nobody logs on with. Nothing was read or written. Name the user whose desktop is meant, "
         "usually the one who logs on at the station automatically: --for-user NAME or --for-user SID.";
}

std::string AccountText(const std::string& name, const std::string& sid) {
  std::string text = name.empty() ? "an account whose name cannot be looked up" : name;
  if (!sid.empty()) text += " (" + sid + ")";
  return text;
}

}  // namespace talopts
