#include "consistency_rules.h"

#include "handles.h"
#include "registry_paths.h"
#include "security_status.h"

namespace tal {
namespace {

constexpr REGSAM kAutologonAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY;

}  // namespace

bool HasAutologonCredentials() {
  RegKey key;
  if (OpenKey(key, HKEY_LOCAL_MACHINE, kAutologonKey, kAutologonAccess) != ERROR_SUCCESS) return false;
  char userName[40];
  userName[0] = '\0';
  DWORD size = sizeof userName;
  if (RegQueryValueExA(key.get(), "UserName", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(userName), &size) != ERROR_SUCCESS) {
    return false;
  }
  return userName[0] != '\0';
}

bool ValidateStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer) {
  bool unchanged = true;
  const auto has = [&options](StartOptions bit) { return (options & bit) != 0; };
  const auto correct = [&](StartOptions set, StartOptions clear, const char* line) {
    options = (options | set) & ~clear;
    buffer.Append(line);
    unchanged = false;
  };

  if (options & ~TAL_OPT_VALID_MASK) {
    correct(0, ~TAL_OPT_VALID_MASK, "Unknown startup flags found.\n");
  }
  // The station is asked before the word is looked at, so both questions are put on every run.
  if (IsDomainController() && !has(TAL_OPT_MANUAL_LOGON)) {
    correct(TAL_OPT_MANUAL_LOGON, 0, "AutoLogon disabled (this is a Domain Controller)\n");
  }
  if (secure && !HasAutologonCredentials() && !has(TAL_OPT_MANUAL_LOGON)) {
    correct(TAL_OPT_MANUAL_LOGON, 0, "AutoLogon disabled (no logon credentials provided)\n");
  }
  // The next three rules take the restricted desktop away, each for its own reason; they clear
  // the same bit, so at most one of their lines is written.
  if (secure && has(TAL_OPT_RESTRICTED_DESKTOP)) {
    correct(0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (using Group Policy)\n");
  }
  if (!has(TAL_OPT_SERVICES) && has(TAL_OPT_RESTRICTED_DESKTOP)) {
    correct(0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (Orvane is off)\n");
  }
  if (has(TAL_OPT_MANUAL_LOGON) && has(TAL_OPT_RESTRICTED_DESKTOP)) {
    correct(0, TAL_OPT_RESTRICTED_DESKTOP, "Restricted desktop disabled (not used with manual logon)\n");
  }
  if (!has(TAL_OPT_RESTRICTED_DESKTOP) && has(TAL_OPT_RESTRICTED_SHUTDOWN)) {
    correct(0, TAL_OPT_RESTRICTED_SHUTDOWN, "Shut down access enabled (not using restricted desktop)\n");
  }
  if (has(TAL_OPT_SERVICES) && !has(TAL_OPT_MESH)) {
    correct(TAL_OPT_MESH, 0, "Mesh networking enabled (Orvane is on)\n");
  }
  return unchanged;
}

}  // namespace tal
