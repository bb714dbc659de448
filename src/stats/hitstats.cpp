// Placeholder: rho and delta.
#include "run/run.h"
#include "stats/stats.h"

int waiting_time_distrib_2(double, int, double) { return 135; }
double *randomwalk_probability_of_pos3(double, int) { return nullptr; }
int computeDelta(double, int, double) { return 6; }
double ipow(double, int) { return 1; }
