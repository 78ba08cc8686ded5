#include "read_options.h"

#include "auto_logon.h"
#include "change_mark.h"
#include "call_frame.h"
#include "consistency_rules.h"
#include "desktop_options.h"
#include "diagnostic_lines.h"
#include "power_user_menu.h"
#include "result_fold.h"
#include "security_status.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "station_lock.h"

namespace tal {
namespace {

// An unreadable service is an error; a group that is partly on is readable but describes no
// word; a group that is off simply leaves its bit clear.
void ReadServiceGroup(const ServiceEntry* group, StartOptions bit, bool secure,
                      const MessageBuffer& buffer, StartOptions& options, std::uint32_t& result) {
  ServiceTexts texts;
  const char* accessText = nullptr;
  const char* startTypeText = nullptr;
  if (CheckServiceGroup(group, secure, texts, accessText, startTypeText)) {
    options |= bit;
  } else if (accessText != nullptr) {
    FoldError(result);
    buffer.Append(accessText);
  } else if (startTypeText != nullptr) {
    FoldAdjusted(result);
    buffer.Append(startTypeText);
  }
}

}  // namespace

const char* UnfinishedLine(StationLock::Outcome lock) {
  switch (lock) {
    case StationLock::Outcome::Busy:
      return lines::kReadDuringChange;
    case StationLock::Outcome::TakenOver:
      return lines::kReadAfterAbandonedChange;
    case StationLock::Outcome::Taken:
    case StationLock::Outcome::Unavailable:
      break;
  }
  return ChangeLeftUnfinished() ? lines::kChangeUnfinished : nullptr;
}

std::uint32_t ReadCurrentStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer,
                                      DesktopMode* desktop) {
  options = 0;
  if (desktop != nullptr) *desktop = DesktopMode::Inconsistent;
  std::uint32_t result = TAL_STATUS_OK;

  bool automatic = false;
  if (!ReadAutoAdminLogon(automatic)) {
    FoldError(result);
    buffer.Append(lines::kAutoAdminLogonUnreadable);
  } else if (!automatic) {
    options |= TAL_OPT_MANUAL_LOGON;
  }

  for (const ServiceGroup& group : ServiceGroups) {
    ReadServiceGroup(group.rows, group.option, secure, buffer, options, result);
  }

  // A secured station leaves its desktop to Group Policy: neither the policies nor the menu
  // folder are looked at, and both desktop bits stay clear.
  if (!secure) {
    DesktopMode mode = DesktopMode::Inconsistent;
    if (ReadDesktopMode(mode, buffer)) {
      if (desktop != nullptr) *desktop = mode;
      options |= DesktopOptionsOf(mode);
    } else {
      FoldAdjusted(result);
    }

    // Without the folder's path there is nothing to judge the policies against. An open desktop
    // keeps the user's menu home; a restricted one has none in the menu folder.
    bool agrees = true;
    if (!MenuAgreesWith((options & TAL_OPT_RESTRICTED_DESKTOP) != 0, agrees)) {
      FoldAdjusted(result);
      buffer.Append(lines::kMenuPathNotFormed);
      return result;
    }
    if (!agrees) {
      FoldAdjusted(result);
      buffer.Append(lines::kMenuDisagrees);
    }
  }

  // The rules judge only a reading that met nothing else wrong; otherwise the raw reading stands.
  if (result == TAL_STATUS_OK && !ValidateStartOptions(options, secure, buffer)) {
    FoldAdjusted(result);
  }
  return result;
}

}  // namespace tal

extern "C" uint32_t TalGetStartOptions(uint32_t* options, char* text, uint32_t capacity) noexcept {
  tal::CallFrame frame;
  // No word to write to: nothing is read, nothing is written, and the caller hears of it.
  if (options == nullptr) return TAL_STATUS_ERROR;
  const tal::MessageBuffer buffer{text, capacity};

  // A change in progress is waited for, so that the reading never reports part of it as a
  // clean state. One that outlasts the wait, or that ended midway, is read as it stands, and
  // said so.
  const tal::StationLock lock(tal::StationLock::Use::Reading);
  const char* unfinished = tal::UnfinishedLine(lock.outcome());
  if (unfinished != nullptr) buffer.Append(unfinished);

  const bool secure = tal::IsSecureMode();
  std::uint32_t result = tal::ReadCurrentStartOptions(*options, secure, buffer);
  if (unfinished != nullptr) tal::FoldAdjusted(result);
  return result;
}
