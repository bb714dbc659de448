// Placeholder: the MA record.
#include "align/align.h"
#include "run/run.h"

MA *CreateMA(int, int, int, int, tuple_list *, tuple *, tuple *, tuple *, int, feature *) { return nullptr; }
void FreeMA(MA *) {}
