// Placeholder: tuples and tuple lists.
#include "run/run.h"
#include "seeds/seeds.h"

tuple *CreateTuple(int, int, int) { return nullptr; }
tuple_list *CreateTupleList() { return nullptr; }
void DeleteTupleList(tuple_list **, tuple_list *, tuple_list **) {}
void RemoveTuples(tuple_list *, tuple *, tuple *, tuple *) {}
void FlushTupleLists(const unsigned char *, int, const unsigned char *, int, bool, feature *) {}
void DisplayTupleLists(const tuple_list *) {}
void DisplayMA(const MA *) {}
void DisplayMAList(const MA *) {}
