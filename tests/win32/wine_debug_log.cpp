/*
 * Turns the text Wine leaves on standard error back into event reports for one thread.
 * ParseEventReports walks the text line by line, keeps the lines with that thread's prefix, and
 * carries two things from one to the next: the latest source name and whether the newest report
 * still waits for strings. Registration and report lines go to a parser of their own; quoted
 * strings, in registrations and on string lines, go through DecodeDebugString. Lines of no known
 * shape are passed over without an error.
 */
#include "wine_debug_log.h"

#include <charconv>
#include <cstdio>

namespace winedebug {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The whole field must be hex that fits T: an empty field, trailing characters or overflow give
// false. The 0x goes first because from_chars does not accept it, so "0x0002" and
// "000000000021FD00" both parse.
template <typename T>
bool ParseHex(std::string_view field, T& value) {
  if (field.substr(0, 2) == "0x") field.remove_prefix(2);
  if (field.empty()) return false;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
  return error == std::errc() && end == field.data() + field.size();
}

// Splits "a,b,c" at the commas.
std::vector<std::string_view> Fields(std::string_view list) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = list.find(',', start)) != std::string_view::npos; start = comma + 1) {
    fields.push_back(list.substr(start, comma - start));
  }
  // What follows the last comma is a field too, so an empty list gives one empty field, not none.
  fields.push_back(list.substr(start));
  return fields;
}

// "fixme:advapi:ReportEventW (...): stub" -> the report's fields, strings still to come.
bool ParseReportCall(std::string_view arguments, EventReport& report) {
  if (arguments.empty() || arguments.front() != '(') return false;
  const std::size_t close = arguments.find(')');
  if (close == std::string_view::npos) return false;
  const auto fields = Fields(arguments.substr(1, close - 1));
  // The handle and the last two fields, the string and data pointers, count here but are not read.
  if (fields.size() != 9) return false;
  // Only zero or not matters, but a pointer needs all 64 bits: in a narrower type a high address
  // would overflow and fail the line.
  std::uint64_t sid = 0;
  if (!ParseHex(fields[1], report.type) || !ParseHex(fields[2], report.category) ||
      !ParseHex(fields[3], report.eventId) || !ParseHex(fields[4], sid) ||
      !ParseHex(fields[5], report.stringCount) || !ParseHex(fields[6], report.rawDataSize)) {
    return false;
  }
  report.userSid = sid != 0;
  return true;
}

// "(L"server",L"source"): stub" -> the source; a null server prints as (null).
bool ParseRegistration(std::string_view arguments, std::wstring& source) {
  std::size_t pos = 1;
  std::wstring server;
  bool truncated = false;
  if (arguments.substr(0, 1) != "(") return false;
  if (arguments.substr(pos, 6) == "(null)") {
    pos += 6;
  } else if (!DecodeDebugString(arguments, pos, server, truncated)) {
    return false;
  }
  if (arguments.substr(pos, 1) != ",") return false;
  ++pos;
  return DecodeDebugString(arguments, pos, source, truncated);
}

}  // namespace

// Writes pos, out and truncated only on reaching the closing quote, so a failure leaves them as
// they were. In L"a",L"b" from 0 the quote is at index 3 and pos ends at 4, on the comma. A pos
// beyond the end of text makes substr throw.
bool DecodeDebugString(std::string_view text, std::size_t& pos, std::wstring& out, bool& truncated) {
  if (text.substr(pos, 2) != "L\"") return false;
  std::wstring decoded;
  for (std::size_t i = pos + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      pos = i + 1;
      truncated = text.substr(pos, 3) == "...";
      if (truncated) pos += 3;
      out = std::move(decoded);
      return true;
    }
    if (c != '\\') {
      // Through unsigned char, so that a byte from 0x80 up is not sign-extended.
      decoded.push_back(static_cast<unsigned char>(c));
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'n': decoded.push_back(L'\n'); break;
      case 'r': decoded.push_back(L'\r'); break;
      case 't': decoded.push_back(L'\t'); break;
      case '"': decoded.push_back(L'"'); break;
      case '\\': decoded.push_back(L'\\'); break;
      default: {  // any other character as four hex digits
        if (i + 4 > text.size()) return false;
        const std::string_view digits = text.substr(i, 4);
        // ParseHex alone would strip a 0x and take "0x41" for a unit.
        for (char d : digits) {
          if (!IsHex(d)) return false;
        }
        std::uint16_t unit = 0;
        if (!ParseHex(digits, unit)) return false;
        decoded.push_back(static_cast<wchar_t>(unit));
        // Leaves i on the last digit; the loop's own step moves past it.
        i += 3;
      }
    }
  }
  return false;
}

std::vector<EventReport> ParseEventReports(std::string_view text, std::uint32_t threadId) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04x:", static_cast<unsigned>(threadId));
  const std::string_view ours(prefix);

  std::vector<EventReport> reports;
  std::wstring source;
  bool collecting = false;  // the last report still waits for strings
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, ours.size()) != ours) continue;
    line.remove_prefix(ours.size());

    constexpr std::string_view kRegister = "fixme:advapi:RegisterEventSourceW ";
    constexpr std::string_view kReport = "fixme:advapi:ReportEventW ";
    constexpr std::string_view kString = ":eventlog:ReportEventW ";
    if (line.substr(0, kRegister.size()) == kRegister) {
      std::wstring named;
      if (ParseRegistration(line.substr(kRegister.size()), named)) source = named;
      collecting = false;
    } else if (line.substr(0, kReport.size()) == kReport) {
      EventReport report;
      report.source = source;
      // A report line that does not parse stops the collecting, so its strings cannot land in the
      // report before it.
      collecting = ParseReportCall(line.substr(kReport.size()), report);
      if (collecting) reports.push_back(std::move(report));
    } else if (const std::size_t at = line.find(kString); at != std::string_view::npos && collecting) {
      EventReport& report = reports.back();
      std::size_t pos = at + kString.size();
      std::wstring value;
      bool truncated = false;
      // The count is checked here as well because a report announcing no strings still starts out
      // collecting.
      if (DecodeDebugString(line, pos, value, truncated) && report.strings.size() < report.stringCount) {
        report.strings.push_back(std::move(value));
        report.cut.push_back(truncated);
        report.truncated = report.truncated || truncated;
      }
      collecting = report.strings.size() < report.stringCount;
    }
  }
  return reports;
}

}  // namespace winedebug
