// Event reports as Wine prints them on its debug channels. Wine's event log keeps no records,
// but with WINEDEBUG "fixme+advapi,+eventlog" every call leaves these lines on standard error,
// each prefixed with the calling thread's id in hex:
//   0024:fixme:advapi:RegisterEventSourceW (L"",L"Orvane Startup Options"): stub
//   0024:fixme:advapi:ReportEventW (00000000CAFE4242,0x0002,0x0000,0x00000000,000000000021FD00,0x0002,0x00000000,...): stub
//   0024:warn:eventlog:ReportEventW L"first insertion string"
//   0024:warn:eventlog:ReportEventW L"second insertion string"
// The arguments are the handle, type, category, event id, user SID pointer, number of strings,
// raw data size, strings and data; each string follows on a line of its own, escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winedebug {

struct EventReport {
  std::wstring source;  // of the latest registration before the report; empty if none was seen
  std::uint16_t type = 0;
  std::uint16_t category = 0;
  std::uint32_t eventId = 0;
  bool userSid = false;  // a SID was passed (Wine prints only its address)
  std::uint32_t rawDataSize = 0;
  std::uint16_t stringCount = 0;
  std::vector<std::wstring> strings;
  std::vector<bool> cut;   // each string that Wine cut short (it prints at most a few hundred characters)
  bool truncated = false;  // some string was cut
};

// The reports made on this thread, in order, from whole lines of text. A report whose strings
// are missing from the text has fewer strings than stringCount.
std::vector<EventReport> ParseEventReports(std::string_view text, std::uint32_t threadId);

// One escaped string as Wine prints it: L"..." with \n, \r, \t, \", \\ and \hhhh escapes,
// followed by "..." when cut short. Advances pos past it; false when pos holds none.
bool DecodeDebugString(std::string_view text, std::size_t& pos, std::wstring& out, bool& truncated);

}  // namespace winedebug
