// The scan's checkpoints: tuple lists that no later window can reach are
// turned into alignments here, or handed to the workers of the run.
#include "align/align.h"
#include "core/feature.h"
#include "core/params.h"
#include "seeds/seeds.h"
#include "tuples/pool.h"

static bool list_is_open(const tuple_list *list, int bound) {
  for (const tuple *t = list->tuples; t; t = t->next)
    if (t->end2 >= bound) return true;
  return false;
}

static int tuples_of(const tuple_list *list) {
  int n = 0;
  for (const tuple *t = list->tuples; t; t = t->next) ++n;
  return n;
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
    // the list leaves the chain (the chain driver takes tuples out of it)
    const int n = tuples_of(current);
    f->chain.bytes -= n * PoolItemBytes(sizeof(tuple)) + PoolItemBytes(sizeof(tuple_list));
    if (f->pipe) {
      // Unlinked whole and handed over below, in this order.
      tuple_list *list = current;
      previous->next = list->next;
      if (f->tl_tail == list) f->tl_tail = previous;
      current = list->next;
      list->next = nullptr;
      tuples += n;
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
  if (batch) f->hand_over(f, batch, tuples, s1, len1, s2, len2);
}

