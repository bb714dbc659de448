// Placeholder: seed patterns and keys.
#include "run/run.h"
#include "seeds/seeds.h"

void InitMotifs() {}
int SeedKey(int, const unsigned char *, int) { return -1; }
void DisplayMotifs() {}
