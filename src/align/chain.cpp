// Chain alignment driver: turns one tuple list of the hit detection into
// alignments, and owns the -O limit and the low-complexity measure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "sequence/sequence.h"

namespace {

int64_t plain_tuple_score(const unsigned char *s1, int b1, const unsigned char *s2, int b2, int length) {
  int *const *matrix = gp.gp_subst_matrix;
  int64_t score = 0;
  for (int k = 0; k < length; ++k) score += matrix[s2[b2 + k]][s1[b1 + k]];
  return score;
}

}  // namespace

// A tuple along a tandem array, or a stretch inside one, may be as long as
// the array, and an array of n bases gives about n / period such tuples:
// scored base by base they cost the square of the array. Over a stretch
// that repeats its unit, the score and the trinucleotide counts are the
// unit's times the units, plus the first bases of one more: exact, and
// read in one pass over the codes at the speed of memcmp. A call remembers
// the periodic stretches it met (PeriodicStretches), so that the tuples of
// one list, which all lie in the same arrays, do not check them again.
namespace {

inline constexpr int LONG_STRETCH = 512;

int gcd(int a, int b) {
  while (b) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

PeriodicExtent PeriodicStretches::At(const unsigned char *codes, int x, int limit) {
  for (int i = 0; i < count; ++i) {
    Known &k = known[i];
    if (k.codes != codes || x < k.begin || x >= k.end) continue;
    if (k.end - x < limit && !k.closed) {
      // known up to k.end only: carry the period on as far as it holds
      const int want = x + limit - k.end;
      const int more = CommonPrefix(codes + k.end - k.period, codes + k.end, want);
      k.end += more;
      k.closed = more < want;
    }
    return PeriodicExtent{k.period, std::min(limit, k.end - x)};
  }
  const int p = ProbePeriod(codes + x, limit, TANDEM_MAX_PERIOD, 32);
  if (p == 0) return PeriodicExtent{0, 0};
  const int m = PeriodicPrefix(codes + x, p, limit);
  known[next] = Known{codes, x, x + m, p, m < limit};
  next = (next + 1) % KNOWN;
  if (count < KNOWN) ++count;
  return PeriodicExtent{p, m};
}

int64_t TupleScore(const unsigned char *s1, int b1, const unsigned char *s2, int b2, int length,
                   PeriodicStretches *stretches) {
  int64_t score = 0;
  int done = 0;
  while (length - done >= LONG_STRETCH) {
    const PeriodicExtent e1 = stretches->At(s1, b1 + done, length - done);
    if (e1.period == 0) break;
    const PeriodicExtent e2 = stretches->At(s2, b2 + done, length - done);
    if (e2.period == 0) break;
    // both repeat with the least common multiple of their periods
    const int P = e1.period / gcd(e1.period, e2.period) * e2.period;
    const int m = std::min(e1.length, e2.length);
    if (m < 2 * P) break;
    const int64_t unit = plain_tuple_score(s1, b1 + done, s2, b2 + done, P);
    score += (m / P) * unit + plain_tuple_score(s1, b1 + done, s2, b2 + done, m % P);
    done += m;
  }
  return score + plain_tuple_score(s1, b1 + done, s2, b2 + done, length - done);
}

int64_t TupleScore(const unsigned char *s1, int b1, const unsigned char *s2, int b2, int length) {
  PeriodicStretches stretches;
  return TupleScore(s1, b1, s2, b2, length, &stretches);
}

void PrefetchTupleLists(const tuple_list *list, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                        int diagonal_offset) {
  const tuple_list *next = list->next;
  if (!next) return;
  if (const tuple_list *after = next->next) {
    __builtin_prefetch(after->next);
    __builtin_prefetch(after->tuples);
  }
  if (const tuple *t = next->tuples; t && s1) {
    const int reach = gv.gv_rho_delta;
    const int b1 = tuple_start1(t, diagonal_offset);
    const int from = std::max(b1 - reach, 0);
    const int to = std::min(b1 + t->size + reach, len1);
    for (int k = from; k < to; k += 64) __builtin_prefetch(s1 + k);
    // through the second file's index, the bases on s2 lie anywhere too
    const int b2 = tuple_start2(t);
    const int from2 = std::max(b2 - reach, 0);
    const int to2 = std::min(t->end2 + reach, len2);
    for (int k = from2; k < to2; k += 64) __builtin_prefetch(s2 + k);
  }
}

namespace {

inline int triplet_at(const unsigned char *s) {
  return 16 * gp_code_base[s[0]] + 4 * gp_code_base[s[1]] + gp_code_base[s[2]];
}

}  // namespace

double Entropy(const unsigned char *codes, int begin, int length, int k, PeriodicStretches *stretches) {
  (void)k;  // always trinucleotides
  if (length < 4) return 0.0;
  int freq[64] = {};
  const unsigned char *s = codes + begin;
  // The trinucleotide at offset 0 is not counted, but N below still includes it.
  int o = 1;
  const int end = length - 2;  // one past the offset of the last one counted
  while (end - o >= LONG_STRETCH) {
    const PeriodicExtent e = stretches->At(codes, begin + o, length - o);
    // the trinucleotides wholly inside the periodic codes repeat with them
    const int n = std::min(e.length - 2, end - o);
    if (e.period == 0 || n < 2 * e.period) break;
    int unit[64] = {};
    for (int j = 0; j < e.period; ++j) ++unit[triplet_at(s + o + j)];
    for (int c = 0; c < 64; ++c) freq[c] += (n / e.period) * unit[c];
    for (int j = 0; j < n % e.period; ++j) ++freq[triplet_at(s + o + j)];
    o += n;
  }
  for (; o < end; ++o) ++freq[triplet_at(s + o)];
  const double N = length - 2;
  double h = 0.0;
  for (int c : freq) {
    if (c > 0) {
      const double p = c / N;
      h -= p * log(p) / log(2.0);
    }
  }
  return h;
}

double Entropy(const unsigned char *codes, int begin, int length, int k) {
  PeriodicStretches stretches;
  return Entropy(codes, begin, length, k, &stretches);
}

namespace {

// Everything one call of the driver needs about its two sequences.
struct Chain {
  tuple_list *list;
  const unsigned char *s1;
  int len1;
  const unsigned char *s2;
  int len2;
  feature *f;
  int D;  // diagonal offset of the strand
  int X;
  int rho;
  int R;  // longest stretch an end extension may cover
  PeriodicStretches *stretches;

  int e1(const tuple *t) const { return tuple_end1(t, D); }
  int b1(const tuple *t) const { return tuple_start1(t, D); }
  int e2(const tuple *t) const { return tuple_end2(t); }
  int b2(const tuple *t) const { return tuple_start2(t); }

  int64_t Score(const tuple *t) const {
    if (t->size < LONG_STRETCH) return plain_tuple_score(s1, b1(t), s2, b2(t), t->size);
    return TupleScore(s1, b1(t), s2, b2(t), t->size, stretches);
  }

  bool Reaches(const tuple *a, const tuple *b) const {
    return b1(b) - e1(a) <= rho && b2(b) - e2(a) <= rho;
  }

  // Score of going from the end of a to the start of b. An overlap is only
  // estimated: the worst loss over it plus one gap across the diagonal shift.
  // Every test of the walk asks whether a link beats some bar, and uses the
  // link's score only when it does; `bar` is that bar, so that a bridge that
  // surely stays at or below it may stop early (BridgeTuplesAbove). Whatever
  // it then returns is at or below the bar too: every test takes the same
  // branch, and no score below its bar is used anywhere. An overlap may be
  // as long as a tuple, a whole record: its estimate is taken in 64 bits.
  int64_t Link(const tuple *a, const tuple *b, int64_t c, int64_t bar) const {
    const int g1 = b1(b) - e1(a);
    const int g2 = b2(b) - e2(a);
    if (g1 < 0 || g2 < 0)
      return static_cast<int64_t>(std::min(g1, g2)) * gp.gp_max_cost + gp.gp_gap_open +
             static_cast<int64_t>(gp.gp_gap_extend) * std::abs(static_cast<int64_t>(a->diag) - b->diag);
    return BridgeTuplesAbove(s1, e1(a), g1, s2, e2(a), g2, c, bar, f);
  }

  void ResolveOverlaps(tuple *a, tuple *b) const;
  void OLimit(int64_t T) const;
  void Close(tuple *pre, tuple *first, tuple *last, int64_t o) const;
  // Unlinks and frees the single tuple t that follows `before`.
  void Drop(tuple *before, tuple *t) const { RemoveTuples(list, before, t, t); }
};

void DumpTuple(feature *f, const tuple *t) {
  StrandPrint(f, stdout, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
              (long)tuple_start1(t), (long)tuple_end1(t), (long)tuple_start2(t), (long)t->end2, (long)t->diag,
              (long)t->size);
}

void Chain::ResolveOverlaps(tuple *a, tuple *b) const {
  if (e1(b) < b1(a) || e2(b) < b2(a)) {
    StrandWarning(f, "negative tuple size in RESOLVE_OVERLAPS");
    DumpTuple(f, a);
    DumpTuple(f, b);
    if (!f->log) fflush(nullptr);
    return;
  }
  if (b1(b) < e1(a) || b2(b) < e2(a)) {
    // The overlap is left to the gapped programming of later stages: both
    // tuples give up the larger of the two overlaps.
    const int v = std::max(e1(a) - b1(b), e2(a) - b2(b));
    b->size = std::max(b->size - v, 0);
    if (a->size >= v) {
      a->end2 -= v;
      a->size -= v;
    } else {
      a->end2 -= a->size;
      a->size = 0;
    }
  }
}

// Too many alignments in one score range raise the strand's threshold, so
// that a repetitive genome cannot flood the output. More than -O alignments
// scoring at least the bottom of the range are known: anything below that
// bottom cannot be among the -O best, while the range itself holds them.
// A score has at most 63 significant bits: one range each (SCORE_RANGES).
void Chain::OLimit(int64_t T) const {
  int k = 0;
  if (T > 0)
    while (k < SCORE_RANGES - 1 && (int64_t{1} << k) <= T) ++k;
  ++f->MAcount[k];
  const int64_t bottom = k > 0 ? (int64_t{1} << (k - 1)) - 1 : 0;
  if (f->MAcount[k] > gp.gp_nbO && f->min_score < bottom) {
    f->min_score = bottom;
    // the warning leaves the line of progress dots (which -q leaves out)
    if (!gp.gp_quiet) StrandPrint(f, stderr, "\n");
    StrandWarning(f, "-O limit reached => increasing score threshold");
    StrandPrint(f, stderr, "the score threshold is now = %ld\n", (long)f->min_score);
  }
}

// Entropy length of a stretch [B, E) of a sequence of length len: the base
// after the stretch takes part when the sequence has one.
inline int EntropyLength(int B, int E, int len) { return E - B + (E < len ? 1 : 0); }

void Chain::Close(tuple *pre, tuple *first, tuple *last, int64_t o) const {
  const int a1 = std::clamp(b1(first), 0, R);
  const int a2 = std::clamp(b2(first), 0, R);
  const int c1 = std::clamp(len1 - e1(last), 0, R);
  const int c2 = std::clamp(len2 - e2(last), 0, R);
  const int delta = gv.gv_delta;

  // The quick estimate walks side diagonals up to delta away, which reach
  // back into the segment on s2 (to the right) or past its start (to the
  // left); it is used only where those bases lie inside the record.
  const bool quick_left = a1 == R && a2 == R && len2 - b2(first) >= delta;
  const bool quick_right = c1 == R && c2 == R && e2(last) >= delta;

  int l = 0, B1 = b1(first), B2 = b2(first);
  if (quick_left)
    QuickExtendLeft(s1, b1(first), a1, s2, b2(first), a2, X, &l, &B1, &B2, f);
  else
    ExtendLeft(s1, b1(first), a1, s2, b2(first), a2, X, &l, &B1, &B2, f);
  int r = 0, E1 = e1(last), E2 = e2(last);
  if (quick_right)
    QuickExtendRight(s1, e1(last), c1, s2, e2(last), c2, X, &r, &E1, &E2, f);
  else
    ExtendRight(s1, e1(last), c1, s2, e2(last), c2, X, &r, &E1, &E2, f);

  // The extensions cover at most R bases of each sequence: their 32-bit
  // scores are bounded by R times the largest cost, far inside the range,
  // and only the segment's score o, a sum along the whole chain, needs 64
  // bits.
  const int64_t T = o + l + r;
  OLimit(T);

  if (T > f->min_score && Entropy(s1, B1, EntropyLength(B1, E1, len1), 3, stretches) > gp.gp_entropy &&
      Entropy(s2, B2, EntropyLength(B2, E2, len2), 3, stretches) > gp.gp_entropy) {
    // The estimates only decided; the alignment gets the exact extensions.
    if (quick_left) {
      l = 0;
      B1 = b1(first);
      B2 = b2(first);
      ExtendLeft(s1, b1(first), a1, s2, b2(first), a2, X, &l, &B1, &B2, f);
    }
    if (quick_right) {
      r = 0;
      E1 = e1(last);
      E2 = e2(last);
      ExtendRight(s1, e1(last), c1, s2, e2(last), c2, X, &r, &E1, &E2, f);
    }
    CreateMA(B1, B2, E1, E2, list, pre, first, last, o + l + r, f);
  } else {
    RemoveTuples(list, pre, first, last);
  }
}

}  // namespace

void AlignTupleList(tuple_list *list, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                    feature *f) {
  if (!list->tuples) return;
  PeriodicStretches stretches;
  const Chain ch{list, s1, len1, s2, len2, f, f->diagonal_offset, gp.gp_xdrop, gv.gv_rho, gv.gv_rho_delta, &stretches};
  const int X = ch.X;

  // The segment [first .. last] is always at the head of the list: whatever
  // came before it has been made into alignments or freed.
  tuple *first = list->tuples;
  tuple *last = first;
  int64_t o = ch.Score(first);
  tuple *prev = nullptr;
  int64_t o_prev = 0;
  tuple *nxt = first->next;

  while (nxt) {
    const int64_t J = ch.Score(nxt);
    const int64_t m = std::max(o, J);
    // o + Q > m holds exactly when the link beats m - o - J.
    const int64_t Q = ch.Link(last, nxt, J + X, m - o - J) + J;

    if (o + Q > m) {
      // Look further: a stronger tuple within reach may do better when the
      // ones before it are left out.
      bool jumped = false;
      tuple *before_u = nxt;
      for (tuple *u = nxt->next; u && ch.Reaches(last, u); before_u = u, u = u->next) {
        const int64_t K = ch.Score(u);
        if (K <= J) continue;
        // A > 0 when the link beats -K; Q + K + link < A when the second
        // link beats no more than A - Q - K - 1.
        const int64_t A = ch.Link(last, u, K + X, -K) + K;
        if (A > 0 && Q + K + ch.Link(nxt, u, K + X, A - Q - K - 1) < A) {
          ch.ResolveOverlaps(last, u);
          RemoveTuples(list, last, nxt, before_u);
          nxt = u;
          jumped = true;
          break;
        }
      }
      if (jumped) continue;
      ch.ResolveOverlaps(last, nxt);
      prev = last;
      o_prev = o;
      o += Q;
      last = nxt;
      nxt = last->next;
      continue;
    }

    // Replacement: nxt may do better in place of last.
    if (prev && ch.Reaches(prev, nxt)) {
      const int64_t P = ch.Link(prev, nxt, J + X, m - 1 - J - o_prev) + J + o_prev;
      if (P >= m) {
        ch.Drop(prev, last);
        ch.ResolveOverlaps(prev, nxt);
        o = P;
        last = nxt;
        nxt = last->next;
        continue;
      }
    }

    // Skip: the tuple after nxt may join in its place.
    if (tuple *u = nxt->next; u && ch.Reaches(last, u)) {
      const int64_t K = ch.Score(u);
      const int64_t Y = ch.Link(last, u, J + X, std::max(o, K) - 1 - o - K) + o + K;
      if (Y >= std::max(o, K)) {
        ch.Drop(last, nxt);
        ch.ResolveOverlaps(last, u);
        prev = last;
        o_prev = o;
        o = Y;
        last = u;
        nxt = u->next;
        continue;
      }
    }

    // Neither: close the weaker side.
    if (J < o) {
      tuple *after = nxt->next;
      if (J > f->min_score)
        ch.Close(last, nxt, nxt, J);
      else
        ch.Drop(last, nxt);
      nxt = after;
    } else {
      if (o > f->min_score)
        ch.Close(nullptr, first, last, o);
      else
        RemoveTuples(list, nullptr, first, last);
      first = last = nxt;
      o = J;
      prev = nullptr;
      nxt = first->next;
    }
  }

  ch.Close(nullptr, first, last, o);
}
