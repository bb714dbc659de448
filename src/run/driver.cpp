// Placeholder: the run driver.
#include "run/run.h"

int quon_main(int, char **) { return 0; }
void ProcessRecords(int) {}
void *StrandThread(void *) { return nullptr; }
void StageBoundary(int, const char *) {}
