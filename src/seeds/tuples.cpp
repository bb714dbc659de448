// Tuples and tuple lists.
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "run/feature.h"
#include "run/process.h"
#include "run/records.h"
#include "seeds/pool.h"
#include "seeds/seeds.h"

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
  release_run(release, list->tuples, nullptr);
  release.Add(list, sizeof(tuple_list));
}

void DeleteTupleList(tuple_list **current, tuple_list *previous, tuple_list **tail) {
  tuple_list *list = *current;
  previous->next = list->next;
  if (*tail == list) *tail = previous;
  *current = list->next;
  ReleaseTupleList(list);
}

void RemoveTuples(tuple_list *list, tuple *before, tuple *first, tuple *last) {
  tuple *after = last->next;
  if (before)
    before->next = after;
  else
    list->tuples = after;
  ReleaseTuples(first, after);
}

static bool list_is_open(const tuple_list *list, int bound) {
  for (const tuple *t = list->tuples; t; t = t->next)
    if (t->end2 >= bound) return true;
  return false;
}

void FlushTupleLists(const unsigned char *s1, int len1, const unsigned char *s2, int len2, bool final_flag,
                     feature *f) {
  // A list whose every tuple ends more than rho + delta + 1 before the scan
  // position can no longer take a hit: no later window reaches back that far.
  const int bound = f->scan_position - gv.gv_rho_delta;
  int open_lists = 0;
  tuple_list *batch = nullptr, *batch_tail = nullptr;
  int tuples = 0;
  tuple_list *previous = f->tl_head;
  tuple_list *current = previous->next;
  while (current) {
    // The lists and their tuples were made up to a flush period ago and
    // have left the cache, and their bases on s1 lie anywhere: what the
    // next lists need is fetched while this one is handled.
    PrefetchTupleLists(current, f->pipe ? nullptr : s1, len1, s2, len2, f->diagonal_offset);
    // The tail is where the next chain is appended: a periodic flush leaves it.
    if (!final_flag && current == f->tl_tail) break;
    if (!current->tuples) {
      previous = current;
      current = current->next;
      continue;
    }
    if (!final_flag && list_is_open(current, bound)) {
      // Lists are kept in creation order, so past a few open ones the rest
      // are most likely open too: not worth the walk every 16384 positions.
      if (++open_lists == 5) break;
      previous = current;
      current = current->next;
      continue;
    }
    ++f->nb_align_tested;
    if (f->pipe) {
      // Unlinked whole and handed over below, in this order.
      tuple_list *list = current;
      previous->next = list->next;
      if (f->tl_tail == list) f->tl_tail = previous;
      current = list->next;
      list->next = nullptr;
      for (const tuple *t = list->tuples; t; t = t->next) ++tuples;
      if (batch_tail)
        batch_tail->next = list;
      else
        batch = list;
      batch_tail = list;
      continue;
    }
    AlignTupleList(current, s1, len1, s2, len2, f);
    DeleteTupleList(&current, previous, &f->tl_tail);
  }
  if (batch) HandOverTupleLists(f, batch, tuples, s1, len1, s2, len2);
}

static void display_tuple(const tuple *t) {
  fprintf(stderr, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
          (long)tuple_start1(t), (long)tuple_end1(t), (long)tuple_start2(t), (long)t->end2,
          (long)t->diag, (long)t->size);
}

void DisplayTupleLists(const tuple_list *head) {
  fprintf(stderr, "**display tuple list**\n");
  for (const tuple_list *list = head; list; list = list->next) {
    fprintf(stderr, "\t--tl--\n");
    for (const tuple *t = list->tuples; t; t = t->next) display_tuple(t);
    fprintf(stderr, "\n");
  }
}

void DisplayMA(const MA *ma) {
  for (const tuple *t = ma->tuples; t; t = t->next) {
    fprintf(stderr, "\t");
    display_tuple(t);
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
