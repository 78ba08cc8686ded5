// The user's Power User Menu folder, which the restricted desktop hides by moving it into a
// backup folder and leaving an empty one in its place.
#pragma once

namespace tal {

enum class MenuSwap {
  Hide,      // the menu folder goes into its backup; an empty menu folder stays
  GiveBack,  // the backup goes home to the menu folder; an empty backup folder stays
};

// Which folder held the user's own menu before a change, told from the desktop mode then in
// force: a folder filled since (by the system making its defaults at a logon, say) is no menu of
// the user's, and a swap never moves it over theirs.
enum class UsersMenu {
  Unknown,       // no desktop mode could be read: the folder a swap moves is taken as theirs
  InMenuFolder,  // the desktop was open: the menu folder holds it
  InBackup,      // the desktop was restricted: the backup holds it
};

// What the menu step made of the folders.
enum class MenuOutcome {
  Done,         // the folders are as asked, or there was nothing to move
  PathRefused,  // a path could not be formed, or leaves no room for a name set aside beside it
  LinkOnPath,   // a link, or a folder that could not be looked at, lies on the way
  Failed,       // the way could not be cleared, or the move or the new empty folder failed
};

// False when the folder's path cannot be formed (present untouched); otherwise present tells
// whether the folder exists and is not an empty directory.
bool IsPowerUserMenuPresent(bool& present);
// The same for the backup folder: whether it keeps a menu.
bool IsPowerUserMenuKept(bool& kept);
// Hides the user's menu (it goes into the backup, an empty menu folder stays) or gives it back
// (the backup goes home, an empty backup folder stays). Whatever holds anything in the way is
// renamed aside beside it, never deleted; an empty folder in the way is deleted. Hiding when the
// backup already holds the user's menu sets the menu folder's refill aside instead; giving back
// when the menu folder holds the user's menu leaves it.
MenuOutcome MovePowerUserMenu(MenuSwap swap, UsersMenu users);
// The same when nobody knows whose menu is where: true when done or when there was nothing to
// move.
bool SwapPowerUserMenu(MenuSwap swap);
// Deletes the file or folder at path with everything in it, through the shell's file
// operation. True when it is gone or was never there.
bool DeletePathWithShell(const wchar_t* path);

}  // namespace tal
