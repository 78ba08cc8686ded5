// What the station dialog shows and does, on talopts' own logic: each option's box (checked,
// clear or indeterminate, greyed with its reason), the station's facts, the library's lines, the
// change the boxes ask for, and Apply: refused as talopts refuses it, confirmed with each option
// before and after, made under the station-wide lock and read back, and its result. Pure logic:
// no Win32, so that it builds and is tested natively; the window code only shows it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialog_resources.h"
#include "option_state.h"
#include "option_table.h"
#include "options.h"
#include "reading.h"
#include "states.h"

namespace talopts::gui {

inline constexpr const char* kTitle = TALGUI_TITLE;
// The titles of the reports: a change to confirm, one that was not made, and what a change did.
inline constexpr const char* kConfirmTitle = TALGUI_TITLE ": apply the change?";
inline constexpr const char* kRefusedTitle = TALGUI_TITLE ": not applied";
inline constexpr const char* kResultTitle = TALGUI_TITLE ": result";

// A check box's three states: BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE have these values.
enum class Check { Unchecked = 0, Checked = 1, Indeterminate = 2 };
const char* CheckName(Check check);  // "unchecked", "checked", "indeterminate"

struct BoxView {
  const tal::StartOption* option = nullptr;
  State state = State::Off;     // as read
  Check check = Check::Unchecked;
  bool enabled = true;          // greyed: a setting that cannot be read, or that a secured station leaves alone
  std::string label;            // what the option means when on, with its mnemonic marked by '&'
  std::string reason;           // beside the box; empty when it reads plainly on or off
};
using Boxes = std::array<BoxView, tal::kOptionCount>;
using Checks = std::array<Check, tal::kOptionCount>;

// The labels of the boxes, in the order of the option table: what each option means when on and
// its name, with a mnemonic of its own that no other control of the dialog uses.
std::array<std::string, tal::kOptionCount> BoxLabels();
// The letters of the dialog's mnemonics other than the boxes', upper case.
std::string ReservedMnemonics();
// The letter a label's '&' marks, upper case; 0 when it marks none ("&&" is a plain '&').
char MnemonicOf(std::string_view label);

// Everything the main dialog shows of one reading.
struct StationView {
  Boxes boxes;
  std::string reading;   // "ADJUSTED  0x00000002  mesh; services partly on"
  std::string station;   // "unsecured, not a domain controller"
  std::string desktop;   // "VM\root (S-1-5-21-...)"
  std::string warning;   // talopts' warning of a run as LocalSystem; empty otherwise
  std::vector<std::string> lines;  // the library's lines, and talopts' note when some were lost
};
StationView ViewOf(const Reading& reading, const StationFacts& facts);

// The check a click leaves on a box: a box read partly on goes on, off, and back to leaving
// the option as it is; any other goes on and off.
Check NextCheck(Check asRead, Check now);
// The checks as read.
Checks ChecksOf(const StationView& view);

// The change the boxes ask for: the options of enabled boxes checked that did not read on are
// set, those cleared that did not read off are cleared; an indeterminate box asks for nothing.
Request RequestOf(const StationView& view, const Checks& now);
bool AsksForChange(const Request& request);

// A report in a dialog of its own: a headline, and items in a list (tab-separated columns).
struct Report {
  std::string title;
  std::string headline;
  std::vector<std::string> items;
};

// A change refused as talopts refuses it: the reading it would be made on is not OK, so the word
// read does not say what the station holds. talopts' own message, line by line; nullopt when the
// change may go ahead.
std::optional<Report> RefusalOf(const Request& request, const Reading& reading, const StationFacts& facts);

// Each option before the change and after it, as the rules make the request on this station, and
// what the rules change and the LocalSystem warning.
Report ConfirmationOf(const Plan& plan, const StationFacts& facts);

// What a change did: OK, ADJUSTED with the rules' lines, or ERROR with what did not take; each
// option before and after; and, where the library reports a write that failed, the rights a
// change needs.
Report ResultOf(const Plan& plan, const Setting& setting, const StationFacts& facts);

// The rights a change needs for the writes that these lines say failed, each once; empty when
// no line is about a write that rights could have refused.
std::vector<std::string> RightsNeeded(const std::vector<std::string>& lines);

// What Apply needs of the station: the library's two calls, the station-wide lock, and a person
// to confirm. The dialog gives it tal64.dll and a dialog of its own; the tests a station in memory.
class Station {
 public:
  virtual ~Station() = default;
  virtual Reading Get() = 0;
  // Calls TalSetStartOptions with setting.requested and fills in its answer.
  virtual void Set(Setting& setting) = 0;
  // Takes the station-wide lock, as a change takes it; the library's line that says why when
  // it cannot be had.
  virtual std::optional<std::string> Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool Confirm(const Report& confirmation) = 0;
};

// What Apply leaves: the reading the dialog shows from then on (nullopt: the one it shows), and
// the report to show (nullopt: nothing to say, as when the change was not confirmed).
struct ApplyOutcome {
  std::optional<Reading> reading;
  std::optional<Report> report;
};

// Apply: the change the boxes ask for on the reading the dialog shows. Refused as talopts
// refuses it; otherwise confirmed, then, holding the station-wide lock from a reading made
// afresh to the read-back, made on that reading when it is the one shown and the person
// confirmed (else nothing is written and the fresh reading is shown), and read back.
ApplyOutcome Apply(const Request& request, const Reading& shown, const StationFacts& facts, Station& station);

}  // namespace talopts::gui
