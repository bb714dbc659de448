// Placeholder: filtering.
#include "postproc/postproc.h"
#include "run/run.h"

void filter_MA_list(feature *, const unsigned char *, const unsigned char *, const int *) {}
int filter_MA(feature *, MA *, const unsigned char *, const unsigned char *) { return 0; }
void alignment_stats_MA(const unsigned char *, const unsigned char *, int, MA *, feature *, int) {}
