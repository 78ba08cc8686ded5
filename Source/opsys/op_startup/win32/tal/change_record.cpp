#include "change_record.h"

#include <cstring>

#include "bounded_text.h"
#include "handles.h"
#include "option_table.h"

namespace tal {
namespace {

// The largest insertion string that the event log accepts; each string is built in a buffer
// of this size, and a third one holds each settings line while it is formatted.
constexpr std::size_t kStringSize = 31839;

constexpr const char* kNewSettings = "\nNew settings are: services %s, Mesh networking %s, %slogon";
constexpr const char* kRequestedSettings = "\nHowever, requested: services %s, Mesh networking %s, %slogon";
constexpr const char* kPreviousSettings = "\nPrevious settings were: services %s, Mesh networking %s, %slogon";

// The record's settings lines name the five options in words of their own, which an option added
// to the table must get here too.
static_assert(kOptionCount == 5, "a new option needs its words in the settings lines of the change record");

// One settings line for word, appended to destination. Bits outside the five are not shown.
// "auto" has no trailing space, so automatic logon reads as the single word autologon.
void AppendSettingsLine(char* destination, char* line, const char* format, std::uint32_t word) {
  BoundedFormat(line, kStringSize, format, (word & TAL_OPT_SERVICES) ? "on" : "off",
                (word & TAL_OPT_MESH) ? "on" : "off", (word & TAL_OPT_MANUAL_LOGON) ? "manual " : "auto");
  if (word & TAL_OPT_RESTRICTED_DESKTOP) BoundedAppend(line, kStringSize, ", restricted desktop enabled");
  if (word & TAL_OPT_RESTRICTED_SHUTDOWN) BoundedAppend(line, kStringSize, ", restricted shut down enabled");
  BoundedAppend(destination, kStringSize, line);
}

// Each of the call's lines on a line of its own, each starting with its line break as the
// settings lines do, without the line end the diagnostics text gives it.
void AppendCallLines(char* destination, char* line, const char* lines) {
  for (const char* at = lines; lines != nullptr && *at != '\0';) {
    std::size_t length = 0;
    while (at[length] != '\0' && at[length] != '\n') ++length;
    const bool ended = at[length] == '\n';
    std::size_t kept = length;
    if (kept > 0 && at[kept - 1] == '\t') --kept;
    if (kept + 2 <= kStringSize) {
      line[0] = '\n';
      std::memcpy(line + 1, at, kept);
      line[kept + 1] = '\0';
      BoundedAppend(destination, kStringSize, line);
    }
    at += length + (ended ? 1 : 0);
  }
}

const char* Summary(StartOptions previous, StartOptions applied, std::uint32_t result) {
  if (result == TAL_STATUS_ERROR) {
    return "Orvane startup options did not change.There was an error setting the requested options (see details).";
  }
  const bool wasOn = (previous & TAL_OPT_SERVICES) != 0;
  const bool isOn = (applied & TAL_OPT_SERVICES) != 0;
  if (wasOn && !isOn) return "Orvane has been turned OFF.";
  if (isOn && !wasOn) return "Orvane has been turned ON.";
  return "Orvane startup options have changed.";
}

}  // namespace

void ReportStartOptionsChange(StartOptions previous, std::uint32_t requested, StartOptions applied,
                              std::uint32_t result, const char* lines) {
  LocalMemory summaryBlock(LocalAlloc(LPTR, kStringSize));
  LocalMemory detailsBlock(LocalAlloc(LPTR, kStringSize));
  LocalMemory lineBlock(LocalAlloc(LPTR, kStringSize));
  if (!summaryBlock || !detailsBlock || !lineBlock) return;
  char* summary = static_cast<char*>(summaryBlock.get());
  char* details = static_cast<char*>(detailsBlock.get());
  char* line = static_cast<char*>(lineBlock.get());

  BoundedAppend(summary, kStringSize, Summary(previous, applied, result));
  AppendSettingsLine(summary, line, kNewSettings, applied);

  // The details of an error record tell what "(see details)" points at: the settings before the
  // call and what failed, one line each as the call wrote them.
  if (result != TAL_STATUS_ERROR) {
    if (result != TAL_STATUS_OK) AppendSettingsLine(details, line, kRequestedSettings, requested);
    AppendSettingsLine(details, line, kPreviousSettings, previous);
  } else {
    AppendSettingsLine(details, line, kPreviousSettings, previous);
    AppendCallLines(details, line, lines);
  }

  // The record names the user of the calling process's token.
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return;
  DWORD needed = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return;
  LocalMemory userBlock(LocalAlloc(LMEM_FIXED, needed));
  if (!userBlock) return;
  if (!GetTokenInformation(token.get(), TokenUser, userBlock.get(), needed, &needed)) return;
  const TOKEN_USER* user = static_cast<const TOKEN_USER*>(userBlock.get());

  EventSource source(RegisterEventSourceA(nullptr, kEventSource));
  if (!source) return;
  LPCSTR strings[2] = {summary, details};
  const WORD type = result == TAL_STATUS_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE;
  ReportEventA(source.get(), type, /*category=*/0, /*eventId=*/0, user->User.Sid, 2,
               /*dataSize=*/0, strings, /*rawData=*/nullptr);
}

}  // namespace tal
