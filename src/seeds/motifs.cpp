// Seed patterns and the key of one window under a pattern.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/params.h"
#include "seeds/chaining.h"
#include "seeds/seeds.h"
#include "seeds/tandem.h"

void InitMotifs() {
  for (int i = 0; i < gp.nb_motifs; ++i) {
    char *motif = gp.gp_motif[i];
    int weight = 0;
    for (char *c = motif; *c; ++c) {
      if (*c == '#')
        weight += 2;
      else if (*c == '@')
        weight += 1;
      else
        *c = '-';
    }
    gp.span[i] = static_cast<int>(strlen(motif));
    gp.bitweight[i] = weight;
  }
  gp.min_span = gp.span[0];
  for (int i = 1; i < gp.nb_motifs; ++i)
    if (gp.span[i] < gp.min_span) gp.min_span = gp.span[i];
  // This exact exchange order decides which of several shortest patterns ends
  // first, and the hit statistics take the weight of entry 0.
  for (int i = 1; i < gp.nb_motifs; ++i) {
    for (int j = 0; j < i; ++j) {
      if (gp.span[j] > gp.span[i]) {
        std::swap(gp.gp_motif[i], gp.gp_motif[j]);
        std::swap(gp.span[i], gp.span[j]);
        std::swap(gp.bitweight[i], gp.bitweight[j]);
      }
    }
  }
}

int SeedKey(int entry, const unsigned char *codes, int y) {
  const char *motif = gp.gp_motif[entry];
  const int s = gp.span[entry];
  // Unsigned arithmetic: a key that would not fit comes out negative below.
  uint32_t key = 0;
  for (int j = 0; j < s; ++j) {
    int c = codes[y + j];
    if (gp_masked[c]) return -1;
    if (motif[j] == '#')
      key = key * 4 + static_cast<uint32_t>(gp_code_base[c]);
    else if (motif[j] == '@')
      key = key * 2 + static_cast<uint32_t>(gp_code_base[c] & 1);
  }
  int signed_key = static_cast<int>(key);
  return signed_key < 0 ? -1 : signed_key;
}

bool WideSeedKey(int entry, const unsigned char *codes, int y, uint64_t *key) {
  const char *motif = gp.gp_motif[entry];
  const int s = gp.span[entry];
  uint64_t k = 0;
  for (int j = 0; j < s; ++j) {
    int c = codes[y + j];
    if (gp_masked[c]) return false;
    if (motif[j] == '#')
      k = k * 4 + static_cast<uint64_t>(gp_code_base[c]);
    else if (motif[j] == '@')
      k = k * 2 + static_cast<uint64_t>(gp_code_base[c] & 1);
  }
  *key = k;
  return true;
}

bool KeyOfLowComplexity(int entry, uint64_t key) {
  const int weight = gp.bitweight[entry];
  if (weight <= 11) return false;
  // The values of the '#' positions and the bits of the '@' positions, as
  // sets; the key's last care position is its lowest bits.
  const char *motif = gp.gp_motif[entry];
  unsigned bases = 0, bits = 0;
  for (int j = gp.span[entry] - 1; j >= 0; --j) {
    if (motif[j] == '#') {
      bases |= 1u << (key & 3);
      key >>= 2;
    } else if (motif[j] == '@') {
      bits |= 1u << (key & 1);
      key >>= 1;
    }
  }
  const int kinds = __builtin_popcount(bases);
  // One base a: every '#' holds a and every '@' its bit (a & 1).
  if (kinds == 1) {
    const unsigned a = static_cast<unsigned>(__builtin_ctz(bases));
    if ((bits & ~(1u << (a & 1))) == 0) return true;
  }
  if (kinds == 0 && __builtin_popcount(bits) <= 1) return true;
  if (weight <= 15) return false;
  // Two bases a and b: every '#' holds one of them, every '@' the bit of one.
  if (kinds == 2) {
    const unsigned a = static_cast<unsigned>(__builtin_ctz(bases));
    const unsigned b = static_cast<unsigned>(31 - __builtin_clz(bases));
    return (bits & ~((1u << (a & 1)) | (1u << (b & 1)))) == 0;
  }
  // one base of the '#' positions and any other: both bits are free
  return kinds < 2;
}

void SetKeyIndexWay() {
  if (getenv("QUON_TUPLE_SLOTS")) tuple_slots_always = true;
  if (const char *runs = getenv("QUON_TANDEM_RUNS")) tandem_runs = strcmp(runs, "0") != 0;
  const char *way = getenv("QUON_KEY_INDEX");
  if (!way) return;
  if (strcmp(way, "table") == 0) key_index_way = KeyIndexWay::kTable;
  if (strcmp(way, "buckets") == 0) key_index_way = KeyIndexWay::kBuckets;
}

void DisplayMotifs() {
  for (int i = 0; i < gp.nb_motifs; ++i)
    fprintf(stderr, "- gp_motif[%ld] = \"%s\", span = %3ld , bitweight = %3ld\n", (long)i, gp.gp_motif[i],
            (long)gp.span[i], (long)gp.bitweight[i]);
}
