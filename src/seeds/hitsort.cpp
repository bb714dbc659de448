// The sorts of the hits of an indexed pass: stable by window start, so that
// the hits reach the hit handling in the order a scan of the set meets them.
#include <cstring>

#include "seeds/setindex.h"

namespace {

// Stretches with at most this many hits are sorted by insertion.
constexpr size_t FEW_HITS = 64;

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

}  // namespace

// Two stable counting passes, on the low and then the high bits of the
// offset.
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
constexpr size_t FEW_IN_BLOCK = 32;

// On the 12 bits of the hits' offsets within the block.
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
