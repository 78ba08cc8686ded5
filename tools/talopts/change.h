// The one change sequence of talopts' set and the dialog's Apply: the station-wide lock, the
// reading the change is planned on, the plan, the refusals, the set and the reading after it,
// ending in a typed outcome. Pure logic: no Win32; what it needs of the station is a Station.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "plan.h"
#include "reading.h"
#include "station_facts.h"

namespace talopts {

// What TalSetStartOptions answered.
struct SetAnswer {
  std::uint32_t requested = 0;  // the word handed to it
  std::uint32_t result = 0;
  Diagnostics diagnostics;
};

// What a change needs of the station: the library's two calls and the station-wide lock.
// talopts and the dialog hand it tal64.dll; the tests a station in memory.
class Station {
 public:
  virtual ~Station() = default;
  virtual Reading Get() = 0;
  virtual SetAnswer Set(std::uint32_t word) = 0;
  // Takes the station-wide lock as a change takes it, waiting for another change up to the
  // lock's patience; the library's line that says why when it cannot be had.
  virtual std::optional<DiagnosticLine> Lock() = 0;
  virtual void Unlock() noexcept = 0;
};

// How long a change waits for another one to let the lock go, and after how long it says so.
std::chrono::milliseconds LockPatience();
inline constexpr std::chrono::milliseconds kWaitNoticeAfter{1000};

// Called, from a thread of its own, when the lock was not had within kWaitNoticeAfter: another
// change holds it, and this one waits up to patience.
using WaitingNotice = std::function<void(std::chrono::milliseconds patience)>;

// What a change is asked to do.
struct ChangeRequest {
  Request request;
  bool ifNeeded = false;  // nothing is set when no set would bring the station closer to the request
  bool force = false;     // changes go ahead on a reading that is ADJUSTED
  // The change goes ahead only on this reading: the one a person confirmed a change of.
  std::optional<Reading> basis{};
};

// Why a change did not go ahead. Nothing was written in every case.
enum class Refusal {
  SystemDesktop,  // run as LocalSystem, a set would write the system account's own desktop options
  Lock,           // the station-wide lock could not be had
  NotOk,          // changes on a reading that is not OK (ADJUSTED without force, or one that failed)
  Changed,        // the reading under the lock is not the basis the change was confirmed on
};

struct Refused {
  Refusal why = Refusal::Lock;
  std::optional<DiagnosticLine> lockLine{};  // Lock: the library's line that says why
  std::optional<Reading> reading{};          // NotOk, Changed: the reading under the lock
};

// A change that went ahead to its plan, and, when a set was made, the set and the reading after.
struct Made {
  SetAnswer answer;
  Reading after;
  std::vector<std::string> ownLines;  // talopts' lines for an ERROR the library did not explain
};
struct Setting {
  Plan plan;                 // made on the reading under the lock
  std::optional<Made> made;  // none: nothing was set, as nothing was needed or could be mended
};

using ChangeOutcome = std::variant<Refused, Setting>;

// The sequence: refused as LocalSystem; the lock (a notice through waiting after a second); the
// reading; refused when it is not the basis; the plan; nothing set when ifNeeded finds nothing a
// set can mend; refused when changes are asked of a reading that is not OK; the set; the reading
// after it; the lock let go on every path.
ChangeOutcome Change(const ChangeRequest& asked, const StationFacts& facts, Station& station,
                     const WaitingNotice& waiting);

// The refusals that need nothing but the reading shown, as the sequence makes them: for the dialog,
// before it asks a person to confirm.
std::optional<Refused> RefusalOn(const ChangeRequest& asked, const Reading& reading, const StationFacts& facts);

// For a set that ended in ERROR with no line of the library's saying why (only lines of the
// rules, or none): talopts' own lines naming the parts of the station that did not take the
// change, from the reading after it.
std::vector<std::string> UnexplainedErrorLines(const SetAnswer& answer, const Reading& after);

// The exit status of a change as talopts ends with it.
ExitStatus ExitStatusOf(const Refused& refused);
ExitStatus ExitStatusOf(const Setting& setting);
ExitStatus ExitStatusOf(const ChangeOutcome& outcome);

}  // namespace talopts
