// Tuples and tuple lists.
#include <cstdlib>

#include "run/run.h"
#include "seeds/seeds.h"

tuple *CreateTuple(int end2, int diag, int size) {
  tuple *t = quon_alloc<tuple>(1, "t", "CreateTuple");
  t->next = nullptr;
  t->end2 = end2;
  t->diag = diag;
  t->size = size;
  return t;
}

tuple_list *CreateTupleList() {
  tuple_list *tl = quon_alloc<tuple_list>(1, "tl", "CreateTupleList");
  tl->next = nullptr;
  tl->tuples = nullptr;
  return tl;
}

void DeleteTupleList(tuple_list **current, tuple_list *previous, tuple_list **tail) {
  tuple_list *list = *current;
  for (tuple *t = list->tuples; t;) {
    tuple *next = t->next;
    free(t);
    t = next;
  }
  previous->next = list->next;
  if (*tail == list) *tail = previous;
  *current = list->next;
  free(list);
}

void RemoveTuples(tuple_list *list, tuple *before, tuple *first, tuple *last) {
  tuple *after = last->next;
  if (before)
    before->next = after;
  else
    list->tuples = after;
  for (tuple *t = first;;) {
    tuple *next = t->next;
    free(t);
    if (t == last) break;
    t = next;
  }
}

void FlushTupleLists(const unsigned char *, int, const unsigned char *, int, bool, feature *) {}
void DisplayTupleLists(const tuple_list *) {}
void DisplayMA(const MA *) {}
void DisplayMAList(const MA *) {}
