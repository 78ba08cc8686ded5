// What the station dialog shows and does, on talopts' own logic: each option's box (checked,
// clear or indeterminate, greyed with its reason), the station's facts, the library's lines, the
// change the boxes ask for, and Apply: refused as talopts' change sequence refuses it, confirmed
// with each option before and after, made by that sequence and read back, and its result; and
// what it says while it waits. Pure logic: no Win32, so that it builds and is tested natively;
// the window code only shows it and runs the library's calls off the window's thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "change.h"
#include "dialog_resources.h"
#include "option_state.h"
#include "option_table.h"
#include "options.h"
#include "plan.h"
#include "reading.h"
#include "station_facts.h"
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

// What Apply does first, on the reading the dialog shows, before anything is locked: the change
// to make, made only on that reading; and either its refusal, as the change sequence refuses it
// (nothing is asked or written), or the confirmation the person answers: each option before the
// change and after it, as the rules make the request on this station, and what the rules change.
struct Proposal {
  ChangeRequest change;
  std::optional<Report> refusal;
  Report confirmation;
};
// nullopt when the boxes ask for no change.
std::optional<Proposal> Propose(const Request& request, const Reading& shown, const StationFacts& facts);

// What a change did: OK, ADJUSTED with the rules' lines, or ERROR with what did not take; each
// option before and after; and, where the library reports a write that failed, the rights a
// change needs.
Report ResultOf(const Setting& setting);

// The rights a change needs for the writes that these lines say failed, each once; empty when
// no line is about a write that rights could have refused.
std::vector<std::string> RightsNeeded(const std::vector<DiagnosticLine>& lines);

// What the dialog shows once a change confirmed has been through the change sequence: the
// reading it shows from then on (nullopt: the one it shows), and the report to show.
struct ApplyOutcome {
  std::optional<Reading> reading;
  std::optional<Report> report;
};
ApplyOutcome OutcomeOf(const ChangeOutcome& outcome);

// Apply once confirmed: the change sequence, run where the station's calls may wait (the window
// code runs it off the window's thread), and what the dialog shows after it.
ApplyOutcome Apply(const Proposal& proposal, const StationFacts& facts, Station& station, const WaitingNotice& waiting);

// What the dialog says while the library's calls run: at once, and once a call has waited a
// second, for how long it may wait.
enum class Work { Reading, Applying };
std::string WorkingText(Work work);
std::string WaitingText(Work work, std::chrono::milliseconds patience);

}  // namespace talopts::gui
