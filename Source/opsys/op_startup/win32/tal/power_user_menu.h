// The user's Power User Menu folder, which the restricted desktop hides by moving it into a
// backup folder and leaving an empty one in its place.
#pragma once

#include "menu_plan.h"

namespace tal {

// What the menu step made of the folders.
enum class MenuOutcome {
  Done,         // the folders are as asked, or there was nothing to move
  PathRefused,  // a path could not be formed, or leaves no room for a name set aside beside it
  LinkOnPath,   // a link, or a folder that could not be looked at, lies on the way
  Failed,       // a step failed, the user's record could not be read, or the folders are not as
                // asked afterwards
};

// False when the folder's path cannot be formed (present untouched); otherwise present tells
// whether the folder exists and is not an empty directory.
bool IsPowerUserMenuPresent(bool& present);

// Whether the folders agree with a desktop: a restricted one leaves nothing in the menu folder;
// an open one has the user's menu home, not waiting in the backup (as the user's record says
// it is when the backup keeps something, or because the menu folder holds nothing while the
// backup keeps something). A user without any menu agrees with both. False when the menu
// folder's path cannot be formed; agrees is then untouched.
bool MenuAgreesWith(bool restricted, bool& agrees);

// Hides the user's menu (it goes into the backup, an empty menu folder stays) or gives it back
// (the backup goes home, an empty backup folder stays), as the user's record of where their menu
// is decides, or fallback for a user without one. Whatever holds anything in the way is set aside
// beside it, never removed; an empty folder in the way is removed directly, on any thread. Done
// only when the folders then agree with the desktop asked for.
MenuOutcome MovePowerUserMenu(MenuSwap swap, UsersMenu fallback);
// The same when nobody knows whose menu is where: true when done or when there was nothing to
// move.
bool SwapPowerUserMenu(MenuSwap swap);
// Deletes the file or folder at path with everything in it, through the shell's file
// operation. True when it is gone or was never there.
bool DeletePathWithShell(const wchar_t* path);

}  // namespace tal
