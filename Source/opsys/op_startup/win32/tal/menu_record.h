// The record, kept with the user's own settings, of which folder holds their Power User Menu:
// written before a hide moves the menu into the backup, and after a give-back has brought it
// home, so that what a folder holds is never taken for the user's menu on a guess.
#pragma once

#include "menu_plan.h"

namespace tal {

// True with the record in recorded (Unknown when the user has none, or one this library never
// writes); false when it could not be read.
bool ReadUsersMenuRecord(UsersMenu& recorded);
// Writes the record; false when it could not be written. Unknown is never written.
bool WriteUsersMenuRecord(UsersMenu where);

}  // namespace tal
