#include "consistency_rules.h"

#include "diagnostic_lines.h"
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
  const LONG status =
      RegQueryValueExA(key.get(), "UserName", nullptr, nullptr, reinterpret_cast<BYTE*>(userName), &size);
  // A name longer than the buffer (a user principal name, say) is a name all the same; only an
  // empty value, a missing one or a missing key stand for no credentials.
  if (status == ERROR_MORE_DATA) return true;
  if (status != ERROR_SUCCESS) return false;
  return userName[0] != '\0';
}

bool ValidateStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer) {
  bool unchanged = true;
  const auto has = [&options](StartOptions bit) { return (options & bit) != 0; };
  const auto correct = [&](Rule rule) {
    const RuleCorrection& correction = CorrectionOf(rule);
    options = (options | correction.set) & ~correction.clear;
    buffer.Append(correction.line);
    unchanged = false;
  };

  if (options & ~TAL_OPT_VALID_MASK) correct(Rule::UnknownFlags);
  // The station is asked before the word is looked at, so both questions are put on every run.
  if (IsDomainController() && !has(TAL_OPT_MANUAL_LOGON)) correct(Rule::DomainController);
  if (secure && !HasAutologonCredentials() && !has(TAL_OPT_MANUAL_LOGON)) correct(Rule::NoCredentials);
  // The next three rules take the restricted desktop away, each for its own reason; they clear
  // the same bit, so at most one of their lines is written.
  if (secure && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::GroupPolicy);
  if (!has(TAL_OPT_SERVICES) && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::OrvaneOff);
  if (has(TAL_OPT_MANUAL_LOGON) && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::ManualLogon);
  if (!has(TAL_OPT_RESTRICTED_DESKTOP) && has(TAL_OPT_RESTRICTED_SHUTDOWN)) correct(Rule::ShutdownWithoutDesktop);
  if (has(TAL_OPT_SERVICES) && !has(TAL_OPT_MESH)) correct(Rule::MeshWithOrvane);
  return unchanged;
}

}  // namespace tal
