// Placeholder: the scanners.
#include "run/run.h"
#include "seeds/seeds.h"

void Assemble(const unsigned char *, int, const unsigned char *, int, int, char **, const int *, const int *, feature *) {}
void AssembleSelfReverse(const unsigned char *, const unsigned char *, int, feature *) {}
void AssembleSelf(const unsigned char *, int, feature *) {}
void ShowProgress(long, long, feature *) {}
void initialise_deltashift() {}
