// The MA record.
#include <cstdlib>

#include "align/align.h"
#include "run/feature.h"
#include "run/process.h"

MA *CreateMA(int left1, int left2, int right1, int right2, tuple_list *list, tuple *before, tuple *first,
             tuple *last, int64_t score, feature *f) {
  MA *ma = quon_alloc_zero<MA>(1, "ma", "CreateMA");
  ma->left1 = left1;
  ma->left2 = left2;
  ma->right1 = right1;
  ma->right2 = right2;
  ma->score = score;
  // take the run of tuples out of the list without copying it
  if (before)
    before->next = last->next;
  else
    list->tuples = last->next;
  last->next = nullptr;
  ma->tuples = first;
  ma->reverse = static_cast<char>(f->reverse);
  ma->chunk2 = f->scan_chunk;
  ma->chunk1 = f->query_chunk;
  for (tuple *t = first; t; t = t->next) t->diag -= f->diagonal_offset;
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
