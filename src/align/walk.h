// The walk over an MA's path: the left border, each tuple, the gapped region
// between two tuples and the right border, column by column from left to
// right. The statistics of filtering, the alignment text and the PSL blocks
// are actions over this one walk; a new alignment format is one more action.
#pragma once

#include "align/align.h"

// The piece of an MA a column belongs to: the three kinds of gapped region,
// or a tuple (whose columns are all pairs).
inline constexpr int PIECE_TUPLE = 3;

// Code standing for the missing base of a gap column.
inline constexpr unsigned char GAP_CODE = 255;

// One column of an MA's path.
struct MAColumn {
  int kind;         // STEP_PAIR, STEP_S1_GAP or STEP_S2_GAP
  int piece;        // REGION_LEFT, REGION_BETWEEN, REGION_RIGHT or PIECE_TUPLE
  int q1;           // position in s1 (see PathColumnFn for gap columns)
  int q2;           // position in s2
  unsigned char c1; // s1[q1], GAP_CODE for an s2 gap column
  unsigned char c2; // s2[q2], GAP_CODE for an s1 gap column
  bool opening;     // first column of a gap run, as the programming ran
};

// How a walk names itself in the traceback warnings and in the allocation
// message of the path record, one name of each kind per region kind.
struct WalkNames {
  const char *piece[3];
  const char *bk_function[3];
};

namespace walk_detail {

template <class Action>
struct RegionContext {
  Action *action;
  const unsigned char *s1;
  const unsigned char *s2;
  int piece;
};

template <class Action>
void region_column(void *context, int step, int q1, int q2, bool opening) {
  const RegionContext<Action> &c = *static_cast<RegionContext<Action> *>(context);
  const MAColumn column{step,
                        c.piece,
                        q1,
                        q2,
                        step == STEP_S2_GAP ? GAP_CODE : c.s1[q1],
                        step == STEP_S1_GAP ? GAP_CODE : c.s2[q2],
                        opening};
  (*c.action)(column);
}

}  // namespace walk_detail

// Hands the columns of one gapped region (see RegionPath for the region and
// the names) to `action`, a callable taking a const MAColumn &.
template <class Action>
void WalkRegion(int kind, const char *piece, const char *bk_function, const unsigned char *s1, int p1, int len1,
                const unsigned char *s2, int p2, int len2, Action &action) {
  walk_detail::RegionContext<Action> context{&action, s1, s2, kind};
  RegionPath(kind, piece, bk_function, s1, p1, len1, s2, p2, len2, walk_detail::region_column<Action>, &context);
}

// Hands the columns of `len` pairs s1[p1 + k], s2[p2 + k] to `action`.
template <class Action>
inline void WalkPairs(const unsigned char *s1, int p1, const unsigned char *s2, int p2, int len, Action &action) {
  for (int k = 0; k < len; ++k)
    action(MAColumn{STEP_PAIR, PIECE_TUPLE, p1 + k, p2 + k, s1[p1 + k], s2[p2 + k], false});
}

// Walks the whole path of `ma`. The tuples' first-sequence positions are
// moved by `offset1`; the borders reach ma->left1/left2 and ma->right1/right2
// as they stand. Without `gapped` only the tuples are walked.
template <class Action>
void WalkMA(const unsigned char *s1, const unsigned char *s2, int offset1, const MA *ma, const WalkNames &names,
            Action &action, bool gapped = true) {
  const tuple *t = ma->tuples;
  if (gapped && t) {
    const int start1 = tuple_start1(t) + offset1;
    const int start2 = tuple_start2(t);
    if (start1 > ma->left1 && start2 > ma->left2)
      WalkRegion(REGION_LEFT, names.piece[REGION_LEFT], names.bk_function[REGION_LEFT], s1, start1,
                 start1 - ma->left1, s2, start2, start2 - ma->left2, action);
  }
  for (; t; t = t->next) {
    const int end1 = tuple_end1(t) + offset1;
    const int end2 = tuple_end2(t);
    WalkPairs(s1, end1 - t->size, s2, end2 - t->size, t->size, action);
    if (!gapped) continue;
    if (const tuple *n = t->next) {
      const int next1 = tuple_start1(n) + offset1;
      const int next2 = tuple_start2(n);
      WalkRegion(REGION_BETWEEN, names.piece[REGION_BETWEEN], names.bk_function[REGION_BETWEEN], s1, end1,
                 next1 - end1, s2, end2, next2 - end2, action);
    } else if (ma->right1 > end1 && ma->right2 > end2) {
      WalkRegion(REGION_RIGHT, names.piece[REGION_RIGHT], names.bk_function[REGION_RIGHT], s1, end1,
                 ma->right1 - end1, s2, end2, ma->right2 - end2, action);
    }
  }
}

// The columns of an MA's path as a CIGAR, aligned rows or a list of variants
// need them: every base of the MA's two ranges in exactly one column, from
// left to right, whatever the path. A base the path skips (a border region
// that was not walked, a region given up after a traceback warning) comes
// against a gap, and a column over bases already handed on (overlapping
// tuples) or beyond the MA's ends is left out. The columns handed to the
// action are pairs, STEP_S1_GAP (s1[q1] against a gap, q2 the next base of
// s2) and STEP_S2_GAP (s2[q2] against a gap, q1 the next base of s1);
// `opening` marks the first of a run of one kind of gap.
template <class Action>
class CoveringColumns {
 public:
  CoveringColumns(const unsigned char *s1, const unsigned char *s2, const MA *ma, Action &action)
      : s1_(s1), s2_(s2), next1_(ma->left1), next2_(ma->left2), end1_(ma->right1), end2_(ma->right2),
        action_(action) {}

  void operator()(const MAColumn &c) {
    const bool new1 = c.kind != STEP_S2_GAP && c.q1 >= next1_ && c.q1 < end1_;
    const bool new2 = c.kind != STEP_S1_GAP && c.q2 >= next2_ && c.q2 < end2_;
    if (c.kind == STEP_PAIR && new1 && new2) {
      insert_through(c.q1 - 1, c.piece);
      delete_through(c.q2 - 1, c.piece);
      last_ = STEP_PAIR;
      action_(MAColumn{STEP_PAIR, c.piece, c.q1, c.q2, s1_[c.q1], s2_[c.q2], false});
      next1_ = c.q1 + 1;
      next2_ = c.q2 + 1;
    } else if (new1) {
      insert_through(c.q1, c.piece);
    } else if (new2) {
      delete_through(c.q2, c.piece);
    }
  }

  // Hands on the bases that no column reached, against gaps.
  void Finish() {
    insert_through(end1_ - 1, REGION_RIGHT);
    delete_through(end2_ - 1, REGION_RIGHT);
  }

 private:
  void insert_through(int q1, int piece) {
    for (; next1_ <= q1; ++next1_) {
      const bool opening = last_ != STEP_S1_GAP;
      last_ = STEP_S1_GAP;
      action_(MAColumn{STEP_S1_GAP, piece, next1_, next2_, s1_[next1_], GAP_CODE, opening});
    }
  }
  void delete_through(int q2, int piece) {
    for (; next2_ <= q2; ++next2_) {
      const bool opening = last_ != STEP_S2_GAP;
      last_ = STEP_S2_GAP;
      action_(MAColumn{STEP_S2_GAP, piece, next1_, next2_, GAP_CODE, s2_[next2_], opening});
    }
  }

  const unsigned char *s1_;
  const unsigned char *s2_;
  // the next base of each sequence not yet in a column, and the MA's ends
  int next1_, next2_;
  int end1_, end2_;
  int last_ = -1;  // the kind of the last column handed on
  Action &action_;
};

// Walks the whole path of `ma` (offset 0: s1 is the first-file record as
// aligned) through CoveringColumns.
template <class Action>
void WalkMACovering(const unsigned char *s1, const unsigned char *s2, const MA *ma, const WalkNames &names,
                    Action &action) {
  CoveringColumns<Action> covering(s1, s2, ma, action);
  WalkMA(s1, s2, 0, ma, names, covering);
  covering.Finish();
}
