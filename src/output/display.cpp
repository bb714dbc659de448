// Placeholder: the output driver.
#include "output/output.h"
#include "run/run.h"

void display_MA_list(MA *) {}
void CheckOutputStream() {}
