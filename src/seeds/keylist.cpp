// Placeholder: the seed index.
#include "run/run.h"
#include "seeds/seeds.h"

void CreateKeyList(const unsigned char *, int, int, feature *, KeyList *out) { out->first = nullptr; out->listcompress = nullptr; }
void DeleteKeyList(KeyList *) {}
