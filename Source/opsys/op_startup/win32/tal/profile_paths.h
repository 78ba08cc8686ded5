// The paths of the user's profile that the library creates, moves and removes folders in: where
// they may lie, and that nothing on the way leads elsewhere.
#pragma once

#include "folder_entries.h"

namespace tal {

// Expands pathTemplate into path. False, path unusable, unless the expansion fits its buffer,
// holds no variable left unexpanded, and names an absolute path on a drive ("C:\..."): a cut
// path would name one of its parents, a relative one some folder of the caller's, and a share or
// a device path ("\\server\share\...", "\\?\...", "\\.\...") something that is not the station's
// own disk.
bool ExpandProfilePath(const wchar_t* pathTemplate, PathBuffer& path);

// Whether a folder set aside beside path ("<path>.<stamp>") gets a name that fits a path buffer.
bool HasRoomBeside(const wchar_t* path);

// True when no folder or file on the way to each of the two paths, from the user's profile
// folder (asked of the caller's token: the environment may name any folder) down to the path
// itself, is a reparse point (a junction or a symbolic link), and each could be looked at or does
// not exist. A privileged caller works in a profile that the same user's unprivileged programs
// can write, and a link planted there would carry its moves and deletions elsewhere.
bool AreFreeOfReparsePoints(const wchar_t* first, const wchar_t* second);

}  // namespace tal
