// Keys met in buckets (KeyBuckets, seeds.h): how the index of a record and
// the index of the second set put the positions of their keys in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seeds/seeds.h"

// Bits of the bucket number for `positions` positions with a key: about one
// position a bucket.
inline int BucketBits(size_t positions) {
  int bits = 1;
  while (bits < 40 && (size_t{1} << bits) < positions) ++bits;
  return bits;
}

// The positions p < n whose bit is set in `valid` (one per 64-bit word),
// with their keys key_of[p], into the buckets of `b` (its shift, and room in
// start, keys and value set by the caller): `placed` gets the positions key
// by key, each key's in increasing order, the keys in bucket order and
// within a bucket by increasing key; b->value the count of each key. A key
// that `drop` names is left out with its positions. Returns the keys.
template <class Drop>
int BucketPositions(const uint64_t *key_of, const uint64_t *valid, size_t n, KeyBuckets *b, int *placed, Drop drop) {
  const size_t nbuckets = size_t{1} << (64 - b->shift);
  int *const start = b->start;
  memset(start, 0, (nbuckets + 1) * sizeof(int));
  auto has_key = [&](size_t p) { return (valid[p >> 6] >> (p & 63)) & 1; };
  for (size_t p = 0; p < n; ++p)
    if (has_key(p)) ++start[KeyBucket(*b, key_of[p]) + 1];
  for (size_t i = 0; i < nbuckets; ++i) start[i + 1] += start[i];
  // each bucket's positions in increasing order, from its start on
  for (size_t p = 0; p < n; ++p)
    if (has_key(p)) placed[start[KeyBucket(*b, key_of[p])]++] = static_cast<int>(p);
  for (size_t i = nbuckets; i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;
  int nkeys = 0, kept = 0, begin = 0;
  for (size_t i = 0; i < nbuckets; ++i) {
    const int end = start[i + 1];
    // a stable sort by key: a bucket holds a position or two on average
    for (int j = begin + 1; j < end; ++j) {
      const int p = placed[j];
      const uint64_t key = key_of[p];
      int m = j;
      for (; m > begin && key_of[placed[m - 1]] > key; --m) placed[m] = placed[m - 1];
      placed[m] = p;
    }
    start[i] = nkeys;
    for (int j = begin; j < end;) {
      const uint64_t key = key_of[placed[j]];
      int k = j + 1;
      while (k < end && key_of[placed[k]] == key) ++k;
      if (!drop(key)) {
        b->keys[nkeys] = key;
        b->value[nkeys] = k - j;
        ++nkeys;
        for (int m = j; m < k; ++m) placed[kept++] = placed[m];
      }
      j = k;
    }
    begin = end;
  }
  start[nbuckets] = nkeys;
  b->count = nkeys;
  return nkeys;
}
