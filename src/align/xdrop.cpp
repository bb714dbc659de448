// X-drop gapped extension: banded affine dynamic programming over a few
// diagonals around the start diagonal, and the cheap gap-free estimates used
// when the room for an extension is full.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <immintrin.h>

#include "align/align.h"
#include "run/feature.h"
#include "run/records.h"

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

// One banded run. `kLeft` walks leftwards from the positions just before p1
// and p2; `kBridge` runs to the end cell and returns its score instead of
// recording the best M cell; `kSelf` is set when the diagonal `self`, on
// which a cell would pair a base with itself, lies in the band. The band
// starts as [lo, hi] and always holds diagonal 0. Returns, for a bridge, the
// end cell's score, -c when the band collapsed, or minus infinity when the
// end diagonal was trimmed; for an extension the return value is of no
// meaning.
template <bool kLeft, bool kBridge, bool kSelf>
int BandedRun(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int lo,
              int hi, int floor, long self, int *best, int *pos1, int *pos2, feature *f) {
  const int open = gp.gp_gap_open;
  const int ext = gp.gp_gap_extend;
  int *const *matrix = gp.gp_subst_matrix;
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

// The bridge's band in 8-int registers. The band is folded at diagonal 0
// into two sides indexed by u = |d| (diagonal 0 on both): the upper side
// (d = u) fills the low half of a register, the lower side (d = -u) the high
// half, four diagonals each, so that both sides move outwards together and
// every shift by one diagonal stays within a half. A cell's M and the share
// of its I that comes from the previous layer depend on that layer alone; the
// gap run along the layer, I(u) = max(A(u), I(u-1) + ext), is a max-plus
// prefix scan: I(u) = max over k <= u of A(k) + (u-k) ext, found in two shift
// steps within a chunk and one carry from the chunk before. Terms that do not
// exist enter as kFill or INT_MIN; the caller's bounds on lengths and costs
// keep every real value far above kFill, so the maxima are those of the
// serial walk, and keep every sum clear of overflow.
constexpr int kVecSide = 64;                      // widest side run in registers
constexpr int kVecChunks = kVecSide / 4 + 2;      // with the chunk past the end
constexpr int kFill = INT_MIN / 2;                // below every real value
constexpr long kVecReach = 1L << 23;              // bound on |real values| asked of the caller

// Whether the substitution matrix lies in one block of 32 by 32, as
// int_directtable lays it out.
bool FlatMatrix(int *const *matrix) {
  for (int x = 1; x < 32; ++x)
    if (matrix[x] != matrix[0] + 32 * x) return false;
  return true;
}

// Slot of side s (0 upper, 1 lower), index u, in a folded row.
inline int Fold(int s, int u) { return (u >> 2) * 8 + s * 4 + (u & 3); }

// The score look-ups stay scalar: vectorised by the compiler they become
// gathers, slower than single loads on the machines measured.
__attribute__((target("avx2"), optimize("no-tree-vectorize"))) int VectorBridge(const unsigned char *s1, int len1,
                                                                               const unsigned char *s2, int len2,
                                                                               int lo, int hi, int floor) {
  const int open = gp.gp_gap_open;
  const int ext = gp.gp_gap_extend;
  int *const *matrix = gp.gp_subst_matrix;
  // The lower side reads down a column of the matrix: one load a cell when
  // the matrix is one block.
  const int *const flat = matrix[0];

  // Rows M0, M1, I0, I1.
  alignas(32) int rows[4][kVecChunks * 8];
  const int used = 8 * (std::max(hi, -lo) / 4 + 2);
  for (auto &r : rows) std::fill(r, r + used, 0);
  auto slot = [](int d) { return d >= 0 ? Fold(0, d) : Fold(1, -d); };

  auto last_layer = [&](int d) { return std::min(len1 - std::max(0, -d), len2 - std::max(0, d)); };
  for (int d = lo; d <= hi; ++d) {
    if (last_layer(d) < 0) continue;
    if (d == 0) {
      rows[0][Fold(0, 0)] = rows[0][Fold(1, 0)] = 0;
      rows[2][Fold(0, 0)] = rows[2][Fold(1, 0)] = MINUS_INFINITY;
    } else {
      rows[0][slot(d)] = MINUS_INFINITY;
      rows[2][slot(d)] = open + (std::abs(d) - 1) * ext;
    }
  }
  auto dead = [&](int d) {
    return last_layer(d) >= 1 && rows[0][slot(d)] < floor && rows[1][slot(d)] < floor;
  };

  // Scores of layer t go to the score rows of t mod 2, one layer ahead, so
  // that these single-int stores are long done when the chunks load them.
  // They are kept unfolded, a side to a row, for a plain loop.
  alignas(32) int score_rows[2][2][kVecChunks * 4];
  for (auto &layer : score_rows)
    for (auto &r : layer) std::fill(r, r + used / 2, 0);
  auto scores = [&](int t) {
    int *const up = score_rows[t & 1][0];
    int *const down = score_rows[t & 1][1];
    const int *const row = matrix[s1[t - 1]];
    const int y = s2[t - 1];
    const int uhi = std::min(hi, len2 - t), dhi = std::min(-lo, len1 - t);
    const unsigned char *const b = s2 + t - 1;
    const unsigned char *const a = s1 + t - 1;
    for (int u = 0; u <= uhi; ++u) up[u] = row[b[u]];
    const int *const column = flat + y;
    for (int u = 0; u <= dhi; ++u) down[u] = column[32 * a[u]];
  };

  const __m256i vopen = _mm256_set1_epi32(open);
  const __m256i vext = _mm256_set1_epi32(ext);
  const __m256i vext2 = _mm256_set1_epi32(2 * ext);
  const __m256i vnone = _mm256_set1_epi32(INT_MIN);
  const __m256i vfill = _mm256_set1_epi32(kFill);
  const __m256i vminf = _mm256_set1_epi32(MINUS_INFINITY);
  const __m256i quad = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  const __m256i carry_ext = _mm256_mullo_epi32(_mm256_add_epi32(quad, _mm256_set1_epi32(1)), vext);

  const int layers = std::min(len1, len2);
  if (layers >= 1) scores(1);
  for (int t = 1; t <= layers; ++t) {
    const int cur = t & 1, prev = cur ^ 1;
    if (t < layers) scores(t + 1);
    const int dlo = std::max(lo, t - len1);
    const int dhi = std::min(hi, len2 - t);
    int *const Mc = rows[cur];
    int *const Ic = rows[2 + cur];
    const int *const Mp = rows[prev];
    const int *const Ip = rows[2 + prev];
    const int *const S_up = score_rows[cur][0];
    const int *const S_down = score_rows[cur][1];

    const __m256i vedge = _mm256_setr_epi32(hi, hi, hi, hi, -lo, -lo, -lo, -lo);
    const __m256i vend = _mm256_setr_epi32(dhi + 1, dhi + 1, dhi + 1, dhi + 1, 1 - dlo, 1 - dlo, 1 - dlo, 1 - dlo);
    const int chunks = std::max(dhi, -dlo) / 4 + 1;

    __m256i m_before = vfill, i_carry = vfill;
    __m256i mp = _mm256_load_si256(reinterpret_cast<const __m256i *>(Mp));
    __m256i ip = _mm256_load_si256(reinterpret_cast<const __m256i *>(Ip));
    for (int c = 0; c < chunks; ++c) {
      const int o = 8 * c;
      const __m256i u = _mm256_add_epi32(_mm256_set1_epi32(4 * c), quad);
      const __m256i live = _mm256_cmpgt_epi32(vend, u);
      const __m256i mn = _mm256_load_si256(reinterpret_cast<const __m256i *>(Mp + o + 8));
      const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i *>(Ip + o + 8));
      const __m256i s = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(S_down + 4 * c),
                                            reinterpret_cast<const __m128i *>(S_up + 4 * c));
      const __m256i m = _mm256_add_epi32(s, _mm256_max_epi32(mp, ip));
      // from the outer neighbour of the last layer, which the band's edge lacks
      __m256i b = _mm256_max_epi32(_mm256_add_epi32(_mm256_alignr_epi8(mn, mp, 4), vopen),
                                   _mm256_add_epi32(_mm256_alignr_epi8(in, ip, 4), vext));
      b = _mm256_blendv_epi8(b, vnone, _mm256_cmpeq_epi32(u, vedge));
      // from the inner neighbour of this layer
      __m256i x = _mm256_max_epi32(_mm256_add_epi32(_mm256_alignr_epi8(m, m_before, 12), vopen), b);
      if (c == 0) {
        // Diagonal 0 has no inner neighbour: its I comes from the outer
        // neighbours on both sides, which are the two halves' first lanes of b.
        __m256i i0 = _mm256_max_epi32(b, _mm256_permute2x128_si256(b, b, 0x01));
        i0 = _mm256_max_epi32(vminf, _mm256_shuffle_epi32(i0, 0x00));
        x = _mm256_blend_epi32(x, i0, 0x11);
      }
      x = _mm256_max_epi32(x, _mm256_add_epi32(_mm256_alignr_epi8(x, vfill, 12), vext));
      x = _mm256_max_epi32(x, _mm256_add_epi32(_mm256_alignr_epi8(x, vfill, 8), vext2));
      if (c > 0) x = _mm256_max_epi32(x, _mm256_add_epi32(i_carry, carry_ext));
      // Cells past the end of a sequence keep their slots.
      const __m256i mold = _mm256_load_si256(reinterpret_cast<const __m256i *>(Mc + o));
      const __m256i iold = _mm256_load_si256(reinterpret_cast<const __m256i *>(Ic + o));
      _mm256_store_si256(reinterpret_cast<__m256i *>(Mc + o), _mm256_blendv_epi8(mold, m, live));
      _mm256_store_si256(reinterpret_cast<__m256i *>(Ic + o), _mm256_blendv_epi8(iold, x, live));
      m_before = m;
      i_carry = _mm256_shuffle_epi32(x, 0xFF);
      mp = mn;
      ip = in;
    }

    while (lo < 0 && dead(lo)) {
      rows[0][slot(lo)] = rows[1][slot(lo)] = rows[2][slot(lo)] = rows[3][slot(lo)] = MINUS_INFINITY;
      ++lo;
    }
    while (hi > 0 && dead(hi)) {
      rows[0][slot(hi)] = rows[1][slot(hi)] = rows[2][slot(hi)] = rows[3][slot(hi)] = MINUS_INFINITY;
      --hi;
    }
    if (lo == hi) break;
  }

  if (lo == hi) return floor;
  const int delta_end = len2 - len1;
  if (delta_end < lo || delta_end > hi) return MINUS_INFINITY;
  const int last = layers & 1;
  return std::max(rows[last][slot(delta_end)], rows[2 + last][slot(delta_end)]);
}

// Runs the band with or without the self-comparison test, which matters only
// when the diagonal pairing a base with itself lies inside it.
template <bool kLeft, bool kBridge>
int Banded(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int lo, int hi,
           int floor, int *best, int *pos1, int *pos2, feature *f) {
  const long self = kLeft ? SelfDiagonal(s2 + p2, s1 + p1) : SelfDiagonal(s1 + p1, s2 + p2);
  if (self >= lo && self <= hi)
    return BandedRun<kLeft, kBridge, true>(s1, p1, len1, s2, p2, len2, lo, hi, floor, self, best, pos1, pos2, f);
  return BandedRun<kLeft, kBridge, false>(s1, p1, len1, s2, p2, len2, lo, hi, floor, self, best, pos1, pos2, f);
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

void ExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                 int *best, int *end1, int *end2, feature *f) {
  if (len1 < 0 || len2 < 0) return;
  const int D = ExtensionHalfWidth();
  Banded<false, false>(s1, p1, len1, s2, p2, len2, -D, D, -X, best, end1, end2, f);
}

void ExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                int *best, int *begin1, int *begin2, feature *f) {
  if (len1 < 0 || len2 < 0) return;
  const int D = ExtensionHalfWidth();
  Banded<true, false>(s1, p1, len1, s2, p2, len2, -D, D, -X, best, begin1, begin2, f);
}

int BridgeTuples(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int c,
                 feature *f) {
  const long D = static_cast<long>(gv.gv_delta) + 1;
  const long delta_end = static_cast<long>(len2) - len1;
  const long lo = std::min(0L, delta_end) - D;
  const long hi = std::max(0L, delta_end) + D;
  // A band wider than the work buffer cannot be run: the bridge fails as if
  // its band had collapsed, which makes the two tuples unjoinable.
  if (len1 < 0 || len2 < 0 || !BandFits(hi - lo + 1)) return -c;
  // The registers take the common bridge; the serial walk keeps the self
  // comparison, the rare wide band and gap costs or lengths large enough to
  // bring real values near the sentinel.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const long self = SelfDiagonal(s1 + p1, s2 + p2);
  const long reach = (static_cast<long>(len1) + len2 + 2) *
                     (std::labs(gp.gp_gap_open) + std::labs(gp.gp_gap_extend) + gp.gp_max_cost);
  if (avx2 && (self < lo || self > hi) && hi < kVecSide && -lo < kVecSide && reach < kVecReach &&
      FlatMatrix(gp.gp_subst_matrix))
    return VectorBridge(s1 + p1, len1, s2 + p2, len2, static_cast<int>(lo), static_cast<int>(hi), -c);
  int unused = 0;
  return Banded<false, true>(s1, p1, len1, s2, p2, len2, static_cast<int>(lo), static_cast<int>(hi), -c,
                                &unused, &unused, &unused, f);
}

namespace {

// A walk along the diagonals 0, 1, -1, 2, -2, ... without gaps inside a
// diagonal, each starting where the best so far was found. The left walk
// takes one cell fewer than the right one.
template <bool kLeft>
void QuickExtend(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                 int *best, int *pos1, int *pos2) {
  const int delta = gv.gv_delta;
  const int b = std::min(len1, len2) - delta;
  if (b <= 0) return;
  const int limit = kLeft ? b - 1 : b;
  const int open = gp.gp_gap_open;
  const int ext = gp.gp_gap_extend;
  int *const *matrix = gp.gp_subst_matrix;
  int top = *best;
  int e = 0;
  int k0 = 0;
  for (int t = 0; t <= delta; t = (t < 1) ? 1 - t : -t) {
    int sum = (t == 0) ? 0 : top + open + ext * std::abs(t - e);
    int restart = k0;
    int k = k0;
    for (; k < limit; ++k) {
      const unsigned char *a = kLeft ? s1 + p1 - 1 - k : s1 + p1 + k;
      const unsigned char *c = kLeft ? s2 + p2 - 1 - t - k : s2 + p2 + t + k;
      if (a == c) break;
      sum += matrix[*a][*c];
      if (sum < -X) break;
      if (sum > top) {
        top = sum;
        // ends are exclusive to the right, begins inclusive to the left
        *pos1 = static_cast<int>(a - s1) + (kLeft ? 0 : 1);
        *pos2 = static_cast<int>(c - s2) + (kLeft ? 0 : 1);
        e = t;
        restart = kLeft ? k + 1 : k;
      }
    }
    if (k >= limit) break;
    k0 = restart;
  }
  *best = top;
}

}  // namespace

void QuickExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                      int X, int *best, int *end1, int *end2, feature *) {
  QuickExtend<false>(s1, p1, len1, s2, p2, len2, X, best, end1, end2);
}

void QuickExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                     int X, int *best, int *begin1, int *begin2, feature *) {
  QuickExtend<true>(s1, p1, len1, s2, p2, len2, X, best, begin1, begin2);
}
