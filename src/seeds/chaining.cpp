// Chaining of seed hits: the diagonal tables of a scan, the hit criterion
// and the handling of one hit.
#include "seeds/chaining.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "tuples/pool.h"
#include "seeds/windowkeys.h"

// ---------------------------------------------------------------------------
// Diagonal tables.

// Sized by the indexed length alone: a diagonal and the ones within rho +
// delta of it, plus the scan step of 16388, never share an entry.
static int diagonal_mask(int len1) {
  const long long need = static_cast<long long>(gv.gv_rho) + gv.gv_delta + 16388 + len1;
  long long D = 1;
  while (D <= need) D = D * 2 + 1;
  return static_cast<int>(D);
}

void CreateDiagonalTables(HitContext *c, int len1) {
  const long long D = diagonal_mask(len1);
  c->mask = static_cast<int>(D);
  const size_t entries = static_cast<size_t>(D) + 1;
  c->lastpos = quon_alloc<int>(entries, "last_tuple_pos_with_diag", "errmessage");
  AdviseHugePages(c->lastpos, entries * sizeof(int));
  memset(c->lastpos, 0, entries * sizeof(int));
  c->tuples = TupleSlots{};
  if (entries <= TUPLE_TABLE_ENTRIES && !tuple_slots_always) {
    c->tuples.table = quon_alloc<tuple *>(entries, "last_tuple_ptr_with_diag", "errmessage");
  } else {
    MakeTupleRoom(c, 0);
  }
  c->recent = quon_alloc<int>(entries >> RECENT_SHIFT, "last_tuple_pos_with_diag", "errmessage");
  memset(c->recent, 0, (entries >> RECENT_SHIFT) * sizeof(int));
  c->used = nullptr;
  c->nused = 0;
  if (c->kind == SCAN_SET) c->used = quon_alloc<int>(USED_DIAGONALS, "last_chunk_diag_used", "\"Assemble\"");
}

void ResetDiagonalTables(HitContext *c) {
  if (c->nused > USED_DIAGONALS - 1) {
    const size_t entries = static_cast<size_t>(c->mask) + 1;
    memset(c->lastpos, 0, entries * sizeof(int));
    memset(c->recent, 0, (entries >> RECENT_SHIFT) * sizeof(int));
  } else {
    for (int i = c->nused - 1; i >= 0; --i) {
      const int d = c->used[i] & c->mask;
      c->lastpos[d] = 0;
      // every entry written since the last reset is listed
      c->recent[d >> RECENT_SHIFT] = 0;
    }
  }
  c->nused = 0;
  TupleSlots &s = c->tuples;
  if (!s.table && s.count > 0) {
    memset(s.slot, 0, (static_cast<size_t>(s.mask) + 1) * sizeof(TupleSlot));
    s.count = 0;
  }
}

void MakeTupleRoom(HitContext *c, int floor) {
  TupleSlots old = c->tuples;
  // the slots still of use: a tuple's entry still holds it, at a position
  // a later hit may still chain from
  int live = 0;
  for (int at = 0; old.mask && at <= old.mask; ++at)
    if (old.slot[at].entry != 0 && old.slot[at].position >= floor) ++live;
  int slots = old.mask ? old.mask + 1 : 1024;
  while (4 * (live + 1) > slots) slots *= 2;
  TupleSlots &s = c->tuples;
  s.slot = quon_alloc<TupleSlot>(static_cast<size_t>(slots), "last_tuple_ptr_with_diag", "errmessage");
  memset(s.slot, 0, static_cast<size_t>(slots) * sizeof(TupleSlot));
  s.mask = slots - 1;
  s.count = 0;
  for (int at = 0; old.mask && at <= old.mask; ++at) {
    if (old.slot[at].entry == 0 || old.slot[at].position < floor) continue;
    unsigned to = TupleSlotOf(old.slot[at].entry, s.mask);
    while (s.slot[to].entry != 0) to = (to + 1) & static_cast<unsigned>(s.mask);
    s.slot[to] = old.slot[at];
    ++s.count;
  }
  free(old.slot);
}

void BorrowDiagonalTables(HitContext *c, DiagonalTables *kept, int len1) {
  if (kept->lastpos && kept->mask == diagonal_mask(len1)) {
    c->mask = kept->mask;
    c->lastpos = kept->lastpos;
    c->tuples = kept->tuples;
    c->recent = kept->recent;
    c->used = kept->used;
    c->nused = 0;
    *kept = DiagonalTables{};
    // only a scan over a set lists the diagonals it writes
    if (c->kind != SCAN_SET) {
      free(c->used);
      c->used = nullptr;
    }
    if (c->kind == SCAN_SET && !c->used) c->used = quon_alloc<int>(USED_DIAGONALS, "last_chunk_diag_used", "\"Assemble\"");
    return;
  }
  FreeDiagonalTables(kept);
  CreateDiagonalTables(c, len1);
}

void ReturnDiagonalTables(HitContext *c, DiagonalTables *kept) {
  FreeDiagonalTables(kept);
  if (!c->lastpos) return;
  // Only a scan over a set lists the diagonals it wrote.
  if (!c->used) c->nused = USED_DIAGONALS;
  ResetDiagonalTables(c);
  *kept = DiagonalTables{c->mask, c->lastpos, c->tuples, c->recent, c->used};
  c->lastpos = nullptr;
  c->tuples = TupleSlots{};
  c->recent = nullptr;
  c->used = nullptr;
}

void FreeDiagonalTables(DiagonalTables *kept) {
  free(kept->lastpos);
  free(kept->tuples.slot);
  free(kept->tuples.table);
  free(kept->recent);
  free(kept->used);
  *kept = DiagonalTables{};
}

static size_t table_bytes(size_t entries) {
  return entries * sizeof(int) + (entries >> RECENT_SHIFT) * sizeof(int) + USED_DIAGONALS * sizeof(int);
}

// The tuple slots, which grow with the tuples held at once: a guess for the
// estimate of a pass to come, what they hold for kept tables.
static size_t slot_bytes(size_t slots) { return slots * sizeof(TupleSlot); }

size_t DiagonalTablesBytes(const DiagonalTables *kept) {
  if (!kept->lastpos) return 0;
  const size_t entries = static_cast<size_t>(kept->mask) + 1;
  return table_bytes(entries) +
         (kept->tuples.table ? entries * sizeof(tuple *) : slot_bytes(static_cast<size_t>(kept->tuples.mask) + 1));
}

size_t DiagonalTableBytes(int len1) {
  const size_t entries = static_cast<size_t>(diagonal_mask(len1)) + 1;
  return table_bytes(entries) +
         (entries <= TUPLE_TABLE_ENTRIES ? entries * sizeof(tuple *) : slot_bytes(std::max<size_t>(1024, entries / 64)));
}

void DeleteDiagonalTables(HitContext *c) {
  free(c->used);
  free(c->lastpos);
  free(c->tuples.slot);
  free(c->tuples.table);
  free(c->recent);
  c->recent = nullptr;
  c->used = nullptr;
  c->lastpos = nullptr;
  c->tuples = TupleSlots{};
}

// ---------------------------------------------------------------------------
// One hit.

// The pool of the work record this thread scans for. A thread runs one scan
// at a time, and where hits make tuples no work record is at hand.
static thread_local TuplePool *scan_pool = nullptr;

void OpenTupleChain(feature *f) {
  f->tl_head = f->tl_tail = CreateTupleList();
  scan_pool = TuplePoolOf(f);
}

void CloseTupleChain(feature *f) {
  free(f->tl_head);
  f->tl_head = f->tl_tail = nullptr;
  scan_pool = nullptr;
}

void DropTupleChain(feature *f) {
  // Gigabytes of tuples lie scattered over the pool: giving them back one
  // by one took longer than the scan that made them, the pool then being
  // deleted whole anyway.
  f->tl_head->next = nullptr;
  f->tl_tail = f->tl_head;
  f->chain.bytes = 0;
}

static inline tuple *new_tuple(feature *f, int end2, int diag, int size) {
  f->chain.bytes += PoolItemBytes(sizeof(tuple));
  return PoolTuple(scan_pool, end2, diag, size, "_tuple_tmp");
}

// A new tuple list holding `t`, appended at the chain's tail.
static inline void open_list(feature *f, tuple *t) {
  tuple_list *tl = PoolTake<tuple_list>(scan_pool, "_tl_tmp", "CreateTupleList");
  tl->next = nullptr;
  tl->tuples = t;
  f->tl_tail->next = tl;
  f->tl_tail = tl;
  f->chain.bytes += PoolItemBytes(sizeof(tuple_list));
  ++f->nb_chains_built;
}

// After a hit that made tuples: the chain's growth is watched.
static inline void watch_chain(feature *f) {
  if (f->chain.bytes > f->chain.mark) f->chain.grew(f);
}

// Criterion 1: a lone hit is kept when the gapless extension around it
// scores above the minimal score.
static bool single_hit_test(HitContext *c, int R, int off, int pos, int S) {
  const int rho = gv.gv_rho;
  const int Z = LastPos(c, S);
  // A diagonal that recently held a hit was already extended through here.
  const int guard = c->own_record ? pos - rho : off - rho;
  if (Z > 0 && Z >= guard) return false;

  int **m = gp.gp_subst_matrix;
  const int X = gp.gp_xdrop;
  const unsigned char *s1 = c->s1;
  const unsigned char *s2 = c->s2;

  // The walk along the diagonal may run over the whole record: 64 bits.
  int64_t sum = 0, best_right = 0;
  int K = off;
  for (int i = 0; R + i < c->len1 && off + i < c->len2; ++i) {
    sum += m[s1[R + i]][s2[off + i]];
    if (sum > best_right) {
      best_right = sum;
      K = off + i + 1;
    }
    if (sum < -X - best_right) break;
  }
  sum = 0;
  int64_t best_left = 0;
  int v = off;
  for (int i = 0; R - 1 - i >= 0 && off - 1 - i >= 0; ++i) {
    sum += m[s1[R - 1 - i]][s2[off - 1 - i]];
    if (sum > best_left) {
      best_left = sum;
      v = off - 1 - i;
    }
    if (sum < -X - best_left) break;
  }

  feature *f = c->f;
  ++f->nb_single_hit_tests;
  if (best_right + best_left <= f->min_score) return false;
  ++f->nb_single_hit_ext;
  tuple *t = new_tuple(f, K, S, K - v);
  SetLastTuple(c, S, t, pos);
  SetLastPos(c, S, K);
  open_list(f, t);
  NoteUsed(c, S);
  watch_chain(f);
  return true;
}

void ChainHit(HitContext *c, int R, int off, int pos, int s) {
  feature *f = c->f;
  const int S = c->L + off - R;
  const int rho = gv.gv_rho;
  const int *shift = gv.gv_delta_shift;
  const int tries = 2 * gv.gv_delta + 1;
  const DiagonalRange window = WindowDiagonals(c->kind, c->L, off, pos);

  int g = S;
  int Z = LastPos(c, S);
  bool accepted = Z > 0 && Z >= off - rho && Z - S >= off - S - rho;
  bool search = !accepted;
  // Most hits find no recent hit anywhere near: when the candidates are the
  // plain run S - delta .. S + delta, one pass for their latest end settles
  // that before the ordered search.
  if (search && PlainCandidates(c, S, gv.gv_delta, window)) {
    const int *z = c->lastpos + ((S - gv.gv_delta) & c->mask);
    int latest = 0;
    for (int j = 0; j < tries; ++j) {
      const int p = z[j] ^ (z[j] >> 31);
      latest = p > latest ? p : latest;
    }
    search = latest >= ChainFloor(off, rho);
  }
  for (int i = 1; search && !accepted && i < tries; ++i) {
    g = S + shift[i];
    if (g < window.lo) g = window.lo;
    if (g > window.hi) g = window.hi;
    Z = LastPos(c, g);
    accepted = Z > 0 && Z >= off - rho && Z - g >= off - S - rho;
  }

  if (accepted) {
    tuple *t = LastTuple(c, g);
    if (!t) {
      // The earlier hit on g stood alone until now.
      t = new_tuple(f, Z, g, gp.min_span);
      open_list(f, t);
      SetLastTuple(c, g, t, pos);
    }
    tuple *u = t;
    for (;;) {
      if (u->diag == S) {
        const int d = off - u->end2;
        if (d <= s + 1) {
          if (d < 0) {
            ++f->nb_single_hit;  // inside the tuple already
            return;
          }
          u->end2 = off;
          u->size += d;
          break;
        }
      }
      if (!u->next) {
        tuple *nt = new_tuple(f, off, S, s);
        u->next = nt;
        SetLastTuple(c, S, nt, pos);
        break;
      }
      u = u->next;
    }
  } else if (gp.gp_hitcriterion != 1 || !single_hit_test(c, R, off, pos, S)) {
    SetLonePos(c, S, off);
    NoteUsed(c, S);
    ++f->nb_single_hit;
    return;
  } else {
    ++f->nb_single_hit;
    return;
  }
  SetLastPos(c, S, off);
  NoteUsed(c, S);
  ++f->nb_single_hit;
  watch_chain(f);
}
