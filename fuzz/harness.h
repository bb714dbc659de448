// What the fuzz targets share: every error of quon ends the process through
// quon_exit, which here returns to the target instead, so that one process
// can try input after input.
#pragma once

// Thrown by quon_exit; a target catches it around its call into quon. The
// stack unwinds on the way, so that what the frames hold is released as the
// end of the process would release it: the reader closes its file, ends its
// decompressing thread and frees its blocks. (A longjmp skipped all that and
// leaked a descriptor per failing input, until open failed.)
struct QuonExit {
  int status;
};
