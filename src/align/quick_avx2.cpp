// The side diagonals of the quick gap-free estimates in AVX2 registers. Like
// the bridge kernel, this file alone is compiled for AVX2, only on x86-64,
// and QuickExtendRight and QuickExtendLeft call it only when the processor
// has the instructions. It shares no inline function or template with other
// files, so that no AVX2 copy of one can become the program's.
#include "align/bridge.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// For delta 4 .. 7 and the right (0) and left (1) walks: where lane i finds
// its s2 base among the window's first eight and last eight bytes (0x80 for
// a lane beyond the 2 delta side diagonals, which then reads code 0).
struct SidePerm {
  unsigned char p[4][2][16];
};
constexpr SidePerm MakeSidePerm() {
  SidePerm out{};
  for (int delta = 4; delta <= 7; ++delta)
    for (int left = 0; left < 2; ++left)
      for (int i = 0; i < 16; ++i) {
        const int n = 2 * delta + 1;
        const int t = (i & 1) ? -(i / 2 + 1) : i / 2 + 1;
        const int j = left ? delta - t : t + delta;
        out.p[delta - 4][left][i] = static_cast<unsigned char>(i >= 2 * delta ? 0x80 : j < 8 ? j : j + 16 - n);
      }
  return out;
}
alignas(16) constexpr SidePerm kSidePermTable = MakeSidePerm();
constexpr const unsigned char (&kSidePerm)[4][2][16] = kSidePermTable.p;

// Sixteen copies of 4x for each code x: the s1 half of a look-up index into
// the scores of the four plain bases, 4x + y.
struct RowIndex {
  unsigned char p[32][16];
};
constexpr RowIndex MakeRowIndex() {
  RowIndex out{};
  for (int x = 0; x < 32; ++x)
    for (int i = 0; i < 16; ++i) out.p[x][i] = static_cast<unsigned char>(4 * x);
  return out;
}
alignas(16) constexpr RowIndex kRowIndex = MakeRowIndex();

// One s1 code's scores against every s2 code as bytes, in two halves of
// sixteen: codes 0..15 and 16..31.
struct ByteRow {
  alignas(16) signed char lo[16];
  alignas(16) signed char hi[16];
};

// The start of the walk, shared by its two forms.
struct Lanes {
  __m256i sum, alive, floor, top;
};

// One walk from k0. Scores(x, y) gives the bytes of the s1 code x against
// the lanes' s2 codes y, or false in *fits when it cannot. Returns 1 when no
// lane beat the best, 0 when one did, -1 when the scores did not fit.
template <class Scores>
int WalkSides(Lanes v, const unsigned char *a, const unsigned char *c, bool left, int delta, int k0, int limit,
              Scores scores) {
  const int n = 2 * delta + 1;  // window of the lanes' s2 bases
  const __m128i vperm = _mm_load_si128(reinterpret_cast<const __m128i *>(kSidePerm[delta - 4][left ? 1 : 0]));
  for (int k = k0; k < limit; ++k) {
    const unsigned x = left ? a[-k] : a[k];
    // the window's n bases, read as its first eight and its last eight
    const unsigned char *const w = left ? c - k - delta : c + k - delta;
    uint64_t first, last;
    memcpy(&first, w, 8);
    memcpy(&last, w + n - 8, 8);
    const __m128i window = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
    bool fits = true;
    const __m128i bytes = scores(x, _mm_shuffle_epi8(window, vperm), &fits);
    if (!fits) return -1;
    v.sum = _mm256_adds_epi16(v.sum, _mm256_cvtepi8_epi16(bytes));
    // a lane stops below the floor; a live one above the best is news
    v.alive = _mm256_andnot_si256(_mm256_cmpgt_epi16(v.floor, v.sum), v.alive);
    const __m256i news = _mm256_and_si256(v.alive, _mm256_cmpgt_epi16(v.sum, v.top));
    if (!_mm256_testz_si256(news, news)) return 0;
    if (_mm256_testz_si256(v.alive, v.alive)) return 1;
  }
  // A lane alive here ran to the index limit without beating the best: the
  // serial walk stops there, with nothing changed either.
  return 1;
}

}  // namespace

// The side diagonals of a quick estimate: lane i walks diagonal t_i = 1,
// -1, 2, -2, ... in the order the serial walk takes them, all from k0 and
// the same best, one cell of every lane a step, in 16-bit lanes that add
// with saturation.
//
// Why 16 bits are enough: while a lane lives its sum lies in [-X, top], and
// one step moves it by a byte-sized score, so with |X| and |top| at most
// QUICK_SIDES_LANE_LIMIT no live sum and no sum of the step that ends or
// lifts a lane leaves the 16-bit range. Only a start value far below -X can
// saturate; it then stays more than a score below -X, and the lane dies on
// its first step as the serial one does.
//
// The scores of the four plain bases fit one table of 16 bytes (index 4x +
// y), looked up in one step. Other codes take a wrong entry of it; they are
// noted on the way, and such a walk is done again with a table of bytes for
// each s1 code met, all 32 s2 codes each (a lowercase or ambiguous base).
// A matrix entry beyond a byte leaves the answer to the serial walk.
bool VectorQuickSides(const Scoring &scoring, const unsigned char *a, const unsigned char *c, bool left, int delta,
                      int k0, int limit, int top, int e, int X) {
  if (delta < 4 || delta > 7 || k0 >= limit) return false;
  if (top > QUICK_SIDES_LANE_LIMIT || top < -QUICK_SIDES_LANE_LIMIT || X > QUICK_SIDES_LANE_LIMIT ||
      X < -QUICK_SIDES_LANE_LIMIT)
    return false;
  const int open = scoring.gap_open, ext = scoring.gap_extend;
  // Gap costs that are charges, small enough for the start values to stay
  // 32-bit sums: every lane then starts at or below the best.
  if (open > 0 || ext > 0 || open < -QUICK_SIDES_COST_LIMIT || ext < -QUICK_SIDES_COST_LIMIT) return false;
  // a diagonal that pairs a base with itself (one of these, at most)
  const long self = left ? static_cast<long>(c - a) : static_cast<long>(a - c);
  if (self != 0 && self >= -delta && self <= delta) return false;

  // Each lane starts at the best, charged a gap across to its diagonal; the
  // sums are taken in 32 bits and narrowed with saturation (see above).
  Lanes v;
  {
    const __m256i vbase = _mm256_set1_epi32(top + open);
    const __m256i vext = _mm256_set1_epi32(ext);
    const __m256i ve = _mm256_set1_epi32(e);
    const __m256i t0 = _mm256_setr_epi32(1, -1, 2, -2, 3, -3, 4, -4);
    const __m256i t1 = _mm256_setr_epi32(5, -5, 6, -6, 7, -7, 8, -8);
    const __m256i sum0 =
        _mm256_add_epi32(vbase, _mm256_mullo_epi32(vext, _mm256_abs_epi32(_mm256_sub_epi32(t0, ve))));
    const __m256i sum1 =
        _mm256_add_epi32(vbase, _mm256_mullo_epi32(vext, _mm256_abs_epi32(_mm256_sub_epi32(t1, ve))));
    v.sum = _mm256_permute4x64_epi64(_mm256_packs_epi32(sum0, sum1), 0xD8);
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    v.alive = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(2 * delta)), lane);
    v.floor = _mm256_set1_epi16(static_cast<short>(-X));
    v.top = _mm256_set1_epi16(static_cast<short>(top));
  }

  int *const *matrix = scoring.matrix;
  const __m128i vbyte_max = _mm_set1_epi32(127), vbyte_min = _mm_set1_epi32(-128);
  {
    // The plain bases, x and y in 0 .. 3.
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(matrix[0]));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(matrix[1]));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(matrix[2]));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(matrix[3]));
    const __m128i most = _mm_max_epi32(_mm_max_epi32(r0, r1), _mm_max_epi32(r2, r3));
    const __m128i least = _mm_min_epi32(_mm_min_epi32(r0, r1), _mm_min_epi32(r2, r3));
    const __m128i out = _mm_or_si128(_mm_cmpgt_epi32(most, vbyte_max), _mm_cmpgt_epi32(vbyte_min, least));
    if (!_mm_testz_si128(out, out)) return false;
    const __m128i table = _mm_packs_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
    unsigned codes1 = 0;                   // every s1 code met, or-ed
    __m128i codes2 = _mm_setzero_si128();  // every s2 code met, or-ed
    const int plain = WalkSides(v, a, c, left, delta, k0, limit, [&](unsigned x, __m128i y, bool *) {
      codes1 |= x;
      codes2 = _mm_or_si128(codes2, y);
      return _mm_shuffle_epi8(table,
                              _mm_or_si128(y, _mm_load_si128(reinterpret_cast<const __m128i *>(kRowIndex.p[x]))));
    });
    if (codes1 <= 3 && _mm_testz_si128(codes2, _mm_set1_epi8(static_cast<char>(0xFC)))) return plain == 1;
  }

  // Any code: a table for each s1 code, made the first time it is met.
  ByteRow rows_of[32];
  uint32_t have = 0;
  const __m256i vwide_max = _mm256_set1_epi32(127), vwide_min = _mm256_set1_epi32(-128);
  const __m256i vorder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int any = WalkSides(v, a, c, left, delta, k0, limit, [&](unsigned x, __m128i y, bool *fits) {
    if (!(have >> x & 1)) {
      const __m256i *const r = reinterpret_cast<const __m256i *>(matrix[x]);
      const __m256i v0 = _mm256_loadu_si256(r), v1 = _mm256_loadu_si256(r + 1);
      const __m256i v2 = _mm256_loadu_si256(r + 2), v3 = _mm256_loadu_si256(r + 3);
      const __m256i most = _mm256_max_epi32(_mm256_max_epi32(v0, v1), _mm256_max_epi32(v2, v3));
      const __m256i least = _mm256_min_epi32(_mm256_min_epi32(v0, v1), _mm256_min_epi32(v2, v3));
      const __m256i out =
          _mm256_or_si256(_mm256_cmpgt_epi32(most, vwide_max), _mm256_cmpgt_epi32(vwide_min, least));
      if (!_mm256_testz_si256(out, out)) *fits = false;
      const __m256i bytes = _mm256_permutevar8x32_epi32(
          _mm256_packs_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3)), vorder);
      _mm_store_si128(reinterpret_cast<__m128i *>(rows_of[x].lo), _mm256_castsi256_si128(bytes));
      _mm_store_si128(reinterpret_cast<__m128i *>(rows_of[x].hi), _mm256_extracti128_si256(bytes, 1));
      have |= uint32_t{1} << x;
    }
    const __m128i index = _mm_and_si128(y, _mm_set1_epi8(15));
    const __m128i lo = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(rows_of[x].lo)), index);
    const __m128i hi = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(rows_of[x].hi)), index);
    // bit 4 of each code, moved to the bit that the blend reads
    return _mm_blendv_epi8(lo, hi, _mm_slli_epi16(y, 3));
  });
  return any == 1;
}

// Diagonal 0 of a quick estimate: the running sum of sixteen cells is a
// prefix sum in 16-bit lanes, the first lane below -X ends the walk there,
// and the first lane holding the largest sum before it is the serial walk's
// last improvement when that sum beats the best (the serial walk moves only
// on a strictly better sum).
//
// Why 16 bits are enough: a step starts from a sum no lower than the
// smaller of -X and the incoming sum, and no higher than the incoming sum
// plus limit times the largest score, and adds sixteen byte-sized scores;
// with each of those within kBound every lane's sum stays within 16 bits,
// and so does the best.
int VectorQuickMain(const Scoring &scoring, const unsigned char *a, const unsigned char *c, bool left, int k,
                    int limit, int X, int *sum, int *top, int *last_k, bool *ended) {
  *ended = false;
  constexpr int kBound = 8000;
  if (k + 16 > limit || X > kBound || X < -kBound || *top > kBound || *top < -kBound || *sum > kBound ||
      *sum < -kBound)
    return k;
  // a caller without the run's copies (the tests) has the table made here
  alignas(16) signed char own[16];
  const signed char *plain = own;
  bool fits = true;
  int largest_score = INT_MIN;
  if (const ScoreBytes *bytes = scoring.bytes) {
    plain = bytes->plain;
    fits = bytes->plain_fits;
    largest_score = bytes->plain_largest;
  } else {
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) {
        const int v = scoring.matrix[x][y];
        fits = fits && v >= SCHAR_MIN && v <= SCHAR_MAX;
        own[4 * x + y] = static_cast<signed char>(v);
        largest_score = v > largest_score ? v : largest_score;
      }
  }
  if (!fits || static_cast<long>(largest_score) * limit > kBound) return k;
  const __m128i table = _mm_load_si128(reinterpret_cast<const __m128i *>(plain));

  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i vfloor = _mm256_set1_epi16(static_cast<short>(-X));
  int s = *sum, t = *top, improved = *last_k;
  for (; k + 16 <= limit; k += 16) {
    __m128i x, y;
    if (left) {
      x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a - k - 15)), reverse);
      y = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c - k - 15)), reverse);
    } else {
      x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k));
      y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + k));
    }
    // a lowercase or ambiguous base: the serial walk takes over here
    if (!_mm_testz_si128(_mm_or_si128(x, y), _mm_set1_epi8(static_cast<char>(0xFC)))) break;
    __m256i v = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(table, _mm_or_si128(_mm_slli_epi16(x, 2), y)));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // the low half's total carried into the high half, and the sum so far
    __m256i carry = _mm256_shufflehi_epi16(_mm256_permute2x128_si256(v, v, 0x08), 0xFF);
    carry = _mm256_unpackhi_epi64(carry, carry);
    v = _mm256_add_epi16(v, _mm256_add_epi16(carry, _mm256_set1_epi16(static_cast<short>(s))));
    const uint32_t below = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(vfloor, v)));
    const int cells = below ? __builtin_ctz(below) / 2 : 16;  // those before the first below the floor
    // The largest sum of those cells, and the first of them to hold it,
    // which beats the best when the largest does.
    const __m256i valid = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(cells)), lanes);
    __m256i m = _mm256_blendv_epi8(_mm256_set1_epi16(SHRT_MIN), v, valid);
    m = _mm256_max_epi16(m, _mm256_permute2x128_si256(m, m, 0x01));
    m = _mm256_max_epi16(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_max_epi16(m, _mm256_shuffle_epi32(m, 0xB1));
    m = _mm256_max_epi16(m, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(m, 0xB1), 0xB1));
    const int largest = static_cast<short>(_mm256_cvtsi256_si32(m));
    const uint32_t at = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(valid, _mm256_cmpeq_epi16(v, m))));
    const int first = k + __builtin_ctz(at | 0x80000000u) / 2;
    improved = largest > t ? first : improved;
    t = largest > t ? largest : t;
    if (cells < 16) {
      *ended = true;
      k += cells;
      break;
    }
    s = static_cast<short>(_mm256_extract_epi16(v, 15));
  }
  *sum = s;
  *top = t;
  *last_k = improved;
  return k;
}

#endif  // __x86_64__
