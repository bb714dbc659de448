// Seed patterns and the key of one window under a pattern.
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/params.h"
#include "seeds/seeds.h"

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

void DisplayMotifs() {
  for (int i = 0; i < gp.nb_motifs; ++i)
    fprintf(stderr, "- gp_motif[%ld] = \"%s\", span = %3ld , bitweight = %3ld\n", (long)i, gp.gp_motif[i],
            (long)gp.span[i], (long)gp.bitweight[i]);
}
