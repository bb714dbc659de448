// The bridge in AVX2 registers. This file alone is compiled for AVX2, and
// only on x86-64; BridgeTuples calls it when the processor has the
// instructions. It uses no inline function or template shared with other
// files: a copy compiled here could be the one the linker keeps for the whole
// program, and would then run on processors without AVX2.
//
// The scores of a layer come from byte copies of the matrix rows and columns
// the layer needs, looked up sixteen at a time; a matrix with an entry
// beyond a byte takes single loads instead. (The build turns off the
// compiler's own vectorisation for this file: vectorised by the compiler the
// single loads become gathers, slower than the loads on the machines
// measured.)
#include "align/bridge.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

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
constexpr int kVecSide = VECTOR_BRIDGE_SIDE;
constexpr int kVecChunks = kVecSide / 4 + 2;  // with the chunk past the end
constexpr int kFill = INT_MIN / 2;            // below every real value

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }
inline int iabs(int a) { return a < 0 ? -a : a; }

// What a finished register walk answers without reading its end cell: minus
// infinity once the end diagonal was trimmed (or the walk settled on that),
// the floor when the band collapsed. False when the end cell decides.
inline bool AnsweredWithoutEndCell(bool settled, int lo, int hi, int delta_end, int floor, int *score) {
  if (settled) {
    *score = MINUS_INFINITY;
    return true;
  }
  if (lo == hi) {
    *score = floor;
    return true;
  }
  if (delta_end < lo || delta_end > hi) {
    *score = MINUS_INFINITY;
    return true;
  }
  return false;
}

// Slot of side s (0 upper, 1 lower), index u, in a folded row.
inline int Fold(int s, int u) { return (u >> 2) * 8 + s * 4 + (u & 3); }

}  // namespace

namespace {

// Reads four bases at p, or the n < 4 that are left before the end of the
// stretch, zeros above. Lanes past a side's last cell get scores that are
// never stored.
inline uint32_t FourCodes(const unsigned char *p, int n) {
  uint32_t v = 0;
  if (n >= 4) {
    memcpy(&v, p, 4);
    return v;
  }
  for (int k = 0; k < n; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
  return v;
}

// One code's scores as bytes, in two halves of sixteen: codes 0..15 and
// 16..31.
struct ByteTable {
  alignas(16) signed char lo[16];
  alignas(16) signed char hi[16];
};

// The score bytes of 16 codes (only the low five bits count) against one
// table, given as its halves for codes 0..15 and 16..31.
inline __m128i LookUp(const signed char *lo_half, const signed char *hi_half, __m128i codes) {
  const __m128i index = _mm_and_si128(codes, _mm_set1_epi8(15));
  const __m128i lo = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(lo_half)), index);
  const __m128i hi = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(hi_half)), index);
  // bit 4 of each code, moved to the bit that the blend reads
  return _mm_blendv_epi8(lo, hi, _mm_slli_epi16(codes, 3));
}
inline __m128i LookUp(const ByteTable &table, __m128i codes) { return LookUp(table.lo, table.hi, codes); }

// The walk. kBytes: scores from byte tables, built as the layers need them;
// when an entry does not fit a byte, *fits is cleared and the result is of
// no meaning. Otherwise the scores of layer t are written to the score rows
// of t mod 2 one layer ahead, so that those single-int stores are long done
// when the chunks load them.
template <bool kBytes>
int Walk(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2, int lo, int hi,
         int floor, bool settle, bool *fits) {
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  int *const *matrix = scoring.matrix;
  // The lower side reads down a column of the matrix: one load a cell when
  // the matrix is one block.
  const int *const flat = matrix[0];

  // Rows M0, M1, I0, I1.
  alignas(32) int rows[4][kVecChunks * 8];
  const int used = 8 * (imax(hi, -lo) / 4 + 2);
  for (auto &r : rows) memset(r, 0, sizeof(int) * used);
  auto slot = [](int d) { return d >= 0 ? Fold(0, d) : Fold(1, -d); };

  auto last_layer = [&](int d) { return imin(len1 - imax(0, -d), len2 - imax(0, d)); };
  for (int d = lo; d <= hi; ++d) {
    if (last_layer(d) < 0) continue;
    if (d == 0) {
      rows[0][Fold(0, 0)] = rows[0][Fold(1, 0)] = 0;
      rows[2][Fold(0, 0)] = rows[2][Fold(1, 0)] = MINUS_INFINITY;
    } else {
      rows[0][slot(d)] = MINUS_INFINITY;
      rows[2][slot(d)] = open + (iabs(d) - 1) * ext;
    }
  }
  auto dead = [&](int d) {
    return last_layer(d) >= 1 && rows[0][slot(d)] < floor && rows[1][slot(d)] < floor;
  };

  // Scalar scores, kept unfolded, a side to a row, for a plain loop.
  alignas(32) int score_rows[2][2][kVecChunks * 4];
  if (!kBytes)
    for (auto &layer : score_rows)
      for (auto &r : layer) memset(r, 0, sizeof(int) * (used / 2));
  auto scores = [&](int t) {
    int *const up = score_rows[t & 1][0];
    int *const down = score_rows[t & 1][1];
    const int *const row = matrix[s1[t - 1]];
    const int y = s2[t - 1];
    const int uhi = imin(hi, len2 - t), dhi = imin(-lo, len1 - t);
    const unsigned char *const b = s2 + t - 1;
    const unsigned char *const a = s1 + t - 1;
    for (int u = 0; u <= uhi; ++u) up[u] = row[b[u]];
    const int *const column = flat + y;
    for (int u = 0; u <= dhi; ++u) down[u] = column[32 * a[u]];
  };

  // Byte tables: the row of an s1 code (its scores against every s2 code)
  // and the column of an s2 code, made the first time a layer needs them.
  ByteTable rows_of[kBytes ? 32 : 1], columns_of[kBytes ? 32 : 1];
  uint32_t have_row = 0, have_column = 0;
  bool narrow = true;
  // Four vectors of eight scores (codes 0..31 in order) into one table.
  const __m256i vorder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i vbyte_max = _mm256_set1_epi32(127), vbyte_min = _mm256_set1_epi32(-128);
  auto pack = [&](ByteTable &table, __m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const __m256i top = _mm256_max_epi32(_mm256_max_epi32(v0, v1), _mm256_max_epi32(v2, v3));
    const __m256i bottom = _mm256_min_epi32(_mm256_min_epi32(v0, v1), _mm256_min_epi32(v2, v3));
    const __m256i out =
        _mm256_or_si256(_mm256_cmpgt_epi32(top, vbyte_max), _mm256_cmpgt_epi32(vbyte_min, bottom));
    narrow = narrow && _mm256_testz_si256(out, out);
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3)), vorder);
    _mm_store_si128(reinterpret_cast<__m128i *>(table.lo), _mm256_castsi256_si128(bytes));
    _mm_store_si128(reinterpret_cast<__m128i *>(table.hi), _mm256_extracti128_si256(bytes, 1));
  };
  auto make_row = [&](ByteTable &table, int x) {
    const __m256i *const r = reinterpret_cast<const __m256i *>(flat + 32 * x);
    pack(table, _mm256_loadu_si256(r), _mm256_loadu_si256(r + 1), _mm256_loadu_si256(r + 2),
         _mm256_loadu_si256(r + 3));
  };
  const __m256i vstride = _mm256_setr_epi32(0, 32, 64, 96, 128, 160, 192, 224);
  auto make_column = [&](ByteTable &table, int y) {
    const int *const c = flat + y;
    pack(table, _mm256_i32gather_epi32(c, vstride, 4), _mm256_i32gather_epi32(c + 256, vstride, 4),
         _mm256_i32gather_epi32(c + 512, vstride, 4), _mm256_i32gather_epi32(c + 768, vstride, 4));
  };

  const __m256i vopen = _mm256_set1_epi32(open);
  const __m256i vext = _mm256_set1_epi32(ext);
  const __m256i vext2 = _mm256_set1_epi32(2 * ext);
  const __m256i vnone = _mm256_set1_epi32(INT_MIN);
  const __m256i vfill = _mm256_set1_epi32(kFill);
  const __m256i vminf = _mm256_set1_epi32(MINUS_INFINITY);
  const __m256i quad = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  const __m256i carry_ext = _mm256_mullo_epi32(_mm256_add_epi32(quad, _mm256_set1_epi32(1)), vext);

  const int layers = imin(len1, len2);
  if (!kBytes && layers >= 1) scores(1);
  for (int t = 1; t <= layers; ++t) {
    const int cur = t & 1, prev = cur ^ 1;
    if (!kBytes && t < layers) scores(t + 1);
    const int dlo = imax(lo, t - len1);
    const int dhi = imin(hi, len2 - t);
    int *const Mc = rows[cur];
    int *const Ic = rows[2 + cur];
    const int *const Mp = rows[prev];
    const int *const Ip = rows[2 + prev];
    const int *const S_up = score_rows[cur][0];
    const int *const S_down = score_rows[cur][1];
    const unsigned char *const b_up = s2 + t - 1;
    const unsigned char *const a_down = s1 + t - 1;
    const ByteTable *row_table = nullptr, *column_table = nullptr;
    if (kBytes) {
      const int x = s1[t - 1], y = s2[t - 1];
      if (!(have_row >> x & 1)) {
        make_row(rows_of[x], x);
        have_row |= uint32_t{1} << x;
      }
      if (!(have_column >> y & 1)) {
        make_column(columns_of[y], y);
        have_column |= uint32_t{1} << y;
      }
      row_table = &rows_of[x];
      column_table = &columns_of[y];
    }

    const __m256i vedge = _mm256_setr_epi32(hi, hi, hi, hi, -lo, -lo, -lo, -lo);
    const __m256i vend = _mm256_setr_epi32(dhi + 1, dhi + 1, dhi + 1, dhi + 1, 1 - dlo, 1 - dlo, 1 - dlo, 1 - dlo);
    const int chunks = imax(dhi, -dlo) / 4 + 1;

    __m256i m_before = vfill, i_carry = vfill;
    __m256i mp = _mm256_load_si256(reinterpret_cast<const __m256i *>(Mp));
    __m256i ip = _mm256_load_si256(reinterpret_cast<const __m256i *>(Ip));
    for (int c = 0; c < chunks; ++c) {
      const int o = 8 * c;
      const __m256i u = _mm256_add_epi32(_mm256_set1_epi32(4 * c), quad);
      const __m256i live = _mm256_cmpgt_epi32(vend, u);
      const __m256i mn = _mm256_load_si256(reinterpret_cast<const __m256i *>(Mp + o + 8));
      const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i *>(Ip + o + 8));
      __m256i s;
      if (kBytes) {
        // upper side: the layer's s1 base against the next s2 bases (its
        // row); lower side: the layer's s2 base against the next s1 bases
        // (its column)
        const __m128i codes =
            _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(FourCodes(b_up + 4 * c, len2 - t + 1 - 4 * c))),
                             static_cast<int>(FourCodes(a_down + 4 * c, len1 - t + 1 - 4 * c)), 1);
        const __m128i both = _mm_blend_epi16(LookUp(*row_table, codes), LookUp(*column_table, codes), 0x0C);
        s = _mm256_cvtepi8_epi32(both);
      } else {
        s = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(S_down + 4 * c),
                                reinterpret_cast<const __m128i *>(S_up + 4 * c));
      }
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
    // Trimmed diagonals never come back: the end cell is out of reach.
    if (settle && (len2 - len1 < lo || len2 - len1 > hi)) {
      if (kBytes && !narrow) *fits = false;
      return MINUS_INFINITY;
    }
  }

  if (kBytes && !narrow) *fits = false;
  if (lo == hi) return floor;
  const int delta_end = len2 - len1;
  if (delta_end < lo || delta_end > hi) return MINUS_INFINITY;
  const int last = layers & 1;
  return imax(rows[last][slot(delta_end)], rows[2 + last][slot(delta_end)]);
}

}  // namespace

namespace {

// The walk in 16-bit lanes. Same fold at diagonal 0, eight diagonals a side
// per 128-bit half, so that a band of at most 15 diagonals a side takes one
// or two registers per row, and the rows of the last two layers stay in
// registers. Every add saturates, so a term that does not exist sits at
// kNone16 (with at most one score added) and stays below every real value,
// which the bound kLimit16 keeps above -kLimit16; every real value is the
// score of a path of the band, and none of them saturates.
constexpr int kSide16 = 15;
constexpr int kLimit16 = 30000;
constexpr short kNone16 = SHRT_MIN;

// A stretch's codes read sixteen at a time from offset p (below its length):
// from the stretch itself while the sixteen lie inside it, and near its end
// from a copy of its last bases padded with zeros, so that nothing past the
// stretch is read.
struct Codes16 {
  const unsigned char *s;
  int n, base;
  alignas(16) unsigned char tail[32];

  void Set(const unsigned char *stretch, int length) {
    s = stretch;
    n = length;
    base = length > 16 ? length - 16 : 0;
    memset(tail, 0, sizeof tail);
    // an empty stretch may come without an address
    if (length > base) memcpy(tail, stretch + base, static_cast<size_t>(length - base));
  }
  __m128i At(int p) const {
    const unsigned char *const r = p + 16 <= n ? s + p : tail + (p - base);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
  }
};

// Whether every code of a stretch lies below 16 (no lowercase base): the
// byte tables then need only their first half, and a look-up is one shuffle.
inline bool LowCodes(const Codes16 &codes) {
  __m128i any = _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(codes.tail)),
                             _mm_load_si128(reinterpret_cast<const __m128i *>(codes.tail + 16)));
  for (int p = 0; p + 16 <= codes.n; p += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes.s + p)));
  return _mm_testz_si128(any, _mm_set1_epi8(static_cast<char>(0xF0))) != 0;
}

// kChunks registers a row: one for sides of up to seven diagonals, two for
// up to fifteen. kLow: every code lies below 16. False when the bridge's
// values might not fit (an entry of the matrix, in the half of it the
// stretches use, beyond a byte or beyond the bound): the 32-bit walk then
// decides.
template <int kChunks, bool kLow>
bool Walk16(const Scoring &scoring, const ScoreBytes &bytes, const Codes16 &codes1, const Codes16 &codes2, int lo,
            int hi, int floor, bool settle, int *score) {
  const unsigned char *const s1 = codes1.s, *const s2 = codes2.s;
  const int len1 = codes1.n, len2 = codes2.n;
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  // No path of the band has more than len1 + len2 steps, each costing at
  // most |open| + |ext| + the largest entry met: `room` is the largest entry
  // that keeps every path within kLimit16 - 32 |ext|. The running maximum of
  // the gap run moves values by up to 15 |ext| either way, and must keep
  // every real value clear of the limit and above every missing term.
  const long steps = static_cast<long>(len1) + len2 + 2;
  const long gaps = std::labs(static_cast<long>(open)) + std::labs(static_cast<long>(ext));
  const long limit = kLimit16 - 32 * std::labs(static_cast<long>(ext));
  if (steps > kLimit16 || steps * gaps > limit || floor < -kLimit16 || floor > kLimit16) return false;
  const int room = static_cast<int>(limit / steps - gaps);
  if ((kLow ? bytes.largest_low : bytes.largest) > room) return false;

  const __m256i vnone = _mm256_set1_epi16(kNone16);
  const __m256i vopen = _mm256_set1_epi16(static_cast<short>(open));
  const __m256i vext = _mm256_set1_epi16(static_cast<short>(ext));
  const __m256i vfloor = _mm256_set1_epi16(static_cast<short>(floor));
  const __m256i octet = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  // index u of each lane, chunk by chunk, u ext, and the gap costs less u ext
  __m256i vu[kChunks], vue[kChunks], vopen_u[kChunks], vext_u[kChunks];
  for (int c = 0; c < kChunks; ++c) {
    vu[c] = _mm256_add_epi16(octet, _mm256_set1_epi16(static_cast<short>(8 * c)));
    vue[c] = _mm256_mullo_epi16(vu[c], vext);
    vopen_u[c] = _mm256_sub_epi16(vopen, vue[c]);
    vext_u[c] = _mm256_sub_epi16(vext, vue[c]);
  }

  // Layer 0: the start cell and the cells reached by a gap alone. Slots of
  // diagonals without a cell are never read.
  __m256i M[kChunks], I[kChunks], Mold[kChunks];
  for (int c = 0; c < kChunks; ++c) {
    const __m256i zero = _mm256_cmpeq_epi16(vu[c], _mm256_setzero_si256());
    M[c] = _mm256_blendv_epi8(vnone, _mm256_setzero_si256(), zero);
    const __m256i gap = _mm256_adds_epi16(vopen, _mm256_mullo_epi16(_mm256_sub_epi16(vu[c], _mm256_set1_epi16(1)), vext));
    I[c] = _mm256_blendv_epi8(gap, vnone, zero);
    Mold[c] = _mm256_setzero_si256();
  }

  // The band's edges, where the outer neighbour is missing.
  __m256i edge[kChunks];
  auto set_edges = [&] {
    const __m256i v = _mm256_setr_m128i(_mm_set1_epi16(static_cast<short>(hi)), _mm_set1_epi16(static_cast<short>(-lo)));
    for (int c = 0; c < kChunks; ++c) edge[c] = _mm256_cmpeq_epi16(vu[c], v);
  };
  set_edges();
  // Bits (upper side u, lower side 16 + u) of the diagonals that have a cell
  // in layer 1 and so may be trimmed.
  const uint32_t may_die = (len1 >= 1 && len2 >= 1)
                               ? ((uint32_t{1} << imin(16, len2)) - 1) | (((uint32_t{1} << imin(16, len1)) - 1) << 16)
                               : 0;
  // once diagonals run out: one more than the last index u each side has in
  // the layer, a lane being written while u is below
  __m256i left = _mm256_setzero_si256();
  const __m256i vone = _mm256_set1_epi16(1);

  // One layer; kEnds: some diagonal of the band may have run out of cells.
  // 0: go on, 1: the band collapsed, 2: the end diagonal was trimmed (with
  // `settle`).
  enum { kOn, kCollapsed, kSettled };
  auto layer = [&](int t, auto ends) {
    constexpr bool kEnds = decltype(ends)::value;
    const signed char *const row = bytes.row[s1[t - 1]];
    const signed char *const column = bytes.column[s2[t - 1]];
    // upper side: the layer's s1 base against the next s2 bases; lower side:
    // the layer's s2 base against the next s1 bases
    const __m128i up = kLow ? _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(row)), codes2.At(t - 1))
                            : LookUp(row, row + 16, codes2.At(t - 1));
    const __m128i down = kLow ? _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(column)),
                                                 codes1.At(t - 1))
                              : LookUp(column, column + 16, codes1.At(t - 1));
    __m256i S[kChunks];
    S[0] = _mm256_cvtepi8_epi16(_mm_unpacklo_epi64(up, down));
    if (kChunks > 1) S[kChunks - 1] = _mm256_cvtepi8_epi16(_mm_unpackhi_epi64(up, down));

    if (kEnds) left = _mm256_sub_epi16(left, vone);
    __m256i m_before = vnone, run_before = vnone;
    __m256i Mn[kChunks], In[kChunks];
    for (int c = 0; c < kChunks; ++c) {
      const __m256i mp = M[c], ip = I[c];
      const __m256i mn = c + 1 < kChunks ? M[c + 1 < kChunks ? c + 1 : c] : vnone;
      const __m256i in = c + 1 < kChunks ? I[c + 1 < kChunks ? c + 1 : c] : vnone;
      const __m256i m = _mm256_adds_epi16(S[c], _mm256_max_epi16(mp, ip));
      // The gap run along the layer, I(u) = max over k <= u of
      // A(k) + (u - k) ext, is u ext plus the running maximum of
      // A(k) - k ext: the terms of A come with -u ext in their costs, then
      // three shifts within the chunk and the carry of the chunk before.
      // From the outer neighbour of the last layer, which the band's edge
      // lacks:
      __m256i b = _mm256_max_epi16(_mm256_adds_epi16(_mm256_alignr_epi8(mn, mp, 2), vopen_u[c]),
                                   _mm256_adds_epi16(_mm256_alignr_epi8(in, ip, 2), vext_u[c]));
      b = _mm256_blendv_epi8(b, vnone, edge[c]);
      // from the inner neighbour of this layer
      __m256i v = _mm256_max_epi16(_mm256_adds_epi16(_mm256_alignr_epi8(m, m_before, 14), vopen_u[c]), b);
      if (c == 0) {
        // Diagonal 0 (u = 0, where the shift is 0) has no inner neighbour:
        // its I comes from the outer neighbours on both sides, the two
        // halves' first lanes of b. With a second chunk they are taken again
        // from this chunk alone, so as not to wait for the next one.
        __m256i b0 = b;
        if (kChunks > 1) {
          b0 = _mm256_max_epi16(_mm256_adds_epi16(_mm256_alignr_epi8(mp, mp, 2), vopen_u[0]),
                                _mm256_adds_epi16(_mm256_alignr_epi8(ip, ip, 2), vext_u[0]));
          b0 = _mm256_blendv_epi8(b0, vnone, edge[0]);
        }
        const __m256i i0 = _mm256_max_epi16(b0, _mm256_permute2x128_si256(b0, b0, 0x01));
        v = _mm256_blend_epi16(v, i0, 0x01);
      }
      v = _mm256_max_epi16(v, _mm256_alignr_epi8(v, vnone, 14));
      v = _mm256_max_epi16(v, _mm256_alignr_epi8(v, vnone, 12));
      v = _mm256_max_epi16(v, _mm256_alignr_epi8(v, vnone, 8));
      if (c > 0) {
        const __m256i top = _mm256_shufflehi_epi16(run_before, 0xFF);
        v = _mm256_max_epi16(v, _mm256_unpackhi_epi64(top, top));
      }
      run_before = v;
      v = _mm256_adds_epi16(v, vue[c]);
      // Cells past the end of a sequence keep their slots (only the M values
      // are read there, by the trimming).
      Mn[c] = kEnds ? _mm256_blendv_epi8(Mold[c], m, _mm256_cmpgt_epi16(left, vu[c])) : m;
      In[c] = v;
      m_before = m;
    }
    // a diagonal dies once both of its last two M values lie below the floor
    __m256i low[kChunks];
    for (int c = 0; c < kChunks; ++c) {
      low[c] = _mm256_and_si256(_mm256_cmpgt_epi16(vfloor, Mn[c]), _mm256_cmpgt_epi16(vfloor, M[c]));
      Mold[c] = M[c];
      M[c] = Mn[c];
      I[c] = In[c];
    }
    const __m256i packed = _mm256_packs_epi16(low[0], kChunks > 1 ? low[kChunks - 1] : _mm256_setzero_si256());
    const uint32_t dead = static_cast<uint32_t>(_mm256_movemask_epi8(packed)) & may_die;
    // Each side keeps its outermost diagonal that is not dead, diagonal 0 at
    // least: the highest such bit at or below the edge.
    // The new edges come without branches, but the masks are made again
    // only when they moved: most layers trim nothing, and the masks would
    // otherwise hold up the next layer.
    const uint32_t keep = ~dead | 0x00010001u;
    const int hi1 = 31 - __builtin_clz(keep & ((2u << hi) - 1));
    const int lo1 = __builtin_clz((keep >> 16) & ((2u << -lo) - 1)) - 31;
    if (lo1 != lo || hi1 != hi) {
      lo = lo1;
      hi = hi1;
      set_edges();
    }
    if (lo == hi) return kCollapsed;
    // Trimmed diagonals never come back: the end cell is out of reach.
    if (settle && (len2 - len1 < lo || len2 - len1 > hi)) return kSettled;
    return kOn;
  };

  // Until the first diagonal of the band runs out (the edges run out
  // first), every lane of the band is written; from there on the lanes that
  // ran out keep their slots.
  const int layers = imin(len1, len2);
  const int full = imax(0, imin(layers, imin(len2 - hi, len1 + lo)));
  int t = 1, state = kOn;
  for (; t <= full && state == kOn; ++t) state = layer(t, std::false_type{});
  left = _mm256_setr_m128i(_mm_set1_epi16(static_cast<short>(len2 + 2 - t)),
                           _mm_set1_epi16(static_cast<short>(len1 + 2 - t)));
  for (; t <= layers && state == kOn; ++t) state = layer(t, std::true_type{});
  const int delta_end = len2 - len1;
  if (AnsweredWithoutEndCell(state == kSettled, lo, hi, delta_end, floor, score)) return true;
  alignas(32) short m_row[kChunks * 16], i_row[kChunks * 16];
  for (int c = 0; c < kChunks; ++c) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(m_row + 16 * c), M[c]);
    _mm256_store_si256(reinterpret_cast<__m256i *>(i_row + 16 * c), I[c]);
  }
  const int u = iabs(delta_end);
  const int k = 16 * (u / 8) + (delta_end < 0 ? 8 : 0) + u % 8;
  *score = imax(m_row[k], i_row[k]);
  return true;
}

}  // namespace

namespace {

// The walk in 8-bit lanes: the same fold, sixteen diagonals a side per
// 128-bit half, so that a band of at most 15 diagonals a side takes one
// register per row. A byte cannot hold a bridge's scores, but it holds their
// spread inside the band: diagonals die once their values fall below the
// floor, and a chance bridge seldom climbs far above its start. So values
// are kept less a bias chosen from the floor, every add saturates, and a
// running check marks any live value of the band (M, I, and the running
// maximum of the gap run before u ext is added back) that reached either
// end of the byte. Until one does, no live value has saturated and each is
// exact, the same as in the 16-bit walk; once one does, the walk gives the
// bridge up. Missing terms enter as -128 exactly and lose every maximum
// against live values, which the check keeps above -128; the one exception
// is layer 0, whose missing M values enter the gap run of layer 1 with up
// to 14 |ext| added, and the bias is kept low enough for them to stay below
// the real terms beside them.
//
// The layer is kept short, since the walk is bound by the instructions it
// issues as much as by the chain from one layer to the next: the codes are
// read from zero-padded copies of the stretches, and the trimming, which
// can only move an edge when an edge diagonal dies, looks at the two edge
// lanes alone unless one of them does.
constexpr int kSide8 = 15;
constexpr int kLongest8 = 480;  // longest stretch copied
constexpr signed char kNone8 = SCHAR_MIN;
// Where the floor sits in the byte: room below it for the dying values, and
// above it for the start and for what a chance bridge climbs to. The lowest
// bias keeps the start at 40 when the floor lies far below any value.
constexpr int kFloorAt8 = VECTOR_BRIDGE8_FLOOR_AT;
constexpr int kLowestBias8 = VECTOR_BRIDGE8_LOWEST_BIAS;

// Copies n codes of s into c, zeros after them for 32 bytes; returns the
// OR of the codes in every byte lane. The last piece of each size is read
// ending at the stretch's end, over the piece before it, so that nothing
// past the stretch is read and no byte loop is needed.
inline __m256i CopyCodes(unsigned char *c, const unsigned char *s, int n) {
  __m256i any = _mm256_setzero_si256();
  if (n >= 32) {
    for (int k = 0; k + 32 <= n; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k));
      any = _mm256_or_si256(any, v);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(c + k), v);
    }
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + n - 32));
    any = _mm256_or_si256(any, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(c + n - 32), v);
  } else if (n >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c + n - 16), b);
    any = _mm256_castsi128_si256(_mm_or_si128(a, b));
  } else if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(c, &a, 8);
    memcpy(c + n - 8, &b, 8);
    any = _mm256_castsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(a | b)));
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(c, &a, 4);
    memcpy(c + n - 4, &b, 4);
    any = _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(a | b)));
  } else {
    uint32_t a = 0;
    for (int k = 0; k < n; ++k) {
      c[k] = s[k];
      a |= s[k];
    }
    any = _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(a)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(c + n), _mm256_setzero_si256());
  return any;
}

// Copies the n codes before s into c, the nearest first, zeros after them
// for 32 bytes; returns the OR of the codes in every byte lane. The walk of
// a left extension reads its stretches this way round.
inline __m256i CopyCodesBackwards(unsigned char *c, const unsigned char *s, int n) {
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m256i any = _mm256_setzero_si256();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s - k - 32));
    any = _mm256_or_si256(any, v);
    const __m256i r = _mm256_permute2x128_si256(_mm256_shuffle_epi8(v, reverse), v, 0x01);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(c + k), r);
  }
  uint32_t rest = 0;
  for (; k < n; ++k) {
    c[k] = s[-1 - k];
    rest |= c[k];
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(c + n), _mm256_setzero_si256());
  return _mm256_or_si256(any, _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(rest))));
}

// Sixteen 16-bit values as bytes, in both halves.
inline __m256i Bytes16(__m256i x) { return _mm256_permute4x64_epi64(_mm256_packs_epi16(x, x), 0x88); }

// The best M cell of an extension: its score, layer and diagonal, as the
// serial walk keeps them.
struct BestCell {
  int score;
  int t;
  int d;
};

// kLow: every code lies below 16. c1 and c2 are the padded copies. With
// kExtend the walk is an extension's: no end cell, and the best M cell kept
// in *top (which holds the incoming best) while the band lives.
template <bool kLow, bool kExtend = false>
bool Walk8(const ScoreBytes &bytes, int open, int ext, const unsigned char *c1, int len1, const unsigned char *c2,
           int len2, int lo, int hi, int floor, bool settle, int *score, BestCell *top = nullptr) {
  // The missing M of layer 0 on diagonal u + 1 enters the gap run of
  // diagonal u as -128 + max(0, open - u ext), beside the real term of
  // I(0, u + 1), which is open + ext - B: B <= 128 + ext + min(open, 14 ext)
  // keeps it from winning.
  const int cap = imin(127, 128 + ext + imin(open, 14 * ext));
  const int bias = imin(cap, imax(floor - kFloorAt8, kLowestBias8));
  // Layer 0 (the start at -bias, the gap values open + (u - 1) ext - bias
  // on the diagonals that have a cell) must be exact: the running check
  // covers the layers from 1 on.
  const int reach = imax(imin(hi, len2), imin(-lo, len1));
  if (-bias < -127 || -bias > 126) return false;
  if (reach >= 1 && (open - bias > 126 || open + (reach - 1) * ext - bias < -127)) return false;
  // A floor beyond the byte compares as its end: every live value then lies
  // on the same side of both.
  const __m256i vfloor = _mm256_set1_epi8(static_cast<char>(imin(127, imax(-128, floor - bias))));

  const __m256i vnone = _mm256_set1_epi8(kNone8);
  const __m256i vtop = _mm256_set1_epi8(SCHAR_MAX);
  // An extension's best so far, also as a byte, and the lanes that may
  // beat it (the lower half's diagonal 0 is the upper half's).
  int best_score = 0;
  __m256i vbest = _mm256_setzero_si256();
  const __m256i not_lower0 =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1);
  auto set_best = [&](int value) {
    best_score = value;
    vbest = _mm256_set1_epi8(static_cast<char>(imin(127, imax(-128, value - bias))));
  };
  if constexpr (kExtend) {
    // A best beyond what the bytes can tell apart leaves the walk to the
    // serial one.
    if (top->score - bias < -127 || top->score - bias > 126) return false;
    set_best(top->score);
  }
  const __m256i vu = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                      9, 10, 11, 12, 13, 14, 15);
  // u ext, and the gap costs less u ext, lane by lane, made in 16 bits
  const __m256i vu16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i ue16 = _mm256_mullo_epi16(vu16, _mm256_set1_epi16(static_cast<short>(ext)));
  const __m256i vue = Bytes16(ue16);
  const __m256i vopen_u = Bytes16(_mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(open)), ue16));
  const __m256i vext_u = Bytes16(_mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(ext)), ue16));
  // diagonal 0's lane in each half
  const __m256i zero = _mm256_cmpeq_epi8(vu, _mm256_setzero_si256());

  // Layer 0: the start cell and the cells reached by a gap alone; lanes past
  // a side's last cell hold values never read.
  __m256i M = _mm256_blendv_epi8(vnone, _mm256_set1_epi8(static_cast<char>(-bias)), zero);
  __m256i I = _mm256_blendv_epi8(
      Bytes16(_mm256_adds_epi16(_mm256_set1_epi16(static_cast<short>(open - ext - bias)), ue16)), vnone, zero);
  __m256i Mold = _mm256_setzero_si256();

  // The band's edges, where the outer neighbour is missing, and the lanes
  // inside them.
  __m256i edge, inside;
  auto set_edges = [&] {
    const __m256i v = _mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(hi)), _mm_set1_epi8(static_cast<char>(-lo)));
    edge = _mm256_cmpeq_epi8(vu, v);
    inside = _mm256_cmpgt_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(1)), vu);
  };
  set_edges();
  // Bits (upper side u, lower side 16 + u) of the diagonals that have a cell
  // in layer 1 and so may be trimmed; diagonal 0 never is.
  const uint32_t may_die = (len1 >= 1 && len2 >= 1)
                               ? ((uint32_t{1} << imin(16, len2)) - 1) | (((uint32_t{1} << imin(16, len1)) - 1) << 16)
                               : 0;
  const uint32_t may_move = may_die & ~0x00010001u;
  // once diagonals run out: one more than the last index u each side has in
  // the layer, a lane being written while u is below
  __m256i left = _mm256_setzero_si256();
  const __m256i vone = _mm256_set1_epi8(1);
  // lanes of live values that reached an end of the byte
  __m256i spoilt = _mm256_setzero_si256();

  enum { kOn, kCollapsed, kSettled };
  // An edge diagonal died: each side keeps its outermost diagonal that is
  // not dead, diagonal 0 at least, as in the 16-bit walk.
  auto trim = [&](__m256i low) -> int {
    const uint32_t keep = ~(static_cast<uint32_t>(_mm256_movemask_epi8(low)) & may_die) | 0x00010001u;
    hi = 31 - __builtin_clz(keep & ((2u << hi) - 1));
    lo = __builtin_clz((keep >> 16) & ((2u << -lo) - 1)) - 31;
    set_edges();
    if (lo == hi) return kCollapsed;
    // Trimmed diagonals never come back: the end cell is out of reach.
    if (settle && (len2 - len1 < lo || len2 - len1 > hi)) return kSettled;
    return kOn;
  };
  auto layer = [&](int t, auto ends) -> int {
    constexpr bool kEnds = decltype(ends)::value;
    const signed char *const row = bytes.row[c1[t - 1]];
    const signed char *const column = bytes.column[c2[t - 1]];
    // upper side: the layer's s1 base against the next s2 bases; lower side:
    // the layer's s2 base against the next s1 bases
    const __m128i codes_up = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c2 + t - 1));
    const __m128i codes_down = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c1 + t - 1));
    const __m128i up = kLow ? _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(row)), codes_up)
                            : LookUp(row, row + 16, codes_up);
    const __m128i down = kLow ? _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(column)), codes_down)
                              : LookUp(column, column + 16, codes_down);
    const __m256i S = _mm256_setr_m128i(up, down);

    if (kEnds) left = _mm256_sub_epi8(left, vone);
    const __m256i best = _mm256_max_epi8(M, I);
    const __m256i m = _mm256_adds_epi8(S, best);
    // The gap run as u ext plus the running maximum of A(k) - k ext, as in
    // the 16-bit walk, over sixteen lanes: four shifts. From the outer
    // neighbour of the last layer, which the band's edge lacks:
    __m256i b = _mm256_max_epi8(_mm256_adds_epi8(_mm256_alignr_epi8(vnone, M, 1), vopen_u),
                                _mm256_adds_epi8(_mm256_alignr_epi8(vnone, I, 1), vext_u));
    b = _mm256_blendv_epi8(b, vnone, edge);
    // From the inner neighbour of this layer: its score and the gap's cost
    // go in first, off the chain from the last layer (the setup keeps the
    // sum within a byte); lane 0 takes none.
    const __m256i s_open = _mm256_adds_epi8(_mm256_alignr_epi8(S, vnone, 15), vopen_u);
    __m256i v = _mm256_max_epi8(_mm256_adds_epi8(_mm256_alignr_epi8(best, vnone, 15), s_open), b);
    v = _mm256_max_epi8(v, _mm256_alignr_epi8(v, vnone, 15));
    v = _mm256_max_epi8(v, _mm256_alignr_epi8(v, vnone, 14));
    v = _mm256_max_epi8(v, _mm256_alignr_epi8(v, vnone, 12));
    v = _mm256_max_epi8(v, _mm256_alignr_epi8(v, vnone, 8));
    // Diagonal 0 has no inner neighbour: its I comes from the outer
    // neighbours on both sides, the two halves' first lanes of b, and it
    // starts the gap run of every lane (k = 0 adds nothing). Taken in after
    // the shifts, whose maxima it would only join, it waits for none of them.
    const __m256i i0 = _mm256_shuffle_epi8(_mm256_max_epi8(b, _mm256_permute2x128_si256(b, b, 0x01)),
                                           _mm256_setzero_si256());
    v = _mm256_max_epi8(v, i0);
    const __m256i In = _mm256_adds_epi8(v, vue);
    // Cells past the end of a sequence keep their slots (only the M values
    // are read there, by the trimming).
    __m256i live = inside;
    __m256i Mn = m;
    if (kEnds) {
      const __m256i has_cell = _mm256_cmpgt_epi8(left, vu);
      Mn = _mm256_blendv_epi8(Mold, m, has_cell);
      live = _mm256_and_si256(live, has_cell);
    }
    // -128 below (M and I), 127 above (M and the running maximum, which I
    // never exceeds): a saturated add, or a value the next layer's adds
    // could not take exactly
    const __m256i ends_met = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epi8(m, In), vnone),
                                             _mm256_cmpeq_epi8(_mm256_max_epi8(m, v), vtop));
    spoilt = _mm256_or_si256(spoilt, _mm256_and_si256(ends_met, live));

    if constexpr (kExtend) {
      // The best M cell of the layer is the first of the largest scores met
      // from the upper diagonal down: on the upper side (diagonal 0
      // included) the last lane of equal scores, on the lower side the
      // first; the upper side wins a tie.
      const __m256i cells = _mm256_and_si256(live, not_lower0);
      const __m256i beats = _mm256_and_si256(cells, _mm256_cmpgt_epi8(Mn, vbest));
      if (!_mm256_testz_si256(beats, beats)) [[unlikely]] {
        alignas(32) signed char v[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(v), Mn);
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(cells));
        int up = INT_MIN, up_d = 0, down = INT_MIN, down_d = 0;
        for (int u = 0; u < 16; ++u)
          if ((mask >> u) & 1 && v[u] >= up) {
            up = v[u];
            up_d = u;
          }
        for (int u = 1; u < 16; ++u)
          if ((mask >> (16 + u)) & 1 && v[16 + u] > down) {
            down = v[16 + u];
            down_d = -u;
          }
        if (up != INT_MIN && up + bias > best_score) {
          set_best(up + bias);
          top->t = t;
          top->d = up_d;
        }
        if (down != INT_MIN && down + bias > best_score) {
          set_best(down + bias);
          top->t = t;
          top->d = down_d;
        }
      }
    }

    // a diagonal dies once both of its last two M values lie below the floor
    const __m256i low = _mm256_and_si256(_mm256_cmpgt_epi8(vfloor, Mn), _mm256_cmpgt_epi8(vfloor, M));
    Mold = M;
    M = Mn;
    I = In;
    if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(low, edge))) & may_move) [[unlikely]]
      return trim(low);
    return kOn;
  };

  // Until the first diagonal of the band runs out, every lane of the band
  // is written; from there on the lanes that ran out keep their slots. A
  // spoilt walk stops at the next sixteenth layer.
  const int layers = imin(len1, len2);
  const int full = imax(0, imin(layers, imin(len2 - hi, len1 + lo)));
  int t = 1, state = kOn;
  for (; t <= full; ++t) {
    state = layer(t, std::false_type{});
    if (state != kOn) break;
    if ((t & 15) == 0 && !_mm256_testz_si256(spoilt, spoilt)) return false;
  }
  if (state == kOn) {
    // at most 32 when a layer is left
    left = _mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(imin(127, len2 + 2 - t))),
                             _mm_set1_epi8(static_cast<char>(imin(127, len1 + 2 - t))));
    for (; t <= layers; ++t) {
      state = layer(t, std::true_type{});
      if (state != kOn) break;
      if ((t & 15) == 0 && !_mm256_testz_si256(spoilt, spoilt)) return false;
    }
  }
  if (!_mm256_testz_si256(spoilt, spoilt)) return false;
  if constexpr (kExtend) {
    top->score = best_score;
    return true;
  }
  const int delta_end = len2 - len1;
  if (AnsweredWithoutEndCell(state == kSettled, lo, hi, delta_end, floor, score)) return true;
  alignas(32) signed char m_row[32], i_row[32];
  _mm256_store_si256(reinterpret_cast<__m256i *>(m_row), M);
  _mm256_store_si256(reinterpret_cast<__m256i *>(i_row), I);
  const int k = (delta_end < 0 ? 16 : 0) + iabs(delta_end);
  *score = imax(m_row[k], i_row[k]) + bias;
  return true;
}

// The stretches of a bridge, read as the 16-bit walk reads them.
struct Stretches {
  Codes16 codes1, codes2;
  bool low;
  const ScoreBytes *bytes;
  ScoreBytes own;

  void Set(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2) {
    codes1.Set(s1, len1);
    codes2.Set(s2, len2);
    low = LowCodes(codes1) && LowCodes(codes2);
    // a caller without the run's copies (the tests) has them made here
    bytes = scoring.bytes;
    if (!bytes) {
      MakeScoreBytes(scoring.matrix, &own);
      bytes = &own;
    }
  }
};

// Both narrow walks want a band holding diagonal 0 between two real stretches.
bool NarrowBand(int len1, int len2, int lo, int hi) { return lo <= 0 && hi >= 0 && len1 >= 0 && len2 >= 0; }

bool Narrow8(const Scoring &scoring, const ScoreBytes &bytes, const unsigned char *s1, int len1,
             const unsigned char *s2, int len2, int lo, int hi, int floor, bool settle, int *score) {
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  if (imax(hi, -lo) > kSide8 || len1 > kLongest8 || len2 > kLongest8) return false;
  // The gap costs and their shifted forms (open - u ext, ext - u ext, u ext
  // for u up to 15) must be bytes, and an entry plus open - u ext too.
  if (ext > 0 || ext < -8 || open > 0 || open < -128 || open - 15 * ext > 127) return false;
  alignas(32) unsigned char c1[kLongest8 + 64], c2[kLongest8 + 64];
  const __m256i any = _mm256_or_si256(CopyCodes(c1, s1, len1), CopyCodes(c2, s2, len2));
  const bool low = _mm256_testz_si256(any, _mm256_set1_epi8(static_cast<char>(0xF0))) != 0;
  const int largest = low ? bytes.largest_low : bytes.largest;
  if (largest > 127 + imin(open, 0) || largest + imax(-open, open - 15 * ext) > 127) return false;
  return low ? Walk8<true>(bytes, open, ext, c1, len1, c2, len2, lo, hi, floor, settle, score)
             : Walk8<false>(bytes, open, ext, c1, len1, c2, len2, lo, hi, floor, settle, score);
}

bool Narrow16(const Scoring &scoring, const Stretches &s, int lo, int hi, int floor, bool settle, int *score) {
  const int side = imax(hi, -lo);
  if (side > kSide16) return false;
  if (side <= 7)
    return s.low ? Walk16<1, true>(scoring, *s.bytes, s.codes1, s.codes2, lo, hi, floor, settle, score)
                 : Walk16<1, false>(scoring, *s.bytes, s.codes1, s.codes2, lo, hi, floor, settle, score);
  return s.low ? Walk16<2, true>(scoring, *s.bytes, s.codes1, s.codes2, lo, hi, floor, settle, score)
               : Walk16<2, false>(scoring, *s.bytes, s.codes1, s.codes2, lo, hi, floor, settle, score);
}

}  // namespace

bool VectorBridge8(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                   int lo, int hi, int floor, bool settle, int *score) {
  if (!NarrowBand(len1, len2, lo, hi)) return false;
  // a caller without the run's copies (the tests) has them made here
  ScoreBytes own;
  const ScoreBytes *bytes = scoring.bytes;
  if (!bytes) {
    MakeScoreBytes(scoring.matrix, &own);
    bytes = &own;
  }
  return Narrow8(scoring, *bytes, s1, len1, s2, len2, lo, hi, floor, settle, score);
}

bool VectorExtend(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                  int len2, bool left, int D, int floor, int *best, int *pos1, int *pos2) {
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;
  // a band of diagonal 0 alone ends after one layer, which only the serial walk does
  if (D < 1 || D > kSide8 || len1 < 0 || len2 < 0 || len1 > kLongest8 || len2 > kLongest8) return false;
  // as for a bridge (Narrow8)
  if (ext > 0 || ext < -8 || open > 0 || open < -128 || open - 15 * ext > 127) return false;
  ScoreBytes own;
  const ScoreBytes *bytes = scoring.bytes;
  if (!bytes) {
    MakeScoreBytes(scoring.matrix, &own);
    bytes = &own;
  }
  alignas(32) unsigned char c1[kLongest8 + 64], c2[kLongest8 + 64];
  const __m256i any = left ? _mm256_or_si256(CopyCodesBackwards(c1, s1 + p1, len1), CopyCodesBackwards(c2, s2 + p2, len2))
                           : _mm256_or_si256(CopyCodes(c1, s1 + p1, len1), CopyCodes(c2, s2 + p2, len2));
  const bool low = _mm256_testz_si256(any, _mm256_set1_epi8(static_cast<char>(0xF0))) != 0;
  const int largest = low ? bytes->largest_low : bytes->largest;
  if (largest > 127 + imin(open, 0) || largest + imax(-open, open - 15 * ext) > 127) return false;
  BestCell top{*best, 0, 0};
  int unused = 0;
  const bool done = low ? Walk8<true, true>(*bytes, open, ext, c1, len1, c2, len2, -D, D, floor, false, &unused, &top)
                        : Walk8<false, true>(*bytes, open, ext, c1, len1, c2, len2, -D, D, floor, false, &unused, &top);
  if (!done) return false;
  if (top.t > 0) {
    const int i = top.t + imax(0, -top.d);
    const int j = top.t + imax(0, top.d);
    *best = top.score;
    *pos1 = left ? p1 - i : p1 + i;
    *pos2 = left ? p2 - j : p2 + j;
  }
  return true;
}

bool VectorBridge16(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                    int lo, int hi, int floor, bool settle, int *score) {
  if (!NarrowBand(len1, len2, lo, hi) || imax(hi, -lo) > kSide16) return false;
  Stretches s;
  s.Set(scoring, s1, len1, s2, len2);
  return Narrow16(scoring, s, lo, hi, floor, settle, score);
}

int VectorBridge32(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                   int lo, int hi, int floor, bool settle) {
  bool fits = true;
  const int score = Walk<true>(scoring, s1, len1, s2, len2, lo, hi, floor, settle, &fits);
  if (fits) return score;
  return Walk<false>(scoring, s1, len1, s2, len2, lo, hi, floor, settle, &fits);
}

int VectorBridge(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2, int lo,
                 int hi, int floor, bool settle) {
  int score;
  if (scoring.bytes && NarrowBand(len1, len2, lo, hi) &&
      Narrow8(scoring, *scoring.bytes, s1, len1, s2, len2, lo, hi, floor, settle, &score))
    return score;
  if (VectorBridge16(scoring, s1, len1, s2, len2, lo, hi, floor, settle, &score)) return score;
  return VectorBridge32(scoring, s1, len1, s2, len2, lo, hi, floor, settle);
}

#endif  // __x86_64__
