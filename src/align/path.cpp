// The path of a gapped region.
//
// An MA keeps only its tuples; whatever lies before, between and after them
// is recomputed here whenever the path is needed. Statistics, the alignment
// text and the PSL blocks all walk the very same path (align/walk.h), so the
// dynamic programming and its traceback exist once and the callers only say
// what a column means to them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "core/process.h"
#include "core/params.h"

namespace {

// Work space of the region paths, one per thread and reused from region to
// region: a region never allocates unless it is larger than every region of
// its thread before it. A plain record with no destructor: registering a
// thread-exit destructor allocates, and a failure there would abort the
// process instead of ending it with an allocation message. A strand thread
// gives its buffers back with ReleasePathBuffers before it ends.
struct PathBuffers {
  int *M;
  int *I;
  size_t cells;
  int *bk;
  size_t steps;
};
thread_local PathBuffers buffers = {nullptr, nullptr, 0, nullptr, 0};

void ensure_tables(size_t cells) {
  if (cells <= buffers.cells) return;
  free(buffers.M);
  free(buffers.I);
  buffers.M = buffers.I = nullptr;
  buffers.cells = 0;
  // the tables are the band of the region; they fail like every table does
  buffers.M = quon_alloc<int>(cells, "itable", "int_directtable");
  buffers.I = quon_alloc<int>(cells, "itable", "int_directtable");
  buffers.cells = cells;
}

void ensure_steps(size_t steps, const char *bk_function) {
  if (steps <= buffers.steps) return;
  free(buffers.bk);
  buffers.bk = nullptr;
  buffers.steps = 0;
  buffers.bk = quon_alloc<int>(steps, "bk", bk_function);
  buffers.steps = steps;
}

// A recorded step: the kind in the low bits, the opening flag above them.
constexpr int OPENING_BIT = 4;

}  // namespace

void ReleasePathBuffers() {
  free(buffers.M);
  free(buffers.I);
  free(buffers.bk);
  buffers = {nullptr, nullptr, 0, nullptr, 0};
}

void RegionPath(const Scoring &scoring, int kind, const char *piece, const char *bk_function,
                const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                PathColumnFn column, void *context) {
  if (len1 < 0 || len2 < 0) return;
  if (len1 == 0 && len2 == 0) return;
  const bool left = kind == REGION_LEFT;
  const int D = gv.gv_delta + 1;
  const int delta = len2 - len1;
  int lo = -D, hi = D;
  if (kind == REGION_BETWEEN) {
    lo = std::min(0, delta) - D;
    hi = std::max(0, delta) + D;
  }
  // diagonals beyond the region's sides hold no cell at all
  lo = std::max(lo, -len1);
  hi = std::min(hi, len2);
  const int width = hi - lo + 1;
  const int layers = std::min(len1, len2) + 1;
  ensure_tables(static_cast<size_t>(layers) * static_cast<size_t>(width));
  int *const M = buffers.M;
  int *const I = buffers.I;
  int *const *const matrix = scoring.matrix;
  const int open = scoring.gap_open;
  const int ext = scoring.gap_extend;

  // x(i), y(j): the i-th and j-th bases from the start point of the walk
  // (leftwards from the tuple for a left border).
  const long dir = left ? -1 : 1;
  const unsigned char *const x0 = left ? s1 + p1 : s1 + p1 - 1;
  const unsigned char *const y0 = left ? s2 + p2 : s2 + p2 - 1;
  auto X = [&](int i) { return x0 + dir * i; };
  auto Y = [&](int j) { return y0 + dir * j; };

  // layer 0: the start cell and the cells reached by one gap from it
  for (int d = lo; d <= hi; ++d) {
    const int k = d < 0 ? -d : d;
    M[d - lo] = d == 0 ? 0 : MINUS_INFINITY;
    I[d - lo] = d == 0 ? MINUS_INFINITY : open + (k - 1) * ext;
  }
  for (int t = 1; t < layers; ++t) {
    const int *Mp = M + static_cast<size_t>(t - 1) * width;
    const int *Ip = I + static_cast<size_t>(t - 1) * width;
    int *Mc = M + static_cast<size_t>(t) * width;
    int *Ic = I + static_cast<size_t>(t) * width;
    for (int d = hi; d >= lo; --d) {
      const int idx = d - lo;
      const int i = t + std::max(0, -d);
      const int j = t + std::max(0, d);
      if (i > len1 || j > len2) {
        Mc[idx] = Ic[idx] = MINUS_INFINITY;
        continue;
      }
      const unsigned char *a = X(i);
      const unsigned char *b = Y(j);
      // a base is never aligned with itself in a self-comparison
      Mc[idx] = a == b ? MINUS_INFINITY : matrix[*a][*b] + std::max(Mp[idx], Ip[idx]);
    }
    // the gap state reads the same layer towards diagonal 0, so 0 comes first
    auto gap_cell = [&](int d, int mup, int iup, int mleft, int ileft) {
      const int idx = d - lo;
      if (t + std::max(0, -d) > len1 || t + std::max(0, d) > len2) return;
      Ic[idx] = std::max(std::max(mup + open, mleft + open), std::max(iup + ext, ileft + ext));
    };
    {
      const int idx = -lo;
      const int mup = hi >= 1 ? Mp[idx + 1] : MINUS_INFINITY, iup = hi >= 1 ? Ip[idx + 1] : MINUS_INFINITY;
      const int ml = lo <= -1 ? Mp[idx - 1] : MINUS_INFINITY, il = lo <= -1 ? Ip[idx - 1] : MINUS_INFINITY;
      gap_cell(0, mup, iup, ml, il);
    }
    for (int d = 1; d <= hi; ++d) {
      const int idx = d - lo;
      const int mup = d + 1 <= hi ? Mp[idx + 1] : MINUS_INFINITY, iup = d + 1 <= hi ? Ip[idx + 1] : MINUS_INFINITY;
      gap_cell(d, mup, iup, Mc[idx - 1], Ic[idx - 1]);
    }
    for (int d = -1; d >= lo; --d) {
      const int idx = d - lo;
      const int ml = d - 1 >= lo ? Mp[idx - 1] : MINUS_INFINITY, il = d - 1 >= lo ? Ip[idx - 1] : MINUS_INFINITY;
      gap_cell(d, Mc[idx + 1], Ic[idx + 1], ml, il);
    }
  }

  auto cell = [&](const int *T, int i, int j) {
    const int d = j - i;
    if (d < lo || d > hi) return MINUS_INFINITY;
    return T[static_cast<size_t>(std::min(i, j)) * width + (d - lo)];
  };

  // Traceback from the far corner. A left border hands each column over as
  // it is found (that is already region order); the other kinds record the
  // steps and replay them from the region's start.
  if (!left) ensure_steps(static_cast<size_t>(len1) + len2 + 1, bk_function);
  int *const bk = buffers.bk;
  int nsteps = 0;
  auto step = [&](int kind_of_step, bool opening, int i, int j) {
    if (left)
      column(context, kind_of_step, p1 - i, p2 - j, opening);
    else
      bk[nsteps++] = kind_of_step | (opening ? OPENING_BIT : 0);
  };

  int i = len1, j = len2;
  bool in_m = left || cell(M, i, j) >= cell(I, i, j);
  bool abandoned = false;
  while (i > 0 && j > 0) {
    if (in_m) {
      const int s = matrix[*X(i)][*Y(j)];
      const int m = cell(M, i, j);
      if (cell(M, i - 1, j - 1) + s == m) {
      } else if (cell(I, i - 1, j - 1) + s == m) {
        in_m = false;
      } else {
        quon_warning("%s %d", piece, 1);
        abandoned = true;
        break;
      }
      step(STEP_PAIR, false, i, j);
      --i;
      --j;
    } else {
      const int v = cell(I, i, j);
      if (cell(M, i, j - 1) + open == v) {
        step(STEP_S2_GAP, true, i, j);
        in_m = true;
        --j;
      } else if (cell(M, i - 1, j) + open == v) {
        step(STEP_S1_GAP, true, i, j);
        in_m = true;
        --i;
      } else if (cell(I, i, j - 1) + ext == v) {
        step(STEP_S2_GAP, false, i, j);
        --j;
      } else if (cell(I, i - 1, j) + ext == v) {
        step(STEP_S1_GAP, false, i, j);
        --i;
      } else {
        quon_warning("%s %d", piece, 2);
        abandoned = true;
        break;
      }
    }
  }
  if (!abandoned) {
    // What is left of one sequence is a single gap run at the start of the
    // walk; its opening is the column next to the start point.
    const int rest_kind = i > 0 ? STEP_S1_GAP : STEP_S2_GAP;
    for (; i > 0; --i) step(rest_kind, i == 1, i, j);
    for (; j > 0; --j) step(rest_kind, j == 1, i, j);
  }
  if (left) return;

  // Replay from the start of what was traced: the region's start, or the
  // cell where the traceback gave up.
  int q1 = p1 + i, q2 = p2 + j;
  for (int n = nsteps - 1; n >= 0; --n) {
    const int kind_of_step = bk[n] & (OPENING_BIT - 1);
    const bool opening = (bk[n] & OPENING_BIT) != 0;
    column(context, kind_of_step, q1, q2, opening);
    if (kind_of_step != STEP_S2_GAP) ++q1;
    if (kind_of_step != STEP_S1_GAP) ++q2;
  }
}

void RegionPath(int kind, const char *piece, const char *bk_function, const unsigned char *s1, int p1, int len1,
                const unsigned char *s2, int p2, int len2, PathColumnFn column, void *context) {
  RegionPath(RunScoring(), kind, piece, bk_function, s1, p1, len1, s2, p2, len2, column, context);
}
