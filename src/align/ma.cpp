// The MA record.
#include <cstdlib>

#include "align/align.h"
#include "run/feature.h"
#include "run/process.h"

MA *CreateMA(int left1, int left2, int right1, int right2, tuple_list *list, tuple *before, tuple *first,
             tuple *last, int score, feature *f) {
  MA *ma = quon_alloc_zero<MA>(1, "ma", "CreateMA");
  ma->left1 = left1;
  ma->left2 = left2;
  ma->right1 = right1;
  ma->right2 = right2;
  ma->score = score;
  // The MA is kept until the output, long after the scan's pool has used
  // the blocks of its list again: it takes copies of the run of tuples, and
  // the run goes back to the pool.
  tuple **slot = &ma->tuples;
  for (const tuple *t = first;; t = t->next) {
    tuple *copy = quon_alloc<tuple>(1, "ma->tuples", "CreateMA");
    copy->next = nullptr;
    copy->end2 = t->end2;
    copy->diag = t->diag - f->diagonal_offset;
    copy->size = t->size;
    *slot = copy;
    slot = &copy->next;
    if (t == last) break;
  }
  RemoveTuples(list, before, first, last);
  ma->reverse = static_cast<char>(f->reverse);
  ma->chunk2 = f->scan_chunk;
  ma->chunk1 = f->query_chunk;
  if (f->MA_tail)
    f->MA_tail->next = ma;
  else
    f->MA_head = ma;
  f->MA_tail = ma;
  ++f->nb_align_detected;
  return ma;
}

void FreeMA(MA *ma) {
  FreeTupleChain(ma->tuples);
  free(ma);
}
