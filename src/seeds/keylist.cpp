// The seed index of one pattern over one sequence: every key's positions as
// one contiguous increasing run.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "run/feature.h"
#include "run/process.h"
#include "run/records.h"
#include "seeds/seeds.h"
#include "seeds/windowkeys.h"

namespace {

// Sets to -2 the key of every word whose care positions each hold one of the
// bases `a` or `b` (both equal for the one-base words).
void mask_words(const char *motif, int s, int j, uint32_t key, int a, int b, int *first) {
  while (j < s && motif[j] != '#' && motif[j] != '@') ++j;
  if (j == s) {
    first[key] = -2;
    return;
  }
  if (motif[j] == '#') {
    mask_words(motif, s, j + 1, key * 4 + static_cast<uint32_t>(a), a, b, first);
    if (b != a) mask_words(motif, s, j + 1, key * 4 + static_cast<uint32_t>(b), a, b, first);
  } else {
    mask_words(motif, s, j + 1, key * 2 + static_cast<uint32_t>(a & 1), a, b, first);
    // A transition pair shares its '@' bit: the second branch would repeat the first.
    if ((b & 1) != (a & 1)) mask_words(motif, s, j + 1, key * 2 + static_cast<uint32_t>(b & 1), a, b, first);
  }
}

}  // namespace

void CreateKeyList(const unsigned char *codes, int len, int motif, feature *f, KeyList *out) {
  const int w = gp.bitweight[motif];
  const int s = gp.span[motif];
  const size_t n = size_t{1} << w;

  int *bucklet = quon_alloc_zero<int>(n, "bucklet", "CreateKeyList");
  int *first = quon_alloc<int>(n + 1, "first", "CreateKeyList");
  // the scanner reads both arrays of the index at random
  AdviseHugePages(first, (n + 1) * sizeof(int));
  for (size_t k = 0; k < n; ++k) first[k] = -1;
  int *count = quon_alloc_zero<int>(n, "count", "CreateKeyList");
  int *list = quon_alloc<int>(static_cast<size_t>(len) + 1, "list", "CreateKeyList");
  for (int p = 0; p <= len; ++p) list[p] = -1;

  // Runs of one base, and above 15 bits words of two bases, would file a
  // large share of a low-complexity sequence under a handful of keys.
  if (w > 11) {
    const int pairs = w > 15 ? 1 : 0;
    for (int a = 0; a < 4; ++a) {
      mask_words(gp.gp_motif[motif], s, 0, 0, a, a, first);
      if (pairs)
        for (int b = a + 1; b < 4; ++b) mask_words(gp.gp_motif[motif], s, 0, 0, a, b, first);
    }
  }

  // Filing keeps each window's key in `list` (-1 for none) and counts the
  // windows per key; the positions are then placed by counting sort. Chains of
  // positions linked through `list` would cost a dependent random read per
  // position both to build and to copy out, which dominated building the index.
  int total = 0;
  if (len >= s) {
    WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateKeyList");
    PrepareKeyer(keyer, motif);
    const uint64_t regmask = s >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * s)) - 1;
    uint64_t reg = 0;
    for (int j = 0; j + 1 < s; ++j) reg = (reg << 2) | static_cast<uint64_t>(gp_code_base[codes[j]]);
    int masked = NextMasked(codes, 0, len);
    for (int y = 0; y <= len - s; ++y) {
      reg = ((reg << 2) | static_cast<uint64_t>(gp_code_base[codes[y + s - 1]])) & regmask;
      if (masked < y) masked = NextMasked(codes, y, len);
      if (y + s > masked) continue;
      const int key = keyer->fast ? KeyOfWindow(*keyer, reg) : SeedKey(motif, codes, y);
      if (key < 0 || first[key] == -2) continue;
      // any position marks the key as filed
      if (first[key] == -1) first[key] = y + s;
      list[y] = key;
      ++count[key];
      ++total;
    }
    free(keyer);
  }
  free(bucklet);

  // Trimming: find the lowest power-of-two boundary above which fewer than
  // (t + 1e-32) * sqrt(n) keys lie, and drop those keys.
  long long histogram[32] = {};
  for (size_t k = 0; k < n; ++k) {
    const unsigned c = static_cast<unsigned>(count[k]);
    ++histogram[c <= 1 ? 0 : std::bit_width(c) - 1];
  }
  const double dn = static_cast<double>(n);
  const double Z = std::fma((-1e-32 - gp.gp_trim) / std::sqrt(dn), dn, dn);
  int cut = -1;
  long long below = 0;
  for (int b = 0; b < 32; ++b) {
    below += histogram[b];
    if (static_cast<double>(below) > Z) {
      cut = b;
      break;
    }
  }
  const long long limit = cut < 0 ? -1 : (1LL << (cut + 1)) - 1;
  bool trimmed = false;
  for (size_t k = 0; k < n; ++k) {
    if (first[k] < 0) {
      first[k] = -1;
    } else if (cut >= 0 && count[k] > limit) {
      first[k] = -1;
      ++f->nb_keys_removed;
      total -= count[k];
      trimmed = true;
    }
  }
  // The windows of trimmed keys are not placed. Every key left in `list` was
  // filed, so a key back at -1 is a trimmed one.
  if (trimmed)
    for (int y = 0; y + s <= len; ++y)
      if (list[y] >= 0 && first[list[y]] < 0) list[y] = -1;
  // Each key's group ends where the next one starts; placing the windows from
  // the last one backwards moves every first[k] down to its group's start and
  // leaves each group in increasing position order.
  int o = 0;
  for (size_t k = 0; k < n; ++k) {
    if (first[k] >= 0) o += count[k];
    first[k] = o;
  }
  first[n] = o;
  free(count);

  int *listcompress = quon_alloc<int>(static_cast<size_t>(total) + 1, "listcompress", "CreateKeyList");
  AdviseHugePages(listcompress, (static_cast<size_t>(total) + 1) * sizeof(int));
  for (int y = len - s; y >= 0; --y) {
    const int key = list[y];
    if (key >= 0) listcompress[--first[key]] = y + s;
  }
  free(list);

  out->first = first;
  out->listcompress = listcompress;
}

void DeleteKeyList(KeyList *list) {
  free(list->first);
  free(list->listcompress);
  list->first = nullptr;
  list->listcompress = nullptr;
}
