// Placeholder: the multi-FASTA reader.
#include "run/run.h"
#include "sequence/sequence.h"

int CreateData(const char *, unsigned char **, int *, int *, char ***, int **, int **, int *, int *) { return 0; }
void CreateDataSet(const char *, data *) {}
void DisplayData(const data *) {}
