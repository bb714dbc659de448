// Seed hits from an index of the second set. Scanning the whole second set
// once per first-file record costs (records) x (second set) windows, while
// the hits themselves do not depend on which side is indexed. So every
// pattern's windows of the second set are indexed once per run, and a pass
// takes, for every key of its record's own index, the second set's positions
// of that key. The hits are then put in the order the scan meets them and
// handed to the same hit handling, with every checkpoint of the scan at the
// same point of the stream: the run is the same, only cheaper.
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "seeds/chaining.h"
#include "seeds/seeds.h"
#include "seeds/windowkeys.h"

struct SetIndex {
  const unsigned char *codes;
  int size;
  int nbchunks;
  const int *sizes;
  const int *starts;
  int nb;
  // per pattern: key -> offsets into starts_of, 2^bitweight + 1 of them
  int *first[32];
  // per pattern: window starts on the whole set, grouped by key, increasing
  int *window[32];
  // processor time the index took, on every thread that built it
  uint64_t ticks;
};

namespace {

// Calls visit(g, key) for each window start g in [from, to) of record r
// that the index files, with its key, in increasing order.
template <class Visit>
void key_windows(const SetIndex *ix, int k, int r, int from, int to, const WindowKeyer &keyer, Visit visit) {
  const int s = gp.span[k];
  const int start = ix->starts[r];
  const unsigned char *codes = ix->codes + start;
  const int len = ix->sizes[r];
  const int y0 = from - start;
  const int last = std::min(to - start - 1, len - s);
  if (y0 > last) return;
  const uint64_t regmask = s >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * s)) - 1;
  uint64_t reg = 0;
  for (int j = 0; j + 1 < s; ++j) reg = (reg << 2) | static_cast<uint64_t>(gp_code_base[codes[y0 + j]]);
  int masked = NextMasked(codes, y0, len);
  for (int y = y0; y <= last; ++y) {
    reg = ((reg << 2) | static_cast<uint64_t>(gp_code_base[codes[y + s - 1]])) & regmask;
    if (masked < y) masked = NextMasked(codes, y, len);
    if (y + s > masked) continue;
    const int key = keyer.fast ? KeyOfWindow(keyer, reg) : SeedKey(k, codes, y);
    if (key >= 0) visit(start + y, key);
  }
}

// Files the start of every window of pattern k that lies inside one record
// and holds no masked base, under its key: the windows a scan of the set
// looks up.
void index_pattern(SetIndex *ix, int k) {
  const size_t n = size_t{1} << gp.bitweight[k];
  int *first = quon_alloc<int>(n + 1, "first", "CreateSetIndex");
  AdviseHugePages(first, (n + 1) * sizeof(int));
  // cleared by writing, as the key tables of a pass are (see keylist.cpp)
  memset(first, 0, (n + 1) * sizeof(int));
  int *keys = quon_alloc<int>(static_cast<size_t>(ix->size) + 1, "keys", "CreateSetIndex");
  WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateSetIndex");
  PrepareKeyer(keyer, k);
  long long total = 0;
  for (int r = 0; r < ix->nbchunks; ++r) {
    int *key_of = keys + ix->starts[r];
    for (int y = 0; y < ix->sizes[r]; ++y) key_of[y] = -1;
    key_windows(ix, k, r, ix->starts[r], ix->starts[r] + ix->sizes[r], *keyer, [&](int g, int key) {
      keys[g] = key;
      ++first[key];
      ++total;
    });
  }
  // Offsets past each group's end; placing the windows from the last one
  // backwards moves each down to its group's start, positions increasing.
  int o = 0;
  for (size_t key = 0; key < n; ++key) {
    o += first[key];
    first[key] = o;
  }
  first[n] = o;
  int *window = quon_alloc<int>(static_cast<size_t>(total) + 1, "window", "CreateSetIndex");
  AdviseHugePages(window, (static_cast<size_t>(total) + 1) * sizeof(int));
  for (int g = ix->size - 1; g >= 0; --g)
    if (keys[g] >= 0) window[--first[keys[g]]] = g;
  free(keys);
  free(keyer);
  ix->first[k] = first;
  ix->window[k] = window;
}

// The set is planned in blocks of this many positions: hits are counted per
// block, and stretches of whole blocks are taken one at a time.
inline constexpr int BLOCK_SHIFT = 12;
inline constexpr int BLOCK = 1 << BLOCK_SHIFT;
// A hit keeps its window's start as an offset into its stretch, in 28 bits.
inline constexpr int OFFSET_BITS = 28;
inline constexpr int STRETCH_BLOCKS = 1 << (OFFSET_BITS - BLOCK_SHIFT);
// Hits whose diagonal entries are fetched ahead of their handling.
inline constexpr int AHEAD = 8;
// Stretches with at most this many hits are sorted by insertion.
inline constexpr size_t FEW_HITS = 64;

// One hit: its window's start as an offset into the stretch, its pattern,
// its stored position (positions of the indexed record stay below 2^31).
inline uint64_t pack(int offset, int k, int R) {
  return (static_cast<uint64_t>(offset) << 36) | (static_cast<uint64_t>(k) << 31) | static_cast<uint32_t>(R);
}
inline int offset_of(uint64_t h) { return static_cast<int>(h >> 36); }
inline int pattern_of(uint64_t h) { return static_cast<int>((h >> 31) & 31); }
inline int stored_of(uint64_t h) { return static_cast<int>(h & 0x7fffffff); }

// A key both sides hold: the set's windows of it still to be taken, from
// `next` up to `end`, and the run of the record's positions (after its
// length). Read in key order, these keep the large key tables of both
// indexes out of the loops that make the hits.
struct SharedKey {
  int next;
  int end;
  int run;  // offset of the run in the record's listcompress
};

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
struct Pass {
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

  Pass() = default;
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;
  ~Pass() {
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
void checkpoint(Pass *p, long pos, bool final_flag) {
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
void checkpoints_below(Pass *p, long limit) {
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
void begin_record(Pass *p, int r) {
  p->record = r;
  p->begun = true;
  p->next_checkpoint = 0;
  p->f->scan_chunk = r;
  ResetDiagonalTables(&p->c);
  p->c.own_record = r == p->own_record;
  p->c.s2 = p->ix->codes + p->ix->starts[r];
  p->c.len2 = p->ix->sizes[r];
}

void end_record(Pass *p) {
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
// neither reaches off - rho, as ChainHit would settle it. Such hits are
// handled here with the tables and counts in registers (a store into the
// tables could otherwise alias every field of the pass); the others, and
// every hit when lone hits are tested, go to ChainHit.
void hand_on(Pass *p, const uint64_t *hits, size_t begin, size_t end, size_t ahead, int base) {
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
    if (bounds_settle && SettleLoneHit(lastpos, recent, D, delta, L + off - R, off, off - rho, used, nused)) {
      ++lone;
      continue;
    }
    put_back();
    QuickHit<SCAN_SET>(&c, R, off, pos, s, rho, delta, lone_hits_tested);
    take_back();
  }
  put_back();
}

// Writes the `count` hits of `in` to `out` in order of window start by
// insertion, keeping the order they were made in among equal starts; `out`
// may be `in` itself, since each hit is read before its place is written.
void insert_by_offset(const uint64_t *in, size_t count, uint64_t *out) {
  for (size_t i = 0; i < count; ++i) {
    const uint64_t h = in[i];
    size_t j = i;
    for (; j > 0 && offset_of(out[j - 1]) > offset_of(h); --j) out[j] = out[j - 1];
    out[j] = h;
  }
}

// Puts a stretch's hits in order of window start, keeping the order they
// were made in among equal starts (pattern, then stored position): two
// stable counting passes, on the low and then the high bits of the offset.
// `spare` holds as many hits; low[o + 1] and high[b + 1] count the hits of
// low bits o and of block b.
void sort_stretch(uint64_t *hits, size_t count, uint64_t *spare, size_t *low, size_t *high, int blocks) {
  if (count <= FEW_HITS) {
    insert_by_offset(hits, count, hits);
    return;
  }
  for (int b = 0; b < BLOCK; ++b) low[b + 1] += low[b];
  for (int b = 0; b < blocks; ++b) high[b + 1] += high[b];
  for (size_t i = 0; i < count; ++i) spare[low[offset_of(hits[i]) & (BLOCK - 1)]++] = hits[i];
  for (size_t i = 0; i < count; ++i) hits[high[offset_of(spare[i]) >> BLOCK_SHIFT]++] = spare[i];
}

// Blocks with at most this many hits are sorted by insertion, with at most
// BLOCK_SCRATCH by two counting passes of 6 bits, larger ones by one of 12.
inline constexpr size_t FEW_IN_BLOCK = 32;
inline constexpr size_t BLOCK_SCRATCH = 3072;

// Writes the `count` hits of one block to `out` in order of window start,
// keeping the order they were made in among equal starts, on the 12 bits of
// their offset within the block.
void sort_block(const uint64_t *in, size_t count, uint64_t *out, uint64_t *scratch, uint32_t *counts) {
  if (count <= FEW_IN_BLOCK) {
    insert_by_offset(in, count, out);
    return;
  }
  if (count <= BLOCK_SCRATCH) {
    uint32_t low[65] = {}, high[65] = {};
    for (size_t i = 0; i < count; ++i) {
      const int o = offset_of(in[i]);
      ++low[(o & 63) + 1];
      ++high[((o >> 6) & 63) + 1];
    }
    for (int d = 0; d < 64; ++d) {
      low[d + 1] += low[d];
      high[d + 1] += high[d];
    }
    for (size_t i = 0; i < count; ++i) scratch[low[offset_of(in[i]) & 63]++] = in[i];
    for (size_t i = 0; i < count; ++i) out[high[(offset_of(scratch[i]) >> 6) & 63]++] = scratch[i];
    return;
  }
  memset(counts, 0, (BLOCK + 1) * sizeof(uint32_t));
  for (size_t i = 0; i < count; ++i) ++counts[(offset_of(in[i]) & (BLOCK - 1)) + 1];
  for (int o = 0; o < BLOCK; ++o) counts[o + 1] += counts[o];
  for (size_t i = 0; i < count; ++i) out[counts[offset_of(in[i]) & (BLOCK - 1)]++] = in[i];
}

// The stored positions [R, R_end) that pair with the window of pattern k at
// set position g, written as hits of the stretch starting at `base`.
inline uint64_t *emit(const Pass *p, const int *R, const int *R_end, int k, int g, int base, uint64_t *to) {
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
void for_each_shared_key(const Pass *p, int k, SharedKey *keys, size_t n, int stop, Visit visit) {
  constexpr size_t AHEAD_KEYS = 8;
  const int *stored = p->index[k].listcompress;
  const int *window = p->ix->window[k];
  for (size_t j = 0; j < n; ++j) {
    if (j + AHEAD_KEYS < n) {
      const SharedKey &a = keys[j + AHEAD_KEYS];
      if (a.next < a.end) {
        __builtin_prefetch(window + a.next);
        __builtin_prefetch(stored + a.run);
      }
    }
    SharedKey &key = keys[j];
    if (key.next < key.end && window[key.next] < stop) visit(key, stored + key.run);
  }
}

// Calls visit(g, key) for every window start g in [from, to) of the set
// that index_pattern files, in increasing order.
template <class Visit>
void share_windows(const SetIndex *ix, int k, int from, int to, const WindowKeyer &keyer, Visit visit) {
  int r = 0;
  while (r < ix->nbchunks && ix->starts[r] + ix->sizes[r] <= from) ++r;
  for (; r < ix->nbchunks && ix->starts[r] < to; ++r)
    key_windows(ix, k, r, std::max(from, ix->starts[r]), std::min(to, ix->starts[r] + ix->sizes[r]), keyer, visit);
}

// With more threads than patterns, each pattern is indexed by all of them in
// turn. Each thread files the keys of a share of the set's positions and
// hands each window, in position order, to the share of the key space its
// key falls in; each thread then places the windows of one share of the key
// space, as index_pattern places them. No entry is written by two threads,
// and each key's windows are placed in the same order: the index is the same.
struct Team {
  SetIndex *ix;
  int threads;
  pthread_barrier_t barrier;
  // the pattern at hand's (key, window start) pairs, by share of the key
  // space, then of positions
  uint64_t *pairs;
  // windows of share j of the key space among the positions of share t:
  // counts[t * threads + j]
  long long *counts;
};

struct Member {
  Team *team;
  int t;
};

void *index_with_team(void *arg) {
  const uint64_t mark = cpu_ticks();
  const Member &m = *static_cast<const Member *>(arg);
  Team &team = *m.team;
  SetIndex *ix = team.ix;
  const int T = team.threads, t = m.t;
  WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateSetIndex");
  const long long size = ix->size;
  const int from = static_cast<int>(size * t / T), to = static_cast<int>(size * (t + 1) / T);
  long long *const counts = team.counts;
  long long *cursor = quon_alloc<long long>(static_cast<size_t>(T), "keys", "CreateSetIndex");
  long long *tally = quon_alloc<long long>(4 * static_cast<size_t>(T), "keys", "CreateSetIndex");
  for (int k = 0; k < ix->nb; ++k) {
    PrepareKeyer(keyer, k);
    const int w = gp.bitweight[k];
    const size_t n = size_t{1} << w;
    // share j of the key space: the keys whose key * T >> w is j
    auto share_of = [&](int key) { return static_cast<int>((static_cast<uint64_t>(key) * T) >> w); };
    auto share_start = [&](int j) { return static_cast<int>((static_cast<uint64_t>(j) * n + T - 1) / T); };
    // How many windows of this thread's positions fall in each share: in
    // four rows taken in turn, since windows next to each other often fall
    // in one share and each count would wait for the one before.
    for (int j = 0; j < 4 * T; ++j) tally[j] = 0;
    int turn = 0;
    share_windows(ix, k, from, to, *keyer, [&](int, int key) {
      ++tally[turn + share_of(key)];
      turn = turn == 3 * T ? 0 : turn + T;
    });
    long long *mine = counts + static_cast<size_t>(t) * T;
    for (int j = 0; j < T; ++j) mine[j] = tally[j] + tally[T + j] + tally[2 * T + j] + tally[3 * T + j];
    pthread_barrier_wait(&team.barrier);
    // where this thread's windows of each share go, and where its own share begins and ends
    long long at = 0, begin_mine = 0, end_mine = 0;
    for (int j = 0; j < T; ++j) {
      if (j == t) begin_mine = at;
      for (int u = 0; u < T; ++u) {
        if (u == t) cursor[j] = at;
        at += counts[static_cast<size_t>(u) * T + j];
      }
      if (j == t) end_mine = at;
    }
    if (t == 0) {
      ix->first[k] = quon_alloc<int>(n + 1, "first", "CreateSetIndex");
      AdviseHugePages(ix->first[k], (n + 1) * sizeof(int));
      ix->first[k][n] = static_cast<int>(at);
      ix->window[k] = quon_alloc<int>(static_cast<size_t>(at) + 1, "window", "CreateSetIndex");
      AdviseHugePages(ix->window[k], (static_cast<size_t>(at) + 1) * sizeof(int));
    }
    pthread_barrier_wait(&team.barrier);
    uint64_t *const pairs = team.pairs;
    share_windows(ix, k, from, to, *keyer, [&](int g, int key) {
      pairs[cursor[share_of(key)]++] = (static_cast<uint64_t>(key) << 32) | static_cast<uint32_t>(g);
    });
    pthread_barrier_wait(&team.barrier);
    // this thread's share of the key space: counted, offsets past each
    // group's end, then the windows placed from the last one backwards
    int *const first = ix->first[k];
    const int klo = share_start(t), khi = share_start(t + 1);
    memset(first + klo, 0, static_cast<size_t>(khi - klo) * sizeof(int));
    for (long long i = begin_mine; i < end_mine; ++i) ++first[pairs[i] >> 32];
    int o = static_cast<int>(begin_mine);
    for (int key = klo; key < khi; ++key) {
      o += first[key];
      first[key] = o;
    }
    int *const window = ix->window[k];
    for (long long i = end_mine - 1; i >= begin_mine; --i)
      window[--first[pairs[i] >> 32]] = static_cast<int>(pairs[i] & 0xffffffffu);
    // the next pattern's pairs take the place of this one's
    pthread_barrier_wait(&team.barrier);
  }
  free(cursor);
  free(tally);
  free(keyer);
  std::atomic_ref<uint64_t>(ix->ticks).fetch_add(cpu_ticks() - mark);
  return nullptr;
}

void index_by_team(SetIndex *ix, int threads) {
  Team *team = quon_alloc_zero<Team>(1, "threads", "CreateSetIndex");
  team->ix = ix;
  team->threads = threads;
  team->pairs = quon_alloc<uint64_t>(static_cast<size_t>(ix->size) + 1, "window", "CreateSetIndex");
  AdviseHugePages(team->pairs, (static_cast<size_t>(ix->size) + 1) * sizeof(uint64_t));
  team->counts = quon_alloc<long long>(static_cast<size_t>(threads) * threads, "keys", "CreateSetIndex");
  pthread_barrier_init(&team->barrier, nullptr, static_cast<unsigned>(threads));
  Member *members = quon_alloc<Member>(static_cast<size_t>(threads), "threads", "CreateSetIndex");
  pthread_t *ids = quon_alloc<pthread_t>(static_cast<size_t>(threads), "threads", "CreateSetIndex");
  for (int t = 0; t < threads; ++t) members[t] = Member{team, t};
  for (int t = 1; t < threads; ++t) quon_start_thread(&ids[t], index_with_team, &members[t]);
  index_with_team(&members[0]);
  for (int t = 1; t < threads; ++t) pthread_join(ids[t], nullptr);
  pthread_barrier_destroy(&team->barrier);
  free(team->pairs);
  free(team->counts);
  free(team);
  free(members);
  free(ids);
}

}  // namespace

const SetIndex *CreateSetIndex(const unsigned char *codes, int size, int nbchunks, const int *sizes,
                               const int *starts) {
  SetIndex *ix = quon_alloc_zero<SetIndex>(1, "set_index", "CreateSetIndex");
  ix->codes = codes;
  ix->size = size;
  ix->nbchunks = nbchunks;
  ix->sizes = sizes;
  ix->starts = starts;
  ix->nb = gp.nb_motifs;
  // Every pass waits for the index, which costs about one scan of the set a
  // pattern. With no more threads than patterns, each indexes patterns of
  // its own; with more, all index each pattern together.
  const int threads = gp.gp_threads;
  if (index_team_threads && threads > ix->nb && size > 0) {
    index_by_team(ix, threads);
    return ix;
  }
  struct Share {
    SetIndex *ix;
    int k;  // first pattern of the share
    int step;
  };
  const int step = std::max(1, std::min(ix->nb, gp.gp_threads));
  Share *shares = quon_alloc<Share>(static_cast<size_t>(step), "threads", "CreateSetIndex");
  pthread_t *threads_of = quon_alloc<pthread_t>(static_cast<size_t>(step), "threads", "CreateSetIndex");
  auto index_share = [](void *arg) -> void * {
    const uint64_t mark = cpu_ticks();
    const Share &share = *static_cast<const Share *>(arg);
    for (int k = share.k; k < share.ix->nb; k += share.step) index_pattern(share.ix, k);
    std::atomic_ref<uint64_t>(share.ix->ticks).fetch_add(cpu_ticks() - mark);
    return nullptr;
  };
  for (int t = 0; t < step; ++t) shares[t] = Share{ix, t, step};
  for (int t = 1; t < step; ++t) quon_start_thread(&threads_of[t], index_share, &shares[t]);
  index_share(&shares[0]);
  for (int t = 1; t < step; ++t) pthread_join(threads_of[t], nullptr);
  free(shares);
  free(threads_of);
  return ix;
}

void DeleteSetIndex(const SetIndex *index) {
  if (!index) return;
  SetIndex *ix = const_cast<SetIndex *>(index);
  for (int k = 0; k < ix->nb; ++k) {
    free(ix->first[k]);
    free(ix->window[k]);
  }
  free(ix);
}

uint64_t SetIndexTicks(const SetIndex *ix) { return ix->ticks; }

const int *SetIndexWindows(const SetIndex *ix, int k, int key, int *count) {
  const int *first = ix->first[k];
  *count = first[key + 1] - first[key];
  return ix->window[k] + first[key];
}

bool SetIndexCovers(const SetIndex *ix, const unsigned char *codes, int size, int nbchunks, const int *starts) {
  return ix && ix->codes == codes && ix->size == size && ix->nbchunks == nbchunks && ix->starts == starts &&
         ix->nb == gp.nb_motifs;
}

bool SetIndexPays(long passes, long records, long second_size) {
  if (records < 2 || second_size <= 0) return false;
  // The index costs about one scan of the set to build, and its positions
  // take four bytes a window and pattern; past a few GiB the scan's small
  // tables are kept instead.
  long long bytes = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) bytes += 4 * (second_size + (1LL << gp.bitweight[k]));
  if (bytes > (4LL << 30)) return false;
  // Each pass still walks the key tables of its own index; when the set is
  // small next to them, walking them again to meet it saves nothing.
  long long walk = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) walk += (1LL << gp.bitweight[k]) / 16;
  return static_cast<long long>(passes) * second_size * gp.nb_motifs >
         4LL * second_size * gp.nb_motifs + static_cast<long long>(passes) * walk;
}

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

void AssembleIndexed(const SetIndex *ix, const unsigned char *s1, int len1, feature *f, size_t held_hits) {
  Pass p;
  p.ix = ix;
  p.f = f;
  p.nb = ix->nb;
  p.total = ix->size;
  OpenTupleChain(f);
  f->diagonal_offset = len1;
  StartTimeAccounting(f);
  for (int k = 0; k < p.nb; ++k) {
    CreateKeyList(s1, len1, k, f, &p.index[k]);
    p.span[k] = gp.span[k];
  }
  HitContext &c = p.c;
  c.kind = SCAN_SET;
  c.f = f;
  c.s1 = s1;
  c.len1 = len1;
  c.L = len1;
  BorrowDiagonalTables(&c, KeptDiagonalTables(f), len1);
  SetPassBuffers *b = p.b = kept_buffers(f);
  AccountTime(f, &f->time_preproc);
  f->scan_chunk = 0;
  p.own_record = gv.gv_nbfiles == 1 && ix->codes == gv.gv_data[0].data ? f->query_chunk : -1;
  p.own_begin = p.own_record >= 0 ? ix->starts[p.own_record] : 0;
  p.own_end = p.own_record >= 0 ? p.own_begin + ix->sizes[p.own_record] : 0;

  // The keys both sides hold, pattern by pattern in increasing key order,
  // and how many hits they give at most (the record met by itself loses
  // some to its pairing rule).
  size_t room = 0;
  for (int k = 0; k < p.nb; ++k) room += static_cast<size_t>(p.index[k].nkeys);
  SharedKey *shared = b->shared = room_for(b->shared, &b->shared_room, room + 1, "shared");
  size_t shared_from[33] = {};
  size_t nshared = 0, bound = 0;
  for (int k = 0; k < p.nb; ++k) {
    shared_from[k] = nshared;
    const KeyList &q = p.index[k];
    const int *qfirst = q.first;
    // each run of the record's index follows its length; an empty key's
    // offset leads to a length of 0
    const int *qruns = q.listcompress;
    const int *sfirst = ix->first[k];
    const size_t n = size_t{1} << gp.bitweight[k];
    auto take = [&](size_t key, int run) {
      const int next = sfirst[key], end = sfirst[key + 1];
      if (next == end) return;
      const int length = qruns[run - 1];
      shared[nshared++] = SharedKey{next, end, run};
      bound += static_cast<size_t>(length) * static_cast<size_t>(end - next);
    };
    const size_t met = static_cast<size_t>(q.nkeys);
    if (met * static_cast<size_t>(std::bit_width(met)) * 4 < n) {
      // A short record meets few keys: its own list of them, sorted, costs
      // less than the key space.
      int *sorted = b->sorted = room_for(b->sorted, &b->sorted_room, met + 1, "shared");
      size_t m = 0;
      for (size_t i = 0; i < met; ++i)
        if (qfirst[q.keys[i]] != 0) sorted[m++] = q.keys[i];
      std::sort(sorted, sorted + m);
      for (size_t i = 0; i < m; ++i) {
        if (i + 8 < m) __builtin_prefetch(sfirst + sorted[i + 8]);
        take(static_cast<size_t>(sorted[i]), qfirst[sorted[i]]);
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
  shared_from[p.nb] = nshared;
  auto shared_keys = [&](int k) { return shared + shared_from[k]; };
  auto shared_count = [&](int k) { return shared_from[k + 1] - shared_from[k]; };

  // Stretches of blocks whose hits are held at once: as many blocks as fit
  // held_hits and the offsets of a hit, at least one. When every hit fits
  // one stretch the blocks need not be counted, and the set's runs are read
  // only once.
  const int nblocks = (ix->size + BLOCK - 1) >> BLOCK_SHIFT;
  const bool one_stretch = bound <= held_hits && nblocks <= STRETCH_BLOCKS;
  size_t *per_block = nullptr;
  if (!one_stretch) {
    per_block = b->per_block = room_for(b->per_block, &b->per_block_room, static_cast<size_t>(nblocks) + 1, "hits");
    memset(per_block, 0, (static_cast<size_t>(nblocks) + 1) * sizeof(size_t));
    for (int k = 0; k < p.nb; ++k) {
      const int *window = ix->window[k];
      for_each_shared_key(&p, k, shared_keys(k), shared_count(k), INT_MAX, [&](const SharedKey &key, const int *R) {
        const size_t stored = static_cast<size_t>(R[-1]);
        for (int i = key.next; i < key.end; ++i) per_block[window[i] >> BLOCK_SHIFT] += stored;
      });
    }
  }
  // The end of the stretch from block b0, and its hits (at most).
  auto stretch_end = [&](int b0, size_t *held) {
    if (one_stretch) {
      *held = bound;
      return nblocks;
    }
    int b1 = b0;
    *held = 0;
    while (b1 < nblocks && b1 - b0 < STRETCH_BLOCKS && (b1 == b0 || *held + per_block[b1] <= 2 * held_hits))
      *held += per_block[b1++];
    return b1;
  };
  size_t most_held = 0;
  for (int b0 = 0; b0 < nblocks;) {
    size_t held;
    const int b1 = stretch_end(b0, &held);
    most_held = std::max(most_held, held);
    b0 = b1;
  }
  // A pass of one stretch sorts it as a whole, in the two halves of `hits`;
  // one of many makes each hit straight into its block, in stretches of
  // twice as many hits in the same room, and sorts a block at a time.
  const size_t stretch_blocks = static_cast<size_t>(std::min(nblocks, STRETCH_BLOCKS));
  uint64_t *hits = nullptr, *spare = nullptr, *sorted = nullptr, *scratch = nullptr;
  size_t *low = nullptr, *high = nullptr;
  uint64_t **begin = nullptr, **end = nullptr;
  uint32_t *counts = nullptr;
  if (one_stretch) {
    hits = b->hits = room_for(b->hits, &b->hits_room, 2 * (most_held + 1), "hits", 2 * (held_hits + 1));
    spare = hits + most_held + 1;
    low = b->low = room_for(b->low, &b->low_room, BLOCK + 1, "hits");
    high = b->high = room_for(b->high, &b->high_room, stretch_blocks + 1, "hits");
  } else {
    hits = b->hits = room_for(b->hits, &b->hits_room, most_held + 1, "hits", 2 * (held_hits + 1));
    size_t largest = 0;
    for (int j = 0; j < nblocks; ++j) largest = std::max(largest, per_block[j]);
    sorted = b->in_order = room_for(b->in_order, &b->in_order_room, largest + 1, "hits");
    begin = b->cursor = room_for(b->cursor, &b->cursor_room, 2 * stretch_blocks, "hits");
    end = begin + stretch_blocks;
    scratch = b->scratch = room_for(b->scratch, &b->scratch_room, BLOCK_SCRATCH, "hits");
    counts = b->counts = room_for(b->counts, &b->counts_room, BLOCK + 1, "hits");
  }

  for (int b0 = 0; b0 < nblocks;) {
    size_t expected;
    const int b1 = stretch_end(b0, &expected);
    if (expected == 0) {
      b0 = b1;
      continue;
    }
    // Patterns in table order: among the hits of one window start, those of
    // the earlier pattern come first, each pattern's (one key's) in
    // increasing stored position; the sort keeps that order. Each key's
    // windows are taken up where the last stretch left them.
    const int base = b0 << BLOCK_SHIFT;
    const int stop = b1 >= nblocks ? ix->size : b1 << BLOCK_SHIFT;
    if (one_stretch) {
      uint64_t *to = hits;
      memset(low, 0, (BLOCK + 1) * sizeof(size_t));
      memset(high, 0, (static_cast<size_t>(b1 - b0) + 1) * sizeof(size_t));
      for (int k = 0; k < p.nb; ++k) {
        const int *window = ix->window[k];
        for_each_shared_key(&p, k, shared_keys(k), shared_count(k), stop, [&](SharedKey &key, const int *R) {
          const int *R_end = R + R[-1];
          int i = key.next, g = window[i];
          do {
            uint64_t *from = to;
            to = emit(&p, R, R_end, k, g, base, to);
            const int o = g - base;
            low[(o & (BLOCK - 1)) + 1] += static_cast<size_t>(to - from);
            high[(o >> BLOCK_SHIFT) + 1] += static_cast<size_t>(to - from);
            g = ++i < key.end ? window[i] : INT_MAX;
          } while (g < stop);
          key.next = i;
        });
      }
      const size_t count = static_cast<size_t>(to - hits);
      sort_stretch(hits, count, spare, low, high, b1 - b0);
      hand_on(&p, hits, 0, count, count, base);
    } else {
      // Each block's part of `hits` holds as many hits as were counted for
      // it, or fewer for the record met by itself.
      const int blocks = b1 - b0;
      uint64_t *at = hits;
      for (int j = 0; j < blocks; ++j) {
        begin[j] = end[j] = at;
        at += per_block[b0 + j];
      }
      for (int k = 0; k < p.nb; ++k) {
        const int *window = ix->window[k];
        for_each_shared_key(&p, k, shared_keys(k), shared_count(k), stop, [&](SharedKey &key, const int *R) {
          const int *R_end = R + R[-1];
          int i = key.next, g = window[i];
          do {
            uint64_t *&to = end[(g - base) >> BLOCK_SHIFT];
            to = emit(&p, R, R_end, k, g, base, to);
            g = ++i < key.end ? window[i] : INT_MAX;
          } while (g < stop);
          key.next = i;
        });
      }
      for (int j = 0; j < blocks; ++j) {
        const size_t count = static_cast<size_t>(end[j] - begin[j]);
        if (count == 0) continue;
        sort_block(begin[j], count, sorted, scratch, counts);
        hand_on(&p, sorted, 0, count, count, base);
      }
    }
    b0 = b1;
  }
  if (p.begun) end_record(&p);
  if (ix->nbchunks > 0) {
    p.record = ix->nbchunks - 1;
    ShowProgress(ix->starts[p.record] + static_cast<long>(ix->sizes[p.record]), p.total, f);
  }
  f->scan_chunk = ix->nbchunks;
  // Only the dummy head is left once every list has been handed on.
  CloseTupleChain(f);
}
