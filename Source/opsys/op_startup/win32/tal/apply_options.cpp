#include "auto_logon.h"
#include "call_frame.h"
#include "change_record.h"
#include "consistency_rules.h"
#include "power_user_menu.h"
#include "read_options.h"
#include "security_status.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"

namespace tal {
namespace {

// Switches one group; a failure hands back the services it could not update, when it can.
bool ApplyGroup(const ServiceEntry* group, bool on, bool secure, const MessageBuffer& buffer) {
  const char* failureText = nullptr;
  if (ApplyServiceGroup(group, on, secure, failureText)) return true;
  if (failureText != nullptr) buffer.Append(failureText);
  return false;
}

}  // namespace
}  // namespace tal

extern "C" uint32_t TalSetStartOptions(uint32_t requested, char* text, uint32_t capacity) {
  tal::CallFrame frame;
  const tal::MessageBuffer buffer{text, capacity};

  // The options in force before anything changes, read exactly as TalGetStartOptions would,
  // under the first secure answer and without a word of text.
  StartOptions previous = 0;
  tal::ReadCurrentStartOptions(previous, tal::IsSecureMode(), tal::MessageBuffer{});

  // The second answer governs the correction and every write.
  const bool secure = tal::IsSecureMode();
  StartOptions applied = requested;
  uint32_t result =
      tal::ValidateStartOptions(applied, secure, buffer) ? TAL_STATUS_OK : TAL_STATUS_ADJUSTED;

  // Every setting is attempted whatever the earlier ones gave; a failure only marks the result.
  if (!tal::WriteAutoAdminLogon((applied & TAL_OPT_MANUAL_LOGON) == 0)) {
    result = TAL_STATUS_ERROR;
    buffer.Append("Error updating autologon options!\n");
  }
  if (!tal::ApplyGroup(tal::ServicesGroup, (applied & TAL_OPT_SERVICES) != 0, secure, buffer)) {
    result = TAL_STATUS_ERROR;
  }
  if (!tal::ApplyGroup(tal::MeshGroup, (applied & TAL_OPT_MESH) != 0, secure, buffer)) {
    result = TAL_STATUS_ERROR;
  }

  // A secured station's desktop belongs to Group Policy: whatever the word says, the policies
  // and the menu folder stay as they are.
  if (!secure) {
    const bool restricted = (applied & TAL_OPT_RESTRICTED_DESKTOP) != 0;
    const tal::DesktopMode mode = !restricted                                ? tal::Open
                                  : (applied & TAL_OPT_RESTRICTED_SHUTDOWN) ? tal::RestrictedNoShutdown
                                                                            : tal::Restricted;
    const bool policiesWritten = tal::ApplyDesktopMode(mode, buffer);
    const bool menuSwapped = tal::SwapPowerUserMenu(/*restore=*/!restricted);
    if (!policiesWritten || !menuSwapped) result = TAL_STATUS_ERROR;
  }

  tal::ReportStartOptionsChange(previous, requested, applied, result);
  return result;
}
