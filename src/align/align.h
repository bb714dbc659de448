// Alignment: the MA record, the chain alignment driver, the x-drop gapped
// extension, the path of a gapped region with its statistics, and the PSL
// blocks.
#pragma once

#include <cstdint>

#include "tuples/tuples.h"

struct feature;
struct ScoreBytes;

// One local alignment between a stretch of the query record (as seen on its
// strand) and a stretch of a second-set record. Inside an MA a tuple covers
// [end2 - size, end2) on the second sequence and [end2 - diag - size,
// end2 - diag) on the first.
struct MA {
  MA *next;
  tuple *tuples;
  int left1;
  int left2;
  int right1;
  int right2;
  // 64 bits: an alignment of a few million bases at the largest match cost
  // already passes the int range, and a record may hold 2^31 bases.
  int64_t score;
  float entropy;
  float mutual_information;
  // statistics block, cleared and refilled as a whole by filtering
  int mutations1[3];
  int transitions;
  int transversions;
  int gaps;
  int q_base_insert;
  int t_base_insert;
  int q_num_insert;
  int t_num_insert;
  int mutations2[3];
  int chunk1;
  int chunk2;
  char reverse;
  // Set by the limit on secondary alignments (--secondaries,
  // --secondary-ratio): the SAM mapping quality the alignment had beside
  // every alignment of its query, before the limit took some of them out,
  // and the most it may be given now, so that taking out rivals leaves the
  // placement no surer than it was.
  char mapq_capped;
  unsigned char mapq_cap;
};

// Columns of an MA's alignment: its aligned pairs and its gap columns, each
// gap column holding a base of one sequence (the alignment length of -d 2).
inline long MAColumns(const MA *ma) {
  const long len1 = ma->right1 - ma->left1, len2 = ma->right2 - ma->left2;
  return (len1 + len2 + ma->gaps) / 2;
}

// Percent identity as -d 2 and -d 4 write it (before their rounding to two
// decimals): 100 less the mismatches and gap columns per 100 columns.
inline double MAIdentity(const MA *ma) {
  const long len1 = ma->right1 - ma->left1, len2 = ma->right2 - ma->left2;
  const long mismatches = ma->transitions + ma->transversions, gaps = ma->gaps;
  return 100.0 - 100.0 * (2.0 * static_cast<double>(mismatches + gaps)) / static_cast<double>(len1 + len2 + gaps);
}

// Cells that must never win a maximum.
inline constexpr int MINUS_INFINITY = -1056964608;

// The MA of the run first .. last of `list` (after `before`, or at its head):
// it holds copies of the run, which leaves the list and goes back to its pool.
MA *CreateMA(int left1, int left2, int right1, int right2, tuple_list *list, tuple *before, tuple *first,
             tuple *last, int64_t score, feature *f);
// Frees the MA's tuple chain, then the MA.
void FreeMA(MA *ma);

// Diagnostic dumps of MAs with their tuples to standard error.
void DisplayMA(const MA *ma);
void DisplayMAList(const MA *head);

// ---------------------------------------------------------------------------
// Chain alignment driver.

// Turns one finished tuple list into MAs appended to the strand's list. The
// tuples an MA takes (copied) and the dropped ones leave the list and go back
// to their pool; the caller gives back whatever is left with the list.
void AlignTupleList(tuple_list *list, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                    feature *f);
// For a loop that aligns `list` and then the lists after it: fetches the
// next list's bases on s1 and s2 (around its first tuple, as far as the end
// extensions reach), the first tuple of the list after that, and the list
// after that one. Each step fetches from records the step before fetched,
// so that no step waits for memory; s1 is the indexed sequence, read
// anywhere, and so is s2 when its hits came from the second file's index
// rather than a scan. A null s1 leaves the bases out, for a loop that only
// hands the lists on.
void PrefetchTupleLists(const tuple_list *list, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                        int diagonal_offset);
// The periodic stretches a run of calls below has met: the stretch of some
// codes that starts at `begin` repeats a unit of `period` codes up to `end`
// (and no further when `closed`). Periodic stretches only shorten the
// arithmetic; every result is the one base by base.
struct PeriodicExtent {
  int period;  // 0: none found
  int length;
};
struct PeriodicStretches {
  static constexpr int KNOWN = 4;
  struct Known {
    const unsigned char *codes;
    int begin;
    int end;
    int period;
    bool closed;
  };
  Known known[KNOWN];  // the first `count` of them, the oldest replaced first
  int count = 0;
  int next = 0;
  // The period of codes[x ..] and how far, up to `limit`, it holds.
  PeriodicExtent At(const unsigned char *codes, int x, int limit);
};
// Gap-free score of a tuple, the matrix row being the s2 code. A tuple may
// span a whole record, hence the 64 bits.
int64_t TupleScore(const unsigned char *s1, int b1, const unsigned char *s2, int b2, int length);
int64_t TupleScore(const unsigned char *s1, int b1, const unsigned char *s2, int b2, int length,
                   PeriodicStretches *stretches);
// Trinucleotide entropy, in bits, of codes[begin .. begin + length): the
// low-complexity measure of -e (k is always 3).
double Entropy(const unsigned char *codes, int begin, int length, int k);
double Entropy(const unsigned char *codes, int begin, int length, int k, PeriodicStretches *stretches);

// ---------------------------------------------------------------------------
// Scoring of the gapped programming: the substitution matrix (row: the s1
// code, column: the s2 code), the two gap costs and the largest magnitude in
// the matrix. The kernels take it as an argument; their entry points read it
// from `gp` once. `bytes`, when given, holds byte copies of this very matrix
// for the bridge kernels (align/bridge.h), which otherwise make their own.

struct Scoring {
  int *const *matrix;
  int gap_open;
  int gap_extend;
  int max_cost;
  const ScoreBytes *bytes = nullptr;
};

// The run's scoring, as `gp` holds it now, with the byte copies made by
// MakeRunScoreBytes.
Scoring RunScoring();
// Makes the byte copies of the run's matrix, once it is final (after the
// composition rescale) and before any worker starts; the matrix must not
// change afterwards.
void MakeRunScoreBytes();

// ---------------------------------------------------------------------------
// X-drop gapped extension. All run in the strand record's buffer01 and
// allocate nothing. The extensions leave best and the positions alone unless
// a cell beats the incoming best; ExtendLeft reads the bases just before p1
// and p2 and moves the begins, ExtendRight reads from p1 and p2 on and moves
// the ends.

void ExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                 int *best, int *end1, int *end2, feature *f);
void ExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int X,
                int *best, int *begin1, int *begin2, feature *f);
// Best gapped score from (p1, p2) to (p1 + len1, p2 + len2) with the floor
// -c; -c when the band collapsed or would not fit in buffer01, a value near
// MINUS_INFINITY when the end diagonal was trimmed. The allowance c comes
// from tuple scores, which may pass the int range; the cells themselves stay
// 32-bit (see Bridge in xdrop.cpp).
int64_t BridgeTuples(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2, int64_t c,
                     feature *f);
// BridgeTuples for a caller that only needs the score when it exceeds `bar`:
// the same score when it does, and otherwise some value no greater than bar
// (the walk may stop as soon as that is certain).
int64_t BridgeTuplesAbove(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                          int64_t c, int64_t bar, feature *f);
// Whether BridgeTuplesAbove may stop early; cleared only by the tests that
// hold the chain driver's results against the full bridges.
inline bool settle_bridges = true;
// Gap-free estimates of the two extensions over the diagonals -delta .. delta.
// Besides the room given, they read up to delta bases of s2 on the other
// side of the start (before p2 to the right, from p2 on to the left): the
// segment the extension starts from, or the record around it.
void QuickExtendRight(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                      int X, int *best, int *end1, int *end2, feature *f);
void QuickExtendLeft(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                     int X, int *best, int *begin1, int *begin2, feature *f);

// ---------------------------------------------------------------------------
// Path of a gapped region. Statistics, alignment display and PSL blocks all
// walk the same path (align/walk.h); only what they do with each column
// differs.

enum RegionKind { REGION_LEFT = 0, REGION_BETWEEN = 1, REGION_RIGHT = 2 };
enum PathStep {
  STEP_PAIR = 0,    // s1[q1] aligned with s2[q2]
  STEP_S1_GAP = 1,  // s1[q1] against a gap
  STEP_S2_GAP = 2,  // s2[q2] against a gap
};

// One column of a path. `opening` marks the opening of a gap run (its first
// column in the direction the dynamic programming ran). q1 and q2 are the
// absolute positions of the column's bases; in a gap column the position of
// the gapped sequence is that of its next base in region order.
typedef void (*PathColumnFn)(void *context, int step, int q1, int q2, bool opening);

// Recomputes the path of a gapped region and hands its columns, from the
// region's start to its end, to `column`. For REGION_BETWEEN and REGION_RIGHT
// the region is [p1, p1 + len1) x [p2, p2 + len2); for REGION_LEFT p1 and p2
// are the region's ends: [p1 - len1, p1) x [p2 - len2, p2). `piece` names the
// caller in the traceback warnings ("* Warning : \"<piece> 1\""), for
// instance "alignment_SG_stats_Border_noflush()"; `bk_function` names it in
// the allocation message of the path record (unused for REGION_LEFT, whose
// columns are handed over as the traceback finds them). When the traceback
// finds no predecessor the warning is written, the columns already traced
// are handed over and the rest of the region is given up. A region with a
// negative length (overlapping tuples) has no path and hands over nothing.
// Frees the calling thread's work space of RegionPath (the next region
// allocates it again).
void ReleasePathBuffers();
// The first form takes the run's scoring.
void RegionPath(int kind, const char *piece, const char *bk_function, const unsigned char *s1, int p1, int len1,
                const unsigned char *s2, int p2, int len2, PathColumnFn column, void *context);
void RegionPath(const Scoring &scoring, int kind, const char *piece, const char *bk_function,
                const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                PathColumnFn column, void *context);

// ---------------------------------------------------------------------------
// PSL blocks: mode 4 blockCount, 3 blockSizes, 1 qStarts, 2 tStarts.

void write_PSL_blocks(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, int mode);
