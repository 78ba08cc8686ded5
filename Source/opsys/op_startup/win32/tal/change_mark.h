// The mark of a change in progress: set before a change writes its first setting and cleared
// after its record, so that a change that ended midway (its process killed, the station switched
// off) is never read as a clean state, even when the lock it held died with it.
#pragma once

namespace tal {

// Sets the mark; best effort, like clearing it: a caller that cannot write the product's key
// cannot write the settings either.
void MarkChangeBegun();
void MarkChangeFinished();
// True when the mark says a change began and never finished. A mark that cannot be read says
// nothing.
bool ChangeLeftUnfinished();

}  // namespace tal
