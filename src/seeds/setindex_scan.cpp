// The pass of a record through the index of the second set: the record's
// own index meets the set's, key by key, and the hits are put in the order
// the scan of the set meets them and handed to the same hit handling, with
// every checkpoint of the scan at the same point of the stream: the run is
// the same as the scan's, only cheaper.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/params.h"
#include "core/process.h"
#include "seeds/chaining.h"
#include "seeds/setindex.h"

namespace {

// Hits whose diagonal entries are fetched ahead of their handling: as far
// as a scan's window fetches them (PREFETCH_HITS), since the runs of hits
// of frequent keys are as long here; 8 left part of each fetch waiting.
constexpr int AHEAD = PREFETCH_HITS;

// A key both sides hold: the set's windows of it still to be taken, from
// `next` up to `end`, and the run of the record's positions (after its
// length). Read in key order, these keep the large key tables of both
// indexes out of the loops that make the hits.
struct SharedKey {
  int next;
  int end;
  int run;  // offset of the run in the record's listcompress
  // The start of window `next`, INT_MAX once every window is taken, or
  // UNREAD before the first stretch looks. A pass of many stretches meets
  // every key once a stretch, and often only to find that its next window
  // lies beyond it (on a 57 % GC draft against its reference, 92 M of 245 M
  // meetings): kept here, that answer costs no read at random in the set's
  // array of windows, four bytes a window of the set and pattern.
  int at;
};
constexpr int UNREAD = -1;

}  // namespace

// The buffers of a pass, kept by the strand's work record from one pass to
// the next and grown when a pass needs more: a pass of a small record then
// allocates nothing and first touches no new page. Each is sized by what
// the largest pass so far held, which a stretch bounds: a worker keeps no
// more than one pass needs.
struct SetPassBuffers {
  SharedKey *shared;  // the keys both sides hold
  size_t shared_room;
  int *sorted;  // a short record's keys, sorted
  size_t sorted_room;
  size_t *per_block;  // hits per block of the set
  size_t per_block_room;
  uint64_t *hits;  // a stretch's hits, and in a pass of one stretch as many to sort them
  size_t hits_room;
  uint64_t *in_order;  // in a pass of many stretches, a block's hits in order
  size_t in_order_room;
  size_t *low;  // the sort's counts: BLOCK + 1 of them
  size_t low_room;
  size_t *high;  // and one per block of a stretch, plus one
  size_t high_room;
  uint64_t **cursor;  // per block of a stretch of many: where its hits start, and end
  size_t cursor_room;
  uint64_t *scratch;  // a block's hits between the sort's two passes
  size_t scratch_room;
  uint32_t *counts;  // a large block's counts: BLOCK + 1 of them
  size_t counts_room;
};

void FreeSetPassBuffers(SetPassBuffers *b) {
  if (!b) return;
  free(b->shared);
  free(b->sorted);
  free(b->in_order);
  free(b->per_block);
  free(b->hits);
  free(b->low);
  free(b->high);
  free(b->cursor);
  free(b->scratch);
  free(b->counts);
  free(b);
}

size_t SetPassBuffersBytes(const SetPassBuffers *b) {
  if (!b) return 0;
  return sizeof *b + b->shared_room * sizeof(SharedKey) + b->sorted_room * sizeof(int) +
         b->per_block_room * sizeof(size_t) + b->hits_room * sizeof(uint64_t) + b->in_order_room * sizeof(uint64_t) +
         b->low_room * sizeof(size_t) + b->high_room * sizeof(size_t) + b->cursor_room * sizeof(uint64_t *) +
         b->scratch_room * sizeof(uint64_t) + b->counts_room * sizeof(uint32_t);
}

namespace {

// Room for `need` elements, keeping nothing of what the buffer held; never
// more than `most` (unless the need is more) for a buffer that a stretch
// bounds.
template <class T>
T *room_for(T *buffer, size_t *room, size_t need, const char *variable, size_t most = SIZE_MAX) {
  if (need <= *room) return buffer;
  free(buffer);
  *room = 0;
  // a pass a little larger than the largest so far reuses the space
  const size_t grown = std::max(need, std::min(need + need / 4, most));
  buffer = quon_alloc<T>(grown, variable, "AssembleIndexed");
  // A stretch's hits fill megabytes on every worker, touched first by the
  // pass that grows them: in huge pages that is a few faults, not a
  // thousand of them, each a trip through the kernel.
  AdviseHugePages(buffer, grown * sizeof(T));
  *room = grown;
  return buffer;
}

SetPassBuffers *kept_buffers(feature *f) {
  SetPassBuffers *&b = *KeptSetPassBuffers(f);
  if (!b) b = quon_alloc_zero<SetPassBuffers>(1, "hits", "AssembleIndexed");
  return b;
}

// One pass: the record's own index and the strand's diagonal tables and
// buffers, given back when the pass ends.
struct IndexedPass {
  const SetIndex *ix = nullptr;
  HitContext c = {};
  feature *f = nullptr;
  SetPassBuffers *b = nullptr;
  KeyList index[32] = {};
  int nb = 0;
  int span[32] = {};
  long total = 0;
  // the record met by itself in a one-file run, whose windows pair as a lone
  // record's do (see the scanner); -1 when there is none
  int own_record = -1;
  int own_begin = 0, own_end = 0;
  // the record being handed hits, and the next checkpoint inside it
  int record = 0;
  bool begun = false;
  long next_checkpoint = 0;
  // The keys both sides hold, pattern k's from shared_from[k], and how many
  // hits they give at most.
  SharedKey *shared = nullptr;
  size_t shared_from[33] = {};
  size_t bound = 0;
  // The set in blocks; with more hits than fit one stretch, each block's
  // count of them.
  int nblocks = 0;
  bool one_stretch = false;
  size_t held_hits = 0;
  size_t *per_block = nullptr;
  // the buffers of the stretches (see take_buffers)
  uint64_t *hits = nullptr, *spare = nullptr, *sorted = nullptr, *scratch = nullptr;
  size_t *low = nullptr, *high = nullptr;
  uint64_t **begin = nullptr, **end = nullptr;
  uint32_t *counts = nullptr;

  SharedKey *shared_keys(int k) const { return shared + shared_from[k]; }
  size_t shared_count(int k) const { return shared_from[k + 1] - shared_from[k]; }

  IndexedPass() = default;
  IndexedPass(const IndexedPass &) = delete;
  IndexedPass &operator=(const IndexedPass &) = delete;
  ~IndexedPass() {
    // The diagonal tables go back to the strand, clean, for its next pass.
    if (c.f)
      ReturnDiagonalTables(&c, KeptDiagonalTables(c.f));
    else
      DeleteDiagonalTables(&c);
    for (KeyList &list : index) DeleteKeyList(&list);
  }
};

// Whether a periodic flush would hand nothing on: it always leaves the list
// the next chain is appended to, the last one.
bool nothing_to_flush(const feature *f) { return !f->tl_head->next || f->tl_head->next == f->tl_tail; }

// The checkpoint of the scan at position pos of the current record. With
// nothing to flush only the dots can move; they are brought to the same
// count before every flush, so that no warning of the alignment stage lands
// among them elsewhere than in a scan.
void checkpoint(IndexedPass *p, long pos, bool final_flag) {
  feature *f = p->f;
  ShowProgress(p->ix->starts[p->record] + pos, p->total, f);
  if (final_flag ? !f->tl_head->next : nothing_to_flush(f)) return;
  AccountTime(f, &f->time_hits);
  f->scan_position = static_cast<int>(pos);
  FlushTupleLists(p->c.s1, p->c.len1, p->c.s2, p->c.len2, final_flag, f);
  AccountTime(f, &f->time_align);
}

// The periodic checkpoints of the current record below `limit`. Without a
// hit between them, once one has nothing to flush neither has any later
// one, and all they do is move the dots, which the last of them brings to
// their count (the dots only ever rise to the count of the position shown):
// a pass past a long stretch of the set without hits does not walk it.
void checkpoints_below(IndexedPass *p, long limit) {
  for (; p->next_checkpoint < limit; p->next_checkpoint += 16384) {
    if (nothing_to_flush(p->f)) {
      const long last = p->next_checkpoint + (limit - 1 - p->next_checkpoint) / 16384 * 16384;
      ShowProgress(p->ix->starts[p->record] + last, p->total, p->f);
      p->next_checkpoint = last + 16384;
      return;
    }
    checkpoint(p, p->next_checkpoint, false);
  }
}

// A record without hits changes nothing: its lists are all handed on by the
// end of the one before, and the reset it would get finds the tables as the
// next record with hits will.
void begin_record(IndexedPass *p, int r) {
  p->record = r;
  p->begun = true;
  p->next_checkpoint = 0;
  p->f->scan_chunk = r;
  ResetDiagonalTables(&p->c);
  p->c.own_record = r == p->own_record;
  p->c.s2 = p->ix->codes + p->ix->starts[r];
  p->c.len2 = p->ix->sizes[r];
}

void end_record(IndexedPass *p) {
  const int E = p->ix->sizes[p->record];
  checkpoints_below(p, E);
  checkpoint(p, E, true);
  p->begun = false;
}

// Hands on hits[begin, end) of a stretch starting at set position base, in
// scan order; those up to `ahead` are in order too, and their diagonal
// entries are fetched before they are needed.
//
// Nearly every hit finds no recent hit near its diagonal and only leaves its
// position behind. The candidates of a hit on S lie in entries S - delta ..
// S + delta, taken around the end of the table and only clamped into the
// window's diagonals: with 2 delta below a block's width, within the two
// blocks of S - delta and S + delta, whose bounds settle the hit when
// neither reaches ChainFloor(off, rho), as ChainHit would settle it. Such
// hits are handled here with the tables and counts in registers (a store
// into the tables could otherwise alias every field of the pass); the
// others, and every hit when lone hits are tested, go to ChainHit.
void hand_on(IndexedPass *p, const uint64_t *hits, size_t begin, size_t end, size_t ahead, int base) {
  HitContext &c = p->c;
  const int rho = gv.gv_rho, delta = gv.gv_delta;
  const bool lone_hits_tested = gp.gp_hitcriterion == 1;
  const bool bounds_settle = !lone_hits_tested && 2 * delta < (1 << RECENT_SHIFT);
  const int D = c.mask, L = c.L;
  int *const lastpos = c.lastpos;
  int *const recent = c.recent;
  int *const used = c.used;
  int span[32];
  for (int k = 0; k < p->nb; ++k) span[k] = p->span[k];
  int rec_begin = p->ix->starts[p->record];
  int rec_end = rec_begin + p->ix->sizes[p->record];
  bool begun = p->begun;
  long next_checkpoint = p->next_checkpoint;
  int nused = c.nused;
  long long lone = 0;
  // the context's counts, before it is handed to what reads or changes them
  auto put_back = [&] {
    c.nused = nused;
    c.f->nb_single_hit += lone;
    lone = 0;
  };
  auto take_back = [&] {
    nused = c.nused;
    begun = p->begun;
    next_checkpoint = p->next_checkpoint;
  };
  for (size_t i = begin; i < end; ++i) {
    if (i + AHEAD < ahead) {
      const uint64_t a = hits[i + AHEAD];
      const int S = L + base + offset_of(a) - rec_begin + span[pattern_of(a)] - stored_of(a);
      __builtin_prefetch(recent + (((S - delta) & D) >> RECENT_SHIFT), 1);
      __builtin_prefetch(lastpos + (S & D), 1);
    }
    const uint64_t h = hits[i];
    const int g = base + offset_of(h);
    if (g >= rec_end || !begun) {
      put_back();
      if (begun) end_record(p);
      int r = p->record;
      while (g >= p->ix->starts[r] + p->ix->sizes[r]) ++r;
      begin_record(p, r);
      take_back();
      rec_begin = p->ix->starts[r];
      rec_end = rec_begin + p->ix->sizes[r];
    }
    const int pos = g - rec_begin;
    // the checkpoint of a position comes after all of its hits
    if (next_checkpoint < pos) {
      put_back();
      checkpoints_below(p, pos);
      take_back();
    }
    const int s = span[pattern_of(h)];
    const int off = pos + s, R = stored_of(h);
    if (bounds_settle &&
        SettleLoneHit(lastpos, recent, D, delta, L + off - R, off, ChainFloor(off, rho), used, nused)) {
      ++lone;
      continue;
    }
    put_back();
    QuickHit<SCAN_SET>(&c, R, off, pos, s, rho, delta, lone_hits_tested);
    take_back();
    if (c.f->chain.stop) return;
  }
  put_back();
}

// The stored positions [R, R_end) that pair with the window of pattern k at
// set position g, written as hits of the stretch starting at `base`.
inline uint64_t *emit(const IndexedPass *p, const int *R, const int *R_end, int k, int g, int base, uint64_t *to) {
  const uint64_t head = pack(g - base, k, 0);
  if (g >= p->own_begin && g < p->own_end) {
    const int off = g - p->own_begin + p->span[k];
    const int bound = p->f->reverse ? p->c.L - off : off - gp.gp_tandems;
    for (; R < R_end && *R < bound; ++R) *to++ = head | static_cast<uint32_t>(*R);
  } else {
    for (; R < R_end; ++R) *to++ = head | static_cast<uint32_t>(*R);
  }
  return to;
}


// Calls visit(key, run) for each of the n shared keys with a window left
// that starts before `stop`. The windows and runs lie at random in large
// arrays: they are fetched a few keys ahead.
template <class Visit>
void for_each_shared_key(const IndexedPass *p, int k, SharedKey *keys, size_t n, int stop, Visit visit) {
  constexpr size_t AHEAD_KEYS = 8;
  const int *stored = p->index[k].listcompress;
  const int *window = p->ix->window[k];
  for (size_t j = 0; j < n; ++j) {
    if (j + AHEAD_KEYS < n) {
      const SharedKey &a = keys[j + AHEAD_KEYS];
      if (a.at < stop) {
        __builtin_prefetch(window + a.next);
        __builtin_prefetch(stored + a.run);
      }
    }
    SharedKey &key = keys[j];
    if (key.at == UNREAD) key.at = window[key.next];
    if (key.at < stop) visit(key, stored + key.run);
  }
}

// Calls made(k, g, run, run_end) for each window g before `stop` of every
// shared key of every pattern k, a key's windows in order, taking each up
// where the last stretch left it and leaving it where the next one starts.
template <class Made>
void for_each_shared_window(const IndexedPass *p, int stop, Made made) {
  for (int k = 0; k < p->nb; ++k) {
    const int *window = p->ix->window[k];
    for_each_shared_key(p, k, p->shared_keys(k), p->shared_count(k), stop, [&](SharedKey &key, const int *R) {
      const int *R_end = R + R[-1];
      int i = key.next, g = key.at;
      do {
        made(k, g, R, R_end);
        g = ++i < key.end ? window[i] : INT_MAX;
      } while (g < stop);
      key.next = i;
      key.at = g;
    });
  }
}

}  // namespace

size_t SetPassBytes(size_t keys) {
  auto grown = [](size_t need) { return need + need / 4; };
  const size_t blocks = (static_cast<size_t>(gv.gv_data[1].size) >> BLOCK_SHIFT) + 1;
  // the keys both sides hold, and a short record's keys sorted; a stretch's
  // hits twice over; the sort's counts and scratch; per block of the set its
  // hits, and where they start and end
  return sizeof(SetPassBuffers) + grown(keys + 1) * (sizeof(SharedKey) + sizeof(int)) +
         2 * (SET_INDEX_HELD_HITS + 1) * sizeof(uint64_t) + (BLOCK + 1) * (sizeof(size_t) + sizeof(uint32_t)) +
         BLOCK_SCRATCH * sizeof(uint64_t) + grown(blocks + 1) * 2 * sizeof(size_t) +
         grown(2 * blocks) * sizeof(uint64_t *);
}

namespace {

// The pass's record indexed, pattern by pattern, and the strand's tables
// and buffers taken.
void start_pass(IndexedPass *p, const SetIndex *ix, const unsigned char *s1, int len1, feature *f) {
  p->ix = ix;
  p->f = f;
  p->nb = ix->nb;
  p->total = ix->size;
  OpenTupleChain(f);
  f->diagonal_offset = len1;
  StartTimeAccounting(f);
  for (int k = 0; k < p->nb; ++k) {
    CreateKeyList(SeedCodes(s1), len1, k, f, &p->index[k]);
    p->span[k] = gp.span[k];
  }
  HitContext &c = p->c;
  c.kind = SCAN_SET;
  c.f = f;
  c.s1 = s1;
  c.len1 = len1;
  c.L = len1;
  BorrowDiagonalTables(&c, KeptDiagonalTables(f), len1);
  p->b = kept_buffers(f);
  AccountTime(f, &f->time_preproc);
  f->scan_chunk = 0;
  p->own_record = gv.gv_nbfiles == 1 && ix->codes == gv.gv_data[0].data ? f->query_chunk : -1;
  p->own_begin = p->own_record >= 0 ? ix->starts[p->own_record] : 0;
  p->own_end = p->own_record >= 0 ? p->own_begin + ix->sizes[p->own_record] : 0;
}

// The keys both sides hold, pattern by pattern in increasing key order,
// and how many hits they give at most (the record met by itself loses some
// to its pairing rule).
void find_shared_keys(IndexedPass *p) {
  SetPassBuffers *b = p->b;
  size_t room = 0;
  for (int k = 0; k < p->nb; ++k) room += static_cast<size_t>(p->index[k].nkeys);
  SharedKey *shared = p->shared = b->shared = room_for(b->shared, &b->shared_room, room + 1, "shared");
  size_t nshared = 0, bound = 0;
  for (int k = 0; k < p->nb; ++k) {
    p->shared_from[k] = nshared;
    const KeyList &q = p->index[k];
    const int *qfirst = q.first;
    // each run of the record's index follows its length; an empty key's
    // offset leads to a length of 0
    const int *qruns = q.listcompress;
    const int *sfirst = p->ix->first[k];
    const SetIndex *ix = p->ix;
    auto take = [&](uint64_t key, int run) {
      int next, end;
      if (sfirst) {
        next = sfirst[key];
        end = sfirst[key + 1];
      } else {
        SetKeyWindows(ix, k, key, &next, &end);
      }
      if (next == end) return;
      const int length = qruns[run - 1];
      shared[nshared++] = SharedKey{next, end, run, UNREAD};
      bound += static_cast<size_t>(length) * static_cast<size_t>(end - next);
    };
    // where the set meets a key: its table's entry, or the key's bucket
    auto fetch = [&](uint64_t key) {
      if (sfirst)
        __builtin_prefetch(sfirst + key);
      else
        __builtin_prefetch(ix->buckets[k].start + KeyBucket(ix->buckets[k], key));
    };
    const size_t met = static_cast<size_t>(q.nkeys);
    if (!qfirst) {
      // The record's keys met in buckets: each once, with its run.
      const KeyBuckets &kb = q.buckets;
      for (size_t i = 0; i < met; ++i) {
        if (i + 8 < met) fetch(kb.keys[i + 8]);
        if (kb.value[i] != 0) take(kb.keys[i], kb.value[i]);
      }
      continue;
    }
    const size_t n = size_t{1} << gp.bitweight[k];
    if (met * static_cast<size_t>(std::bit_width(met)) * 4 < n) {
      // A short record meets few keys: its own list of them, sorted, costs
      // less than the key space.
      int *sorted = b->sorted = room_for(b->sorted, &b->sorted_room, met + 1, "shared");
      size_t m = 0;
      for (size_t i = 0; i < met; ++i)
        if (qfirst[q.keys[i]] != 0) sorted[m++] = q.keys[i];
      std::sort(sorted, sorted + m);
      for (size_t i = 0; i < m; ++i) {
        if (i + 8 < m) fetch(static_cast<uint64_t>(sorted[i + 8]));
        take(static_cast<uint64_t>(sorted[i]), qfirst[sorted[i]]);
      }
    } else {
      // Otherwise the keys held are found 64 at a time.
      for (size_t from = 0; from < n; from += 64) {
        const size_t span = std::min<size_t>(64, n - from);
        uint64_t held = 0;
        for (size_t j = 0; j < span; ++j) held |= static_cast<uint64_t>(qfirst[from + j] != 0) << j;
        for (; held; held &= held - 1) {
          const size_t key = from + static_cast<size_t>(std::countr_zero(held));
          take(key, qfirst[key]);
        }
      }
    }
  }
  p->shared_from[p->nb] = nshared;
  p->bound = bound;
}

// Stretches of blocks whose hits are held at once: as many blocks as fit
// held_hits and the offsets of a hit, at least one. When every hit fits one
// stretch the blocks need not be counted, and the set's runs are read only
// once.
void count_blocks(IndexedPass *p, size_t held_hits) {
  const SetIndex *ix = p->ix;
  p->held_hits = held_hits;
  p->nblocks = (ix->size + BLOCK - 1) >> BLOCK_SHIFT;
  p->one_stretch = p->bound <= held_hits && p->nblocks <= STRETCH_BLOCKS;
  if (p->one_stretch) return;
  SetPassBuffers *b = p->b;
  size_t *per_block = p->per_block = b->per_block =
      room_for(b->per_block, &b->per_block_room, static_cast<size_t>(p->nblocks) + 1, "hits");
  memset(per_block, 0, (static_cast<size_t>(p->nblocks) + 1) * sizeof(size_t));
  for (int k = 0; k < p->nb; ++k) {
    const int *window = ix->window[k];
    for_each_shared_key(p, k, p->shared_keys(k), p->shared_count(k), INT_MAX, [&](const SharedKey &key, const int *R) {
      const size_t stored = static_cast<size_t>(R[-1]);
      for (int i = key.next; i < key.end; ++i) per_block[window[i] >> BLOCK_SHIFT] += stored;
    });
  }
}

// The end of the stretch from block b0, and its hits (at most).
int stretch_end(const IndexedPass *p, int b0, size_t *held) {
  if (p->one_stretch) {
    *held = p->bound;
    return p->nblocks;
  }
  int b1 = b0;
  *held = 0;
  while (b1 < p->nblocks && b1 - b0 < STRETCH_BLOCKS && (b1 == b0 || *held + p->per_block[b1] <= 2 * p->held_hits))
    *held += p->per_block[b1++];
  return b1;
}

// The hits of the pass's largest block (at most: all of them, for a pass of
// one stretch).
size_t largest_block(const IndexedPass *p) {
  if (p->one_stretch) return p->bound;
  size_t largest = 0;
  for (int j = 0; j < p->nblocks; ++j) largest = std::max(largest, p->per_block[j]);
  return largest;
}

// A pass of one stretch sorts it as a whole, in the two halves of `hits`;
// one of many makes each hit straight into its block, in stretches of twice
// as many hits in the same room, and sorts a block at a time.
void take_buffers(IndexedPass *p) {
  SetPassBuffers *b = p->b;
  size_t most_held = 0;
  for (int b0 = 0; b0 < p->nblocks;) {
    size_t held;
    const int b1 = stretch_end(p, b0, &held);
    most_held = std::max(most_held, held);
    b0 = b1;
  }
  const size_t stretch_blocks = static_cast<size_t>(std::min(p->nblocks, STRETCH_BLOCKS));
  const size_t most = 2 * (p->held_hits + 1);
  if (p->one_stretch) {
    p->hits = b->hits = room_for(b->hits, &b->hits_room, 2 * (most_held + 1), "hits", most);
    p->spare = p->hits + most_held + 1;
    p->low = b->low = room_for(b->low, &b->low_room, BLOCK + 1, "hits");
    p->high = b->high = room_for(b->high, &b->high_room, stretch_blocks + 1, "hits");
  } else {
    p->hits = b->hits = room_for(b->hits, &b->hits_room, most_held + 1, "hits", most);
    p->sorted = b->in_order = room_for(b->in_order, &b->in_order_room, largest_block(p) + 1, "hits");
    p->begin = b->cursor = room_for(b->cursor, &b->cursor_room, 2 * stretch_blocks, "hits");
    p->end = p->begin + stretch_blocks;
    p->scratch = b->scratch = room_for(b->scratch, &b->scratch_room, BLOCK_SCRATCH, "hits");
    p->counts = b->counts = room_for(b->counts, &b->counts_room, BLOCK + 1, "hits");
  }
}

// Patterns in table order: among the hits of one window start, those of the
// earlier pattern come first, each pattern's (one key's) in increasing
// stored position; the sorts keep that order. Each key's windows are taken
// up where the last stretch left them.

// The hits of the one stretch [base, stop), counted by low offset bits and
// by block as they are made, sorted whole and handed on.
void take_whole_stretch(IndexedPass *p, int b0, int b1, int base, int stop) {
  uint64_t *const hits = p->hits;
  size_t *const low = p->low, *const high = p->high;
  uint64_t *to = hits;
  memset(low, 0, (BLOCK + 1) * sizeof(size_t));
  memset(high, 0, (static_cast<size_t>(b1 - b0) + 1) * sizeof(size_t));
  for_each_shared_window(p, stop, [&](int k, int g, const int *R, const int *R_end) {
    uint64_t *from = to;
    to = emit(p, R, R_end, k, g, base, to);
    const int o = g - base;
    low[(o & (BLOCK - 1)) + 1] += static_cast<size_t>(to - from);
    high[(o >> BLOCK_SHIFT) + 1] += static_cast<size_t>(to - from);
  });
  const size_t count = static_cast<size_t>(to - hits);
  sort_stretch(hits, count, p->spare, low, high, b1 - b0);
  hand_on(p, hits, 0, count, count, base);
}

// The hits of a stretch of many, each made straight into its block's part
// of `hits` (as many as were counted for it, or fewer for the record met by
// itself), then sorted and handed on a block at a time.
void take_stretch_by_blocks(IndexedPass *p, int b0, int b1, int base, int stop) {
  const int blocks = b1 - b0;
  uint64_t **const begin = p->begin, **const end = p->end;
  uint64_t *at = p->hits;
  for (int j = 0; j < blocks; ++j) {
    begin[j] = end[j] = at;
    at += p->per_block[b0 + j];
  }
  for_each_shared_window(p, stop, [&](int k, int g, const int *R, const int *R_end) {
    uint64_t *&to = end[(g - base) >> BLOCK_SHIFT];
    to = emit(p, R, R_end, k, g, base, to);
  });
  for (int j = 0; j < blocks && !p->f->chain.stop; ++j) {
    const size_t count = static_cast<size_t>(end[j] - begin[j]);
    if (count == 0) continue;
    sort_block(begin[j], count, p->sorted, p->scratch, p->counts);
    hand_on(p, p->sorted, 0, count, count, base);
  }
}

// The last record's end, and the dots brought to the end of the set.
void finish_pass(IndexedPass *p) {
  const SetIndex *ix = p->ix;
  if (p->f->chain.stop) {
    // a pass told to stop ends where it stands
    DropTupleChain(p->f);
    CloseTupleChain(p->f);
    return;
  }
  if (p->begun) end_record(p);
  if (ix->nbchunks > 0) {
    p->record = ix->nbchunks - 1;
    ShowProgress(ix->starts[p->record] + static_cast<long>(ix->sizes[p->record]), p->total, p->f);
  }
  p->f->scan_chunk = ix->nbchunks;
  // Only the dummy head is left once every list has been handed on.
  CloseTupleChain(p->f);
}

}  // namespace

bool AssembleIndexed(const SetIndex *ix, const unsigned char *s1, int len1, feature *f, size_t held_hits,
                     size_t block_hits) {
  const int64_t keys_removed = f->nb_keys_removed;
  IndexedPass p;
  start_pass(&p, ix, s1, len1, f);
  find_shared_keys(&p);
  count_blocks(&p, held_hits);
  if (largest_block(&p) > block_hits) {
    // the record's index is made again by the scan, and counted there
    f->nb_keys_removed = keys_removed;
    CloseTupleChain(f);
    AccountTime(f, &f->time_preproc);
    return false;
  }
  take_buffers(&p);
  for (int b0 = 0; b0 < p.nblocks && !f->chain.stop;) {
    size_t expected;
    const int b1 = stretch_end(&p, b0, &expected);
    if (expected > 0) {
      const int base = b0 << BLOCK_SHIFT;
      const int stop = b1 >= p.nblocks ? ix->size : b1 << BLOCK_SHIFT;
      if (p.one_stretch)
        take_whole_stretch(&p, b0, b1, base, stop);
      else
        take_stretch_by_blocks(&p, b0, b1, base, stop);
    }
    b0 = b1;
  }
  finish_pass(&p);
  return true;
}
