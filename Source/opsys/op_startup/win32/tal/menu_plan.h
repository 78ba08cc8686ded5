// The menu step of a change as a plan: from what stands at the two folders and which of them
// holds the user's own menu, the steps that hide the menu or give it back. Pure logic: the
// platform is looked at before (power_user_menu.cpp gathers the facts) and acted on after (it
// runs the steps in order).
#pragma once

#include <array>
#include <cstddef>

namespace tal {

enum class MenuSwap {
  Hide,      // the menu folder goes into its backup; an empty menu folder stays
  GiveBack,  // the backup goes home to the menu folder; an empty backup folder stays
};

// Which folder holds the user's own menu. A folder filled since the user's menu left it (by the
// system making its defaults at a logon, say) is no menu of the user's, and a swap never moves
// it over theirs.
enum class UsersMenu {
  Unknown,       // nothing says: the folder a swap moves is taken as theirs
  InMenuFolder,  // the menu folder holds it
  InBackup,      // the backup holds it
};

// What stands at a folder's path.
enum class FolderState {
  Missing,  // nothing
  Empty,    // an empty folder
  Holds,    // a folder with entries, or a file
};

// The two folders of a swap.
enum class MenuFolder { Menu, Backup };

// The folder a move takes the other to.
constexpr MenuFolder OtherFolder(MenuFolder folder) {
  switch (folder) {
    case MenuFolder::Menu:
      return MenuFolder::Backup;
    case MenuFolder::Backup:
      break;
  }
  return MenuFolder::Menu;
}

// What a plan is made from.
struct MenuFacts {
  FolderState menu = FolderState::Missing;
  FolderState backup = FolderState::Missing;
  // Where the user's record says their menu is: Unknown when they have none.
  UsersMenu recorded = UsersMenu::Unknown;
  // For a user without a record: what the desktop in force before the change says.
  UsersMenu fallback = UsersMenu::Unknown;
  // Whether a name set aside beside the folder ("...\WinX.TalBak.<stamp>") fits a path buffer.
  bool roomBesideMenu = true;
  bool roomBesideBackup = true;
};

enum class StepKind {
  SetAside,     // whatever stands at the folder is renamed beside it, and kept
  RemoveEmpty,  // the empty folder is removed
  Move,         // the folder goes to the other folder's path
  MakeEmpty,    // an empty folder is made at the folder's path
  Record,       // the user's record says where their menu is now
};

struct MenuStep {
  StepKind kind = StepKind::Record;
  MenuFolder folder = MenuFolder::Menu;     // for every kind but Record
  UsersMenu record = UsersMenu::Unknown;    // for Record
  bool operator==(const MenuStep&) const = default;
};

inline constexpr std::size_t kMaxMenuSteps = 4;

struct MenuPlan {
  // A step the swap needs sets a folder aside where no name set aside beside it fits: nothing is
  // done. A hide needs that room beside the backup even when nothing stands there, so that no
  // menu is ever hidden that a give-back could not bring home.
  bool refused = false;
  std::array<MenuStep, kMaxMenuSteps> steps{};
  std::size_t count = 0;

  // Whether any step creates, moves or removes something on disk.
  bool TouchesFolders() const;
};

// The steps of a swap. Whatever holds anything in the way is set aside, never removed; an empty
// folder in the way is removed. The user's record is written before their menu goes into the
// backup and after it has come home, so that it never says the menu folder holds their menu
// while the backup does.
MenuPlan PlanMenuSwap(MenuSwap swap, const MenuFacts& facts);

// Which folder holds the user's menu, from their record, or from the fallback without one.
UsersMenu UsersMenuOf(const MenuFacts& facts);

}  // namespace tal
