// The index of the second set, as the seeds code shares it between the
// build (setindex_build.cpp), the indexed pass (setindex_scan.cpp) and the
// sorts of its hits (hitsort.cpp). Others reach it through seeds.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/params.h"
#include "seeds/seeds.h"
#include "seeds/windowkeys.h"
#include "sequence/sequence.h"

struct SetIndex {
  const unsigned char *codes;
  int size;
  int nbchunks;
  const int *sizes;
  const int *starts;
  int nb;
  // per pattern: key -> offsets into `window`, 2^bitweight + 1 of them; or
  // none, and the keys met in `buckets` with their offsets, one more (the
  // end) after the last key's
  int *first[32];
  KeyBuckets buckets[32];
  // per pattern: window starts on the whole set, grouped by key, increasing
  int *window[32];
  // processor time the index took, on every thread that built it
  uint64_t ticks;
  // the set's exact tandem arrays, in set positions, and where the smallest
  // rotation of each one's unit starts (see tandem.h)
  PeriodicStretch *arrays;
  int *rotations;
  int narrays;
};

// Calls visit(g, key) for each window start g in [from, to) of record r
// that the index files, with its key, in increasing order.
template <class Visit>
inline void key_windows(const SetIndex *ix, int k, int r, int from, int to, const WindowKeyer &keyer, Visit visit) {
  const int s = gp.span[k];
  const int start = ix->starts[r];
  // the codes the seeds read (SeedCodes)
  const unsigned char *codes = SeedCodes(ix->codes) + start;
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
    if (keyer.wide) {
      uint64_t key;
      if (keyer.fast)
        key = WideKeyOfWindow(keyer, reg);
      else if (!WideSeedKey(k, codes, y, &key))
        continue;
      visit(start + y, key);
    } else {
      const int key = keyer.fast ? KeyOfWindow(keyer, reg) : SeedKey(k, codes, y);
      if (key >= 0) visit(start + y, static_cast<uint64_t>(key));
    }
  }
}

// Whether the set's index of a pattern of `weight` bits over `size` bases
// is a table over the key space: one per run, shared by every pass, so up
// to 2^24 keys whatever the set; past that the keys met go into buckets.
inline bool SetKeysInTable(int weight, size_t size) {
  if (weight > MAX_TABLE_BITWEIGHT) return false;
  if (key_index_way != KeyIndexWay::kChosen) return key_index_way == KeyIndexWay::kTable;
  const size_t n = size_t{1} << weight;
  return n <= (size_t{1} << 24) || n <= 4 * size;
}

// The set's windows of pattern k filed under `key`: [*begin, *end) in
// window[k]; an empty range for a key the set does not hold.
inline void SetKeyWindows(const SetIndex *ix, int k, uint64_t key, int *begin, int *end) {
  if (ix->first[k]) {
    *begin = ix->first[k][key];
    *end = ix->first[k][key + 1];
    return;
  }
  const KeyBuckets &b = ix->buckets[k];
  const int i = FindKey(b, key);
  *begin = i < 0 ? 0 : b.value[i];
  *end = i < 0 ? 0 : b.value[i + 1];
}

// Calls visit(g, key) for every window start g in [from, to) of the set
// that index_pattern files, in increasing order.
template <class Visit>
inline void share_windows(const SetIndex *ix, int k, int from, int to, const WindowKeyer &keyer, Visit visit) {
  int r = 0;
  while (r < ix->nbchunks && ix->starts[r] + ix->sizes[r] <= from) ++r;
  for (; r < ix->nbchunks && ix->starts[r] < to; ++r)
    key_windows(ix, k, r, std::max(from, ix->starts[r]), std::min(to, ix->starts[r] + ix->sizes[r]), keyer, visit);
}

// The set is planned in blocks of this many positions: hits are counted per
// block, and stretches of whole blocks are taken one at a time.
inline constexpr int BLOCK_SHIFT = 12;
inline constexpr int BLOCK = 1 << BLOCK_SHIFT;
// A hit keeps its window's start as an offset into its stretch, in 28 bits.
inline constexpr int OFFSET_BITS = 28;
inline constexpr int STRETCH_BLOCKS = 1 << (OFFSET_BITS - BLOCK_SHIFT);

// One hit: its window's start as an offset into the stretch, its pattern,
// its stored position (positions of the indexed record stay below 2^31).
inline uint64_t pack(int offset, int k, int R) {
  return (static_cast<uint64_t>(offset) << 36) | (static_cast<uint64_t>(k) << 31) | static_cast<uint32_t>(R);
}
inline int offset_of(uint64_t h) { return static_cast<int>(h >> 36); }
inline int pattern_of(uint64_t h) { return static_cast<int>((h >> 31) & 31); }
inline int stored_of(uint64_t h) { return static_cast<int>(h & 0x7fffffff); }
// Blocks whose hits are sorted by two counting passes of 6 bits at most
// (sort_block); a pass holds a scratch of this many hits for them.
inline constexpr size_t BLOCK_SCRATCH = 3072;

// Puts a stretch's `count` hits in order of window start, keeping the order
// they were made in among equal starts (pattern, then stored position).
// `spare` holds as many hits; low[o + 1] and high[b + 1] count the hits of
// low offset bits o and of block b of the stretch.
void sort_stretch(uint64_t *hits, size_t count, uint64_t *spare, size_t *low, size_t *high, int blocks);
// Writes the `count` hits of one block to `out` in order of window start,
// keeping the order they were made in among equal starts; `scratch` holds
// BLOCK_SCRATCH hits, `counts` BLOCK + 1 counts.
void sort_block(const uint64_t *in, size_t count, uint64_t *out, uint64_t *scratch, uint32_t *counts);
