#include "auto_logon.h"
#include "change_mark.h"
#include "call_frame.h"
#include "change_record.h"
#include "consistency_rules.h"
#include "desktop_options.h"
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

// Which folder held the user's menu, from the desktop mode in force before the change: what a
// user without a record of it is taken to have.
UsersMenu UsersMenuFromDesktop(DesktopMode before) {
  switch (before) {
    case DesktopMode::Open:
      return UsersMenu::InMenuFolder;
    case DesktopMode::Restricted:
    case DesktopMode::RestrictedNoShutdown:
      return UsersMenu::InBackup;
    case DesktopMode::Inconsistent:
      break;
  }
  return UsersMenu::Unknown;
}

// A menu step that did not move the folders is an error with the reason.
void FoldMenuOutcome(MenuOutcome outcome, std::uint32_t& result, const MessageBuffer& buffer) {
  switch (outcome) {
    case MenuOutcome::Done:
      return;
    case MenuOutcome::PathRefused:
      buffer.Append(lines::kMenuPathRefused);
      break;
    case MenuOutcome::LinkOnPath:
      buffer.Append(lines::kMenuLinkOnPath);
      break;
    case MenuOutcome::Failed:
      buffer.Append(lines::kMenuNotMoved);
      break;
  }
  FoldError(result);
}

}  // namespace
}  // namespace tal

extern "C" uint32_t TalSetStartOptions(uint32_t requested, char* text, uint32_t capacity) noexcept {
  tal::CallFrame frame;
  // The call's lines are kept for its record as well as handed to the caller.
  char lines[TAL_TEXT_CAPACITY] = "";
  const tal::MessageBuffer buffer{text, capacity, lines, sizeof lines};

  // One change at a time across the station, from the reading of the options in force to the
  // record: two changes that interleaved could leave a state that neither asked for.
  const tal::StationLock lock(tal::StationLock::Use::Change);
  if (!lock.Held()) {
    buffer.Append(lock.RefusalLine());
    return TAL_STATUS_ERROR;
  }

  // The options in force before anything changes, read exactly as TalGetStartOptions would,
  // under the first secure answer and without a word of text.
  StartOptions previous = 0;
  tal::DesktopMode desktopBefore = tal::DesktopMode::Inconsistent;
  tal::ReadCurrentStartOptions(previous, tal::IsSecureMode(), tal::MessageBuffer{}, &desktopBefore);

  // The second answer governs the correction and every write.
  const bool secure = tal::IsSecureMode();
  StartOptions applied = requested;
  uint32_t result = TAL_STATUS_OK;
  if (!tal::ValidateStartOptions(applied, secure, buffer)) tal::FoldAdjusted(result);

  // Every setting is attempted whatever the earlier ones gave; a failure only marks the result.
  // The mark stays set until the record is written: a change that ends midway is never read as
  // a clean state, and the next change, which writes every setting, clears it.
  tal::MarkChangeBegun();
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
    if (!tal::ApplyDesktopMode(tal::DesktopModeOf(applied), buffer)) tal::FoldError(result);
    const tal::MenuOutcome menu = tal::MovePowerUserMenu(restricted ? tal::MenuSwap::Hide : tal::MenuSwap::GiveBack,
                                                         tal::UsersMenuFromDesktop(desktopBefore));
    tal::FoldMenuOutcome(menu, result, buffer);
  }

  tal::ReportStartOptionsChange(previous, requested, applied, result, lines);
  // A mark left set makes every reading say the change did not finish: the change is not done.
  // One that could be neither set nor cleared was never set by this change.
  if (!tal::MarkChangeFinished() && tal::ChangeLeftUnfinished()) {
    tal::FoldError(result);
    buffer.Append(tal::lines::kChangeMarkNotCleared);
  }
  return result;
}
