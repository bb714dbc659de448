// Tuples and tuple lists.
#include <cstdio>
#include <cstdlib>

#include "core/feature.h"
#include "core/process.h"
#include "tuples/pool.h"
#include "tuples/tuples.h"

// Must be freed with FreeTupleChain: ReleaseTuples would mask the address to find a pool block
// that is not there.
tuple *CreateTuple(int end2, int diag, int size) {
  tuple *t = quon_alloc<tuple>(1, "t", "CreateTuple");
  t->next = nullptr;
  t->end2 = end2;
  t->diag = diag;
  t->size = size;
  return t;
}

void FreeTupleChain(tuple *first, const tuple *stop) {
  while (first && first != stop) {
    tuple *next = first->next;
    free(first);
    first = next;
  }
}

tuple_list *CreateTupleList() {
  tuple_list *tl = quon_alloc<tuple_list>(1, "tl", "CreateTupleList");
  tl->next = nullptr;
  tl->tuples = nullptr;
  return tl;
}

static void release_run(PoolRelease &release, tuple *first, const tuple *stop) {
  while (first && first != stop) {
    // Read first: once added, the item may be poisoned.
    tuple *next = first->next;
    release.Add(first, sizeof(tuple));
    first = next;
  }
}

void ReleaseTuples(tuple *first, const tuple *stop) {
  PoolRelease release;
  release_run(release, first, stop);
}

void ReleaseTupleList(tuple_list *list) {
  PoolRelease release;
  // One PoolRelease serves the tuples and the list, so neighbours in one block share an atomic
  // subtraction; the list goes last because its tuples pointer is read here.
  release_run(release, list->tuples, nullptr);
  release.Add(list, sizeof(tuple_list));
}

// Needs a predecessor, so the first list of a chain cannot be removed this way. On return *current
// is the following list, so a walk goes on without stepping.
void DeleteTupleList(tuple_list **current, tuple_list *previous, tuple_list **tail) {
  tuple_list *list = *current;
  previous->next = list->next;
  if (*tail == list) *tail = previous;
  *current = list->next;
  ReleaseTupleList(list);
}

void RemoveTuples(tuple_list *list, tuple *before, tuple *first, tuple *last) {
  // Removing B to C from A, B, C, D links A to D; C still points to D, where the release stops.
  tuple *after = last->next;
  if (before)
    before->next = after;
  else
    list->tuples = after;
  ReleaseTuples(first, after);
}

void DisplayTuple(const tuple *t) {
  // The offset stays 0 here, so for a tuple of a scan's list the first pair lies L below its place
  // on the indexed sequence.
  fprintf(stderr, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
          (long)tuple_start1(t), (long)tuple_end1(t), (long)tuple_start2(t), (long)t->end2,
          (long)t->diag, (long)t->size);
}

void DisplayTupleLists(const tuple_list *head) {
  fprintf(stderr, "**display tuple list**\n");
  for (const tuple_list *list = head; list; list = list->next) {
    fprintf(stderr, "\t--tl--\n");
    for (const tuple *t = list->tuples; t; t = t->next) DisplayTuple(t);
    fprintf(stderr, "\n");
  }
}

