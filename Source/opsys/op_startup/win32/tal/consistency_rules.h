// The consistency rules that bring a start-options word into a form that makes sense on this
// station, with one line of explanation per correction.
#pragma once

#include "diagnostic_lines.h"
#include "logon_credentials.h"
#include "message_buffer.h"
#include "start_options.h"

namespace tal {

// What the rules need to know of the station.
struct StationAnswers {
  bool secure;            // IsSecureMode(), for the caller's phase
  bool domainController;  // IsDomainController()
  bool credentials;       // HasAutologonCredentials(); it counts only on a secured station
};

// The rules themselves, over a word and the station's answers, with one line per correction;
// true when no rule changed the word. Tools that tell what a change will make of a word use
// this too, with the answers they asked the station for.
inline bool CorrectByTheRules(StartOptions& options, const StationAnswers& station, const MessageBuffer& buffer) {
  bool unchanged = true;
  const auto has = [&options](StartOptions bit) { return (options & bit) != 0; };
  const auto correct = [&](Rule rule) {
    const RuleCorrection& correction = CorrectionOf(rule);
    options = (options | correction.set) & ~correction.clear;
    buffer.Append(correction.line);
    unchanged = false;
  };

  if (options & ~TAL_OPT_VALID_MASK) correct(Rule::UnknownFlags);
  if (station.domainController && !has(TAL_OPT_MANUAL_LOGON)) correct(Rule::DomainController);
  if (station.secure && !station.credentials && !has(TAL_OPT_MANUAL_LOGON)) correct(Rule::NoCredentials);
  // The next three rules take the restricted desktop away, each for its own reason; they clear
  // the same bit, so at most one of their lines is written.
  if (station.secure && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::GroupPolicy);
  if (!has(TAL_OPT_SERVICES) && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::OrvaneOff);
  if (has(TAL_OPT_MANUAL_LOGON) && has(TAL_OPT_RESTRICTED_DESKTOP)) correct(Rule::ManualLogon);
  if (!has(TAL_OPT_RESTRICTED_DESKTOP) && has(TAL_OPT_RESTRICTED_SHUTDOWN)) correct(Rule::ShutdownWithoutDesktop);
  if (has(TAL_OPT_SERVICES) && !has(TAL_OPT_MESH)) correct(Rule::MeshWithOrvane);
  return unchanged;
}

// Corrects options in place by the rules, asking the station for what they need; true when no
// rule changed it. secure is the caller's answer of IsSecureMode() for its phase.
bool ValidateStartOptions(StartOptions& options, bool secure, const MessageBuffer& buffer);

}  // namespace tal
