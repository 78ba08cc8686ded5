// The user's Power User Menu folder, which the restricted desktop hides by moving it into a
// backup folder and leaving an empty one in its place.
#pragma once

namespace tal {

enum class MenuSwap {
  Hide,      // the menu folder goes into its backup; an empty menu folder stays
  GiveBack,  // the backup goes home to the menu folder; an empty backup folder stays
};

// False when the folder's path cannot be formed (present untouched); otherwise present tells
// whether the folder exists and is not an empty directory.
bool IsPowerUserMenuPresent(bool& present);
// Moves the source folder of the swap to its destination and leaves an empty folder at the
// source. True when done, or when there was nothing to move. A destination that holds anything
// is renamed aside, never deleted; an empty one is deleted.
bool SwapPowerUserMenu(MenuSwap swap);
// Deletes the file or folder at path with everything in it, through the shell's file
// operation. True when it is gone or was never there.
bool DeletePathWithShell(const wchar_t* path);

}  // namespace tal
