// Placeholder: the chain alignment driver.
#include "align/align.h"
#include "run/run.h"

void AlignTupleList(tuple_list *, const unsigned char *, int, const unsigned char *, int, feature *) {}
int TupleScore(const unsigned char *, int, const unsigned char *, int, int) { return 0; }
double Entropy(const unsigned char *, int, int, int) { return 0; }
