#include "menu_plan.h"

#include <algorithm>

namespace tal {
namespace {

class Steps {
 public:
  explicit Steps(const MenuFacts& facts) : facts_(facts) {}

  Steps& Then(StepKind kind, MenuFolder folder) {
    plan_.steps[plan_.count++] = {kind, folder, UsersMenu::Unknown};
    return *this;
  }
  // The record is written only where it says otherwise.
  Steps& ThenRecord(UsersMenu where) {
    if (facts_.recorded != where) plan_.steps[plan_.count++] = {StepKind::Record, MenuFolder::Menu, where};
    return *this;
  }
  // Clears the way at folder for a folder that comes there: what holds anything is set aside, an
  // empty folder removed.
  Steps& ThenClear(MenuFolder folder, FolderState state) {
    switch (state) {
      case FolderState::Missing:
        return *this;
      case FolderState::Empty:
        return Then(StepKind::RemoveEmpty, folder);
      case FolderState::Holds:
        break;
    }
    return Then(StepKind::SetAside, folder);
  }

  MenuPlan Done() const { return plan_; }
  static MenuPlan Refused() {
    MenuPlan plan;
    plan.refused = true;
    return plan;
  }

 private:
  const MenuFacts& facts_;
  MenuPlan plan_;
};

MenuPlan Hide(const MenuFacts& facts) {
  Steps steps(facts);
  if (UsersMenuOf(facts) == UsersMenu::InBackup && facts.backup == FolderState::Holds) {
    // The backup keeps the user's menu: what the menu folder holds is a refill, set aside.
    if (facts.menu != FolderState::Holds) return steps.ThenRecord(UsersMenu::InBackup).Done();
    if (!facts.roomBesideMenu) return Steps::Refused();
    return steps.Then(StepKind::SetAside, MenuFolder::Menu)
        .Then(StepKind::MakeEmpty, MenuFolder::Menu)
        .ThenRecord(UsersMenu::InBackup)
        .Done();
  }
  if (facts.menu != FolderState::Holds) return steps.Done();  // nothing to hide
  // A give-back must be able to set the menu folder aside; the backup's path is the longer.
  if (!facts.roomBesideBackup) return Steps::Refused();
  return steps.ThenClear(MenuFolder::Backup, facts.backup)
      .ThenRecord(UsersMenu::InBackup)
      .Then(StepKind::Move, MenuFolder::Menu)
      .Then(StepKind::MakeEmpty, MenuFolder::Menu)
      .Done();
}

MenuPlan GiveBack(const MenuFacts& facts) {
  Steps steps(facts);
  const bool home = UsersMenuOf(facts) == UsersMenu::InMenuFolder && facts.menu == FolderState::Holds;
  // The user's menu is where it belongs, or the backup keeps nothing to bring home. A record that
  // says the backup holds it is no longer true; a user without one is left without, as nothing
  // here shows where their menu is.
  if (home || facts.backup != FolderState::Holds) {
    if (facts.recorded == UsersMenu::InBackup) steps.ThenRecord(UsersMenu::InMenuFolder);
    return steps.Done();
  }
  if (facts.menu == FolderState::Holds && !facts.roomBesideMenu) return Steps::Refused();
  return steps.ThenClear(MenuFolder::Menu, facts.menu)
      .Then(StepKind::Move, MenuFolder::Backup)
      .Then(StepKind::MakeEmpty, MenuFolder::Backup)
      .ThenRecord(UsersMenu::InMenuFolder)
      .Done();
}

}  // namespace

bool MenuPlan::TouchesFolders() const {
  return std::any_of(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const MenuStep& step) { return step.kind != StepKind::Record; });
}

UsersMenu UsersMenuOf(const MenuFacts& facts) {
  return facts.recorded != UsersMenu::Unknown ? facts.recorded : facts.fallback;
}

MenuPlan PlanMenuSwap(MenuSwap swap, const MenuFacts& facts) {
  switch (swap) {
    case MenuSwap::Hide:
      return Hide(facts);
    case MenuSwap::GiveBack:
      break;
  }
  return GiveBack(facts);
}

}  // namespace tal
