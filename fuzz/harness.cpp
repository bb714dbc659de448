#include "harness.h"

#include <cstdio>

// Replaces the process-ending quon_exit of the program (whose own definition
// is renamed in this build): the target takes over where quon would end.
[[noreturn]] void quon_exit(int status) {
  fflush(nullptr);
  throw QuonExit{status};
}
