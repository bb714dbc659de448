// Placeholder: the run report.
#include "run/run.h"

void DisplayHeader() {}
void DisplayStatistics() {}
