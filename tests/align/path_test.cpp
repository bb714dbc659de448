// Region paths, the statistics counted along them, and the PSL blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "align/align.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/params.h"
#include "testutil.h"

namespace {

// A recorded column: 'P' pair, 'D' s1 base against a gap, 'I' s2 base against
// a gap; lower case for a gap column that is no opening.
struct Recorder {
  // One letter for each column handed over, in the order RegionPath delivers them.
  std::string path;
  // Runs parallel to path: entry k holds the s1 and s2 positions that came with column k.
  std::vector<std::pair<int, int>> positions;
};

// Callback for RegionPath; context must point to a Recorder. The opening flag matters only on gap
// columns, where it keeps the capital letter, so a run of three s2 bases that opens once is stored
// as "Iii".
void Record(void *context, int step, int q1, int q2, bool opening) {
  Recorder &r = *static_cast<Recorder *>(context);
  char c = step == STEP_PAIR ? 'P' : step == STEP_S1_GAP ? 'D' : 'I';
  if (step != STEP_PAIR && !opening) c = static_cast<char>(c - 'A' + 'a');
  r.path += c;
  r.positions.emplace_back(q1, q2);
}

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    gv.gv_delta = 6;
    // Zeroed memory matters here: the tests compare absolute counts, so the counters in f and ma
    // have to start at 0.
    f = static_cast<feature *>(calloc(1, sizeof(feature)));
    CreateJointTable(f);
    ma = static_cast<MA *>(calloc(1, sizeof(MA)));
  }
  void TearDown() override {
    // Both blocks are reached through f, so they must go before f itself.
    free(f->triplets_joint);
    free(f->joint_cells);
    free(f);
    free(ma);
  }
  int Sum(const int *table, int n) { return std::accumulate(table, table + n, 0); }
  feature *f = nullptr;
  MA *ma = nullptr;
  // Handed to the statistics functions by address, so their state carries over from one call to
  // the next within a test. GoogleTest builds a new fixture for each test, which brings them back
  // to the reset value.
  int reg1 = REGISTER_RESET, reg2 = REGISTER_RESET, reg_ident = REGISTER_RESET;
};

struct PathCase {
  const char *name;
  // One of the REGION_ constants. It decides what p1 and p2 mean: the start of the region, or for
  // REGION_LEFT the position just past its end.
  int kind;
  const char *s1;
  int p1, len1;
  const char *s2;
  int p2, len2;
  bool same_array;  // s2 is s1 itself (a self-comparison)
  const char *path;
};

TEST_F(PathTest, PathsAndTieBreaks) {
  const PathCase cases[] = {
      {"empty between region", REGION_BETWEEN, "A", 0, 0, "A", 0, 0, false, ""},
      {"s2 run alone opens once at the start", REGION_BETWEEN, "A", 0, 0, "ACG", 0, 3, false, "Iii"},
      {"s1 run alone in a right border", REGION_RIGHT, "ACG", 0, 3, "A", 0, 0, false, "Ddd"},
      // equal scores for the gap first or last: M >= I at the corner puts it first
      {"tie puts the gap at the start", REGION_BETWEEN, "AA", 0, 2, "A", 0, 1, false, "DP"},
      {"one-base deletion in s2", REGION_BETWEEN, "TGA", 0, 3, "TA", 0, 2, false, "PDP"},
      {"identical bridge is all diagonal", REGION_BETWEEN, "ACGT", 0, 4, "ACGT", 0, 4, false, "PPPP"},
      // a left border is traced from its start; the leftover run lies next to the tuple
      {"left border keeps the leftover run next to the tuple", REGION_LEFT, "AA", 2, 2, "A", 1, 1, false, "PD"},
      // a base may not pair with itself: the last cell would pair s1[2] with s2[2]
      {"self-comparison never pairs a base with itself", REGION_BETWEEN, "AAAA", 0, 3, nullptr, 1, 2, true, "PPD"},
      {"negative length has no path", REGION_BETWEEN, "AAAA", 2, -1, "AAAA", 0, 2, false, ""},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> a = Codes(c.s1);
    // A self-comparison case has a null s2, so Codes must not be called on it; b is then only an
    // unused copy.
    std::vector<unsigned char> b = c.same_array ? a : Codes(c.s2);
    // The copy in b would have another address; a self-comparison has to pass the very same array
    // twice.
    const unsigned char *s2 = c.same_array ? a.data() : b.data();
    Recorder r;
    RegionPath(c.kind, "test()", "test", a.data(), c.p1, c.len1, s2, c.p2, c.len2, Record, &r);
    EXPECT_EQ(r.path, c.path);
    // the columns walk the region from its start to its end, base after base
    int q1 = c.kind == REGION_LEFT ? c.p1 - c.len1 : c.p1;
    // A left border is given by its end, so its start lies len2 bases back: with p2 = 1 and len2 =
    // 1 the walk begins at 0.
    int q2 = c.kind == REGION_LEFT ? c.p2 - c.len2 : c.p2;
    for (size_t k = 0; k < r.path.size(); ++k) {
      EXPECT_EQ(r.positions[k], std::make_pair(q1, q2)) << "column " << k;
      const char s = r.path[k];
      // A pair moves on both sequences, a gap column on one only. "DP" from (0, 0) expects columns
      // at (0, 0) and (1, 0) and finishes at (2, 1).
      if (s != 'I' && s != 'i') ++q1;
      if (s != 'D' && s != 'd') ++q2;
    }
    // An empty path is left out because of the negative length case: nothing was walked, and 0
    // would not equal a len1 of -1.
    if (!r.path.empty()) {
      EXPECT_EQ(q1 - (c.kind == REGION_LEFT ? c.p1 - c.len1 : c.p1), c.len1);
      EXPECT_EQ(q2 - (c.kind == REGION_LEFT ? c.p2 - c.len2 : c.p2), c.len2);
    }
  }
}

// The same recurrence over the whole rectangle, cells off the band at minus
// infinity: the corner value the banded tables must reach.
int FullRectangleCorner(int kind, const std::vector<unsigned char> &a, int p1, int len1,
                        const std::vector<unsigned char> &b, int p2, int len2, bool want_m) {
  // delta is the diagonal of the corner. Between two tuples the band is stretched to hold both
  // diagonal 0 and delta, so the corner is inside whatever the lengths; for a border it is fixed
  // at -D .. D and the corner can fall outside.
  const int D = gv.gv_delta + 1, delta = len2 - len1;
  const int lo = kind == REGION_BETWEEN ? std::min(0, delta) - D : -D;
  const int hi = kind == REGION_BETWEEN ? std::max(0, delta) + D : D;
  const int open = gp.gp_gap_open, ext = gp.gp_gap_extend;
  std::vector<std::vector<int>> M(len1 + 1, std::vector<int>(len2 + 1, MINUS_INFINITY)), I = M;
  for (int i = 0; i <= len1; ++i)
    for (int j = 0; j <= len2; ++j) {
      if (j - i < lo || j - i > hi) continue;
      if (i == 0 && j == 0) {
        // I[0][0] stays at minus infinity, so a gap run that starts at the corner has to pay for
        // its opening.
        M[0][0] = 0;
      } else if (i == 0 || j == 0) {
        // One of i and j is 0 here, so i + j is the length of the run. With costs -16 and -4,
        // three bases give -16 + 2 * -4 = -24.
        I[i][j] = open + (i + j - 1) * ext;
      } else {
        // A left border is read backwards from p1, where i = 1 is the base just before it; the
        // other kinds read forwards, where i = 1 is the base at p1.
        const int x = kind == REGION_LEFT ? a[p1 - i] : a[p1 + i - 1];
        const int y = kind == REGION_LEFT ? b[p2 - j] : b[p2 + j - 1];
        M[i][j] = gp.gp_subst_matrix[x][y] + std::max(M[i - 1][j - 1], I[i - 1][j - 1]);
        // One table serves gaps in either sequence, so a run that turns from one sequence to the
        // other goes on at the extension cost and pays no second opening.
        I[i][j] = std::max(std::max(M[i - 1][j] + open, M[i][j - 1] + open),
                           std::max(I[i - 1][j] + ext, I[i][j - 1] + ext));
      }
    }
  return want_m ? M[len1][len2] : std::max(M[len1][len2], I[len1][len2]);
}

// Scores the handed-over columns with the costs of the recurrence.
int PathScore(const Recorder &r, const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  int score = 0;
  for (size_t k = 0; k < r.path.size(); ++k) {
    const char c = r.path[k];
    // Pairs are looked up by their recorded positions, so a wrong position shows as a wrong score.
    // Gap columns need only the case of their letter: "Ddd" costs one opening and two extensions.
    if (c == 'P')
      score += gp.gp_subst_matrix[a[r.positions[k].first]][b[r.positions[k].second]];
    else
      score += (c == 'D' || c == 'I') ? gp.gp_gap_open : gp.gp_gap_extend;
  }
  return score;
}

TEST_F(PathTest, PathScoresTheBestCornerOfTheRecurrence) {
  // A fixed seed makes each run draw the same regions, so a failing round can be repeated.
  std::mt19937 random(20261222);
  const char letters[] = "ACGT";
  for (int round = 0; round < 600; ++round) {
    gv.gv_delta = static_cast<int>(random() % 5);
    // cheap gaps let paths wander to the edges of the band
    gp.gp_gap_open = round % 2 ? -3 : -16;
    gp.gp_gap_extend = round % 2 ? -1 : -4;
    const int kind = static_cast<int>(random() % 3);
    const int len1 = static_cast<int>(random() % 25);
    // The lengths differ by at most 4 before the clamp to 0, which keeps the corner near the band
    // even for the smallest gv_delta.
    int len2 = len1 + static_cast<int>(random() % 9) - 4;
    if (len2 < 0) len2 = 0;
    // The corner of such a border lies off the band, where no path exists;
    // CornerOutsideTheBandWarnsAndEnds covers that case.
    if (kind != REGION_BETWEEN && std::abs(len2 - len1) > gv.gv_delta + 1) continue;
    // related sequences, so that paths mix pairs, mismatches and gaps
    std::string x, y;
    for (int k = 0; k < len1; ++k) x += letters[random() % 4];
    // Three times in four the base is copied from x; otherwise, and past the end of x, it is drawn
    // at random and may still happen to match.
    for (int k = 0; k < len2; ++k) y += (k < len1 && random() % 4) ? x[k] : letters[random() % 4];
    const std::string flank = "GATTACA";
    const std::vector<unsigned char> a = Codes(flank + x + flank), b = Codes(flank + y + flank);
    // The flank has 7 bases, so 7 is the first base of the region and 7 + len the position just
    // past it, as a left border wants it.
    const int p1 = kind == REGION_LEFT ? 7 + len1 : 7, p2 = kind == REGION_LEFT ? 7 + len2 : 7;
    Recorder r;
    RegionPath(kind, "test()", "test", a.data(), p1, len1, b.data(), p2, len2, Record, &r);
    SCOPED_TRACE("kind " + std::to_string(kind) + " " + x + " / " + y);
    // a left border starts from M (its corner is the best M cell of an
    // extension); a region of one sequence only is a single gap run
    const bool from_m = kind == REGION_LEFT && len1 > 0 && len2 > 0;
    EXPECT_EQ(PathScore(r, a, b), FullRectangleCorner(kind, a, p1, len1, b, p2, len2, from_m));
    // Each s1 base must be used exactly once, either in a pair or against a gap, whatever the
    // score says.
    EXPECT_EQ(std::count(r.path.begin(), r.path.end(), 'P') + std::count(r.path.begin(), r.path.end(), 'D') +
                  std::count(r.path.begin(), r.path.end(), 'd'),
              len1);
  }
}

TEST_F(PathTest, CornerOutsideTheBandWarnsAndEnds) {
  gv.gv_delta = 1;  // band -2 .. 2, the corner lies on diagonal -5
  std::vector<unsigned char> a = Codes("ACGTAC"), b = Codes("A");
  testing::internal::CaptureStderr();
  Recorder r;
  RegionPath(REGION_LEFT, "left_alignment_SG_stats_Border()", "left_alignment_SG_stats_Border", a.data(), 6, 6,
             b.data(), 1, 1, Record, &r);
  // The direct call above passes this function's own name, which is why the first two expected
  // warnings read the same.
  left_alignment_SG_stats_Border(a.data(), 6, 6, b.data(), 1, 1, &reg1, &reg2, &reg_ident, ma, f);
  right_alignment_SG_stats_Border(a.data(), 0, 6, b.data(), 0, 1, &reg1, &reg2, &reg_ident, ma, f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "* Warning : \"left_alignment_SG_stats_Border() 1\" \n"
            "* Warning : \"left_alignment_SG_stats_Border() 1\" \n"
            "* Warning : \"right_alignment_SG_stats_Border() 1\" \n");
  EXPECT_EQ(r.path, "");
  // With no path there are no columns to count, so both border functions must leave the MA
  // untouched.
  EXPECT_EQ(ma->gaps + ma->transitions + ma->transversions, 0);
}

TEST_F(PathTest, GapRunCountsOneOpening) {
  std::vector<unsigned char> a = Codes("A"), b = Codes("ACG");
  alignment_SG_stats_Border_noflush(a.data(), 0, 0, b.data(), 0, 3, &reg1, &reg2, &reg_ident, ma, f);
  // The path is "Iii": gaps and t_base_insert count its three bases, t_num_insert its single
  // opening. Extra s2 bases go to the t_ counters, extra s1 bases to the q_ ones, as the second
  // half shows with the "PDP" of TGA against TA.
  EXPECT_EQ(ma->gaps, 3);
  EXPECT_EQ(ma->t_base_insert, 3);
  EXPECT_EQ(ma->t_num_insert, 1);
  EXPECT_EQ(ma->q_base_insert + ma->q_num_insert, 0);

  // A second zeroed MA keeps these counts apart from the three gaps above; the registers and f are
  // carried on.
  MA *other = static_cast<MA *>(calloc(1, sizeof(MA)));
  std::vector<unsigned char> c = Codes("TGA"), d = Codes("TA");
  alignment_SG_stats_Border_noflush(c.data(), 0, 3, d.data(), 0, 2, &reg1, &reg2, &reg_ident, other, f);
  EXPECT_EQ(other->gaps, 1);
  EXPECT_EQ(other->q_base_insert, 1);
  EXPECT_EQ(other->q_num_insert, 1);
  EXPECT_EQ(other->transitions + other->transversions, 0);
  free(other);
}

TEST_F(PathTest, IdenticalStretchFillsTheTripletTables) {
  std::vector<unsigned char> a = Codes("ACGTTGCAAC");
  alignment_ungapped_stats(a.data(), 0, a.data(), 0, 10, &reg1, &reg2, &reg_ident, ma, f);
  // Ten bases hold 10 - 2 = 8 overlapping triplets.
  EXPECT_EQ(Sum(f->triplets1, 64), 8);
  EXPECT_EQ(Sum(f->triplets2, 64), 8);
  EXPECT_EQ(Sum(f->triplets_match, 64), 8);
  // Reads all 64 rows of 64 cells through the first row, which relies on the rows lying one after
  // another in memory.
  EXPECT_EQ(Sum(f->triplets_joint[0], 4096), 8);  // no AAA in this stretch
  // A, C, G, T are coded 0 to 3, so ACG is 0 * 16 + 1 * 4 + 2 = 6, the index used for both sides
  // of the joint table below.
  EXPECT_EQ(f->triplets1[0 * 16 + 1 * 4 + 2], 1);   // ACG
  EXPECT_EQ(f->triplets_joint[6][6], 1);          // ACG against itself: 0 + 4 + 2
  EXPECT_EQ(ma->transitions + ma->transversions, 0);
}

TEST_F(PathTest, JointTableLeavesOutAAA) {
  std::vector<unsigned char> a = Codes("AAAA");
  alignment_ungapped_stats(a.data(), 0, a.data(), 0, 4, &reg1, &reg2, &reg_ident, ma, f);
  // AAAA holds AAA twice, and the table of s1 alone does count it; only the joint table stays
  // empty.
  EXPECT_EQ(f->triplets1[0], 2);
  EXPECT_EQ(Sum(f->triplets_joint[0], 4096), 0);
}

struct PairCase {
  char a, b;
  bool identical;
  bool transition;
};

TEST_F(PathTest, PairClasses) {
  const PairCase cases[] = {
      {'a', 'A', true, false}, {'U', 'T', true, false}, {'u', 'T', true, false}, {'A', 'G', false, true},
      {'C', 'T', false, true}, {'A', 'C', false, false}, {'G', 'T', false, false},
  };
  for (const PairCase &c : cases) {
    SCOPED_TRACE(std::string(1, c.a) + "/" + c.b);
    MA m{};
    // Registers of its own for each case: the last check needs ri to start from the reset value,
    // not from what an earlier pair left in it.
    int r1 = REGISTER_RESET, r2 = REGISTER_RESET, ri = REGISTER_RESET;
    // Three copies of the pair make three columns, hence the counts of 3 below.
    std::vector<unsigned char> a = Codes(std::string(3, c.a)), b = Codes(std::string(3, c.b));
    alignment_ungapped_stats(a.data(), 0, b.data(), 0, 3, &r1, &r2, &ri, &m, f);
    EXPECT_EQ(m.transitions, c.identical ? 0 : c.transition ? 3 : 0);
    EXPECT_EQ(m.transversions, c.identical || c.transition ? 0 : 3);
    // Transitions and transversions alike are entered here; the sum over the three slots does not
    // depend on which slot a column falls in.
    EXPECT_EQ(m.mutations1[0] + m.mutations1[1] + m.mutations1[2], c.identical ? 0 : 3);
    // Identical columns must move this register off its reset value, while mismatches must leave
    // it there.
    EXPECT_EQ(ri == REGISTER_RESET, !c.identical);
  }
}

// ---------------------------------------------------------------------------
// PSL blocks.

struct PslCase {
  const char *name;
  const char *s1;
  const char *s2;
  int left1, left2, right1, right2;
  // In chain order. In the first case the tuples leave s1 4 .. 10 against s2 4 .. 8 between them;
  // two pairs join each side and two s1 bases face a gap, which gives blocks of 6 at 0,0 and 8,6.
  std::vector<std::vector<int>> tuples;  // start1, start2, size
  int reverse;
  const char *count, *sizes, *qstarts, *tstarts;
};

TEST(PslBlocks, Columns) {
  const PslCase cases[] = {
      {"s2 lacks two bases", "ACGTACGGTCAGTC", "ACGTACTCAGTC", 0, 0, 14, 12, {{0, 0, 4}, {10, 8, 4}}, 0, "2",
       "6,6,", "0,8,", "0,6,"},
      {"same on a reverse MA, offsets as aligned", "ACGTACGGTCAGTC", "ACGTACTCAGTC", 0, 0, 14, 12,
       {{0, 0, 4}, {10, 8, 4}}, 1, "2", "6,6,", "0,8,", "0,6,"},
      {"gap run ending at a tuple", "ACGTCAACGT", "ACGTCACGT", 0, 0, 10, 9, {{0, 0, 4}, {6, 5, 4}}, 0, "2", "5,4,",
       "0,6,", "0,5,"},
      {"two gap runs in a row close one block", "ACGTCGACGT", "ACGTTTACGT", 0, 0, 10, 10,
       {{0, 0, 4}, {4, 6, 0}, {6, 6, 4}}, 0, "2", "4,4,", "0,6,", "0,6,"},
      {"no gap: one block at the MA's begins", "ACGTACGTAC", "GATGTACGTCC", 0, 1, 10, 11, {{3, 4, 4}}, 0, "1",
       "10,", "0,", "1,"},
  };
  for (const PslCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshParameters();
    gv.gv_delta = 6;
    std::vector<unsigned char> a = Codes(c.s1), b = Codes(c.s2);
    MA ma{};
    ma.left1 = c.left1;
    ma.left2 = c.left2;
    ma.right1 = c.right1;
    ma.right2 = c.right2;
    ma.reverse = static_cast<char>(c.reverse);
    tuple *chain = nullptr;
    // Built from the last tuple to the first, since each new one is put in front of the chain. The
    // test k-- > 0 stops the unsigned counter before it can wrap.
    for (size_t k = c.tuples.size(); k-- > 0;) chain = Tuple(c.tuples[k][0], c.tuples[k][1], c.tuples[k][2], chain);
    ma.tuples = chain;
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    gp.gp_output = out;
    // The modes in the order of the expected fields: 4 the block count, 3 the sizes, 1 the starts
    // on s1, 2 the starts on s2.
    for (int mode : {4, 3, 1, 2}) {
      write_PSL_blocks(a.data(), b.data(), 0, &ma, mode);
      fputc('\t', out);
    }
    // Cleared before the file is closed, so that gp_output never points to a closed stream.
    gp.gp_output = nullptr;
    // Besides going back to the start, this is what C requires between writing to a stream and
    // reading from it.
    rewind(out);
    std::string text;
    for (int ch; (ch = fgetc(out)) != EOF;) text += static_cast<char>(ch);
    fclose(out);
    EXPECT_EQ(text, std::string(c.count) + "\t" + c.sizes + "\t" + c.qstarts + "\t" + c.tstarts + "\t");
    while (chain) {
      tuple *next = chain->next;
      free(chain);
      chain = next;
    }
  }
}

}  // namespace
