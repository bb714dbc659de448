// The MA record.
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "core/feature.h"
#include "core/process.h"

MA *CreateMA(int left1, int left2, int right1, int right2, tuple_list *list, tuple *before, tuple *first,
             tuple *last, int64_t score, feature *f) {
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

void DisplayMA(const MA *ma) {
  for (const tuple *t = ma->tuples; t; t = t->next) {
    fprintf(stderr, "\t");
    DisplayTuple(t);
    if (const tuple *u = t->next)
      fprintf(stderr, "\t\t intergaps {%ld,%ld}\n", (long)(tuple_start1(u) - tuple_end1(t)),
              (long)(tuple_start2(u) - t->end2));
  }
  fprintf(stderr, "\t = {MA : (%ld,%ld), (%ld,%ld) chunk:%ld, score:%ld, reverse:%d}\n", (long)ma->left1,
          (long)ma->right1, (long)ma->left2, (long)ma->right2, (long)ma->chunk2, (long)ma->score, (int)ma->reverse);
  fprintf(stderr, "\n");
}

void DisplayMAList(const MA *head) {
  for (const MA *ma = head; ma; ma = ma->next) DisplayMA(ma);
}
