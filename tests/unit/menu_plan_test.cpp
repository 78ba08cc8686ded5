// The plan of the menu step, over every combination of what the folders hold, what the user's
// record says, what the desktop before the change says and whether names set aside fit: run on
// a model of the two folders, every plan can be carried out, loses nothing, removes only empty
// folders, leaves the user's menu where the desktop asked for wants it, and keeps the record true
// at every step. No platform: the planner is pure.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "menu_plan.h"
#include "support/case_name.h"

namespace tal {

// A step as the plans below spell it, for the messages of failing comparisons.
void PrintTo(const MenuStep& step, std::ostream* out) {
  const char* folder = step.folder == MenuFolder::Menu ? "menu" : "backup";
  switch (step.kind) {
    case StepKind::SetAside: *out << "SetAside(" << folder << ")"; return;
    case StepKind::RemoveEmpty: *out << "RemoveEmpty(" << folder << ")"; return;
    case StepKind::Move: *out << "Move(" << folder << ")"; return;
    case StepKind::MakeEmpty: *out << "MakeEmpty(" << folder << ")"; return;
    case StepKind::Record: break;
  }
  *out << "Record(" << (step.record == UsersMenu::InBackup ? "backup" : step.record == UsersMenu::InMenuFolder ? "menu" : "?") << ")";
}

}  // namespace tal

namespace {

using tal::FolderState;
using tal::MenuFacts;
using tal::MenuFolder;
using tal::MenuPlan;
using tal::MenuStep;
using tal::MenuSwap;
using tal::StepKind;
using tal::UsersMenu;

constexpr FolderState kStates[] = {FolderState::Missing, FolderState::Empty, FolderState::Holds};
constexpr UsersMenu kUsers[] = {UsersMenu::Unknown, UsersMenu::InMenuFolder, UsersMenu::InBackup};

const char* Name(FolderState state) {
  switch (state) {
    case FolderState::Missing: return "missing";
    case FolderState::Empty: return "empty";
    case FolderState::Holds: return "holds";
  }
  return "?";
}

const char* Name(UsersMenu users) {
  switch (users) {
    case UsersMenu::Unknown: return "unknown";
    case UsersMenu::InMenuFolder: return "menuFolder";
    case UsersMenu::InBackup: return "backup";
  }
  return "?";
}

std::string Describe(MenuSwap swap, const MenuFacts& f) {
  std::ostringstream out;
  out << (swap == MenuSwap::Hide ? "hide" : "giveBack") << ": menu " << Name(f.menu) << ", backup " << Name(f.backup)
      << ", recorded " << Name(f.recorded) << ", fallback " << Name(f.fallback) << ", room beside menu "
      << f.roomBesideMenu << ", beside backup " << f.roomBesideBackup;
  return out.str();
}

// A folder of the model: absent, or present with what it holds ("" for empty, else a name for
// its contents).
using Folder = std::optional<std::string>;

struct Model {
  Folder menu;
  Folder backup;
  std::vector<std::string> aside;
  UsersMenu record = UsersMenu::Unknown;

  Folder& Of(MenuFolder folder) { return folder == MenuFolder::Menu ? menu : backup; }
  Folder& Other(MenuFolder folder) { return folder == MenuFolder::Menu ? backup : menu; }
};

Folder Made(FolderState state, const char* contents) {
  switch (state) {
    case FolderState::Missing: return std::nullopt;
    case FolderState::Empty: return std::string();
    case FolderState::Holds: break;
  }
  return std::string(contents);
}

bool Holds(const Folder& folder) { return folder && !folder->empty(); }

// Carries a step out on the model as the file system would; an empty string when it can be, else
// why it cannot.
std::string Carry(const MenuStep& step, Model& m) {
  Folder& folder = m.Of(step.folder);
  switch (step.kind) {
    case StepKind::SetAside:
      if (!folder) return "sets aside a folder that is not there";
      m.aside.push_back(*folder);
      folder.reset();
      return "";
    case StepKind::RemoveEmpty:
      if (!folder || !folder->empty()) return "removes a folder that is not an empty one";
      folder.reset();
      return "";
    case StepKind::Move: {
      Folder& destination = m.Other(step.folder);
      if (!folder) return "moves a folder that is not there";
      if (destination) return "moves a folder over one that is there";
      destination = folder;
      folder.reset();
      return "";
    }
    case StepKind::MakeEmpty:
      if (folder) return "makes a folder where one is";
      folder = std::string();
      return "";
    case StepKind::Record:
      break;
  }
  if (step.record == UsersMenu::Unknown) return "writes a record that says nothing";
  m.record = step.record;
  return "";
}

// Where the user's own menu is before the change, as the plan is to take it: the folder the record,
// or else the fallback, names, when it holds something; without either, the folder the swap moves.
std::optional<std::string> UsersContents(MenuSwap swap, const MenuFacts& f, const Model& before) {
  const UsersMenu users = tal::UsersMenuOf(f);
  const MenuFolder where = users == UsersMenu::InMenuFolder ? MenuFolder::Menu
                           : users == UsersMenu::InBackup   ? MenuFolder::Backup
                           : swap == MenuSwap::Hide         ? MenuFolder::Menu
                                                            : MenuFolder::Backup;
  const Folder& folder = where == MenuFolder::Menu ? before.menu : before.backup;
  if (!Holds(folder)) return std::nullopt;
  return *folder;
}

struct Checked {
  MenuPlan plan;
  Model after;
};

// Runs the plan on the model and checks what every plan must do; the failures name the facts.
Checked Check(MenuSwap swap, const MenuFacts& f) {
  const std::string facts = Describe(swap, f);
  const MenuPlan plan = tal::PlanMenuSwap(swap, f);
  Model m{Made(f.menu, "menu"), Made(f.backup, "backup"), {}, f.recorded};
  const Model before = m;
  EXPECT_LE(plan.count, tal::kMaxMenuSteps) << facts;
  if (plan.refused) {
    EXPECT_EQ(plan.count, 0u) << facts << ": a refused plan has no steps";
    return {plan, m};
  }
  const std::optional<std::string> users = UsersContents(swap, f, before);
  std::optional<std::size_t> moved;
  for (std::size_t i = 0; i < plan.count; ++i) {
    const MenuStep& step = plan.steps[i];
    const std::string problem = Carry(step, m);
    EXPECT_EQ(problem, "") << facts << ", step " << i;
    if (step.kind == StepKind::SetAside) {
      EXPECT_TRUE(step.folder == MenuFolder::Menu ? f.roomBesideMenu : f.roomBesideBackup)
          << facts << ": sets aside where no name set aside fits";
    }
    if (step.kind == StepKind::Move) moved = i;
    // The record never says the menu folder holds the user's menu while the backup does.
    if (users && Holds(m.backup) && *m.backup == *users) {
      EXPECT_NE(m.record, UsersMenu::InMenuFolder) << facts << ", after step " << i;
    }
  }
  // Nothing is lost: what either folder held is in one of them or set aside.
  for (const Folder& held : {before.menu, before.backup}) {
    if (!Holds(held)) continue;
    const bool kept = m.menu == held || m.backup == held || std::count(m.aside.begin(), m.aside.end(), *held) == 1;
    EXPECT_TRUE(kept) << facts << ": lost " << *held;
  }
  // The desktop asked for: a hidden menu leaves nothing in the menu folder and the user's menu in
  // the backup; a menu given back is home, and the record says so.
  if (swap == MenuSwap::Hide) {
    EXPECT_FALSE(Holds(m.menu)) << facts << ": the menu folder still holds " << m.menu.value_or("");
    if (users) {
      EXPECT_EQ(m.backup, users) << facts << ": the user's menu is not in the backup";
      EXPECT_EQ(m.record, UsersMenu::InBackup) << facts << ": the record does not say where the user's menu is";
    }
  } else {
    if (users) {
      EXPECT_EQ(m.menu, users) << facts << ": the user's menu is not home";
    }
    EXPECT_NE(m.record, UsersMenu::InBackup) << facts << ": the record still says the backup holds the user's menu";
  }
  // A hide writes its record before the menu goes; a give-back after it came home.
  for (std::size_t i = 0; moved && i < plan.count; ++i) {
    if (plan.steps[i].kind != StepKind::Record) continue;
    EXPECT_EQ(i < *moved, swap == MenuSwap::Hide) << facts << ": the record is written on the wrong side of the move";
  }
  // A record is written only where it says something new, and a user without one gets one only
  // where a folder moves: a plan that moves nothing cannot tell them apart from a failed look.
  for (std::size_t i = 0; i < plan.count; ++i) {
    if (plan.steps[i].kind != StepKind::Record) continue;
    EXPECT_NE(plan.steps[i].record, f.recorded) << facts;
    if (f.recorded == UsersMenu::Unknown && plan.steps[i].record == UsersMenu::InMenuFolder) {
      EXPECT_TRUE(plan.TouchesFolders()) << facts << ": writes a record over one that could not be read";
    }
  }
  return {plan, m};
}

TEST(MenuPlan, EveryCombinationOfFacts) {
  int plans = 0;
  int refused = 0;
  for (const MenuSwap swap : {MenuSwap::Hide, MenuSwap::GiveBack}) {
    for (const FolderState menu : kStates) {
      for (const FolderState backup : kStates) {
        for (const UsersMenu recorded : kUsers) {
          for (const UsersMenu fallback : kUsers) {
            // The backup's path is the longer: room beside it means room beside the menu folder.
            for (const auto& [roomMenu, roomBackup] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
              const MenuFacts facts{menu, backup, recorded, fallback, roomMenu, roomBackup};
              const Checked checked = Check(swap, facts);
              ++plans;
              refused += checked.plan.refused ? 1 : 0;
              // Refused exactly when a set-aside the swap needs has no room, or a hide that moves
              // a menu could not later be undone.
              const MenuFacts roomy{menu, backup, recorded, fallback, true, true};
              const MenuPlan unbounded = tal::PlanMenuSwap(swap, roomy);
              bool needsRoom = false;
              for (std::size_t i = 0; i < unbounded.count; ++i) {
                const MenuStep& step = unbounded.steps[i];
                if (step.kind == StepKind::SetAside) {
                  needsRoom = needsRoom || !(step.folder == MenuFolder::Menu ? roomMenu : roomBackup);
                }
                if (step.kind == StepKind::Move && swap == MenuSwap::Hide) needsRoom = needsRoom || !roomBackup;
              }
              EXPECT_EQ(checked.plan.refused, needsRoom) << Describe(swap, facts);
              if (!checked.plan.refused) {
                EXPECT_EQ(std::vector<MenuStep>(checked.plan.steps.begin(), checked.plan.steps.begin() + checked.plan.count),
                          std::vector<MenuStep>(unbounded.steps.begin(), unbounded.steps.begin() + unbounded.count))
                    << Describe(swap, facts) << ": room changes only whether a plan is refused";
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(plans, 2 * 3 * 3 * 3 * 3 * 3);
  RecordProperty("refused", refused);
}

// The plans for the commonest stations, step by step.
struct PlanCase {
  const char* name;
  MenuSwap swap;
  FolderState menu, backup;
  UsersMenu recorded, fallback;
  std::vector<MenuStep> steps;
  friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }
};

constexpr MenuStep Step(StepKind kind, MenuFolder folder) { return {kind, folder, UsersMenu::Unknown}; }
constexpr MenuStep Record(UsersMenu where) { return {StepKind::Record, MenuFolder::Menu, where}; }

constexpr MenuFolder kMenu = MenuFolder::Menu;
constexpr MenuFolder kBackup = MenuFolder::Backup;
constexpr FolderState kMissing = FolderState::Missing;
constexpr FolderState kEmpty = FolderState::Empty;
constexpr FolderState kHolds = FolderState::Holds;
constexpr UsersMenu kUnknown = UsersMenu::Unknown;
constexpr UsersMenu kInMenu = UsersMenu::InMenuFolder;
constexpr UsersMenu kInBackup = UsersMenu::InBackup;

const PlanCase kPlanCases[] = {
    {"firstHide", MenuSwap::Hide, kHolds, kMissing, kUnknown, kInMenu,
     {Record(kInBackup), Step(StepKind::Move, kMenu), Step(StepKind::MakeEmpty, kMenu)}},
    {"hideOverTheEmptyBackupAGiveBackLeft", MenuSwap::Hide, kHolds, kEmpty, kInMenu, kInMenu,
     {Step(StepKind::RemoveEmpty, kBackup), Record(kInBackup), Step(StepKind::Move, kMenu), Step(StepKind::MakeEmpty, kMenu)}},
    {"hideOverAnOlderBackup", MenuSwap::Hide, kHolds, kHolds, kInMenu, kInMenu,
     {Step(StepKind::SetAside, kBackup), Record(kInBackup), Step(StepKind::Move, kMenu), Step(StepKind::MakeEmpty, kMenu)}},
    {"secondHideDoesNothing", MenuSwap::Hide, kEmpty, kHolds, kInBackup, kInBackup, {}},
    {"hideARefillSetsItAside", MenuSwap::Hide, kHolds, kHolds, kInBackup, kInBackup,
     {Step(StepKind::SetAside, kMenu), Step(StepKind::MakeEmpty, kMenu)}},
    // Policies lifted by hand: the desktop says nothing, the record still knows.
    {"hideARefillWhatEverThePolicies", MenuSwap::Hide, kHolds, kHolds, kInBackup, kUnknown,
     {Step(StepKind::SetAside, kMenu), Step(StepKind::MakeEmpty, kMenu)}},
    {"hideWithoutAnyMenu", MenuSwap::Hide, kMissing, kMissing, kUnknown, kInMenu, {}},
    {"giveBack", MenuSwap::GiveBack, kEmpty, kHolds, kInBackup, kInBackup,
     {Step(StepKind::RemoveEmpty, kMenu), Step(StepKind::Move, kBackup), Step(StepKind::MakeEmpty, kBackup),
      Record(kInMenu)}},
    // A give-back that ended after its policies, and the shell refilled the menu folder: the
    // record says the backup holds the user's menu, whatever the open desktop says.
    {"giveBackAfterOneThatEndedOnARefill", MenuSwap::GiveBack, kHolds, kHolds, kInBackup, kInMenu,
     {Step(StepKind::SetAside, kMenu), Step(StepKind::Move, kBackup), Step(StepKind::MakeEmpty, kBackup),
      Record(kInMenu)}},
    {"secondGiveBackDoesNothing", MenuSwap::GiveBack, kHolds, kEmpty, kInMenu, kInMenu, {}},
    {"giveBackOnAnOpenDesktopKeepsTheMenu", MenuSwap::GiveBack, kHolds, kHolds, kInMenu, kInMenu, {}},
    // A user without a record on an open desktop keeps one: nothing shows where their menu is.
    {"giveBackWithoutARecordWritesNone", MenuSwap::GiveBack, kHolds, kHolds, kUnknown, kInMenu, {}},
    {"staleRecordCleared", MenuSwap::GiveBack, kHolds, kMissing, kInBackup, kInMenu, {Record(kInMenu)}},
    {"giveBackWithoutAnyMenu", MenuSwap::GiveBack, kMissing, kMissing, kUnknown, kUnknown, {}},
};

class MenuPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MenuPlans, PlanMenuSwap) {
  const PlanCase& c = GetParam();
  const MenuPlan plan = tal::PlanMenuSwap(c.swap, {c.menu, c.backup, c.recorded, c.fallback, true, true});
  EXPECT_FALSE(plan.refused);
  EXPECT_EQ(std::vector<MenuStep>(plan.steps.begin(), plan.steps.begin() + plan.count), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Stations, MenuPlans, ::testing::ValuesIn(kPlanCases), CaseName());

}  // namespace
