/*
 * Holds the small rules shared by the text and JSON reports: naming a result code, turning it into
 * an exit status, telling whose account is meant, and cutting the library's text into lines.
 */
#include "reading.h"

#include "desktop_user.h"
#include "options.h"

namespace talopts {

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

int ExitStatus(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK:
      return 0;
    case TAL_STATUS_ADJUSTED:
      return 1;
    default:
      return 2;
  }
}

// processSid is filled only with --for-user, when userSid has been replaced by the other user's.
bool StationFacts::ProcessIsLocalSystem() const { return (forUser ? processSid : userSid) == kLocalSystemSid; }

bool StationFacts::DesktopOfSystemAccount() const { return userSid == kLocalSystemSid; }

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

}  // namespace talopts
