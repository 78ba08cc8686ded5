#include "auto_logon.h"
#include "call_frame.h"
#include "change_record.h"
#include "consistency_rules.h"
#include "diagnostic_lines.h"
#include "power_user_menu.h"
#include "read_options.h"
#include "result_fold.h"
#include "security_status.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"
#include "station_lock.h"

namespace tal {
namespace {

// Switches one group; a failure hands back the services it could not update, when it can.
bool ApplyGroup(const ServiceEntry* group, bool on, bool secure, const MessageBuffer& buffer) {
  ServiceTexts texts;
  const char* failureText = nullptr;
  if (ApplyServiceGroup(group, on, secure, texts, failureText)) return true;
  if (failureText != nullptr) buffer.Append(failureText);
  return false;
}

// Why the lock could not be had at all.
const char* UnavailableLine(StationLock::Reason reason) {
  switch (reason) {
    case StationLock::Reason::NameTaken:
      return lines::kChangeLockNameTaken;
    case StationLock::Reason::AccessDenied:
      return lines::kChangeLockDenied;
    case StationLock::Reason::Failed:
      break;
  }
  return lines::kChangeUnlocked;
}

// Why a change did not go ahead when the station-wide lock could not be had; nothing else is
// written, recorded or read then.
const char* RefusalLine(const StationLock& lock) {
  switch (lock.outcome()) {
    case StationLock::Outcome::Busy:
      return lines::kChangeBusy;
    case StationLock::Outcome::Unavailable:
      return UnavailableLine(lock.reason());
    case StationLock::Outcome::Taken:
    case StationLock::Outcome::TakenOver:
      break;
  }
  return lines::kChangeUnlocked;
}

// The desktop mode a corrected word stands for.
DesktopMode DesktopModeOf(StartOptions applied) {
  if ((applied & TAL_OPT_RESTRICTED_DESKTOP) == 0) return DesktopMode::Open;
  if ((applied & TAL_OPT_RESTRICTED_SHUTDOWN) != 0) return DesktopMode::RestrictedNoShutdown;
  return DesktopMode::Restricted;
}

}  // namespace
}  // namespace tal

extern "C" uint32_t TalSetStartOptions(uint32_t requested, char* text, uint32_t capacity) noexcept {
  tal::CallFrame frame;
  const tal::MessageBuffer buffer{text, capacity};

  // One change at a time across the station, from the reading of the options in force to the
  // record: two changes that interleaved could leave a state that neither asked for.
  const tal::StationLock lock(tal::StationLock::Use::Change);
  if (!lock.Held()) {
    buffer.Append(tal::RefusalLine(lock));
    return TAL_STATUS_ERROR;
  }

  // The options in force before anything changes, read exactly as TalGetStartOptions would,
  // under the first secure answer and without a word of text.
  StartOptions previous = 0;
  tal::ReadCurrentStartOptions(previous, tal::IsSecureMode(), tal::MessageBuffer{});

  // The second answer governs the correction and every write.
  const bool secure = tal::IsSecureMode();
  StartOptions applied = requested;
  uint32_t result = TAL_STATUS_OK;
  if (!tal::ValidateStartOptions(applied, secure, buffer)) tal::FoldAdjusted(result);

  // Every setting is attempted whatever the earlier ones gave; a failure only marks the result.
  if (!tal::WriteAutoAdminLogon((applied & TAL_OPT_MANUAL_LOGON) == 0)) {
    tal::FoldError(result);
    buffer.Append(tal::lines::kAutoAdminLogonNotWritten);
  }
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    if (!tal::ApplyGroup(group.rows, (applied & group.option) != 0, secure, buffer)) tal::FoldError(result);
  }

  // A secured station's desktop belongs to Group Policy: whatever the word says, the policies
  // and the menu folder stay as they are.
  if (!secure) {
    const bool restricted = (applied & TAL_OPT_RESTRICTED_DESKTOP) != 0;
    const bool policiesWritten = tal::ApplyDesktopMode(tal::DesktopModeOf(applied), buffer);
    const bool menuSwapped =
        tal::SwapPowerUserMenu(restricted ? tal::MenuSwap::Hide : tal::MenuSwap::GiveBack);
    if (!policiesWritten || !menuSwapped) tal::FoldError(result);
  }

  tal::ReportStartOptionsChange(previous, requested, applied, result);
  return result;
}
