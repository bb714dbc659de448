// Placeholder: reverse complement, progress table, region counts.
#include "run/run.h"
#include "sequence/sequence.h"

void CreateDataReverseComplement(const unsigned char *, int, int, const int *, const int *, unsigned char **) {}
int *ComputeDotsTable(int, const int *) { return nullptr; }
int CountLowercase(const unsigned char *, int, int) { return 0; }
int CountN(const unsigned char *, int, int) { return 0; }
