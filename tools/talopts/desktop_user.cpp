/*
 * Judges, from text and reported facts alone, whose desktop is meant and how a failure ends.
 * ParseUserArgument sorts what --for-user was given by its spelling only; whether such an account
 * exists is found out later, in FindAccount, and ExitStatusOf turns the resulting UserFailure into
 * an exit status. No state is kept, and a refusal travels as text: in error, or as a string that
 * is empty when there is none.
 */
#include "desktop_user.h"

#include <cctype>

#include "options.h"
#include "report.h"

namespace talopts {
namespace {

// A SID as text: "S-1-" and dash-separated decimal numbers, the first the authority.
bool IsSidText(std::string_view text) {
  if (text.size() < 5 || (text[0] != 'S' && text[0] != 's') || text.substr(1, 3) != "-1-") return false;
  bool digit = false;
  // substr(4) starts after "S-1-", and digit says whether the current number has a digit yet.
  // "S-1-5-18" leaves "5-18" and passes, while "S-1-5--18" stops at the second dash and "S-1-5-"
  // fails at the end.
  for (const char c : text.substr(4)) {
    if (c == '-') {
      if (!digit) return false;
      digit = false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// A domain's name, a backslash and a user name of 20 characters, or a user principal name.
constexpr std::size_t kLongestAccount = 256;
constexpr std::string_view kNeverInNames = "\"/[]:;|=,+*?<>";

}  // namespace

std::optional<UserForm> ParseUserArgument(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "--for-user needs a user: an account name (user, DOMAIN\\user) or a SID (S-1-5-21-...)";
    return std::nullopt;
  }
  // The prefix settles the form: "S-team" is refused as a bad SID and not tried as a name.
  if (text.starts_with("S-") || text.starts_with("s-")) {
    if (IsSidText(text)) return UserForm::Sid;
    error = "--for-user " + Quoted(text) + " is not a SID: S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001";
    return std::nullopt;
  }
  if (text.size() > kLongestAccount) {
    error = "--for-user " + Quoted(text) + " is longer than an account name can be";
    return std::nullopt;
  }
  std::size_t backslashes = 0;
  for (const char c : text) {
    // Without the unsigned byte, the parts of a non-ASCII UTF-8 character would be negative where
    // char is signed and would pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || kNeverInNames.find(c) != std::string_view::npos) {
      error = "--for-user " + Quoted(text) + " is no account name: it holds a character no account name has";
      return std::nullopt;
    }
    if (c == '\\') ++backslashes;
  }
  // The text is not empty here, so front and back exist.
  if (backslashes > 1 || text.front() == '\\' || text.back() == '\\' || text.front() == ' ' || text.back() == ' ') {
    error = "--for-user " + Quoted(text) + " is no account name: give user, DOMAIN\\user or user@domain";
    return std::nullopt;
  }
  return UserForm::Name;
}

int ExitStatusOf(UserFailure failure) {
  switch (failure) {
    case UserFailure::NoSuchAccount:
    case UserFailure::NotAUser:
    case UserFailure::NoProfile:
      return kUsageStatus;
    case UserFailure::Platform:
      return ExitStatus(TAL_STATUS_ERROR);
  }
  return ExitStatus(TAL_STATUS_ERROR);
}

std::string LocalSystemRefusal(const StationFacts& facts) {
  if (!facts.ProcessIsLocalSystem() || facts.forUser || !SetTouchesDesktop(facts)) return {};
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
