// Fast seed keys over a rolling window. The scanners and the index compute
// the key of every window of a sequence; doing it base by base under the
// pattern costs one pass over the span per window. Instead the last bases are
// kept two bits each in one 64-bit register, and a pattern's key is read from
// it with one table lookup per byte (four bases), the tables holding each
// byte's share of the key already in place. The masked-base rule is kept
// apart, with the position of the next masked base.
#pragma once

#include <sys/mman.h>

#include <cstdint>

#include "core/params.h"
#include "seeds/seeds.h"

// Longest span whose window fits the register.
inline constexpr int FAST_KEY_SPAN = 32;

struct WindowKeyer {
  int entry;
  int span;
  bool fast;        // span fits the register
  int nbytes;       // bytes of a window value
  bool wide;        // the key takes more than 31 bits: `wide_table` holds it
  uint32_t table[8][256];
  uint64_t wide_table[8][256];
};

// Fills the byte tables of pattern `entry`. A window value holds base j of
// the window in bits 2 * (span - 1 - j), so the first base is the highest.
inline void PrepareKeyer(WindowKeyer *k, int entry) {
  const char *motif = gp.gp_motif[entry];
  const int s = gp.span[entry];
  k->entry = entry;
  k->span = s;
  k->fast = s <= FAST_KEY_SPAN;
  k->nbytes = (2 * s + 7) / 8;
  k->wide = gp.bitweight[entry] > 31;
  if (!k->fast) return;
  // bits of key that follow care position j
  int after[FAST_KEY_SPAN + 1];
  int bits = 0;
  for (int j = s - 1; j >= 0; --j) {
    after[j] = bits;
    bits += motif[j] == '#' ? 2 : motif[j] == '@' ? 1 : 0;
  }
  for (int b = 0; b < k->nbytes; ++b) {
    for (int x = 0; x < 256; ++x) {
      uint64_t share = 0;
      for (int q = 0; q < 4; ++q) {
        int j = s - 1 - (4 * b + q);
        if (j < 0) break;
        uint64_t base = (static_cast<uint64_t>(x) >> (2 * q)) & 3;
        if (motif[j] == '#')
          share += base << after[j];
        else if (motif[j] == '@')
          share += (base & 1) << after[j];
      }
      k->table[b][x] = static_cast<uint32_t>(share);
      k->wide_table[b][x] = share;
    }
  }
}

// Key of a window value of a fast pattern (-1 when it does not fit an int).
inline int KeyOfWindow(const WindowKeyer &k, uint64_t v) {
  uint32_t key = k.table[0][v & 255];
  for (int b = 1; b < k.nbytes; ++b) key += k.table[b][(v >> (8 * b)) & 255];
  int signed_key = static_cast<int>(key);
  return signed_key < 0 ? -1 : signed_key;
}

// The key of a window value of a fast pattern of any weight, up to 64 bits.
inline uint64_t WideKeyOfWindow(const WindowKeyer &k, uint64_t v) {
  uint64_t key = k.wide_table[0][v & 255];
  for (int b = 1; b < k.nbytes; ++b) key += k.wide_table[b][(v >> (8 * b)) & 255];
  return key;
}

// The codes the seeds read in place of `codes`, which lie in one of the
// run's sets or the first set's reverse complement: under
// --mask-low-complexity a copy in which every masked base is an N, which no
// window with it seeds; otherwise the codes themselves.
inline const unsigned char *SeedCodes(const unsigned char *codes) {
  const data &first = gv.gv_data[0], &second = gv.gv_data[1];
  if (!first.seed_codes) return codes;
  const auto at = reinterpret_cast<uintptr_t>(codes);
  auto in = [&](const unsigned char *base, int size) {
    const auto from = reinterpret_cast<uintptr_t>(base);
    return base && at >= from && at < from + static_cast<uintptr_t>(size);
  };
  if (in(first.data, first.size)) return first.seed_codes + (codes - first.data);
  if (in(gv.gv_data_rev, first.size)) return gv.gv_seed_codes_rev + (codes - gv.gv_data_rev);
  if (in(second.data, second.size)) return second.seed_codes + (codes - second.data);
  return codes;
}

// First masked position at or after `from` in codes[0 .. len), or len.
inline int NextMasked(const unsigned char *codes, int from, int len) {
  while (from < len && !gp_masked[codes[from]]) ++from;
  return from;
}

// Large tables read at random (key offsets, diagonal tables) cost a TLB miss
// per access with small pages; ask for huge pages over the aligned part of
// the block before its pages are first touched. Only advice: nothing changes
// when the system declines.
inline void AdviseHugePages(void *block, size_t bytes) {
  constexpr uintptr_t huge = uintptr_t{1} << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}
