// The scanners: the delta shifts, the progress dots, and the scan of a
// record against the seed index of the indexed sequence, in blocks that
// prefetch what the hits will read. What a hit does to the diagonal tables
// and tuple lists is seeds/chaining.cpp's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "seeds/chaining.h"
#include "seeds/seeds.h"
#include "seeds/tandem.h"
#include "seeds/windowkeys.h"

void initialise_deltashift() {
  if (gv.gv_delta_shift) return;
  const int n = 2 * gv.gv_delta + 1;
  gv.gv_delta_shift = quon_alloc<int>(static_cast<size_t>(n), "gv_delta_shift", "\"initialise_deltashift\"");
  for (int i = 0; i < n; ++i) gv.gv_delta_shift[i] = (i & 1) ? -((i + 1) / 2) : i / 2;
}

void ShowProgress(long position, long total, feature *f) {
  if (f->replay || gp.gp_quiet) return;
  long limit;
  if (gp.gp_nbs != 0)
    limit = gp.gp_reverse == 2 ? 40 : 80;
  else
    limit = gv.gv_dots[f->query_chunk];
  while (static_cast<long long>(total) * f->dots_printed < static_cast<long long>(limit) * position &&
         f->dots_printed < limit) {
    if (f->dots_printed >= f->dots_shown) {
      fputc('.', stderr);
      fflush(nullptr);
    }
    ++f->dots_printed;
  }
}

// ---------------------------------------------------------------------------
// The scan.

namespace {

// The scan is bound by memory latency: the key offsets, the position runs and
// the diagonal tables are all read at random. So the record is cut into small
// blocks of positions that go through four rounds, each a few blocks behind
// the one before: the windows' keys (prefetching their offsets), the runs of
// stored positions (prefetching them), the diagonal entries the hits will
// touch (prefetching them), and last the hits themselves, in their exact
// position, pattern and stored-position order.
inline constexpr int SCAN_BLOCK = 8;
inline constexpr int SCAN_ROUNDS = 8;
// How many blocks ahead of the hits each round runs.
inline constexpr int AHEAD_KEYS = 6, AHEAD_RUNS = 4, AHEAD_DIAGONALS = 2;
struct Window {
  int pos;
  int k;
  uint64_t key;
  const int *run;
  const int *stop;
};

struct BlockWindows {
  int count;
  Window w[SCAN_BLOCK * 32];
};

// One scan: the seed index of the indexed sequence, the diagonal tables and
// the block ring. The scan owns its index and tables and frees them when it
// ends, whichever way the scanner leaves.
struct Scan {
  HitContext hits = {};
  int nb = 0;
  int span[32] = {};
  KeyList index[32] = {};
  WindowKeyer *keyer = nullptr;
  int reg_span = 0;  // bases held in the register: the longest fast span
  BlockWindows *ring = nullptr;
  TandemScan *tandem = nullptr;  // the indexed sequence's tandem arrays, if any

  Scan() = default;
  Scan(const Scan &) = delete;
  Scan &operator=(const Scan &) = delete;
  ~Scan() {
    // The tables go back to the strand, clean, for its next scan.
    if (hits.f)
      ReturnDiagonalTables(&hits, KeptDiagonalTables(hits.f));
    else
      DeleteDiagonalTables(&hits);
    DeleteTandemScan(tandem);
    for (KeyList &list : index) DeleteKeyList(&list);
    free(keyer);
    free(ring);
  }
};

void start_scan(Scan *scan, ScanKind kind, const unsigned char *s1, int len1, int L, feature *f) {
  const unsigned char *const seeds1 = SeedCodes(s1);
  OpenTupleChain(f);
  f->diagonal_offset = L;
  StartTimeAccounting(f);
  scan->nb = gp.nb_motifs;
  scan->keyer = quon_alloc<WindowKeyer>(static_cast<size_t>(scan->nb), "keyer", "\"Assemble\"");
  scan->reg_span = 0;
  scan->ring = quon_alloc<BlockWindows>(SCAN_ROUNDS, "ring", "\"Assemble\"");
  for (int k = 0; k < scan->nb; ++k) {
    CreateKeyList(seeds1, len1, k, f, &scan->index[k]);
    PrepareKeyer(&scan->keyer[k], k);
    scan->span[k] = gp.span[k];
    if (scan->keyer[k].fast && gp.span[k] > scan->reg_span) scan->reg_span = gp.span[k];
  }
  scan->tandem = CreateTandemScan(seeds1, len1, scan->index);
  HitContext &c = scan->hits;
  c.kind = kind;
  c.own_record = kind != SCAN_SET;
  c.f = f;
  c.s1 = s1;
  c.len1 = len1;
  c.L = L;
  BorrowDiagonalTables(&c, KeptDiagonalTables(f), len1);
  AccountTime(f, &f->time_preproc);
}

void end_scan(feature *f) {
  // Only the dummy head is left once every list has been handed on, or
  // forgotten by a scan told to stop.
  if (f->chain.stop) DropTupleChain(f);
  CloseTupleChain(f);
}

// The three steps run every 16384 positions and at the end of a record.
void checkpoint(Scan *scan, long progress, long total, int pos, bool final_flag) {
  HitContext &c = scan->hits;
  feature *f = c.f;
  ShowProgress(progress, total, f);
  AccountTime(f, &f->time_hits);
  f->scan_position = pos;
  FlushTupleLists(c.s1, c.len1, c.s2, c.len2, final_flag, f);
  AccountTime(f, &f->time_align);
}

// Scans one record s2[0 .. E) against the index. `progress_base` is added to
// pos for the progress display, out of `total`. `pairing` decides which
// stored positions pair with a window (see pairs_with).
template <ScanKind kind, ScanKind pairing, bool with_tandem>
void scan_record_with(Scan *scan, const unsigned char *s2, int E, long progress_base, long total) {
  HitContext &c = scan->hits;
  c.s2 = s2;
  c.len2 = E;
  c.own_record = pairing != SCAN_SET;
  const int nb = scan->nb;
  const int M = scan->reg_span;
  const int L = c.L;
  const int T = gp.gp_tandems;
  const int delta = gv.gv_delta;
  const int rho = gv.gv_rho;
  const bool lone_hits_tested = gp.gp_hitcriterion == 1;
  const int D = c.mask;
  TandemScan *const tandem = scan->tandem;
  // the seeds read the record's seed codes, the alignments its codes
  const unsigned char *const seeds = SeedCodes(s2);

  unsigned char base[32];
  for (int x = 0; x < 32; ++x) base[x] = static_cast<unsigned char>(gp_code_base[x]);
  const uint64_t regmask = M >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * M)) - 1;
  uint64_t reg = 0;
  for (int j = 0; j + 1 < M; ++j) reg = (reg << 2) | (j < E ? base[seeds[j]] : 0);
  int masked = NextMasked(seeds, 0, E);

  BlockWindows *ring = scan->ring;
  const int nblocks = (E + SCAN_BLOCK - 1) / SCAN_BLOCK;

  // Round 1: the keys of a block's windows (blocks taken in order: the
  // register rolls on from block to block).
  auto keys = [&](int b) {
    BlockWindows &bw = ring[b % SCAN_ROUNDS];
    bw.count = 0;
    const int end = (b + 1) * SCAN_BLOCK < E ? (b + 1) * SCAN_BLOCK : E;
    for (int pos = b * SCAN_BLOCK; pos < end; ++pos) {
      if (M > 0) {
        const int in = pos + M - 1;
        reg = ((reg << 2) | (in < E ? base[seeds[in]] : 0)) & regmask;
      }
      if (masked < pos) masked = NextMasked(seeds, pos, E);
      for (int k = 0; k < nb; ++k) {
        const int s = scan->span[k];
        if (pos + s > masked) continue;  // past the end, or a masked base inside
        const WindowKeyer &keyer = scan->keyer[k];
        const KeyList &index = scan->index[k];
        uint64_t key;
        if (keyer.wide) {
          if (keyer.fast)
            key = WideKeyOfWindow(keyer, reg >> (2 * (M - s)));
          else if (!WideSeedKey(k, seeds, pos, &key))
            continue;
        } else {
          const int narrow = keyer.fast ? KeyOfWindow(keyer, reg >> (2 * (M - s))) : SeedKey(k, seeds, pos);
          if (narrow < 0) continue;
          key = static_cast<uint64_t>(narrow);
        }
        if (index.first)
          __builtin_prefetch(index.first + key);
        else
          __builtin_prefetch(index.buckets.start + KeyBucket(index.buckets, key));
        bw.w[bw.count++] = Window{pos, k, key, nullptr, nullptr};
      }
    }
  };
  // Round 2: the runs of stored positions.
  auto runs = [&](int b) {
    BlockWindows &bw = ring[b % SCAN_ROUNDS];
    for (int w = 0; w < bw.count; ++w) {
      Window &win = bw.w[w];
      const KeyList &index = scan->index[win.k];
      win.run = index.listcompress + KeyRun(index, win.key);
      // the run's length sits right before it; a run of a few positions
      // often crosses into a second line
      __builtin_prefetch(win.run - 1);
      __builtin_prefetch(win.run + PREFETCH_HITS - 1);
    }
  };
  // Round 3: the diagonal entries of the first hits of each window.
  auto diagonals = [&](int b) {
    BlockWindows &bw = ring[b % SCAN_ROUNDS];
    for (int w = 0; w < bw.count; ++w) {
      Window &win = bw.w[w];
      win.stop = win.run + win.run[-1];
      const int off = win.pos + scan->span[win.k];
      const int *stop = win.run + PREFETCH_HITS < win.stop ? win.run + PREFETCH_HITS : win.stop;
      for (const int *run = win.run; run < stop; ++run) {
        if (!PairsWith<pairing>(*run, off, L, T)) break;
        const int S = L + off - *run;
        __builtin_prefetch(c.recent + (((S - delta) & D) >> RECENT_SHIFT), 1);
        __builtin_prefetch(c.lastpos + (S & D), 1);
        // A loop of prefetches alone has no effect the optimiser must keep.
        asm volatile("" : : "r"(S));
      }
    }
  };
  // Round 4: the hits.
  auto hits = [&](int b) {
    const BlockWindows &bw = ring[b % SCAN_ROUNDS];
    const int end = (b + 1) * SCAN_BLOCK < E ? (b + 1) * SCAN_BLOCK : E;
    int w = 0;
    for (int pos = b * SCAN_BLOCK; pos < end; ++pos) {
      for (; w < bw.count && bw.w[w].pos == pos; ++w) {
        const Window &win = bw.w[w];
        const int s = scan->span[win.k];
        if constexpr (with_tandem) {
          if (TandemWindow(tandem, pos, win.k)) {
            TandemWindowHits<pairing>(tandem, &c, win.run, win.stop, pos + s, pos, s, win.k, T, rho, delta,
                                      lone_hits_tested);
            continue;
          }
        }
        WindowHits<pairing>(&c, win.run, win.stop, pos + s, pos, s, T, rho, delta, lone_hits_tested);
      }
      if ((pos & 16383) == 0) checkpoint(scan, progress_base + pos, total, pos, false);
    }
  };

  for (int b = -AHEAD_KEYS; b < nblocks; ++b) {
    if (b + AHEAD_KEYS < nblocks) keys(b + AHEAD_KEYS);
    if (b + AHEAD_RUNS >= 0 && b + AHEAD_RUNS < nblocks) runs(b + AHEAD_RUNS);
    if (b + AHEAD_DIAGONALS >= 0 && b + AHEAD_DIAGONALS < nblocks) diagonals(b + AHEAD_DIAGONALS);
    if (b >= 0) hits(b);
    if (c.f->chain.stop) return;
  }
  checkpoint(scan, progress_base + E, total, E, true);
}

// The scan of a record whose tandem arrays meet the indexed sequence's goes
// through the runs' handling; every other keeps the plain loop, which the
// other, kept out of line, leaves as it was compiled before.
template <ScanKind kind, ScanKind pairing>
__attribute__((noinline)) void scan_tandem_record(Scan *scan, const unsigned char *s2, int E, long progress_base,
                                                  long total) {
  scan_record_with<kind, pairing, true>(scan, s2, E, progress_base, total);
}

template <ScanKind kind, ScanKind pairing = kind>
void scan_record(Scan *scan, const unsigned char *s2, int E, long progress_base, long total) {
  if (scan->tandem) StartTandemRecord(scan->tandem, SeedCodes(s2), E);
  if (scan->tandem && TandemRecordMeets(scan->tandem))
    scan_tandem_record<kind, pairing>(scan, s2, E, progress_base, total);
  else
    scan_record_with<kind, pairing, false>(scan, s2, E, progress_base, total);
}

}  // namespace

void Assemble(const unsigned char *s1, int len1, const unsigned char *s2, int len2, int nbchunks, char **,
              const int *sizes, const int *starts, feature *f) {
  if (SetIndexCovers(gv.gv_set_index, s2, len2, nbchunks, starts) && !TandemScanPays(gv.gv_set_index, s1, len1) &&
      AssembleIndexed(gv.gv_set_index, s1, len1, f))
    return;
  Scan scan;
  start_scan(&scan, SCAN_SET, s1, len1, len1, f);
  f->scan_chunk = 0;
  // In a file compared with itself, the query record meets itself among the
  // others: there it pairs its windows as a lone record does, so that no
  // region is aligned with itself and each pair of copies is met once.
  const bool own_file = gv.gv_nbfiles == 1 && s2 == gv.gv_data[0].data;
  for (int chunk = 0; chunk < nbchunks; ++chunk) {
    ResetDiagonalTables(&scan.hits);
    const unsigned char *record = s2 + starts[chunk];
    if (own_file && chunk == f->query_chunk && f->reverse)
      scan_record<SCAN_SET, SCAN_SELF_REVERSE>(&scan, record, sizes[chunk], starts[chunk], len2);
    else if (own_file && chunk == f->query_chunk)
      scan_record<SCAN_SET, SCAN_SELF>(&scan, record, sizes[chunk], starts[chunk], len2);
    else
      scan_record<SCAN_SET>(&scan, record, sizes[chunk], starts[chunk], len2);
    if (f->chain.stop) break;
    ++f->scan_chunk;
  }
  end_scan(f);
}

void AssembleSelfReverse(const unsigned char *rev, const unsigned char *fwd, int len, feature *f) {
  Scan scan;
  start_scan(&scan, SCAN_SELF_REVERSE, rev, len, len, f);
  scan_record<SCAN_SELF_REVERSE>(&scan, fwd, len, 0, len);
  end_scan(f);
}

void AssembleSelf(const unsigned char *s, int len, feature *f) {
  Scan scan;
  start_scan(&scan, SCAN_SELF, s, len, 0, f);
  scan_record<SCAN_SELF>(&scan, s, len, 0, len);
  end_scan(f);
}
