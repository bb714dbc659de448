// What the fuzz targets share: every error of quon ends the process through
// quon_exit, which here returns to the target instead, so that one process
// can try input after input.
#pragma once

#include <csetjmp>

// Set by a target before it calls into quon; quon_exit jumps back to it.
extern sigjmp_buf quon_exit_point;
