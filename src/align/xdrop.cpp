// X-drop gapped extension: banded affine dynamic programming over a few
// diagonals around the start diagonal, and the cheap gap-free estimates used
// when the room for an extension is full.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "align/align.h"
#include "align/bridge.h"
#include "core/feature.h"
#include "core/params.h"

namespace {

// Diagonal d = j - i on which a cell would pair a base with itself, or a value
// outside every band when the two stretches cannot share an address. Only
// address equality counts: two distinct arrays never meet, whatever their
// distance in memory.
long SelfDiagonal(const unsigned char *a, const unsigned char *b) {
  return static_cast<long>(reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b));
}

// Ints of the work buffer: four rows (M and I, two slots each) of the band.
constexpr long kBufferInts = static_cast<long>(ALIGNMENT_BUFFER_SIZE) + 1;

inline bool BandFits(long width) { return 4 * width <= kBufferInts; }

// Largest distance from 0 a bridge's paths may reach, and the lowest floor
// a bridge is run with: with MINUS_INFINITY just above -2^30, neither a real
// score nor the sentinel with costs added can then leave the int range.
constexpr long kBridgeReachLimit = 1L << 30;

// One banded run. `kLeft` walks leftwards from the positions just before p1
// and p2; `kBridge` runs to the end cell and returns its score instead of
// recording the best M cell; `kSelf` is set when the diagonal `self`, on
// which a cell would pair a base with itself, lies in the band. The band
// starts as [lo, hi] and always holds diagonal 0. Returns, for a bridge, the
// end cell's score, -c when the band collapsed, or minus infinity when the
// end diagonal was trimmed; for an extension the return value is of no
// meaning.
template <bool kLeft, bool kBridge, bool kSelf>
int BandedRun(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
              int len2, int lo, int hi, int floor, long self, int *best, int *pos1, int *pos2, feature *f,
              bool settle) {
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  int *const *matrix = scoring.matrix;
  const int lo0 = lo;
  const int width = hi - lo + 1;
  // Rows indexed by diagonal: slot t mod 2 of M and of I.
  int *M[2] = {f->buffer01 - lo0, f->buffer01 + width - lo0};
  int *I[2] = {f->buffer01 + 2 * width - lo0, f->buffer01 + 3 * width - lo0};

  // The k-th base from the start point (k >= 1) of each walk.
  const unsigned char *const a = s1 + p1;
  const unsigned char *const b = s2 + p2;
  auto base1 = [a](int k) { return kLeft ? a[-k] : a[k - 1]; };
  auto base2 = [b](int k) { return kLeft ? b[-k] : b[k - 1]; };

  // Last layer in which diagonal d has a cell (negative: none at all).
  auto last_layer = [&](int d) { return std::min(len1 - std::max(0, -d), len2 - std::max(0, d)); };

  // Layer 0: the start cell and the cells reached by a gap alone.
  for (int d = lo; d <= hi; ++d) {
    if (last_layer(d) < 0) continue;
    if (d == 0) {
      M[0][0] = 0;
      I[0][0] = MINUS_INFINITY;
    } else {
      M[0][d] = MINUS_INFINITY;
      I[0][d] = open + (std::abs(d) - 1) * ext;
    }
  }

  // A diagonal without a cell in layer 1 keeps an unset slot, which counts as
  // live: it is never trimmed.
  auto dead = [&](int d) { return last_layer(d) >= 1 && M[0][d] < floor && M[1][d] < floor; };

  // Best M cell so far, kept as its layer and diagonal; the positions are
  // derived once at the end.
  int top = kBridge ? 0 : *best;
  int top_t = 0, top_d = 0;

  const int layers = std::min(len1, len2);
  for (int t = 1; t <= layers; ++t) {
    const int cur = t & 1, prev = cur ^ 1;
    int *const Mc = M[cur];
    int *const Ic = I[cur];
    const int *const Mp = M[prev];
    const int *const Ip = I[prev];
    // Diagonals that still have a cell in this layer.
    const int dlo = std::max(lo, t - len1);
    const int dhi = std::min(hi, len2 - t);

    // Each cell's M comes from the previous layer alone, and its I from the
    // previous layer and from the inner neighbour of this layer, so M and I
    // are computed together, from diagonal 0 outwards. On d >= 0 the cell's
    // s1 base is the t-th for the whole run of diagonals, on d < 0 its s2
    // base is.
    const int *const row = matrix[base1(t)];
    const int y = base2(t);
    int m0 = row[y] + std::max(Mp[0], Ip[0]);
    if (kSelf && self == 0) m0 = MINUS_INFINITY;
    Mc[0] = m0;
    int i0 = MINUS_INFINITY;
    if (1 <= hi) i0 = std::max({i0, Mp[1] + open, Ip[1] + ext});
    if (-1 >= lo) i0 = std::max({i0, Mp[-1] + open, Ip[-1] + ext});
    Ic[0] = i0;

    // The best M cell of the layer is the first of the largest scores met
    // from the upper diagonal down: upwards the last of equal scores is
    // kept, downwards the first.
    int up_top = m0, up_d = 0;
    {
      int mi = m0, ii = i0;
      const int inner_end = std::min(dhi, hi - 1);
      int d = 1;
      for (; d <= inner_end; ++d) {
        int m = row[base2(t + d)] + std::max(Mp[d], Ip[d]);
        if (kSelf && d == self) m = MINUS_INFINITY;
        Mc[d] = m;
        if constexpr (!kBridge) {
          if (m >= up_top) {
            up_top = m;
            up_d = d;
          }
        }
        const int v = std::max({mi + open, ii + ext, Mp[d + 1] + open, Ip[d + 1] + ext});
        Ic[d] = v;
        mi = m;
        ii = v;
      }
      if (d <= dhi) {  // the band's upper edge: no outer neighbour
        int m = row[base2(t + d)] + std::max(Mp[d], Ip[d]);
        if (kSelf && d == self) m = MINUS_INFINITY;
        Mc[d] = m;
        if constexpr (!kBridge) {
          if (m >= up_top) {
            up_top = m;
            up_d = d;
          }
        }
        Ic[d] = std::max(mi + open, ii + ext);
      }
    }
    int down_top = INT_MIN, down_d = 0;
    {
      int mi = m0, ii = i0;
      const int inner_end = std::max(dlo, lo + 1);
      int d = -1;
      for (; d >= inner_end; --d) {
        int m = matrix[base1(t - d)][y] + std::max(Mp[d], Ip[d]);
        if (kSelf && d == self) m = MINUS_INFINITY;
        Mc[d] = m;
        if constexpr (!kBridge) {
          if (m > down_top) {
            down_top = m;
            down_d = d;
          }
        }
        const int v = std::max({mi + open, ii + ext, Mp[d - 1] + open, Ip[d - 1] + ext});
        Ic[d] = v;
        mi = m;
        ii = v;
      }
      if (d >= dlo) {  // the band's lower edge
        int m = matrix[base1(t - d)][y] + std::max(Mp[d], Ip[d]);
        if (kSelf && d == self) m = MINUS_INFINITY;
        Mc[d] = m;
        if constexpr (!kBridge) {
          if (m > down_top) {
            down_top = m;
            down_d = d;
          }
        }
        Ic[d] = std::max(mi + open, ii + ext);
      }
    }
    if constexpr (!kBridge) {
      if (up_top > top) {
        top = up_top;
        top_t = t;
        top_d = up_d;
      }
      if (down_top > top) {
        top = down_top;
        top_t = t;
        top_d = down_d;
      }
    }
    // The floor is absolute: a side diagonal dies once both of its last two
    // M values lie below it, whatever the best score reached meanwhile.
    while (lo < 0 && dead(lo)) {
      M[0][lo] = M[1][lo] = I[0][lo] = I[1][lo] = MINUS_INFINITY;
      ++lo;
    }
    while (hi > 0 && dead(hi)) {
      M[0][hi] = M[1][hi] = I[0][hi] = I[1][hi] = MINUS_INFINITY;
      --hi;
    }
    if (lo == hi) break;
    // Trimmed diagonals never come back: the end cell is out of reach.
    if (kBridge && settle && (len2 - len1 < lo || len2 - len1 > hi)) return MINUS_INFINITY;
  }

  if constexpr (kBridge) {
    if (lo == hi) return floor;
    const int delta_end = len2 - len1;
    if (delta_end < lo || delta_end > hi) return MINUS_INFINITY;
    const int slot = layers & 1;
    return std::max(M[slot][delta_end], I[slot][delta_end]);
  } else {
    if (top_t > 0) {
      const int i = top_t + std::max(0, -top_d);
      const int j = top_t + std::max(0, top_d);
      *best = top;
      *pos1 = kLeft ? p1 - i : p1 + i;
      *pos2 = kLeft ? p2 - j : p2 + j;
    }
    return 0;
  }
}

// Runs the band with or without the self-comparison test, which matters only
// when the diagonal pairing a base with itself lies inside it.
template <bool kLeft, bool kBridge>
int Banded(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
           int len2, int lo, int hi, int floor, int *best, int *pos1, int *pos2, feature *f, bool settle = false) {
  const long self = kLeft ? SelfDiagonal(s2 + p2, s1 + p1) : SelfDiagonal(s1 + p1, s2 + p2);
#if defined(__x86_64__)
  // An extension away from the pairing of a base with itself runs in
  // registers when they take it.
  if constexpr (!kBridge) {
    if ((self < lo || self > hi) && extensions_in_registers && lo == -hi && VectorBridgeSupported() &&
        VectorExtend(scoring, s1, p1, len1, s2, p2, len2, kLeft, hi, floor, best, pos1, pos2))
      return 0;
  }
#endif
  if (self >= lo && self <= hi)
    return BandedRun<kLeft, kBridge, true>(scoring, s1, p1, len1, s2, p2, len2, lo, hi, floor, self, best, pos1,
                                           pos2, f, settle);
  return BandedRun<kLeft, kBridge, false>(scoring, s1, p1, len1, s2, p2, len2, lo, hi, floor, self, best, pos1, pos2,
                                          f, settle);
}

// Whether the substitution matrix lies in one block of 32 by 32, as
// int_directtable lays it out.
bool FlatMatrix(int *const *matrix) {
  for (int x = 1; x < 32; ++x)
    if (matrix[x] != matrix[0] + 32 * x) return false;
  return true;
}

// Half-width D of the extension band, narrowed when the rows would not fit in
// the work buffer (only an absurd indel rate gets there).
int ExtensionHalfWidth() {
  long D = static_cast<long>(gv.gv_delta) + 1;
  if (D < 1) D = 1;
  if (!BandFits(2 * D + 1)) D = (kBufferInts / 4 - 1) / 2;
  return static_cast<int>(D);
}

}  // namespace

Scoring RunScoring() {
  return {gp.gp_subst_matrix, gp.gp_gap_open, gp.gp_gap_extend, gp.gp_max_cost, gv.gv_score_bytes};
}

void MakeScoreBytes(int *const *matrix, ScoreBytes *bytes) {
  bytes->largest_low = bytes->largest = 0;
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      const int v = matrix[x][y];
      const signed char b = static_cast<signed char>(std::clamp(v, -128, 127));
      bytes->row[x][y] = b;
      bytes->column[y][x] = b;
      const int size = v != b ? INT_MAX : std::abs(v);
      bytes->largest = std::max(bytes->largest, size);
      if (x < 16 && y < 16) bytes->largest_low = std::max(bytes->largest_low, size);
    }
  }
  bytes->plain_fits = true;
  bytes->plain_largest = INT_MIN;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      bytes->plain[4 * x + y] = bytes->row[x][y];
      bytes->plain_fits = bytes->plain_fits && matrix[x][y] == bytes->row[x][y];
      bytes->plain_largest = std::max(bytes->plain_largest, matrix[x][y]);
    }
}

void MakeRunScoreBytes() {
  // one matrix a run, so one record for the whole process
  static ScoreBytes run_bytes;
  MakeScoreBytes(gp.gp_subst_matrix, &run_bytes);
  gv.gv_score_bytes = &run_bytes;
}

void ExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                 int *best, int *end1, int *end2, feature *f) {
  if (len1 < 0 || len2 < 0) return;
  const int D = ExtensionHalfWidth();
  Banded<false, false>(RunScoring(), s1, p1, len1, s2, p2, len2, -D, D, -X, best, end1, end2, f);
}

void ExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                int *best, int *begin1, int *begin2, feature *f) {
  if (len1 < 0 || len2 < 0) return;
  const int D = ExtensionHalfWidth();
  Banded<true, false>(RunScoring(), s1, p1, len1, s2, p2, len2, -D, D, -X, best, begin1, begin2, f);
}

int SerialBridge(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                 int len2, int lo, int hi, int floor, feature *f, bool settle) {
  int unused = 0;
  return Banded<false, true>(scoring, s1, p1, len1, s2, p2, len2, lo, hi, floor, &unused, &unused, &unused, f,
                             settle);
}

bool VectorBridgeSupported() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

bool VectorBridgeTakes(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2,
                       int p2, int len2, int lo, int hi) {
  const long self = SelfDiagonal(s1 + p1, s2 + p2);
  const long reach = (static_cast<long>(len1) + len2 + 2) *
                     (std::labs(scoring.gap_open) + std::labs(scoring.gap_extend) + scoring.max_cost);
  return (self < lo || self > hi) && hi < VECTOR_BRIDGE_SIDE && -lo < VECTOR_BRIDGE_SIDE &&
         reach < VECTOR_BRIDGE_REACH && FlatMatrix(scoring.matrix);
}

namespace {

int Bridge(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int c, bool settle,
           feature *f) {
  const long D = static_cast<long>(gv.gv_delta) + 1;
  const long delta_end = static_cast<long>(len2) - len1;
  const long lo = std::min(0L, delta_end) - D;
  const long hi = std::max(0L, delta_end) + D;
  // A band wider than the work buffer cannot be run: the bridge fails as if
  // its band had collapsed, which makes the two tuples unjoinable.
  if (len1 < 0 || len2 < 0 || !BandFits(hi - lo + 1)) return -c;
  const Scoring scoring = RunScoring();
  // The cells are 32-bit. No path of the band moves further from 0 than
  // `reach`, and the sentinel with costs added must stay clear of the limit:
  // a bridge long enough to break either (some 40 Mbp at the default costs,
  // 350 kbp at the largest) fails the same way.
  const long reach = (static_cast<long>(len1) + len2 + 2) *
                     (std::labs(scoring.gap_open) + std::labs(scoring.gap_extend) + scoring.max_cost);
  if (reach >= kBridgeReachLimit) return -c;
  // The registers take the common bridge; the serial walk keeps the self
  // comparison, the rare wide band and gap costs or lengths large enough to
  // bring real values near the sentinel.
#if defined(__x86_64__)
  if (VectorBridgeSupported() &&
      VectorBridgeTakes(scoring, s1, p1, len1, s2, p2, len2, static_cast<int>(lo), static_cast<int>(hi)))
    return VectorBridge(scoring, s1 + p1, len1, s2 + p2, len2, static_cast<int>(lo), static_cast<int>(hi), -c,
                        settle);
#endif
  return SerialBridge(scoring, s1, p1, len1, s2, p2, len2, static_cast<int>(lo), static_cast<int>(hi), -c, f,
                      settle);
}

// The allowance of a bridge is a tuple score plus X, and a tuple may span a
// whole record, so it may pass the int range. The cells of the band stay
// 32-bit: Bridge runs only bands whose paths stay within kBridgeReachLimit
// of 0, so an allowance beyond that limit is run at the limit. The floor
// -limit trims no path a lower floor would keep, and it keeps the live cells
// (never more than two steps below the floor) and the sentinel with costs
// added clear of INT_MIN. Only the value of a band that gives up, -c, needs
// the true allowance back.
int64_t ClampedBridge(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int64_t c,
                      bool settle, feature *f) {
  const int c32 = static_cast<int>(std::clamp<int64_t>(c, -kBridgeReachLimit, kBridgeReachLimit));
  const int value = Bridge(s1, p1, len1, s2, p2, len2, c32, settle, f);
  return c32 != c && value == -c32 ? -c : value;
}

}  // namespace

int64_t BridgeTuples(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int64_t c,
                     feature *f) {
  return ClampedBridge(s1, p1, len1, s2, p2, len2, c, false, f);
}

// A bridge whose end diagonal is trimmed ends with -c (a later collapse) or
// MINUS_INFINITY, neither above a bar of at least -c: from there on the walk
// cannot change the answer. Below that bar the full walk is needed, since -c
// would then beat it.
int64_t BridgeTuplesAbove(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                          int64_t c, int64_t bar, feature *f) {
  return ClampedBridge(s1, p1, len1, s2, p2, len2, c, settle_bridges && bar >= -c, f);
}

namespace {

// A walk along the diagonals 0, 1, -1, 2, -2, ... without gaps inside a
// diagonal, each starting where the best so far was found. The left walk
// takes one cell fewer than the right one.
template <bool kLeft>
void QuickExtend(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                 int len2, int X, int *best, int *pos1, int *pos2) {
  const int delta = gv.gv_delta;
  const int b = std::min(len1, len2) - delta;
  if (b <= 0) return;
  const int limit = kLeft ? b - 1 : b;
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  int *const *matrix = scoring.matrix;
  int top = *best;
  int e = 0;
  int k0 = 0;
  // The best cell is kept as its diagonal and index, and the positions
  // written once at the end; inside a diagonal the update is a plain
  // select, since whether a cell beats the best is a coin toss early on.
  int top_t = 0, top_k = -1;
  const unsigned char *const a0 = s1 + p1;
  const unsigned char *const c0 = s2 + p2;
#if defined(__x86_64__)
  const bool sides_in_registers = quick_sides_in_registers && VectorBridgeSupported();
  const bool main_in_registers = quick_main_in_registers && VectorBridgeSupported();
#endif
  for (int t = 0; t <= delta; t = (t < 1) ? 1 - t : -t) {
#if defined(__x86_64__)
    // Past diagonal 0 the side diagonals seldom beat the best: in registers
    // they are all settled at once when none does.
    if (t == 1 && sides_in_registers &&
        VectorQuickSides(scoring, kLeft ? a0 - 1 : a0, kLeft ? c0 - 1 : c0, kLeft, delta, k0, limit, top, e, X))
      break;
#endif
    int sum = (t == 0) ? 0 : top + open + ext * std::abs(t - e);
    const unsigned char *const a = kLeft ? a0 - 1 : a0;
    const unsigned char *const c = kLeft ? c0 - 1 - t : c0 + t;
    // Both walks move the two positions together: a cell that pairs a base
    // with itself is the first one of the diagonal or none.
    int k = k0;
    int last_k = -1;  // index of this diagonal's last improvement
    if (a != c) {
      bool ended = false;
#if defined(__x86_64__)
      // Diagonal 0 runs some twenty cells on average, sixteen a step in
      // registers.
      if (t == 0 && main_in_registers)
        k = VectorQuickMain(scoring, a, c, kLeft, k, limit, X, &sum, &top, &last_k, &ended);
#endif
      for (; !ended && k < limit; ++k) {
        sum += kLeft ? matrix[a[-k]][c[-k]] : matrix[a[k]][c[k]];
        if (sum < -X) break;
        const bool better = sum > top;
        top = better ? sum : top;
        last_k = better ? k : last_k;
      }
    }
    if (last_k >= 0) {
      e = t;
      top_t = t;
      top_k = last_k;
    }
    if (k >= limit) break;
    if (last_k >= 0) k0 = kLeft ? last_k + 1 : last_k;
  }
  if (top_k >= 0) {
    // ends are exclusive to the right, begins inclusive to the left
    *pos1 = kLeft ? p1 - 1 - top_k : p1 + top_k + 1;
    *pos2 = kLeft ? p2 - 1 - top_t - top_k : p2 + top_t + top_k + 1;
  }
  *best = top;
}

}  // namespace

void QuickExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                      int X, int *best, int *end1, int *end2, feature *) {
  QuickExtend<false>(RunScoring(), s1, p1, len1, s2, p2, len2, X, best, end1, end2);
}

void QuickExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                     int X, int *best, int *begin1, int *begin2, feature *) {
  QuickExtend<true>(RunScoring(), s1, p1, len1, s2, p2, len2, X, best, begin1, begin2);
}
