#include "change.h"

#include <algorithm>
#include <utility>

#include "handles.h"
#include "notice_after.h"
#include "station_lock.h"

namespace talopts {
namespace {

using tal::catalogue::Kind;

void UnlockStation(Station* station) noexcept { station->Unlock(); }
// The lock a change holds, let go when it goes, early returns and exceptions included.
using StationHold = tal::UniqueHandle<tal::NullIsInvalid<Station*, UnlockStation>>;

// Changes to a word that does not say what the station holds would write what nobody asked for
// (a partly-on group read as off would be switched off whole). force takes a word read ADJUSTED
// as it is; a reading that failed is no base even then. A whole word says every option.
bool RefusedOnReading(const ChangeRequest& asked, const Reading& reading) {
  if (!asked.request.relative || reading.result() == TAL_STATUS_OK) return false;
  return !asked.force || reading.result() != TAL_STATUS_ADJUSTED;
}

}  // namespace

std::chrono::milliseconds LockPatience() { return std::chrono::milliseconds(tal::kStationLockTimeout); }

std::optional<Refused> RefusalOn(const ChangeRequest& asked, const Reading& reading, const StationFacts& facts) {
  if (facts.SetWritesSystemDesktop()) return Refused{Refusal::SystemDesktop};
  if (RefusedOnReading(asked, reading)) return Refused{Refusal::NotOk, {}, reading};
  return std::nullopt;
}

ChangeOutcome Change(const ChangeRequest& asked, const StationFacts& facts, Station& station,
                     const WaitingNotice& waiting) {
  // Nothing is read or written for a set that would change the system account's own desktop.
  if (facts.SetWritesSystemDesktop()) return Refused{Refusal::SystemDesktop};

  // The reading, the change and the reading after it are one step: the station-wide lock, taken
  // as the library takes it, keeps every other change out from the reading that a change is
  // planned on to the reading back. The library takes it again on this thread at once.
  std::optional<DiagnosticLine> lockRefusal;
  {
    const NoticeAfter notice(kWaitNoticeAfter, [&waiting] { waiting(LockPatience()); });
    lockRefusal = station.Lock();
  }
  if (lockRefusal) return Refused{Refusal::Lock, std::move(lockRefusal)};
  const StationHold hold(&station);

  Reading inForce = station.Get();
  if (asked.basis && inForce != *asked.basis) return Refused{Refusal::Changed, {}, std::move(inForce)};
  Setting setting{MakePlan(asked.request, inForce, facts), std::nullopt};
  // Nothing a set can do: what is asked is in force, or what differs no set can mend. Nothing is
  // called, so nothing is written and no record is made.
  if (asked.ifNeeded && setting.plan.status != PlanStatus::Mendable) return setting;
  if (RefusedOnReading(asked, inForce)) return Refused{Refusal::NotOk, {}, std::move(inForce)};

  SetAnswer answer = station.Set(setting.plan.intended);
  Reading after = station.Get();
  std::vector<std::string> own = UnexplainedErrorLines(answer, after);
  setting.made = Made{std::move(answer), std::move(after), std::move(own)};
  return setting;
}

std::vector<std::string> UnexplainedErrorLines(const SetAnswer& answer, const Reading& after) {
  std::vector<std::string> own;
  if (answer.result != TAL_STATUS_ERROR) return own;
  const std::vector<DiagnosticLine>& lines = answer.diagnostics.lines;
  const auto correction = [](const DiagnosticLine& line) {
    return line.entry != nullptr && line.entry->kind == Kind::Correction;
  };
  if (answer.diagnostics.truncated || !std::all_of(lines.begin(), lines.end(), correction)) return own;

  std::uint32_t intended = DoRuleLines(answer.requested, answer.diagnostics) & TAL_OPT_VALID_MASK;
  if (after.secured() == true) intended &= ~tal::kDesktopOptions;  // a secured station's desktop is neither read nor written

  // Each part once, in the order of the options, with what the reading after it shows.
  std::vector<std::string> parts;
  for (const OptionState& state : after.states()) {
    // The parts the reading's lines about this option name, and those lines.
    std::vector<const DiagnosticLine*> about;
    for (const DiagnosticLine& line : after.diagnostics().lines) {
      if (line.entry == nullptr || line.entry->kind == Kind::Correction) continue;
      if ((line.entry->options & state.option->bit) != 0) about.push_back(&line);
    }
    std::vector<std::string> named;
    for (const DiagnosticLine* line : about) {
      if (std::find(named.begin(), named.end(), line->entry->part) == named.end()) named.push_back(line->entry->part);
    }
    const bool toBeOn = (intended & state.option->bit) != 0;
    const bool took = state.state == (toBeOn ? State::On : State::Off) || state.state == State::NotRead;
    if (took && named.empty()) continue;
    if (named.empty()) named.push_back(SettingText(*state.option));
    for (const std::string& part : named) {
      if (std::find(parts.begin(), parts.end(), part) != parts.end()) continue;
      parts.push_back(part);
      std::string text = "talopts: " + part + " did not take the change: " + state.option->name + " was to be " +
                         (toBeOn ? "on" : "off") + ", the reading after it is " + StateName(state.state);
      std::string shown;
      for (const DiagnosticLine* line : about) {
        if (line->entry->part == part) shown += (shown.empty() ? "" : "; ") + line->text;
      }
      if (!shown.empty()) text += " (" + shown + ")";
      own.push_back(text);
    }
  }
  if (own.empty()) {
    own.push_back("talopts: the set ended in ERROR without a line saying why, and the reading after it shows every "
                  "option as it was to be");
  }
  return own;
}

ExitStatus ExitStatusOf(const Refused& refused) {
  switch (refused.why) {
    case Refusal::SystemDesktop:
    case Refusal::NotOk:
    case Refusal::Changed:
      return ExitStatus::Refused;
    case Refusal::Lock:
      break;
  }
  return ExitStatus::Error;
}

ExitStatus ExitStatusOf(const Setting& setting) {
  if (setting.made) return StatusOfResult(setting.made->answer.result);
  return ExitStatusOf(setting.plan.status);
}

ExitStatus ExitStatusOf(const ChangeOutcome& outcome) {
  return std::visit([](const auto& ending) { return ExitStatusOf(ending); }, outcome);
}

}  // namespace talopts
