// The seed index of one pattern over one sequence: every key's positions as
// one contiguous increasing run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "seeds/chaining.h"
#include "seeds/keybuckets.h"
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

namespace {

// One pattern's tables of 2^bitweight entries, kept by a strand from pass to
// pass: between two indexes every entry of `first` is 0 and `masked` holds
// the pattern's masked keys, so that an index costs what its record holds
// rather than what the key space holds.
struct KeyTables {
  char *motif;      // the pattern the tables were made for
  int weight;
  int *first;       // per key: a run's offset in listcompress (0, the empty run, for none)
  uint64_t *masked; // one bit per key
  int *keys;        // the keys filed by the current index, in the order first met
  size_t keys_room;
  int nkeys;
  bool in_use;      // an index lives in the tables
  int *buffer;      // buffer[0] = 0 is the count of the empty run; listcompress = buffer + 1
  size_t buffer_room;
};

}  // namespace

// One pattern's buffers for the keys of a record met in buckets, kept from
// pass to pass like the tables; nothing in them outlives the index.
struct BucketTables {
  uint64_t *key_of;  // per window: its key
  size_t key_of_room;
  uint64_t *valid;  // per window: whether it has one, a bit each
  size_t valid_room;
  int *windows;  // the windows with a key, bucket by bucket, then key by key
  size_t windows_room;
  int *start;  // per bucket: its first window, then its first key
  size_t start_room;
  uint64_t *keys;
  size_t keys_room;
  int *value;  // per key: its count, then the offset of its run
  size_t value_room;
  int *buffer;  // the runs, after the empty one's count
  size_t buffer_room;
  bool in_use;
};

struct ScanWorkspace {
  KeyTables tables[32];
  BucketTables buckets[32];
  DiagonalTables diagonals;
  SetPassBuffers *set_pass;
};

namespace {

// Grows a buffer that keeps no content from one use to the next.
template <class T>
T *room_for(T *buffer, size_t *room, size_t need, const char *variable) {
  if (need <= *room) return buffer;
  free(buffer);
  // the index of a record a little larger than the last one reuses the space
  const size_t grown = need + need / 4;
  *room = grown;
  return quon_alloc<T>(grown, variable, "CreateKeyList");
}

void free_tables(KeyTables *t) {
  free(t->motif);
  free(t->first);
  free(t->masked);
  free(t->keys);
  free(t->buffer);
  *t = KeyTables{};
}

// The tables of pattern `motif` as the current seed table has it, made (and
// the pattern's low-complexity keys masked) when the pattern is new to them.
KeyTables *tables_for(feature *f, int motif) {
  ScanWorkspace *w = GetScanWorkspace(f);
  KeyTables *t = &w->tables[motif];
  const int weight = gp.bitweight[motif];
  if (t->first && t->weight == weight && strcmp(t->motif, gp.gp_motif[motif]) == 0) return t;
  free_tables(t);
  const size_t n = size_t{1} << weight;
  t->motif = quon_strdup(gp.gp_motif[motif], "motif", "CreateKeyList");
  t->weight = weight;
  // The first table of 2^bitweight entries has always been the one its
  // allocation message names "bucklet"; a run that cannot hold it still says so.
  // The tables are cleared by writing them: zeroed pages fresh from the
  // system would be mapped to the shared zero page on the first read and
  // copied on the first write, and every copy stops all the run's threads
  // to flush their mappings.
  t->first = quon_alloc<int>(n + 1, "bucklet", "CreateKeyList");
  // the scanner reads it at random
  AdviseHugePages(t->first, (n + 1) * sizeof(int));
  memset(t->first, 0, (n + 1) * sizeof(int));
  t->masked = quon_alloc<uint64_t>(n / 64 + 1, "first", "CreateKeyList");
  memset(t->masked, 0, (n / 64 + 1) * sizeof(uint64_t));
  // Runs of one base, and above 15 bits words of two bases, would file a
  // large share of a low-complexity sequence under a handful of keys.
  if (weight > 11) {
    int *marks = quon_alloc<int>(n, "first", "CreateKeyList");
    memset(marks, 0, n * sizeof(int));
    const int s = gp.span[motif];
    const int pairs = weight > 15 ? 1 : 0;
    for (int a = 0; a < 4; ++a) {
      mask_words(gp.gp_motif[motif], s, 0, 0, a, a, marks);
      if (pairs)
        for (int b = a + 1; b < 4; ++b) mask_words(gp.gp_motif[motif], s, 0, 0, a, b, marks);
    }
    for (size_t k = 0; k < n; ++k)
      if (marks[k] == -2) t->masked[k >> 6] |= uint64_t{1} << (k & 63);
    free(marks);
  }
  return t;
}

// How many windows ahead the passes over the windows' keys fetch a key's
// entry of `first`.
constexpr int KEY_AHEAD = 16;

bool is_masked(const KeyTables *t, int key) { return (t->masked[key >> 6] >> (key & 63)) & 1; }

}  // namespace

ScanWorkspace *GetScanWorkspace(feature *f) {
  if (!f->scan_workspace) f->scan_workspace = quon_alloc_zero<ScanWorkspace>(1, "workspace", "CreateKeyList");
  return f->scan_workspace;
}

DiagonalTables *KeptDiagonalTables(feature *f) { return &GetScanWorkspace(f)->diagonals; }

SetPassBuffers **KeptSetPassBuffers(feature *f) { return &GetScanWorkspace(f)->set_pass; }

void FreeScanWorkspace(feature *f) {
  ScanWorkspace *w = f->scan_workspace;
  if (!w) return;
  for (KeyTables &t : w->tables) free_tables(&t);
  for (BucketTables &t : w->buckets) {
    free(t.key_of);
    free(t.valid);
    free(t.windows);
    free(t.start);
    free(t.keys);
    free(t.value);
    free(t.buffer);
  }
  FreeDiagonalTables(&w->diagonals);
  FreeSetPassBuffers(w->set_pass);
  free(w);
  f->scan_workspace = nullptr;
}

namespace {

// What room_for leaves for `need` elements of `bytes` bytes at most.
size_t grown_bytes(size_t need, size_t bytes) { return (need + need / 4) * bytes; }

size_t table_bytes(int weight) {
  const size_t n = size_t{1} << weight;
  return (n + 1) * sizeof(int) + (n / 64 + 1) * sizeof(uint64_t);
}

}  // namespace

size_t ScanWorkspaceBytes(const feature *f) {
  const ScanWorkspace *w = f->scan_workspace;
  if (!w) return 0;
  size_t bytes = sizeof *w;
  for (const KeyTables &t : w->tables) {
    if (!t.first) continue;
    bytes += table_bytes(t.weight) + (t.keys_room + t.buffer_room) * sizeof(int);
  }
  for (const BucketTables &t : w->buckets)
    bytes += (t.key_of_room + t.valid_room + t.keys_room) * sizeof(uint64_t) +
             (t.windows_room + t.start_room + t.value_room + t.buffer_room) * sizeof(int);
  return bytes + DiagonalTablesBytes(&w->diagonals) + SetPassBuffersBytes(w->set_pass);
}

size_t ScanBytes(int length) {
  const size_t windows = length > 0 ? static_cast<size_t>(length) : 0;
  size_t bytes = sizeof(ScanWorkspace);
  size_t keys = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) {
    const int weight = gp.bitweight[k];
    if (!KeysInTable(weight, windows)) {
      // per window its key and its bit, its place, a key and its run (at
      // most one a window), a bucket (as many), and each run after its count
      keys += windows;
      bytes += grown_bytes(windows + 1, 2 * sizeof(uint64_t) + 3 * sizeof(int)) + grown_bytes(windows / 64 + 1, 8) +
               grown_bytes(2 * windows + 2, sizeof(int)) + grown_bytes(2 * windows + 2, sizeof(int));
      continue;
    }
    const size_t met = std::min(windows, size_t{1} << weight);
    keys += met;
    // the keys met, and each run after its count, the empty one first
    bytes += table_bytes(weight) + grown_bytes(met + 1, sizeof(int)) + grown_bytes(windows + met + 2, sizeof(int));
  }
  return bytes + DiagonalTableBytes(length) + (gv.gv_set_index ? SetPassBytes(keys) : 0);
}

// The largest count a key keeps its windows with, or -1 when none is cut.
long long TrimLimit(int weight, const long long *histogram, long long above_one) {
  // The lowest power-of-two boundary above which fewer than
  // (t + 1e-32) * sqrt(n) keys lie; keys without a window, or with one, all
  // count in the lowest range. n itself fits a long long up to 62 bits.
  const double dn = std::ldexp(1.0, weight);
  const double Z = std::fma((-1e-32 - gp.gp_trim) / std::sqrt(dn), dn, dn);
  if (weight <= 62) {
    long long below = (1LL << weight) - above_one;
    for (int b = 0; b < 32; ++b) {
      if (b > 0) below += histogram[b];
      if (static_cast<double>(below) > Z) return (1LL << (b + 1)) - 1;
    }
    return -1;
  }
  double below = dn - static_cast<double>(above_one);
  for (int b = 0; b < 32; ++b) {
    if (b > 0) below += static_cast<double>(histogram[b]);
    if (below > Z) return (1LL << (b + 1)) - 1;
  }
  return -1;
}

// Puts the keys an index filed back to the empty run.
static void release(KeyTables *t) {
  for (int i = 0; i < t->nkeys; ++i) t->first[t->keys[i]] = 0;
  t->nkeys = 0;
  t->in_use = false;
}

namespace {

// The index of a record whose key space is far larger than its windows: the
// keys met, in buckets, each with the offset of its run. The runs are those
// of the table (the same windows under each key, in increasing order, the
// same keys trimmed); they lie in bucket order rather than in the order the
// keys were first met, which nothing reads.
void create_bucketed(const unsigned char *codes, int len, int motif, feature *f, KeyList *out) {
  ScanWorkspace *w = GetScanWorkspace(f);
  BucketTables *t = &w->buckets[motif];
  const int s = gp.span[motif];
  const int weight = gp.bitweight[motif];
  const size_t windows = len >= s ? static_cast<size_t>(len - s) + 1 : 0;
  t->key_of = room_for(t->key_of, &t->key_of_room, windows + 1, "list");
  t->valid = room_for(t->valid, &t->valid_room, windows / 64 + 1, "list");
  uint64_t *const key_of = t->key_of, *const valid = t->valid;
  memset(valid, 0, (windows / 64 + 1) * sizeof(uint64_t));
  size_t filed = 0;
  if (windows > 0) {
    WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateKeyList");
    PrepareKeyer(keyer, motif);
    const uint64_t regmask = s >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * s)) - 1;
    uint64_t reg = 0;
    for (int j = 0; j + 1 < s && j < len; ++j) reg = (reg << 2) | static_cast<uint64_t>(gp_code_base[codes[j]]);
    int masked = NextMasked(codes, 0, len);
    for (int y = 0; y <= len - s; ++y) {
      if (keyer->fast) reg = ((reg << 2) | static_cast<uint64_t>(gp_code_base[codes[y + s - 1]])) & regmask;
      if (masked < y) masked = NextMasked(codes, y, len);
      if (y + s > masked) continue;
      uint64_t key;
      if (keyer->fast)
        key = WideKeyOfWindow(*keyer, reg);
      else if (!WideSeedKey(motif, codes, y, &key))
        continue;
      key_of[y] = key;
      valid[static_cast<size_t>(y) >> 6] |= uint64_t{1} << (y & 63);
      ++filed;
    }
    free(keyer);
  }
  KeyBuckets &b = out->buckets;
  const int bits = BucketBits(filed);
  t->start = room_for(t->start, &t->start_room, (size_t{1} << bits) + 1, "first");
  t->windows = room_for(t->windows, &t->windows_room, filed + 1, "list");
  t->keys = room_for(t->keys, &t->keys_room, filed + 1, "keys");
  t->value = room_for(t->value, &t->value_room, filed + 1, "keys");
  int *const placed = t->windows;
  uint64_t *const keys = t->keys;
  int *const value = t->value;
  b.shift = 64 - bits;
  b.start = t->start;
  b.keys = keys;
  b.value = value;
  // a low-complexity key's windows are left out, as the table leaves them
  const int nkeys = BucketPositions(key_of, valid, windows, &b, placed,
                                    [&](uint64_t key) { return KeyOfLowComplexity(motif, key); });
  long long histogram[32] = {};
  long long above_one = 0;
  int total = 0;
  for (int i = 0; i < nkeys; ++i) {
    const int c = value[i];
    total += c;
    if (c > 1) {
      ++above_one;
      ++histogram[std::bit_width(static_cast<unsigned>(c)) - 1];
    }
  }
  const long long limit = TrimLimit(weight, histogram, above_one);
  // The runs, key by key in bucket order, each its count then its windows'
  // end positions; a trimmed key keeps its place with the empty run.
  size_t need = 2 + static_cast<size_t>(total) + static_cast<size_t>(nkeys);
  t->buffer = room_for(t->buffer, &t->buffer_room, need, "listcompress");
  int *const listcompress = t->buffer + 1;
  t->buffer[0] = 0;
  int o = 0, at = 0;
  for (int i = 0; i < nkeys; ++i) {
    const int c = value[i];
    if (limit >= 0 && c > limit) {
      value[i] = 0;
      ++f->nb_keys_removed;
      total -= c;
      at += c;
      continue;
    }
    listcompress[o] = c;
    value[i] = o + 1;
    for (int m = 0; m < c; ++m) listcompress[o + 1 + m] = placed[at + m] + s;
    at += c;
    o += c + 1;
  }
  t->in_use = true;
  out->first = nullptr;
  out->listcompress = listcompress;
  out->total = total;
  out->tables = t;
  out->keys = nullptr;
  out->nkeys = nkeys;
}

}  // namespace

namespace {

// The windows a pattern's index files, from window `from` up to `to`:
// write(y, key) for each, in order. The counts and the placements are
// random writes into a table larger than the cache: each key's entry of
// `table` (a count or a cursor per key) is fetched some windows before it
// is written, the keys waiting in a ring meanwhile.
template <class Write>
void write_ahead(const unsigned char *codes, int len, int motif, const KeyTables *t, const WindowKeyer &keyer,
                 int from, int to, int *table, Write write) {
  const int s = gp.span[motif];
  const uint64_t regmask = s >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * s)) - 1;
  constexpr int RING = 32;
  static_assert(KEY_AHEAD < RING);
  struct Keyed {
    int y, key;
  };
  Keyed ring[RING];
  int made = 0, done = 0;
  uint64_t reg = 0;
  for (int j = 0; j + 1 < s && from + j < len; ++j) reg = (reg << 2) | static_cast<uint64_t>(gp_code_base[codes[from + j]]);
  int masked = NextMasked(codes, from, len);
  for (int y = from; y < to; ++y) {
    reg = ((reg << 2) | static_cast<uint64_t>(gp_code_base[codes[y + s - 1]])) & regmask;
    if (masked < y) masked = NextMasked(codes, y, len);
    if (y + s > masked) continue;
    const int key = keyer.fast ? KeyOfWindow(keyer, reg) : SeedKey(motif, codes, y);
    if (key < 0 || is_masked(t, key)) continue;
    __builtin_prefetch(table + key, 1);
    ring[made++ % RING] = Keyed{y, key};
    if (made - done > KEY_AHEAD) {
      const Keyed &k = ring[done++ % RING];
      write(k.y, k.key);
    }
  }
  while (done < made) {
    const Keyed &k = ring[done++ % RING];
    write(k.y, k.key);
  }
}

// The end of a table index, the windows counted per key in `first` and the
// keys met listed: the trim, the runs laid out in the order of `keys` (each
// its count, then its windows), `first` at each run's start (0, the empty
// run, for a trimmed key), and the windows placed by `place`.
template <class Place>
void finish_table_index(feature *f, KeyTables *t, int *first, const int *keys, int nkeys, int total, KeyList *out,
                        Place place) {
  long long histogram[32] = {};
  long long above_one = 0;
  for (int i = 0; i < nkeys; ++i) {
    const unsigned c = static_cast<unsigned>(first[keys[i]]);
    if (c > 1) {
      ++above_one;
      ++histogram[std::bit_width(c) - 1];
    }
  }
  const long long limit = TrimLimit(t->weight, histogram, above_one);
  size_t need = 2;
  for (int i = 0; i < nkeys; ++i) need += static_cast<size_t>(first[keys[i]]) + 1;
  t->buffer = room_for(t->buffer, &t->buffer_room, need, "listcompress");
  int *listcompress = t->buffer + 1;
  t->buffer[0] = 0;
  int o = 0;
  for (int i = 0; i < nkeys; ++i) {
    const int key = keys[i];
    const int c = first[key];
    if (limit >= 0 && c > limit) {
      // the placement knows a trimmed key's windows by its empty run
      first[key] = 0;
      ++f->nb_keys_removed;
      total -= c;
      continue;
    }
    listcompress[o] = c;
    first[key] = o + 1;
    o += c + 1;
  }
  if (total > 0) place(listcompress);
  t->nkeys = nkeys;
  t->in_use = true;
  out->first = first;
  out->listcompress = listcompress;
  out->total = total;
  out->tables = t;
  out->keys = keys;
  out->nkeys = nkeys;
}

// A record this long is indexed by several threads at once (its pass would
// otherwise wait for one thread's walks over it, nearly half of the pass),
// for patterns whose tables each thread can hold a copy of.
constexpr size_t kTeamWindows = size_t{1} << 22;
constexpr size_t kTeamShare = size_t{1} << 21;
constexpr int kTeamKeys = 1 << 20;

// One thread's share of a team's index: its windows [from, to) and, per
// key, first their count and then where the next of them goes.
struct TeamShare {
  const unsigned char *codes;
  int len, motif, from, to;
  const KeyTables *t;
  WindowKeyer *keyer;
  int *cursor;
  int *listcompress;  // none while counting
  uint64_t ticks;     // the processor time of its thread, for the strand's report
};

void *team_share(void *arg) {
  TeamShare &share = *static_cast<TeamShare *>(arg);
  const uint64_t start = cpu_ticks();
  int *const cursor = share.cursor;
  const int s = gp.span[share.motif];
  if (!share.listcompress) {
    write_ahead(share.codes, share.len, share.motif, share.t, *share.keyer, share.from, share.to, cursor,
                [&](int, int key) { ++cursor[key]; });
  } else {
    int *const listcompress = share.listcompress;
    write_ahead(share.codes, share.len, share.motif, share.t, *share.keyer, share.from, share.to, cursor,
                [&](int y, int key) {
                  if (cursor[key] > 0) listcompress[cursor[key]++] = y + s;
                });
  }
  share.ticks += cpu_ticks() - start;
  return nullptr;
}

}  // namespace

int KeyTeamThreads(int weight, size_t windows) {
  if (key_team_threads > 0) return key_team_threads;
  if (gp.gp_threads < 2 || windows < kTeamWindows || weight > 20 || (1 << weight) > kTeamKeys) return 1;
  return static_cast<int>(std::min<size_t>({static_cast<size_t>(gp.gp_threads), windows / kTeamShare, 16}));
}

void CreateKeyList(const unsigned char *codes, int len, int motif, feature *f, KeyList *out) {
  {
    const int s = gp.span[motif];
    const size_t windows = len >= s ? static_cast<size_t>(len - s) + 1 : 0;
    if (!KeysInTable(gp.bitweight[motif], windows)) {
      create_bucketed(codes, len, motif, f, out);
      return;
    }
  }
  *out = KeyList{};
  KeyTables *t = tables_for(f, motif);
  // an index built over one still in place takes its tables
  if (t->in_use) release(t);
  const int s = gp.span[motif];
  const size_t n = size_t{1} << t->weight;
  int *first = t->first;
  const size_t windows = len >= s ? static_cast<size_t>(len - s) + 1 : 0;
  // each key is listed once: never more of them than the key space holds
  t->keys = room_for(t->keys, &t->keys_room, std::min(windows, n) + 1, "keys");
  int *keys = t->keys;
  int nkeys = 0;

  const int team = windows > 0 ? KeyTeamThreads(t->weight, windows) : 1;
  if (team > 1) {
    // Each thread counts the windows of its share per key in a table of its
    // own; the runs are laid out key by key; each thread then places its
    // share's windows from where the shares before it end, so that every
    // run holds its windows in increasing order as one thread would place
    // them.
    const int last = len - s + 1;
    TeamShare *shares = quon_alloc<TeamShare>(static_cast<size_t>(team), "keys", "CreateKeyList");
    WindowKeyer *keyers = quon_alloc<WindowKeyer>(static_cast<size_t>(team), "keyer", "CreateKeyList");
    for (int i = 0; i < team; ++i) {
      PrepareKeyer(&keyers[i], motif);
      const int from = static_cast<int>(static_cast<long long>(last) * i / team);
      const int to = static_cast<int>(static_cast<long long>(last) * (i + 1) / team);
      int *counts = quon_alloc_zero<int>(n, "keys", "CreateKeyList");
      shares[i] = TeamShare{codes, len, motif, from, to, t, &keyers[i], counts, nullptr, 0};
    }
    quon_run_team(team_share, shares, team, "CreateKeyList");
    int total = 0;
    for (size_t key = 0; key < n; ++key) {
      int c = 0;
      for (int i = 0; i < team; ++i) c += shares[i].cursor[key];
      first[key] = c;
      if (c > 0) keys[nkeys++] = static_cast<int>(key);
      total += c;
    }
    finish_table_index(f, t, first, keys, nkeys, total, out, [&](int *listcompress) {
      // each share's windows of a key go after the shares' before it
      for (int k = 0; k < nkeys; ++k) {
        const int key = keys[k];
        int at = first[key];
        for (int i = 0; i < team; ++i) {
          int &cursor = shares[i].cursor[key];
          const int c = cursor;
          cursor = at > 0 ? at : 0;
          if (at > 0) at += c;
        }
      }
      for (int i = 0; i < team; ++i) shares[i].listcompress = listcompress;
      quon_run_team(team_share, shares, team, "CreateKeyList");
    });
    // the calling thread's share is in its own clock already
    for (int i = 1; i < team; ++i) f->time_preproc += shares[i].ticks;
    for (int i = 0; i < team; ++i) free(shares[i].cursor);
    free(shares);
    free(keyers);
    return;
  }

  // Filing counts the windows per key in `first`; the positions are then
  // placed by counting sort, the keys of the windows made again rather than
  // kept: four bytes a window for the whole scan cost more than the second
  // walk of the register. Chains of positions linked per window would cost
  // a dependent random read per position both to build and to copy out.
  WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateKeyList");
  PrepareKeyer(keyer, motif);
  const int last = static_cast<int>(windows);
  const auto ahead_of = [&](auto write) { write_ahead(codes, len, motif, t, *keyer, 0, last, first, write); };
  int total = 0;
  if (windows > 0) {
    ahead_of([&](int, int key) {
      if (first[key]++ == 0) keys[nkeys++] = key;
      ++total;
    });
  }

  finish_table_index(f, t, first, keys, nkeys, total, out, [&](int *listcompress) {
    // `first` moves along each run as its windows are placed in order, and
    // is brought back to the run's start afterwards: the runs lie in the
    // order of `keys`
    ahead_of([&](int y, int key) {
      if (first[key] > 0) listcompress[first[key]++] = y + s;
    });
    int o = 0;
    for (int i = 0; i < nkeys; ++i) {
      const int key = keys[i];
      if (first[key] == 0) continue;
      first[key] = o + 1;
      o += listcompress[o] + 1;
    }
  });
  free(keyer);
}

void DeleteKeyList(KeyList *list) {
  if (!list->first) {
    // the buckets' buffers hold nothing from one index to the next
    if (list->tables) static_cast<BucketTables *>(list->tables)->in_use = false;
    *list = KeyList{};
    return;
  }
  KeyTables *t = static_cast<KeyTables *>(list->tables);
  // Only the keys this index filed are put back to the empty run.
  if (t && t->in_use && t->first == list->first) release(t);
  *list = KeyList{};
}
