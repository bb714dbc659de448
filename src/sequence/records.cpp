// Reverse complement, progress table and counts over a stretch of codes.
#include "run/run.h"
#include "sequence/sequence.h"

void CreateDataReverseComplement(const unsigned char *, int, int, const int *, const int *, unsigned char **) {}
int *ComputeDotsTable(int, const int *) { return nullptr; }

int CountLowercase(const unsigned char *codes, int start, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i) n += codes[start + i] >= 16;
  return n;
}

int CountN(const unsigned char *codes, int start, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i) n += (codes[start + i] & 15) == 6;
  return n;
}
