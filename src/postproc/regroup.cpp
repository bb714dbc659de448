// Grouping in windows: MAs of one strand that follow one another along
// nearby diagonals are joined into one MA when each is the other's best
// partner and their tuple chains can be spliced.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/align.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"

// Products of gap lengths above this are too costly to bridge.
static constexpr int64_t LINK_AREA_LIMIT = 131072;
// Largest gap area between two spliced tuples.
static constexpr int64_t MATCH_AREA_LIMIT = 524287;

static inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Score of the MA that would join `p` (ending first) and `c`.
static int64_t link_score(const MA *p, const MA *c) {
  int64_t d1 = static_cast<int64_t>(c->left1) - p->right1;
  int64_t d2 = static_cast<int64_t>(c->left2) - p->right2;
  int64_t shift = abs64(d1 - d2);
  return p->score + c->score + gp.gp_gap_open + static_cast<int64_t>(gp.gp_gap_extend) * shift -
         abs64(static_cast<int64_t>(gp.gp_max_cost) * (d1 < d2 ? d1 : d2));
}

// Both ends of `l` are at or after the corresponding ends of `m`.
static inline bool ends_after(const tuple *l, const tuple *m) {
  return tuple_end1(l) >= tuple_end1(m) && l->end2 >= m->end2;
}

static int64_t gap_area(const tuple *m, const tuple *l) {
  int64_t g1 = static_cast<int64_t>(tuple_start1(l)) - tuple_end1(m);
  int64_t g2 = static_cast<int64_t>(tuple_start2(l)) - m->end2;
  return (g1 > 0 && g2 > 0) ? g1 * g2 : 0;
}

// Fills the chain summary of a tree element. Merged MAs carry chains of
// thousands of tuples; walking them at every test would make grouping
// quadratic in the length of a long alignment broken into pieces.
static void summarize(list_MA *g) {
  if (g->last_tuple) return;
  tuple *t = g->ma->tuples;
  if (!t) return;
  int b1 = tuple_end1(t), b2 = t->end2;
  while (t->next) {
    t = t->next;
    if (tuple_end1(t) > b1) b1 = tuple_end1(t);
    if (t->end2 > b2) b2 = t->end2;
  }
  g->last_tuple = t;
  g->end1_bound = b1;
  g->end2_bound = b2;
}

static bool table_has(const table_MA *table, const list_MA *partner) {
  for (int k = 0; k < table->count; ++k)
    if (table->partner[k] == partner) return true;
  return false;
}

// The queue element of `ma`, whose tree element is `e`, taken out of Q; none
// (with the queue's warning) when it is not there.
static list_MA *window_queue_extract(feature *f, list_MA *e, MA *ma) {
  list_MA *q = e ? e->queue : nullptr;
  if (!q || q->ma != ma) {
    quon_warning("queue_extract_MA() : missing MA in the queue");
    return nullptr;
  }
  window_queue_unlink(&f->Q, &f->Q_index, q);
  return q;
}

static void free_element(list_MA *e) {
  free(e->customer);
  free(e->producer);
  free(e);
}

static void clear_window(feature *f) {
  f->T.root = nullptr;
  f->T.path_length = 0;
  memset(f->T.path_nodes, 0, sizeof f->T.path_nodes);
  memset(f->T.path_directions, 0, sizeof f->T.path_directions);
  f->T.pending = nullptr;
  f->Q.head = nullptr;
  f->Q.tail = nullptr;
  // every element left Q through the index, which is therefore empty
  f->Q_index.root = nullptr;
  f->Q_index.pending = nullptr;
  f->Q_index.path_length = 0;
}

// What an entry keeps of its list besides the list (see avl_data), after the
// list changed.
static void entry_changed(avl_data *entry, int count_change) {
  entry->count += count_change;
  entry->head_key = entry->list.head ? entry->list.head->queue_key : 0;
}

// The record through which the run indexes of T's entries are worked on, or
// none when every entry is walked element by element.
static avltree *runs_of(feature *f) { return gp.gp_grouping_scan ? nullptr : &f->T_runs; }

// An entry's run tree, lent to the working tree record for as long as this
// lives.
class LentRuns {
 public:
  LentRuns(avltree *tree, avl_data *entry) : tree_(tree), entry_(entry) { tree_->root = entry->runs; }
  ~LentRuns() {
    entry_->runs = tree_->root;
    tree_->root = nullptr;
  }
  LentRuns(const LentRuns &) = delete;
  LentRuns &operator=(const LentRuns &) = delete;
  avltree *tree() const { return tree_; }

 private:
  avltree *tree_;
  avl_data *entry_;
};

// Puts an MA that is already in Q (as `queue_element`) into the tree under its
// current end diagonal and returns its tree element. `fresh_tables` tells
// whether the element gets new cleared tables; otherwise the caller hands
// tables over and the element's own are left empty.
static list_MA *tree_put(feature *f, list_MA *queue_element, bool fresh_tables) {
  MA *m = queue_element->ma;
  int key = m->right1 - m->right2;
  avl_data *neighbour = avl_find(&f->T, key);
  avl_data *entry = avl_insert(&f->T, key);
  avltree *runs = runs_of(f);
  entry->score_bound = std::max(entry->score_bound, m->score);
  list_MA *e;
  if (!entry->list.head) {
    e = new_data(entry, neighbour, queue_element);
    if (runs) {
      // the entry's whole list, linked again so that its run is recorded
      LentRuns lent(runs, entry);
      entry->list = queue_MA{nullptr, nullptr};
      window_queue_link(&entry->list, lent.tree(), e);
    }
    if (!fresh_tables) {
      free(e->customer);
      free(e->producer);
      e->customer = nullptr;
      e->producer = nullptr;
    }
  } else {
    if (runs) {
      LentRuns lent(runs, entry);
      e = window_queue_push(&entry->list, lent.tree(), m, queue_element);
    } else {
      e = queue_push_and_sort_MA(&entry->list, m, queue_element);
    }
    if (fresh_tables) {
      e->customer = quon_alloc<table_MA>(1, "l->customer", "\"main_regroup\"");
      e->producer = quon_alloc<table_MA>(1, "l->producer", "\"main_regroup\"");
      table_MA_clear(e->customer);
      table_MA_clear(e->producer);
    }
  }
  entry_changed(entry, 1);
  return e;
}

list_MA *window_enter(feature *f, MA *m) { return tree_put(f, window_queue_push(&f->Q, &f->Q_index, m), true); }

void SetGroupingWay() {
  const char *way = getenv("QUON_GROUPING");
  gp.gp_grouping_scan = way && strcmp(way, "scan") == 0;
}

void regroup_windows(feature *f) {
  if (gp.gp_window > 1) {
    MA *before = nullptr;  // last MA of the previous run, empty for the first run
    MA *first = f->MA_head;
    while (first) {
      MA *next_run = nullptr;
      bool ran = false;
      for (double w = gp.gp_window_min; w <= gp.gp_window_max; w = std::floor(w * gp.gp_window) + 1) {
        f->window_size = static_cast<int>(w);
        // A merge may have taken the run's first MA: start again from the
        // MA that now follows the previous run.
        first = before ? before->next : f->MA_head;
        next_run = main_regroup(first, before, f);
        ran = true;
      }
      if (!ran) break;
      before = f->MA_tail;
      first = next_run;
    }
  }
  if (f->MA_tail) f->MA_tail->next = nullptr;
}

MA *main_regroup(MA *first, MA *before, feature *f) {
  clear_window(f);
  f->window_low = 0;
  const int chunk = first->chunk2;
  for (MA *m = first; m && m->chunk2 == chunk; m = m->next) {
    window_linker(window_enter(f, m), f);
    if (m->left2 - f->window_size > f->window_low) {
      f->window_low = m->left2 - f->window_size;
      window_deleter(f->window_low, f);
    }
    ++f->nb_align_postpros;
  }
  f->window_low = gv.gv_data[1].size;
  window_deleter(f->window_low, f);
  clear_tree(f);
  // Anything clear_tree could not match with the tree would otherwise leak.
  while (list_MA *left = window_queue_pop(&f->Q, &f->Q_index)) free_element(left);
  clear_window(f);

  // Absorbed MAs gave their tuples away: drop them from the strand list.
  MA *prev = before;
  MA *m = first;
  while (m && m->chunk2 == chunk) {
    MA *next = m->next;
    if (m->tuples) {
      f->MA_tail = m;
      prev = m;
    } else {
      if (prev)
        prev->next = next;
      else
        f->MA_head = next;
      FreeMA(m);
    }
    m = next;
  }
  return m;
}

// Bounds the right2 of the MAs of the diagonal entry `entry` that can pass
// the distance tests of window_linker and link with m above both scores:
// [*low, *high], false when no right2 can. The link score less the larger of
// the two scores is the smaller score + open + extend x |D - key| - |cost x
// y|, with y = left2(m) - right2 + min(0, D - key) the smaller of the two
// distances, and must be positive; the entry's score bound stands for the
// producer's score.
static bool link_reach(const MA *m, int64_t D, int64_t N, const avl_data *entry, int64_t *low, int64_t *high) {
  const int64_t key = entry->key;
  const int64_t left2 = m->left2;
  // |left2(m) - right2| + 1 <= N, and the same on the first sequence, where
  // right1 = right2 + key
  const int64_t end1 = static_cast<int64_t>(m->left1) - key;
  int64_t lo = std::max(left2, end1) - (N - 1);
  int64_t hi = std::min(left2, end1) + (N - 1);
  const int64_t room = std::min(m->score, entry->score_bound) + gp.gp_gap_open +
                       static_cast<int64_t>(gp.gp_gap_extend) * abs64(D - key);
  if (room <= 0) return false;
  const int64_t cost = abs64(gp.gp_max_cost);
  if (cost != 0) {
    const int64_t reach = (room - 1) / cost;  // |y| x cost < room
    const int64_t centre = left2 + std::min<int64_t>(0, D - key);
    lo = std::max(lo, centre - reach);
    hi = std::min(hi, centre + reach);
  }
  *low = lo;
  *high = hi;
  return lo <= hi;
}

void window_linker(list_MA *e, feature *f) {
  MA *m = e->ma;
  const int64_t spread = 2 * static_cast<int64_t>(gv.gv_delta) + 1;
  const int64_t N = LINK_AREA_LIMIT / spread;
  const int64_t D = static_cast<int64_t>(m->left1) - m->left2;
  int64_t B;
  if (gp.gp_gap_extend != 0) {
    B = gp.gp_gap_open / gp.gp_gap_extend + 1 + m->score / (-gp.gp_gap_extend);
  } else {
    // Free gap extension puts no bound on the shift; the distance tests below
    // keep both ends within N of each other, so no linkable pair lies outside.
    B = 2 * N;
  }
  const int64_t low = D - B;
  const int64_t high = D + B;

  avl_data *own = avl_find(&f->T, m->right1 - m->right2);
  if (!own) return;
  const tuple *m_first = m->tuples;
  const int64_t m_start1 = m_first ? tuple_start1(m_first) : m->left1;
  const int64_t m_start2 = m_first ? tuple_start2(m_first) : m->left2;
  const int64_t m_score = m->score;

  // One pair (c of element g the producer, m the customer): the tests that
  // refuse it, else the link proposed on both sides.
  auto propose = [&](list_MA *g) {
    MA *c = g->ma;
    if (c == m) return;
    if (abs64(static_cast<int64_t>(m->left2) - c->right2) + 1 > N) return;
    if (abs64(static_cast<int64_t>(m->left1) - c->right1) + 1 > N) return;
    summarize(g);
    const tuple *c_last = g->last_tuple;
    const int64_t c_end1 = c_last ? tuple_end1(c_last) : c->right1;
    const int64_t c_end2 = c_last ? c_last->end2 : c->right2;
    const int64_t g1 = m_start1 - c_end1;
    const int64_t g2 = m_start2 - c_end2;
    if ((spread + abs64(g2 - g1)) * (g1 < g2 ? g1 : g2) > LINK_AREA_LIMIT) return;
    const int64_t u = link_score(c, m);
    if (u <= (m_score > c->score ? m_score : c->score)) return;
    if (table_MA_insert(g->customer, e, u, g)) {
      if (!table_MA_insert(e->producer, g, u, e)) table_MA_delete(g->customer, e);
    }
  };

  avltree *runs = runs_of(f);
  avl_data *lower = own->prev;
  avl_data *upper = own->next;
  if (lower && lower->key < low) lower = nullptr;
  if (upper && upper->key > high) upper = nullptr;
  for (avl_data *entry = own; entry;) {
    if (runs) {
      // Every element of the entry is a test; only the stretch of the list
      // (sorted by right2, which queue_key holds) within reach can pass
      // them, and its elements are taken in the same order, from the tail.
      f->nb_grouping_tests += entry->count;
      int64_t first2, last2;
      if (link_reach(m, D, N, entry, &first2, &last2) && entry->head_key <= last2) {
        list_MA *g = entry->list.tail;
        if (g && g->queue_key > last2) {
          LentRuns lent(runs, entry);
          g = window_queue_last_at_most(lent.tree(), last2);
        }
        for (; g && g->queue_key >= first2; g = g->prev) propose(g);
      }
    } else {
      for (list_MA *g = entry->list.tail; g; g = g->prev) {
        ++f->nb_grouping_tests;
        propose(g);
      }
    }
    // Next entry: the nearer of the two cursors to m's start diagonal.
    if (upper && (!lower || abs64(upper->key - D) < abs64(lower->key - D))) {
      entry = upper;
      upper = upper->next;
      if (upper && upper->key > high) upper = nullptr;
    } else {
      entry = lower;
      if (lower) {
        lower = lower->prev;
        if (lower && lower->key < low) lower = nullptr;
      }
    }
  }
}

// Splices the tuple chain of `c` after that of `m` when a pair of tuples can
// be joined; returns false, changing nothing, when none fits.
static bool match_chains(MA *m, MA *c, list_MA *e) {
  tuple *f = m->tuples;
  tuple *t = c->tuples;
  if (!f || !t) return false;
  tuple *M = nullptr;
  tuple *L = nullptr;
  if (ends_after(t, f)) {
    tuple *F = f;
    // When t ends after every tuple of m, the walk would reach m's last one.
    summarize(e);
    if (tuple_end1(t) >= e->end1_bound && t->end2 >= e->end2_bound)
      F = e->last_tuple;
    else
      while (F->next && ends_after(t, F->next)) F = F->next;
    int64_t bound = gap_area(F, t);
    if (bound > MATCH_AREA_LIMIT) {
      bound = MATCH_AREA_LIMIT + 1;
    } else {
      M = F;
      L = t;
    }
    tuple *cursor = t;
    for (tuple *x = F; x; x = x->next) {
      while (cursor && !ends_after(cursor, x)) cursor = cursor->next;
      if (!cursor) break;
      int64_t area = gap_area(x, cursor);
      if (area == 0 || area < bound) {
        M = x;
        L = cursor;
        bound = area;
      }
    }
    if (!M) return false;
  } else {
    L = t;
    while (L && !ends_after(L, f)) L = L->next;
    if (!L) return false;
    M = f;
  }
  // Trim L so that it begins where M ends, or later, on both sequences.
  int cut1 = tuple_end1(M) - tuple_start1(L);
  int cut2 = M->end2 - tuple_start2(L);
  int cut = cut1 > cut2 ? cut1 : cut2;
  if (cut > 0) L->size -= cut < L->size ? cut : L->size;
  FreeTupleChain(M->next);
  FreeTupleChain(c->tuples, L);
  M->next = L;
  c->tuples = nullptr;
  return true;
}

// Joins c into m; e is m's tree element (already out of the tree, m's queue
// element already popped) and g is c's tree element, e's best customer.
static void merge_MA(MA *m, MA *c, list_MA *e, list_MA *g, feature *f) {
  ++f->nb_align_linked;
  list_MA *g2 = tree_q_delete(&f->T, c, runs_of(f));
  if (!g2) g2 = g;
  // c's tree element knows its queue element: no walk through the queue
  list_MA *qc = window_queue_extract(f, g2, c);
  if (qc) {
    if (qc->customer) quon_warning("window_deleter : list_MA_pac->customer is not empty");
    if (qc->producer) quon_warning("window_deleter : list_MA_pac->customer is not empty");
    free_element(qc);
  }
  // The joined score comes from the extents before the ends move.
  m->score = link_score(m, c);
  m->right1 = c->right1;
  m->right2 = c->right2;
  c->tuples = nullptr;

  for (int k = e->customer->count - 1; k >= 1; --k) table_MA_delete(e->customer->partner[k]->producer, e);
  for (int k = g2->producer->count - 1; k >= 1; --k) table_MA_delete(g2->producer->partner[k]->customer, g2);
  free(e->customer);
  free(g2->producer);

  list_MA *queue_element = window_queue_push(&f->Q, &f->Q_index, m);
  list_MA *e3 = tree_put(f, queue_element, false);
  e3->producer = e->producer;
  e3->customer = g2->customer;
  // The joined chain keeps c's last tuple; the bounds of both chains still
  // bound its ends.
  e3->last_tuple = g2->last_tuple;
  e3->end1_bound = e->end1_bound > g2->end1_bound ? e->end1_bound : g2->end1_bound;
  e3->end2_bound = e->end2_bound > g2->end2_bound ? e->end2_bound : g2->end2_bound;
  // Producers still linked to m name its old element and scored the old
  // extent; they are dropped here and the relinking below finds them again
  // with the joined extent. When c was itself a producer of m, that link dies
  // with c.
  for (int k = e3->producer->count - 1; k >= 0; --k) {
    list_MA *p = e3->producer->partner[k];
    if (p != g2) table_MA_delete(p->customer, e);
  }
  table_MA_clear(e3->producer);
  // m as a customer of c would make the joined MA its own successor.
  while (table_has(e3->customer, e)) table_MA_delete(e3->customer, e);
  for (int k = 0; k < e3->customer->count; ++k) {
    list_MA *customer = e3->customer->partner[k];
    table_MA_delete(customer->producer, g2);
    table_MA_insert(customer->producer, e3, m->score, customer);
  }
  window_linker(e3, f);
  free(e);
  free(g2);
}

// Frees a tree element that leaves the window unmerged, after taking it out
// of the tables of every partner that still names it.
static void drop_element(list_MA *e) {
  for (int k = e->customer->count - 1; k >= 0; --k) table_MA_delete(e->customer->partner[k]->producer, e);
  for (int k = e->producer->count - 1; k >= 0; --k) table_MA_delete(e->producer->partner[k]->customer, e);
  free_element(e);
}

void window_deleter(int threshold, feature *f) {
  while (f->Q.head && f->Q.head->ma->right2 < threshold) {
    MA *m = f->Q.head->ma;
    list_MA *e = tree_q_delete(&f->T, m, runs_of(f));
    free(window_queue_pop(&f->Q, &f->Q_index));
    if (!e) {
      quon_warning("window_deleter : missing list_MA_left in T ");
      continue;
    }
    for (;;) {
      if (e->customer->count == 0) {
        drop_element(e);
        break;
      }
      list_MA *g = e->customer->partner[0];
      MA *c = g->ma;
      // Only the best customer is tried, and only when it prefers m too.
      if (g->producer->partner[0] != e) {
        drop_element(e);
        break;
      }
      summarize(g);
      if (!match_chains(m, c, e)) {
        table_MA_delete(e->customer, g);
        table_MA_delete(g->producer, e);
        continue;
      }
      merge_MA(m, c, e, g, f);
      break;
    }
  }
}

list_MA *tree_q_delete(avltree *tree, MA *ma, avltree *runs) {
  avl_data *entry = avl_find_path(tree, ma->right1 - ma->right2);
  if (!entry) {
    quon_warning("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  list_MA *element;
  if (runs) {
    LentRuns lent(runs, entry);
    element = window_queue_find(lent.tree(), ma);
    // Not among the MAs of its own right2 (an end that moved in the tree,
    // which grouping never lets happen): from the head, as
    // queue_extract_MA looks.
    if (!element)
      for (element = entry->list.head; element && element->ma != ma;) element = element->next;
    if (element)
      window_queue_unlink(&entry->list, lent.tree(), element);
    else
      quon_warning("queue_extract_MA() : missing MA in the queue");
  } else {
    element = queue_extract_MA(&entry->list, ma);
  }
  if (element) entry_changed(entry, -1);
  if (!entry->list.head) {
    avl_data_unlink(entry);
    avl_delete(tree);
  }
  return element;
}

void clear_tree(feature *f) {
  avltree *runs = runs_of(f);
  while (f->T.root) {
    avl_data *root = &f->T.root->data;
    if (!root->list.head) {
      // An entry without MAs cannot name one to remove: take the node out.
      avl_find_path(&f->T, root->key);
      avl_data_unlink(root);
      avl_delete(&f->T);
      continue;
    }
    MA *m = root->list.head->ma;
    list_MA *queue_element = window_queue_extract(f, root->list.head, m);
    if (queue_element)
      free_element(queue_element);
    else
      quon_warning("clear_tree() : missing prod_and_cust in Q ");
    list_MA *e = tree_q_delete(&f->T, m, runs);
    if (e) {
      free_element(e);
    } else {
      quon_warning("clear_tree() : missing prod_and_cust in T ");
      // m's end moved without the tree knowing: drop its element by hand so
      // that the loop still ends.
      if (runs) {
        LentRuns lent(runs, root);
        free_element(window_queue_pop(&root->list, lent.tree()));
      } else {
        free_element(queue_pop_MA(&root->list));
      }
      entry_changed(root, -1);
      if (!root->list.head) {
        avl_find_path(&f->T, root->key);
        avl_data_unlink(root);
        avl_delete(&f->T);
      }
    }
  }
}
