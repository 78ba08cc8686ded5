#include "consistency_rules.h"

#include "logon_credentials.h"
#include "security_status.h"

namespace tal {

bool ValidateStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer) {
  // The station is asked before the word is looked at, so both questions are put on every run
  // (the stored credentials only on a secured station, where they count).
  const bool domainController = IsDomainController();
  const bool credentials = secure && HasAutologonCredentials();
  return CorrectByTheRules(options, {secure, domainController, credentials}, buffer);
}

}  // namespace tal
