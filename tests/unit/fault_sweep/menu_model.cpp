/*
 * Predicts what a swap of the menu folder and its backup leaves behind when chosen platform calls
 * fail. ModelMenuStep follows the swap on a MenuState in memory: expand the paths, read the
 * record, look at both folders, run the steps of the plan and take a final look. At each point it
 * asks the ProbeFailure callback whether that probe fails. The plan comes from tal::PlanMenuSwap
 * itself, so only its execution is modelled. MenuProbesOf names the calls of a real trace in the
 * same terms, and CallOf gives the platform call behind a probe.
 */
#include "fault_sweep/menu_model.h"

#include <gtest/gtest.h>

#include "diagnostic_lines.h"
#include "fault_sweep/station_shapes.h"
#include "registry_paths.h"

namespace sweep {
namespace {

using sim::Call;

// The name a folder set aside gets at the sim's standing clock, 2026-01-01T00:00:00Z.
constexpr const char* kAsideStamp = ".20260101T000000.0000000Z";

// Returns a reference into the state, so the steps change the folders through it. An unset
// optional means that the folder does not exist, while an empty Tree is a folder with nothing in
// it; the steps treat the two differently.
std::optional<Tree>& FolderIn(MenuState& state, tal::MenuFolder folder) {
  return folder == tal::MenuFolder::Menu ? state.menu : state.backup;
}

std::optional<Tree>& OtherIn(MenuState& state, tal::MenuFolder folder) {
  return folder == tal::MenuFolder::Menu ? state.backup : state.menu;
}

// Reads the failure without testing it, so callers must pass an optional that is set.
bool IsCode(const std::optional<sim::Failure>& failure, std::initializer_list<std::int32_t> codes) {
  for (std::int32_t code : codes) {
    if (failure->code == code) return true;
  }
  return false;
}

// What a look finds at a folder: false when it cannot tell (a failed existence test that finds
// something else than nothing). A failed emptiness test says the folder holds something.
bool Look(const std::optional<Tree>& tree, const ProbeFailure& fails, Probe exists, Probe empty, tal::FolderState& state) {
  if (const auto failure = fails({exists})) {
    state = tal::FolderState::Missing;
    // The state is set to Missing for other codes too, so the caller has to look at the result
    // before using it.
    return IsCode(failure, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND});
  }
  if (!tree) {
    state = tal::FolderState::Missing;
  } else {
    // Emptiness is only asked about for a folder that is empty in the model. For a full one, the
    // true answer and a failed test both come to Holds.
    state = tree->empty() && !fails({empty}) ? tal::FolderState::Empty : tal::FolderState::Holds;
  }
  return true;
}

// The record as the library reads it: nullopt when it cannot be read.
std::optional<tal::UsersMenu> ReadRecord(const std::optional<sim::RegValue>& record, const ProbeFailure& fails, Probe open,
                                         Probe query) {
  if (const auto failure = fails({open})) {
    // Only a missing key counts as no record. Any other failure to open it gives nullopt, which
    // stops the swap before a folder is touched.
    if (IsCode(failure, {ERROR_FILE_NOT_FOUND})) return tal::UsersMenu::Unknown;
    return std::nullopt;
  }
  if (!record) return tal::UsersMenu::Unknown;  // no key, or no value in it
  if (const auto failure = fails({query})) {
    // ERROR_MORE_DATA means that the value is larger than the buffer offered, so it is read as an
    // unknown record and not as a failed reading.
    if (IsCode(failure, {ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA})) return tal::UsersMenu::Unknown;
    return std::nullopt;
  }
  // Type and data must both match. A 1 stored as a string, or a DWORD of 2, is Unknown.
  if (*record == sim::DwordValue(1)) return tal::UsersMenu::InBackup;
  if (*record == sim::DwordValue(0)) return tal::UsersMenu::InMenuFolder;
  return tal::UsersMenu::Unknown;
}

bool Present(const std::optional<Tree>& tree, const ProbeFailure& fails, Probe exists, Probe empty) {
  // Unlike Look, this does not sort failures by code: a failed existence test means the folder is
  // not present, while a failed emptiness test means it holds something.
  if (fails({exists}) || !tree) return false;
  return !tree->empty() || fails({empty}).has_value();
}

// Runs one step on the state as the platform takes it, whatever the plan believed of the
// folders; false when it fails.
bool RunStep(const tal::MenuStep& step, MenuState& state, const ProbeFailure& fails) {
  // Identifies the step by kind and folder, so a failure can be aimed at one step of a plan and
  // leave the others alone.
  const MenuProbe action{Probe::StepAction, step.kind, step.folder};
  std::optional<Tree>& folder = FolderIn(state, step.folder);
  switch (step.kind) {
    case tal::StepKind::SetAside: {
      const std::string name = std::string(step.folder == tal::MenuFolder::Menu ? "WinX" : "WinX.TalBak") + kAsideStamp;
      if (const auto failure = fails(action)) {
        // A partial failure leaves an empty folder under the new name while the source stays where
        // it was. The step still counts as failed.
        if (failure->partial) state.aside[name] = Tree{};  // the name was taken
        return false;
      }
      if (!folder) return false;  // nothing there to rename
      // No shape holds folders set aside before: there is never a twin to delete.
      EXPECT_TRUE(state.aside.empty()) << "a station with folders set aside before is not modelled";
      // The tree is copied before the source is reset; the other way round, its contents would be
      // lost.
      state.aside[name] = *folder;
      folder.reset();
      return true;
    }
    case tal::StepKind::RemoveEmpty:
      if (fails(action) || !folder || !folder->empty()) return false;
      folder.reset();
      return true;
    case tal::StepKind::Move: {
      std::optional<Tree>& destination = OtherIn(state, step.folder);
      if (const auto failure = fails(action)) {
        if (failure->partial) destination = Tree{};  // the name was taken
        return false;
      }
      // Checked against the actual state, so a plan built on a wrong look at the folders fails
      // here instead of overwriting a tree.
      if (!folder || destination) return false;  // a move never replaces what is there
      destination = folder;
      folder.reset();
      return true;
    }
    case tal::StepKind::MakeEmpty:
      if (fails(action) || folder) return false;
      folder = Tree{};
      return true;
    case tal::StepKind::Record:
      break;
  }
  // This step makes two calls, one to create the key and one to set the value, and either can
  // fail. The old record stays in both cases, because it is only replaced after both.
  if (fails(action) || fails({Probe::StepRecordSet, step.kind, step.folder})) return false;
  state.record = sim::DwordValue(step.record == tal::UsersMenu::InBackup ? 1 : 0);
  return true;
}

}  // namespace

// The first look and the final look share their platform calls, so different probes give the same
// call. It is no exact inverse of MenuProbesOf, which also files GetUserProfileDirectory under
// WalkProfile and several calls under StepTwin.
Call CallOf(const MenuProbe& probe) {
  switch (probe.probe) {
    case Probe::ExpandMenu:
    case Probe::ExpandBackup:
    case Probe::CheckExpandMenu:
    case Probe::CheckExpandBackup: return Call::ExpandEnvironmentStrings;
    case Probe::RecordOpen:
    case Probe::CheckRecordOpen: return Call::RegOpenKeyEx;
    case Probe::RecordQuery:
    case Probe::CheckRecordQuery: return Call::RegQueryValueEx;
    case Probe::MenuExists:
    case Probe::BackupExists:
    case Probe::CheckMenuExists:
    case Probe::CheckBackupExists: return Call::PathFileExists;
    case Probe::MenuEmpty:
    case Probe::BackupEmpty:
    case Probe::CheckMenuEmpty:
    case Probe::CheckBackupEmpty: return Call::PathIsDirectoryEmpty;
    case Probe::WalkProfile: return Call::OpenProcessToken;
    case Probe::WalkAttributes: return Call::GetFileAttributes;
    case Probe::StepRecordSet: return Call::RegSetValueEx;
    case Probe::StepTwin: return Call::FindFirstFile;
    // The call behind an action depends on the kind of step, which the second switch settles. A
    // Record step drops through both switches to RegCreateKeyEx.
    case Probe::StepAction:
      break;
  }
  switch (probe.kind) {
    case tal::StepKind::SetAside:
    case tal::StepKind::Move: return Call::MoveFileEx;
    case tal::StepKind::RemoveEmpty: return Call::RemoveDirectory;
    case tal::StepKind::MakeEmpty: return Call::CreateDirectory;
    case tal::StepKind::Record: break;
  }
  return Call::RegCreateKeyEx;
}

// Uses at(), which throws if the snapshot has no entry for the record. An entry that is present
// but unset means there is no record.
MenuState MenuStateOf(const Snapshot& s) { return {s.menu, s.backup, s.aside, s.values.at(UsersMenuRecordValue())}; }

// Works on its own copy of the snapshot, so the caller's stays as it was and everything outside
// the menu is carried over.
Snapshot WithMenuState(Snapshot s, const MenuState& state) {
  s.menu = state.menu;
  s.backup = state.backup;
  s.aside = state.aside;
  s.values[UsersMenuRecordValue()] = state.record;
  return s;
}

MenuResult ModelMenuStep(MenuState state, bool hide, tal::UsersMenu fallback, const ProbeFailure& fails) {
  using tal::MenuOutcome;
  // Captures the state by reference, so an early return hands back the folders as they are at that
  // moment, including what earlier steps have already changed.
  const auto done = [&](MenuOutcome outcome) { return MenuResult{state, outcome}; };
  if (fails({Probe::ExpandMenu}) || fails({Probe::ExpandBackup})) return done(MenuOutcome::PathRefused);

  tal::MenuFacts facts;
  facts.fallback = fallback;
  const std::optional<tal::UsersMenu> recorded = ReadRecord(state.record, fails, Probe::RecordOpen, Probe::RecordQuery);
  if (!recorded) return done(MenuOutcome::Failed);
  facts.recorded = *recorded;
  // The backup is not looked at once the look at the menu folder has failed, and nothing has been
  // changed by then.
  if (!Look(state.menu, fails, Probe::MenuExists, Probe::MenuEmpty, facts.menu) ||
      !Look(state.backup, fails, Probe::BackupExists, Probe::BackupEmpty, facts.backup)) {
    return done(MenuOutcome::LinkOnPath);
  }

  const tal::MenuPlan plan = tal::PlanMenuSwap(hide ? tal::MenuSwap::Hide : tal::MenuSwap::GiveBack, facts);
  if (plan.refused) return done(MenuOutcome::PathRefused);
  if (plan.TouchesFolders()) {
    // A folder on the way that cannot be looked at leaves it unjudged; one reported missing ends
    // the look along that path, and a profile folder that cannot be had only makes it longer.
    const auto failure = fails({Probe::WalkAttributes});
    if (failure && !IsCode(failure, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})) return done(MenuOutcome::LinkOnPath);
  }
  for (std::size_t i = 0; i < plan.count; ++i) {
    // Stops at the first failing step without undoing the ones before it. If a plan sets one
    // folder aside and then fails to move the other, the result keeps the folder set aside.
    if (!RunStep(plan.steps[i], state, fails)) return done(MenuOutcome::Failed);
  }

  // The final look, as a reading would judge the folders against the desktop asked for.
  if (fails({Probe::CheckExpandMenu})) return done(MenuOutcome::Failed);
  const bool present = Present(state.menu, fails, Probe::CheckMenuExists, Probe::CheckMenuEmpty);
  bool agrees = !present;
  if (!hide) {
    const tal::UsersMenu after =
        ReadRecord(state.record, fails, Probe::CheckRecordOpen, Probe::CheckRecordQuery).value_or(tal::UsersMenu::Unknown);
    // A record that cannot be read counts as Unknown here and does not by itself spoil the result;
    // only one that still says InBackup does.
    agrees = present && after != tal::UsersMenu::InBackup;
    if (!agrees) {
      // When the menu was not given back, the outcome depends on whether a backup is still there.
      // With neither folder present there was nothing to give back, and the result is Done. A
      // backup path that cannot be expanded is taken as kept, which makes it Failed.
      const bool kept = fails({Probe::CheckExpandBackup}) ||
                        Present(state.backup, fails, Probe::CheckBackupExists, Probe::CheckBackupEmpty);
      agrees = !kept;
    }
  }
  return done(agrees ? MenuOutcome::Done : MenuOutcome::Failed);
}

std::map<std::size_t, MenuProbe> MenuProbesOf(const std::vector<sim::TracedCall>& trace, const std::vector<Site>& sites) {
  const std::string menu = LibraryPath(MenuFolder());
  const std::string backup = LibraryPath(BackupFolder());
  const auto folderOf = [&](const std::string& path) {
    return path == backup ? tal::MenuFolder::Backup : tal::MenuFolder::Menu;
  };
  std::map<std::size_t, MenuProbe> probes;
  int expansions = 0;
  bool stepsBegun = false;
  MenuProbe step;  // the step whose calls come now
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // Reads sites[i] beside trace[i], so both lists must run in parallel. Skipped calls do not
    // shift the numbering, since the keys come from the position in the whole trace.
    if (sites[i].part != Purpose::Menu || sites[i].inReading) continue;
    const std::string& subject = trace[i].subject;
    const bool check = expansions >= 3;  // the final look begins with the menu folder's path
    const bool onBackup = subject == backup;
    Probe probe = Probe::StepTwin;  // the look for a twin, and the shell's deletion of one
    switch (trace[i].call) {
      case Call::ExpandEnvironmentStrings: {
        const bool ofBackup = subject.ends_with("WinX.TalBak");
        ++expansions;
        // Tests the count after raising it, because check was worked out before. The first two
        // expansions belong to the opening look; at the third, check is still false although the
        // final look begins with that very call.
        probe = expansions >= 3 ? (ofBackup ? Probe::CheckExpandBackup : Probe::CheckExpandMenu)
                                : (ofBackup ? Probe::ExpandBackup : Probe::ExpandMenu);
        break;
      }
      case Call::RegOpenKeyEx: probe = check ? Probe::CheckRecordOpen : Probe::RecordOpen; break;
      case Call::RegQueryValueEx: probe = check ? Probe::CheckRecordQuery : Probe::RecordQuery; break;
      case Call::RegCreateKeyEx:
        step = {Probe::StepAction, tal::StepKind::Record, tal::MenuFolder::Menu};
        stepsBegun = true;
        probe = Probe::StepAction;
        break;
      case Call::RegSetValueEx: probe = Probe::StepRecordSet; break;
      case Call::PathFileExists:
        probe = check ? (onBackup ? Probe::CheckBackupExists : Probe::CheckMenuExists)
                      : (onBackup ? Probe::BackupExists : Probe::MenuExists);
        break;
      case Call::PathIsDirectoryEmpty:
        probe = check ? (onBackup ? Probe::CheckBackupEmpty : Probe::CheckMenuEmpty)
                      : (onBackup ? Probe::BackupEmpty : Probe::MenuEmpty);
        break;
      case Call::OpenProcessToken:
      case Call::GetUserProfileDirectory: probe = Probe::WalkProfile; break;
      // The same call serves two purposes: before the first step it belongs to the walk along the
      // path, and afterwards to the look for a twin.
      case Call::GetFileAttributes: probe = stepsBegun ? Probe::StepTwin : Probe::WalkAttributes; break;
      case Call::MoveFileEx: {
        const std::string from = subject.substr(0, subject.find(" -> "));
        const std::string to = subject.substr(subject.find(" -> ") + 4);
        // The subject reads "from -> to", and the 4 above skips the arrow with its spaces. A
        // target that is neither of the two folders can only be a name for setting aside;
        // otherwise it is a move between them.
        const bool aside = to != menu && to != backup;
        step = {Probe::StepAction, aside ? tal::StepKind::SetAside : tal::StepKind::Move, folderOf(from)};
        stepsBegun = true;
        probe = Probe::StepAction;
        break;
      }
      case Call::RemoveDirectory:
        step = {Probe::StepAction, tal::StepKind::RemoveEmpty, folderOf(subject)};
        stepsBegun = true;
        probe = Probe::StepAction;
        break;
      case Call::CreateDirectory:
        step = {Probe::StepAction, tal::StepKind::MakeEmpty, folderOf(subject)};
        stepsBegun = true;
        probe = Probe::StepAction;
        break;
      default: break;
    }
    MenuProbe found{probe};
    // These probes take kind and folder from the step begun last, so step has to be updated before
    // this point in the same round.
    if (probe == Probe::StepAction || probe == Probe::StepRecordSet || probe == Probe::StepTwin) {
      found.kind = step.kind;
      found.folder = step.folder;
    }
    // Keys count from 1, as sim::FailAt does, so a key can be used directly as the call to fail.
    probes[i + 1] = found;
  }
  return probes;
}

std::string MenuLine(tal::MenuOutcome outcome) {
  switch (outcome) {
    case tal::MenuOutcome::Done: return "";
    case tal::MenuOutcome::PathRefused: return tal::lines::kMenuPathRefused;
    case tal::MenuOutcome::LinkOnPath: return tal::lines::kMenuLinkOnPath;
    case tal::MenuOutcome::Failed: break;
  }
  // Reached for Failed. With no default label in the switch, a compiler can warn when an outcome
  // is added and not handled.
  return tal::lines::kMenuNotMoved;
}

// Any outcome but Done turns the status into an error, whatever the rest of the call came to. An
// adjusted status beside a refused path, for example, becomes TAL_STATUS_ERROR.
std::uint32_t WithMenuOutcome(std::uint32_t beside, tal::MenuOutcome outcome) {
  switch (outcome) {
    case tal::MenuOutcome::Done: return beside;
    case tal::MenuOutcome::PathRefused:
    case tal::MenuOutcome::LinkOnPath:
    case tal::MenuOutcome::Failed: break;
  }
  return TAL_STATUS_ERROR;
}

}  // namespace sweep
