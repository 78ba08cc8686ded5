// The mark of a change in progress: set before a change writes its first setting and cleared
// after its record, so that a change that ended midway (its process killed, the station switched
// off) is never read as a clean state, even when the lock it held died with it.
#pragma once

namespace tal {

// Sets the mark; best effort: a caller that cannot write the product's key cannot write the
// settings either.
void MarkChangeBegun();
// Clears it; false when that failed, and the next reading will say the change did not finish.
bool MarkChangeFinished();
// True when the mark says a change began and never finished. A mark that cannot be read says
// nothing.
bool ChangeLeftUnfinished();

}  // namespace tal
