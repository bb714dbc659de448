// The program's process helpers with its quon_exit renamed: in the fuzz
// targets every other file's quon_exit is the harness's (fuzz/harness.cpp).
#define quon_exit quon_exit_process
#include "../src/core/process.cpp"
