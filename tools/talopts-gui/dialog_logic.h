// What the station dialog shows and does, on talopts' own logic: each option's box (checked,
// clear or indeterminate, greyed with its reason), the station's facts and whether this account
// may change them, the library's lines, the whole word the boxes make and whether Apply would
// change anything, and Apply: confirmed with each option now and after and when it takes effect,
// made by talopts' change sequence and read back, and its result; what it says while it waits;
// and the command line of the dialog started again as an administrator. Pure logic: no Win32,
// so that it builds and is tested natively; the window code only shows it and runs the library's
// calls off the window's thread.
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
  // Greyed: a setting that no change can make read as a word says (one that cannot be read at
  // all), or a secured station's desktop, which Group Policy governs.
  bool enabled = true;
  std::string label;            // what the option means when on, with its mnemonic marked by '&'
  std::string reason;           // beside the box, a sentence; empty when it reads plainly on or off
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

// The dialog's own sentence of a text: its first letter a capital, and a full stop at its end
// when it has none.
std::string Sentence(std::string text);

// A reading in words, then its word: "ADJUSTED  mesh; services partly on  (0x00000002)".
std::string ReadingText(const Reading& reading);

// Everything the main dialog shows of one reading.
struct StationView {
  Boxes boxes;
  std::string reading;   // ReadingText
  std::string station;   // "unsecured, not a domain controller"
  std::string desktop;   // "VM\root (S-1-5-21-...)"
  std::string warning;   // talopts' warning of a run as LocalSystem; empty otherwise
  // The library's lines, and talopts' note when some were lost; "none" when it wrote none.
  std::vector<std::string> lines;
};
StationView ViewOf(const Reading& reading, const StationFacts& facts);

// Whether this account may change the start options: a change needs an administrator, whose
// group the token of an elevated administrator (or of LocalSystem) has enabled.
enum class Rights {
  MayChange,       // the Administrators group is enabled in this process's token
  NeedsElevation,  // it is not: a standard user, or an administrator not elevated
  Unknown,         // the token could not be asked
};
// From whether the Administrators group is enabled in the token; nullopt: it could not be asked.
Rights RightsOf(std::optional<bool> administratorsEnabled);
// What the dialog says of them before Apply.
std::string RightsText(Rights rights);

// The check a click leaves on a box: a box read partly on goes on, off, and back to leaving
// the option as it is; any other goes on and off.
Check NextCheck(Check asRead, Check now);
// The checks as read.
Checks ChecksOf(const StationView& view);

// The station the boxes ask for, as a whole word: the options of the boxes checked, and off
// those cleared; a secured station's desktop off, as the word read has it there. nullopt while
// a box that can be changed is left indeterminate (the person has not said what a setting read
// partly on or unreadable is to be), or an option cannot be read at all (its box greyed): a
// whole word would write it blind.
std::optional<std::uint32_t> WordOf(const StationView& view, const Checks& now);

// The checks of a view with the boxes that can be changed set as a word says, the others as
// read: the boxes of a dialog started again as an administrator, as the person left them.
Checks ChecksFor(const StationView& view, std::uint32_t word);

// The rules' corrections of a word on this station, in the dialog's words, one sentence per
// option they change: "The rules keep restricted-desktop off while services is off." The other
// option is the first whose turning over would let the word stand; where none would (a domain
// controller, a secured station), the rule's own line says why.
std::vector<std::string> RuleSentences(std::uint32_t word, const StationFacts& facts);

// What Apply does with the boxes as they are: the whole word it applies when it is offered, and
// otherwise why not, said beside it; and whether it starts the dialog again as an administrator
// (it carries the shield). Offered only when what the rules make of the boxes differs from the
// station in a way a change can mend.
struct ApplyState {
  std::optional<Request> request;  // the boxes as a whole word, when Apply is offered
  std::string reason;              // when it is not: why nothing would change, or what to do first
  bool elevates = false;
};
ApplyState ApplyStateOf(const StationView& view, const Checks& now, const Reading& shown, const StationFacts& facts,
                        Rights rights);

// The command line of the dialog started again as an administrator: the boxes as the person left
// them ("--boxes 0x00000203"); and back from the dialog's arguments, nullopt when there are none,
// or an error for arguments it does not take.
inline constexpr std::string_view kBoxesFlag = "--boxes";
std::string ElevatedArguments(const Request& request);
struct Arguments {
  std::optional<std::uint32_t> boxes;
  std::string error;  // empty when the arguments are the dialog's
};
Arguments ParseArguments(const std::vector<std::string>& arguments);

// A report in a dialog of its own: a headline, and items in a list (tab-separated columns), some
// of them greyed: what cannot be changed from here.
struct Report {
  std::string title;
  std::string headline;
  std::vector<std::string> items;
  std::vector<std::size_t> greyed{};  // indexes of items, ascending
};

// What Apply does first, on the reading the dialog shows, before anything is locked: the change
// to make, made only on that reading; and either its refusal, as the change sequence refuses it
// (nothing is asked or written), or the confirmation the person answers: each option now and
// after, as the rules make the request on this station, and when it takes effect where it
// changes, greyed where this station leaves it alone, and the rules' corrections in words.
struct Proposal {
  ChangeRequest change;
  std::optional<Report> refusal;
  Report confirmation;
};
// nullopt when the boxes ask for no change.
std::optional<Proposal> Propose(const Request& request, const Reading& shown, const StationFacts& facts);

// What a change did: OK, ADJUSTED with the rules' lines, or ERROR with what did not take; each
// option before and after, and when it takes effect where it changed; and, where the library
// reports a write that failed, the rights a change needs.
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
