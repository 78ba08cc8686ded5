// The menu step of a change as the sweep expects it to go when some of its calls fail: the
// library's own plan (tal::PlanMenuSwap), made from what its looks find under those failures,
// run by a model of the executor that stops at the first step that fails, then the look that
// tells whether the folders agree with the desktop asked for. The decisions are the planner's,
// tested on their own; what the sweep models is how each call's failure changes the facts, the
// steps and the final look.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fault_sweep/sites.h"
#include "fault_sweep/snapshot.h"
#include "power_user_menu.h"

namespace sweep {

// What a call of the menu step is for.
enum class Probe {
  ExpandMenu, ExpandBackup,                  // both paths formed
  RecordOpen, RecordQuery,                   // the user's record read
  MenuExists, MenuEmpty, BackupExists, BackupEmpty,  // what stands at each folder
  WalkProfile, WalkAttributes,               // the look for links on the way, before any step
  StepAction,                                // a step's call: rename, remove, move, make, create the record's key
  StepRecordSet,                             // the record's value written
  StepTwin,                                  // the look for a twin of a folder set aside, and its deletion
  CheckExpandMenu, CheckMenuExists, CheckMenuEmpty,  // the final look
  CheckRecordOpen, CheckRecordQuery, CheckExpandBackup, CheckBackupExists, CheckBackupEmpty,
};

struct MenuProbe {
  Probe probe = Probe::ExpandMenu;
  tal::StepKind kind = tal::StepKind::Record;     // for the step's calls
  tal::MenuFolder folder = tal::MenuFolder::Menu;  // for the step's calls
  bool operator==(const MenuProbe&) const = default;
};

// The way a probe fails, if it does.
using ProbeFailure = std::function<std::optional<sim::Failure>(const MenuProbe&)>;

// The call a probe makes first, whose first way is how it fails from then on.
sim::Call CallOf(const MenuProbe& probe);

// What the menu step reads and writes: both folders, the folders set aside, the user's record.
struct MenuState {
  std::optional<Tree> menu;
  std::optional<Tree> backup;
  std::map<std::string, Tree> aside;
  std::optional<sim::RegValue> record;
};
MenuState MenuStateOf(const Snapshot& s);
Snapshot WithMenuState(Snapshot s, const MenuState& state);

struct MenuResult {
  MenuState state;
  tal::MenuOutcome outcome = tal::MenuOutcome::Failed;
};

MenuResult ModelMenuStep(MenuState state, bool hide, tal::UsersMenu fallback, const ProbeFailure& fails);

// The probe each menu call of a change's fault-free trace is, by call number (1-based).
std::map<std::size_t, MenuProbe> MenuProbesOf(const std::vector<sim::TracedCall>& trace, const std::vector<Site>& sites);

// The line a change writes for what its menu step made of the folders, and the result a change
// gives when its other settings gave `beside`.
std::string MenuLine(tal::MenuOutcome outcome);
std::uint32_t WithMenuOutcome(std::uint32_t beside, tal::MenuOutcome outcome);

}  // namespace sweep
