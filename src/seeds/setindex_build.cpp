// The index of the second set: every pattern's windows of the whole set,
// filed by key, built once a run before any pass. A scan of the whole
// second set once per first-file record costs (records) x (second set)
// windows, while the hits themselves do not depend on which side is
// indexed; so a pass takes, for every key of its record's own index, the
// set's windows of that key (setindex_scan.cpp).
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/process.h"
#include "seeds/keybuckets.h"
#include "seeds/setindex.h"
#include "seeds/tandem.h"

namespace {

bool in_table(const SetIndex *ix, int k) { return SetKeysInTable(gp.bitweight[k], static_cast<size_t>(ix->size)); }

// Files the start of every window of pattern k that lies inside one record
// and holds no masked base, under its key: the windows a scan of the set
// looks up. In a table over the key space:
void index_pattern_in_table(SetIndex *ix, int k) {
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
    key_windows(ix, k, r, ix->starts[r], ix->starts[r] + ix->sizes[r], *keyer, [&](int g, uint64_t key) {
      keys[g] = static_cast<int>(key);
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

// And in buckets of the keys the set holds, each key's windows in
// increasing order, as the table has them.
void index_pattern_in_buckets(SetIndex *ix, int k) {
  const size_t size = static_cast<size_t>(ix->size);
  uint64_t *key_of = quon_alloc<uint64_t>(size + 1, "keys", "CreateSetIndex");
  uint64_t *valid = quon_alloc_zero<uint64_t>(size / 64 + 1, "keys", "CreateSetIndex");
  WindowKeyer *keyer = quon_alloc<WindowKeyer>(1, "keyer", "CreateSetIndex");
  PrepareKeyer(keyer, k);
  size_t total = 0;
  for (int r = 0; r < ix->nbchunks; ++r)
    key_windows(ix, k, r, ix->starts[r], ix->starts[r] + ix->sizes[r], *keyer, [&](int g, uint64_t key) {
      key_of[g] = key;
      valid[static_cast<size_t>(g) >> 6] |= uint64_t{1} << (g & 63);
      ++total;
    });
  free(keyer);
  KeyBuckets &b = ix->buckets[k];
  const int bits = BucketBits(total);
  b.shift = 64 - bits;
  b.start = quon_alloc<int>((size_t{1} << bits) + 1, "first", "CreateSetIndex");
  b.keys = quon_alloc<uint64_t>(total + 1, "first", "CreateSetIndex");
  b.value = quon_alloc<int>(total + 2, "first", "CreateSetIndex");
  int *window = quon_alloc<int>(total + 1, "window", "CreateSetIndex");
  const int nkeys = BucketPositions(key_of, valid, size, &b, window, [](uint64_t) { return false; });
  // each key's count becomes the offset of its windows, the last key's end after it
  int o = 0;
  for (int i = 0; i < nkeys; ++i) {
    const int c = b.value[i];
    b.value[i] = o;
    o += c;
  }
  b.value[nkeys] = o;
  free(key_of);
  free(valid);
  ix->first[k] = nullptr;
  ix->window[k] = window;
}

void index_pattern(SetIndex *ix, int k) {
  if (in_table(ix, k))
    index_pattern_in_table(ix, k);
  else
    index_pattern_in_buckets(ix, k);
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
    // the patterns met in buckets are indexed one a thread, after the team
    if (!in_table(ix, k)) continue;
    PrepareKeyer(keyer, k);
    const int w = gp.bitweight[k];
    const size_t n = size_t{1} << w;
    // share j of the key space: the keys whose key * T >> w is j
    auto share_of = [&](uint64_t key) { return static_cast<int>((key * T) >> w); };
    auto share_start = [&](int j) { return static_cast<int>((static_cast<uint64_t>(j) * n + T - 1) / T); };
    // How many windows of this thread's positions fall in each share: in
    // four rows taken in turn, since windows next to each other often fall
    // in one share and each count would wait for the one before.
    for (int j = 0; j < 4 * T; ++j) tally[j] = 0;
    int turn = 0;
    share_windows(ix, k, from, to, *keyer, [&](int, uint64_t key) {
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
    share_windows(ix, k, from, to, *keyer, [&](int g, uint64_t key) {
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

// False when the system refused a thread for the team: nothing was indexed.
bool index_by_team(SetIndex *ix, int threads) {
  Team *team = quon_alloc_zero<Team>(1, "threads", "CreateSetIndex");
  team->ix = ix;
  team->threads = threads;
  team->pairs = quon_alloc<uint64_t>(static_cast<size_t>(ix->size) + 1, "window", "CreateSetIndex");
  AdviseHugePages(team->pairs, (static_cast<size_t>(ix->size) + 1) * sizeof(uint64_t));
  team->counts = quon_alloc<long long>(static_cast<size_t>(threads) * threads, "keys", "CreateSetIndex");
  pthread_barrier_init(&team->barrier, nullptr, static_cast<unsigned>(threads));
  Member *members = quon_alloc<Member>(static_cast<size_t>(threads), "threads", "CreateSetIndex");
  for (int t = 0; t < threads; ++t) members[t] = Member{team, t};
  // the members meet at the barrier: all of them run, or none
  const bool whole = quon_run_whole_team(index_with_team, members, threads, "CreateSetIndex");
  pthread_barrier_destroy(&team->barrier);
  free(team->pairs);
  free(team->counts);
  free(team);
  free(members);
  return whole;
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
  // without the team's threads, the patterns are indexed one a thread
  const bool team = index_team_threads && threads > ix->nb && size > 0 && index_by_team(ix, threads);
  struct Share {
    SetIndex *ix;
    int k;  // first pattern of the share
    int step;
    bool team;  // the team has indexed the patterns in tables
  };
  const int step = std::max(1, std::min(ix->nb, gp.gp_threads));
  Share *shares = quon_alloc<Share>(static_cast<size_t>(step), "threads", "CreateSetIndex");
  auto index_share = [](void *arg) -> void * {
    const uint64_t mark = cpu_ticks();
    const Share &share = *static_cast<const Share *>(arg);
    for (int k = share.k; k < share.ix->nb; k += share.step)
      if (!share.team || !in_table(share.ix, k)) index_pattern(share.ix, k);
    std::atomic_ref<uint64_t>(share.ix->ticks).fetch_add(cpu_ticks() - mark);
    return nullptr;
  };
  for (int t = 0; t < step; ++t) shares[t] = Share{ix, t, step, team};
  quon_run_team(index_share, shares, step, "CreateSetIndex");
  free(shares);
  if (tandem_runs) {
    // the records' arrays, one after the other, in set positions
    int room = 0;
    for (int r = 0; r < nbchunks; ++r) {
      PeriodicStretch *found;
      const int n = TandemArrays(SeedCodes(codes) + starts[r], sizes[r], &found);
      if (n > 0) {
        room = ix->narrays + n;
        auto *all = quon_alloc<PeriodicStretch>(static_cast<size_t>(room), "set_index", "CreateSetIndex");
        if (ix->narrays) memcpy(all, ix->arrays, static_cast<size_t>(ix->narrays) * sizeof(PeriodicStretch));
        for (int i = 0; i < n; ++i)
          all[ix->narrays + i] = PeriodicStretch{found[i].begin + starts[r], found[i].end + starts[r], found[i].period};
        free(ix->arrays);
        ix->arrays = all;
        ix->narrays = room;
      }
      free(found);
    }
    ix->rotations = UnitRotations(SeedCodes(codes), ix->arrays, ix->narrays);
  }
  return ix;
}

void DeleteSetIndex(const SetIndex *index) {
  if (!index) return;
  SetIndex *ix = const_cast<SetIndex *>(index);
  for (int k = 0; k < ix->nb; ++k) {
    free(ix->first[k]);
    free(ix->window[k]);
    free(ix->buckets[k].start);
    free(ix->buckets[k].keys);
    free(ix->buckets[k].value);
  }
  free(ix->arrays);
  free(ix->rotations);
  free(ix);
}

uint64_t SetIndexTicks(const SetIndex *ix) { return ix->ticks; }

const int *SetIndexWindows(const SetIndex *ix, int k, uint64_t key, int *count) {
  int begin, end;
  SetKeyWindows(ix, k, key, &begin, &end);
  *count = end - begin;
  return ix->window[k] + begin;
}

bool SetIndexCovers(const SetIndex *ix, const unsigned char *codes, int size, int nbchunks, const int *starts) {
  return ix && ix->codes == codes && ix->size == size && ix->nbchunks == nbchunks && ix->starts == starts &&
         ix->nb == gp.nb_motifs;
}

bool SetIndexPays(long passes, long records, long second_size, long first_size) {
  if (records < 2 || second_size <= 0) return false;
  // The index costs about one scan of the set to build, and its positions
  // take four bytes a window and pattern; past a few GiB the scan's small
  // tables are kept instead.
  // Keys met in buckets take some sixteen bytes a window more.
  long long bytes = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) {
    const int w = gp.bitweight[k];
    bytes += 4 * second_size + (w <= MAX_TABLE_BITWEIGHT ? 4 * (1LL << w) : 16LL * second_size);
  }
  if (bytes > (4LL << 30)) return false;
  // Each pass still walks the key tables of its own index; when the set is
  // small next to them, walking them again to meet it saves nothing. A
  // record whose keys are met in buckets (as a record of the average length
  // would be) walks only its own keys.
  const size_t typical = static_cast<size_t>(first_size / std::max(records, 1L));
  long long walk = 0;
  for (int k = 0; k < gp.nb_motifs; ++k)
    if (KeysInTable(gp.bitweight[k], typical)) walk += (1LL << gp.bitweight[k]) / 16;
  return static_cast<long long>(passes) * second_size * gp.nb_motifs >
         4LL * second_size * gp.nb_motifs + static_cast<long long>(passes) * walk;
}
