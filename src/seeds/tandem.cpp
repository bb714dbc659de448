// Hits inside exact tandem arrays, settled a diagonal at a time (see
// tandem.h for why the tables may run ahead of the hits).
//
// An array [begin, end) of period p has p phases: the window of a pattern
// that starts at begin + phi, and every window p, 2p, ... bases further,
// have the same codes. The index of the indexed sequence files the windows
// of a phase, wholly inside the array, as one piece of the run of their
// key, provided no two phases share a key (then only that phase's windows
// of the array fall in the array's part of the run). A window of an array
// of the scanned record whose unit is a rotation of the indexed array's has
// the codes of one of its phases; so its hits in that array are that
// phase's piece of the run, and each of them but the one at the array's
// first window follows, on its diagonal, the hit of the previous window
// one base before.
#include "seeds/tandem.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/params.h"
#include "core/process.h"
#include "seeds/setindex.h"
#include "seeds/windowkeys.h"

namespace {

// The windows of one phase of an indexed array under one pattern: their key,
// and their piece of its run, from the first ending at or after begin + s
// to one past the last ending at or before end.
struct ArrayPhase {
  uint64_t key;
  int first;
  int past;
};

// An indexed array met by an array of the scanned record: the phase of the
// indexed array with the codes of the scanned array's phase psi is
// (psi + shift) mod period.
struct Meeting {
  int array;
  int shift;
};

// Where the smallest rotation of codes[0 .. p) starts: two units are
// rotations of each other when their smallest rotations are the same.
int smallest_rotation(const unsigned char *codes, int p) {
  int best = 0;
  for (int c = 1; c < p; ++c) {
    for (int j = 0; j < p; ++j) {
      const unsigned char x = codes[(c + j) % p], y = codes[(best + j) % p];
      if (x != y) {
        if (x < y) best = c;
        break;
      }
    }
  }
  return best;
}

bool window_key(int k, const unsigned char *codes, int y, uint64_t *key) {
  if (gp.bitweight[k] > MAX_TABLE_BITWEIGHT) return WideSeedKey(k, codes, y, key);
  const int narrow = SeedKey(k, codes, y);
  if (narrow < 0) return false;
  *key = static_cast<uint64_t>(narrow);
  return true;
}

template <class T>
void grow(T **array, int *room, int need, const char *what) {
  if (need <= *room) return;
  int r = *room ? *room : 16;
  while (r < need) r *= 2;
  T *grown = quon_alloc<T>(static_cast<size_t>(r), what, "TandemScan");
  if (*room) memcpy(grown, *array, static_cast<size_t>(*room) * sizeof(T));
  free(*array);
  *array = grown;
  *room = r;
}

}  // namespace

int TandemArrays(const unsigned char *codes, int len, PeriodicStretch **out) {
  const int n = FindPeriodicStretches(codes, len, out);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const PeriodicStretch st = (*out)[i];
    if (NextMasked(codes, st.begin, st.end) == st.end) (*out)[kept++] = st;
  }
  return kept;
}

int *UnitRotations(const unsigned char *codes, const PeriodicStretch *arrays, int n) {
  if (n == 0) return nullptr;
  int *rotations = quon_alloc<int>(static_cast<size_t>(n), "tandem", "TandemScan");
  for (int a = 0; a < n; ++a) rotations[a] = smallest_rotation(codes + arrays[a].begin, arrays[a].period);
  return rotations;
}

namespace {

// Whether the run's parameters let a run of hits be settled at once: a
// diagonal in a run is recent for every hit that reads it only when rho
// covers the difference of two spans and the diagonals around a hit.
bool runs_settle() {
  if (!tandem_runs || gp.nb_motifs > 32) return false;
  int low = INT_MAX, high = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) {
    low = std::min(low, gp.span[k]);
    high = std::max(high, gp.span[k]);
  }
  return gv.gv_rho >= high - low + gv.gv_delta + 1;
}

}  // namespace

bool TandemScanPays(const SetIndex *ix, const unsigned char *s1, int len1) {
  if (!runs_settle() || ix->narrays == 0) return false;
  PeriodicStretch *arrays;
  s1 = SeedCodes(s1);
  const int n = TandemArrays(s1, len1, &arrays);
  // the hits the arrays' runs hold, about n * m / p for two arrays of n and
  // m bases of one unit of p bases, against the positions of a scan
  double hits = 0;
  const unsigned char *set = SeedCodes(ix->codes);
  for (int a = 0; a < n; ++a) {
    const PeriodicStretch &x = arrays[a];
    const int p = x.period;
    const unsigned char *unit = s1 + x.begin + smallest_rotation(s1 + x.begin, p);
    for (int q = 0; q < ix->narrays; ++q) {
      const PeriodicStretch &y = ix->arrays[q];
      if (y.period != p || memcmp(unit, set + y.begin + ix->rotations[q], static_cast<size_t>(p)) != 0) continue;
      hits += static_cast<double>(x.end - x.begin) * (y.end - y.begin) / p;
    }
  }
  free(arrays);
  return hits > 4.0 * ix->size;
}

struct TandemScan {
  int nb = 0;
  int span[32] = {};
  const unsigned char *s1 = nullptr;
  int len1 = 0;
  const KeyList *lists = nullptr;
  // the indexed sequence's arrays, the smallest rotation of each unit, and
  // per pattern k and array a whether every phase is filed as above, its
  // phases at phases[k * period_sum + phase_base[a] + phi]
  PeriodicStretch *arrays1 = nullptr;
  int n1 = 0;
  int *rotation1 = nullptr;
  int *phase_base = nullptr;
  int period_sum = 0;
  bool *filed = nullptr;  // [k * n1 + a]
  ArrayPhase *phases = nullptr;
  // the scanned record's arrays; meetings[first[q * nb + k] ..
  // first[q * nb + k + 1]) are the indexed arrays array q meets under k,
  // in the order of their positions
  const unsigned char *s2 = nullptr;
  PeriodicStretch *arrays2 = nullptr;
  int n2 = 0;
  bool own_arrays2 = false;
  int *first = nullptr;
  int first_room = 0;
  Meeting *meetings = nullptr;
  int meetings_room = 0;
  int cursor = 0;
  // The runs whose hit of window pos - 1 did not leave its diagonal holding
  // a tuple at the hit's end (the diagonal's first hit, recorded alone):
  // their hit at pos is handled as any other, pending[k][in] holding their
  // stored positions in increasing order.
  int *pending[32][2] = {};
  int npending[32][2] = {};
  int pending_room[32][2] = {};
  int pending_pos[32] = {};
  int in[32] = {};
};

TandemScan *CreateTandemScan(const unsigned char *s1, int len1, const KeyList *lists) {
  if (!runs_settle()) return nullptr;
  PeriodicStretch *arrays = nullptr;
  const int n = TandemArrays(s1, len1, &arrays);
  if (n == 0) {
    free(arrays);
    return nullptr;
  }

  auto *t = quon_alloc<TandemScan>(1, "tandem", "TandemScan");
  new (t) TandemScan();
  t->nb = gp.nb_motifs;
  for (int k = 0; k < t->nb; ++k) t->span[k] = gp.span[k];
  t->s1 = s1;
  t->len1 = len1;
  t->lists = lists;
  t->arrays1 = arrays;
  t->n1 = n;
  t->rotation1 = quon_alloc<int>(static_cast<size_t>(n), "tandem", "TandemScan");
  t->phase_base = quon_alloc<int>(static_cast<size_t>(n), "tandem", "TandemScan");
  for (int a = 0; a < n; ++a) {
    t->rotation1[a] = smallest_rotation(s1 + arrays[a].begin, arrays[a].period);
    t->phase_base[a] = t->period_sum;
    t->period_sum += arrays[a].period;
  }
  t->filed = quon_alloc_zero<bool>(static_cast<size_t>(t->nb) * n, "tandem", "TandemScan");
  t->phases = quon_alloc<ArrayPhase>(static_cast<size_t>(t->nb) * t->period_sum, "tandem", "TandemScan");
  bool any = false;
  for (int k = 0; k < t->nb; ++k) {
    const int s = t->span[k];
    const KeyList &list = lists[k];
    for (int a = 0; a < n; ++a) {
      const PeriodicStretch &st = arrays[a];
      const int p = st.period;
      ArrayPhase *ph = t->phases + static_cast<size_t>(k) * t->period_sum + t->phase_base[a];
      bool ok = st.end - st.begin >= p + s;
      for (int phi = 0; ok && phi < p; ++phi) {
        ok = window_key(k, s1, st.begin + phi, &ph[phi].key);
        for (int other = 0; ok && other < phi; ++other) ok = ph[other].key != ph[phi].key;
        if (!ok) break;
        const int *run = list.listcompress + KeyRun(list, ph[phi].key);
        const int count = run[-1];
        ph[phi].first = static_cast<int>(std::lower_bound(run, run + count, st.begin + s) - run);
        ph[phi].past = static_cast<int>(std::upper_bound(run, run + count, st.end) - run);
        // every window of the phase inside the array is filed (none trimmed)
        const int last = st.begin + phi + s + (st.end - st.begin - phi - s) / p * p;
        const int expected = (last - (st.begin + phi + s)) / p + 1;
        ok = ph[phi].past - ph[phi].first == expected && run[ph[phi].first] == st.begin + phi + s;
      }
      t->filed[static_cast<size_t>(k) * n + a] = ok;
      any = any || ok;
    }
  }
  if (!any) {
    DeleteTandemScan(t);
    return nullptr;
  }
  return t;
}

void DeleteTandemScan(TandemScan *t) {
  if (!t) return;
  if (t->own_arrays2) free(t->arrays2);
  free(t->arrays1);
  free(t->rotation1);
  free(t->phase_base);
  free(t->filed);
  free(t->phases);
  free(t->first);
  free(t->meetings);
  for (auto &buffers : t->pending)
    for (int *b : buffers) free(b);
  t->~TandemScan();
  free(t);
}

void StartTandemRecord(TandemScan *t, const unsigned char *s2, int len2) {
  if (t->own_arrays2) free(t->arrays2);
  t->s2 = s2;
  if (s2 == t->s1 && len2 == t->len1) {
    t->arrays2 = t->arrays1;
    t->n2 = t->n1;
    t->own_arrays2 = false;
  } else {
    t->n2 = TandemArrays(s2, len2, &t->arrays2);
    t->own_arrays2 = true;
  }
  t->cursor = 0;
  for (int k = 0; k < t->nb; ++k) {
    t->npending[k][0] = t->npending[k][1] = 0;
    t->pending_pos[k] = -1;
  }
  grow(&t->first, &t->first_room, t->n2 * t->nb + 1, "tandem");
  int count = 0;
  t->first[0] = 0;
  uint64_t keys[TANDEM_MAX_PERIOD];
  for (int q = 0; q < t->n2; ++q) {
    const PeriodicStretch &st = t->arrays2[q];
    const int p = st.period;
    const int rotation = smallest_rotation(s2 + st.begin, p);
    for (int k = 0; k < t->nb; ++k) {
      bool ok = st.end - st.begin >= p + t->span[k];
      for (int psi = 0; ok && psi < p; ++psi) ok = window_key(k, s2, st.begin + psi, &keys[psi]);
      for (int a = 0; ok && a < t->n1; ++a) {
        const PeriodicStretch &ia = t->arrays1[a];
        if (ia.period != p || !t->filed[static_cast<size_t>(k) * t->n1 + a]) continue;
        if (memcmp(s2 + st.begin + rotation, t->s1 + ia.begin + t->rotation1[a], static_cast<size_t>(p)) != 0) continue;
        const int shift = ((t->rotation1[a] - rotation) % p + p) % p;
        const ArrayPhase *ph = t->phases + static_cast<size_t>(k) * t->period_sum + t->phase_base[a];
        bool same = true;
        for (int psi = 0; same && psi < p; ++psi) same = keys[psi] == ph[(psi + shift) % p].key;
        if (!same) continue;
        grow(&t->meetings, &t->meetings_room, count + 1, "tandem");
        t->meetings[count++] = Meeting{a, shift};
      }
      t->first[q * t->nb + k + 1] = count;
    }
  }
}

bool TandemRecordMeets(const TandemScan *t) { return t->n2 > 0 && t->first[t->n2 * t->nb] > 0; }

bool TandemWindow(TandemScan *t, int pos, int k) {
  while (t->cursor < t->n2 && t->arrays2[t->cursor].end <= pos) ++t->cursor;
  if (t->cursor == t->n2) return false;
  const PeriodicStretch &q = t->arrays2[t->cursor];
  const int i = t->cursor * t->nb + k;
  return pos >= q.begin && pos + t->span[k] <= q.end && t->first[i + 1] > t->first[i];
}

namespace {

// The stored positions of a key's run that pair with the window ending at
// off (PairsWith): a prefix of the run.
template <ScanKind pairing>
const int *paired_end(const int *run, const int *stop, int off, int L, int T) {
  if (pairing == SCAN_SELF) return std::lower_bound(run, stop, off - T);
  if (pairing == SCAN_SELF_REVERSE) return std::lower_bound(run, stop, L - off);
  return stop;
}

// The hits after the hit (R, off) that its diagonal's run still holds before
// one of its windows leaves its array, or the pair stops pairing.
template <ScanKind pairing>
int run_length(int R, int off, int L, int scanned_room, int indexed_end) {
  int n = std::min(scanned_room, indexed_end - R);
  // R + j < L - (off + j)
  if (pairing == SCAN_SELF_REVERSE) n = std::min(n, (L - off - R - 1) / 2);
  return n;
}

// After the hit (R, off), the n later hits of its run: when its diagonal
// holds a tuple that ends at the diagonal's last position, at or past off,
// each of them moves both ends up to its own end, so the last one leaves
// them at off + n. False, with nothing changed, when the diagonal is not
// so (its first hit, recorded alone): its next hit must be handled as such.
bool settle_run(HitContext *c, int R, int off, int n) {
  const int S = c->L + off - R;
  tuple *t = LastTuple(c, S);
  if (!t) return false;
  const int e = LastPos(c, S);
  if (t->end2 != e || e < off) return false;
  const int last = off + n;
  if (last > e) {
    t->size += last - e;
    t->end2 = last;
    SetLastPos(c, S, last);
  }
  c->f->nb_single_hit += n;
  return true;
}

}  // namespace

template <ScanKind pairing>
void TandemWindowHits(TandemScan *t, HitContext *c, const int *run, const int *stop, int off, int pos, int s, int k,
                      int T, int rho, int delta, bool lone_hits_tested) {
  const int L = c->L;
  const int *const end = paired_end<pairing>(run, stop, off, L, T);
  const PeriodicStretch &q = t->arrays2[t->cursor];
  const int p = q.period;
  const int psi = (pos - q.begin) % p;
  const bool inside = pos > q.begin;  // the window before is in the array too
  const int scanned_room = q.end - s - pos;

  const int in = t->in[k];
  const int *pend = t->pending[k][in];
  const int npend = t->pending_pos[k] == pos ? t->npending[k][in] : 0;
  int ip = 0;
  t->npending[k][1 - in] = 0;
  auto eager = [&](const int *from, const int *to) {
    if (from < to) WindowHits<pairing>(c, from, to, off, pos, s, T, rho, delta, lone_hits_tested);
  };
  // a hit handled as any other, whose run is then settled when it can be
  auto lead = [&](const int *x, int indexed_end) {
    eager(x, x + 1);
    const int n = run_length<pairing>(*x, off, L, scanned_room, indexed_end);
    if (n <= 0 || settle_run(c, *x, off, n)) return;
    int &count = t->npending[k][1 - in];
    grow(&t->pending[k][1 - in], &t->pending_room[k][1 - in], count + 1, "tandem");
    t->pending[k][1 - in][count++] = *x + 1;
  };

  const int *at = run;
  const ArrayPhase *phases = t->phases + static_cast<size_t>(k) * t->period_sum;
  const int i = t->cursor * t->nb + k;
  for (int m = t->first[i]; m < t->first[i + 1]; ++m) {
    const Meeting &meet = t->meetings[m];
    const PeriodicStretch &a = t->arrays1[meet.array];
    const ArrayPhase &ph = phases[t->phase_base[meet.array] + (psi + meet.shift) % p];
    const int *lo = std::min(run + ph.first, end), *hi = std::min(run + ph.past, end);
    eager(at, lo);
    const int *x = lo;
    if (!inside) {
      for (; x < hi; ++x) lead(x, a.end);
    } else {
      // the hit of the array's first window has no hit before it
      if (x < hi && *x == a.begin + s) lead(x++, a.end);
      // the others' runs are settled, but for those pending
      while (ip < npend && x < hi && pend[ip] < *x) ++ip;
      while (ip < npend && x < hi && pend[ip] <= hi[-1]) {
        const int R = pend[ip++];
        const int *y = x + (R - *x) / p;
        if (y < hi && *y == R) lead(y, a.end);
      }
    }
    at = std::max(at, hi);
  }
  eager(at, end);
  t->in[k] = 1 - in;
  t->pending_pos[k] = pos + 1;
}

template void TandemWindowHits<SCAN_SET>(TandemScan *, HitContext *, const int *, const int *, int, int, int, int,
                                         int, int, int, bool);
template void TandemWindowHits<SCAN_SELF>(TandemScan *, HitContext *, const int *, const int *, int, int, int, int,
                                          int, int, int, bool);
template void TandemWindowHits<SCAN_SELF_REVERSE>(TandemScan *, HitContext *, const int *, const int *, int, int,
                                                  int, int, int, int, int, bool);
