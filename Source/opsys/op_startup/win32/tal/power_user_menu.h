// The user's Power User Menu folder, which the restricted desktop hides by moving it into a
// backup folder and leaving an empty one in its place.
#pragma once

namespace tal {

// False when the folder's path cannot be formed (present untouched); otherwise present tells
// whether the folder exists and is not an empty directory.
bool IsPowerUserMenuPresent(bool& present);
// Moves the menu folder into its backup (restore false) or back (restore true), leaving an
// empty folder at the source. True when done, or when there was nothing to move.
bool SwapPowerUserMenu(bool restore);
// Deletes the file or folder at path with everything in it, through the shell's file
// operation. True when it is gone or was never there.
bool DeletePathWithShell(const wchar_t* path);

}  // namespace tal
