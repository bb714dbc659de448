// Tuples and tuple lists: the gap-free stretches that hits are chained
// into, and the lists of them that are turned into alignments.
#pragma once

// A gap-free stretch on one diagonal: [end2 - size, end2) on the scanned
// record, [end2 - diag + L - size, end2 - diag + L) on the indexed sequence.
struct tuple {
  tuple *next;
  int end2;
  int diag;
  int size;
};

// Coordinates of a tuple: [tuple_start2, tuple_end2) on the scanned record,
// [tuple_start1, tuple_end1) on the indexed sequence. `offset` is the
// diagonal offset L of a tuple list; inside an MA the diagonals carry no
// offset and it stays 0.
inline int tuple_end2(const tuple *t) { return t->end2; }
inline int tuple_start2(const tuple *t) { return t->end2 - t->size; }
inline int tuple_end1(const tuple *t, int offset = 0) { return t->end2 - t->diag + offset; }
inline int tuple_start1(const tuple *t, int offset = 0) { return t->end2 - t->diag + offset - t->size; }

// Frees the tuples of an MA's chain (each its own allocation, see
// CreateTuple) from `first` up to, not including, `stop` (the whole chain
// when `stop` is none).
void FreeTupleChain(tuple *first, const tuple *stop = nullptr);

// A chain of tuples on nearby diagonals.
struct tuple_list {
  tuple_list *next;
  tuple *tuples;
};

// The tuples and lists of a scan come from the pool of the work record that
// scans (tuples/pool.h) and go back to it from whatever thread is done with
// them; an MA keeps copies of its tuples, each its own allocation, so that
// the alignments kept until the output hold no pool block.

struct TuplePool;

// A tuple of an MA.
tuple *CreateTuple(int end2, int diag, int size);
// The head of a chain of lists (its own allocation: it lives as long as the scan).
tuple_list *CreateTupleList();
// Gives the pool's tuples from `first` up to, not including, `stop` back.
void ReleaseTuples(tuple *first, const tuple *stop = nullptr);
// Gives a pool's list and its tuples back.
void ReleaseTupleList(tuple_list *list);
void DeleteTupleList(tuple_list **current, tuple_list *previous, tuple_list **tail);
void RemoveTuples(tuple_list *list, tuple *before, tuple *first, tuple *last);
void DeleteTuplePool(TuplePool *pool);
// Diagnostic dumps to standard error.
void DisplayTuple(const tuple *t);
void DisplayTupleLists(const tuple_list *head);

