// Placeholder: region paths, statistics pieces and PSL blocks.
#include "align/align.h"
#include "run/run.h"

void RegionPath(int, const char *, const unsigned char *, int, int, const unsigned char *, int, int, PathColumnFn, void *) {}
void alignment_ungapped_stats(const unsigned char *, int, const unsigned char *, int, int, int *, int *, int *, MA *, feature *) {}
void alignment_SG_stats_Border_noflush(const unsigned char *, int, int, const unsigned char *, int, int, int *, int *, int *, MA *, feature *) {}
void right_alignment_SG_stats_Border(const unsigned char *, int, int, const unsigned char *, int, int, int *, int *, int *, MA *, feature *) {}
void left_alignment_SG_stats_Border(const unsigned char *, int, int, const unsigned char *, int, int, int *, int *, int *, MA *, feature *) {}
void write_PSL_blocks(const unsigned char *, const unsigned char *, int, MA *, int) {}
