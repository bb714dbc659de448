// Filtering of a strand's MA list, and the statistics replay of a whole MA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "align/align.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/params.h"
#include "testutil.h"

namespace {

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    gv.gv_delta = 6;
    f = static_cast<feature *>(calloc(1, sizeof(feature)));
    CreateJointTable(f);
    f->min_score = 10;
  }
  void TearDown() override {
    for (MA *ma = f->MA_head; ma;) {
      MA *next = ma->next;
      FreeMA(ma);
      ma = next;
    }
    free(f->triplets_joint);
    free(f->joint_cells);
    free(f);
  }
  // Every MA of a list aligns the same ten bases with themselves; eight
  // distinct trinucleotides give an entropy of 3 bits.
  MA *Varied(int score) { return NewMA(0, 0, 10, 10, score, Tuple(0, 0, 10)); }
  void SetList(const std::vector<MA *> &mas) {
    f->MA_head = f->MA_tail = nullptr;
    for (MA *ma : mas) {
      if (f->MA_tail)
        f->MA_tail->next = ma;
      else
        f->MA_head = ma;
      f->MA_tail = ma;
    }
  }
  std::vector<int> Scores() {
    std::vector<int> s;
    for (MA *ma = f->MA_head; ma; ma = ma->next) s.push_back(ma->score);
    return s;
  }
  feature *f = nullptr;
  std::vector<unsigned char> varied = Codes("ACGTTGCAAC");
  std::vector<unsigned char> polyA = Codes("AAAAAAAAAA");
};

TEST_F(FilterTest, ScoreAtTheThresholdGoesUntouched) {
  MA *ma = Varied(10);
  ma->gaps = 7;
  ma->entropy = 1.5f;
  EXPECT_EQ(filter_MA(f, ma, varied.data(), varied.data()), 1);
  EXPECT_EQ(ma->gaps, 7);
  EXPECT_EQ(ma->entropy, 1.5f);
  FreeMA(ma);
}

TEST_F(FilterTest, EntropyBound) {
  struct Case {
    const char *name;
    double bound;
    bool poly_a;
    int expected;
  } cases[] = {
      {"poly-A goes at the default bound", 2.8, true, 1},
      {"bound 0 keeps even poly-A", 0.0, true, 0},
      {"varied stretch stays at the default bound", 2.8, false, 0},
      {"entropy below the bound goes", 3.5, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gp.gp_entropy = c.bound;
    MA *ma = Varied(20);
    ma->gaps = 7;  // stale values are cleared before the replay
    ma->transitions = 3;
    const std::vector<unsigned char> &s = c.poly_a ? polyA : varied;
    EXPECT_EQ(filter_MA(f, ma, s.data(), s.data()), c.expected);
    EXPECT_FLOAT_EQ(ma->entropy, c.poly_a ? 0.0f : 3.0f);
    EXPECT_EQ(ma->gaps, 0);
    EXPECT_EQ(ma->transitions, 0);
    FreeMA(ma);
  }
}

TEST_F(FilterTest, ListKeepsOrderAndEnds) {
  struct Case {
    const char *name;
    std::vector<int> scores;
    std::vector<int> kept;
  } cases[] = {
      {"removals at the front, middle and end", {5, 3, 20, 8, 30, 40, 1}, {20, 30, 40}},
      {"only the last goes", {20, 30, 9}, {20, 30}},
      {"everything goes", {1, 2, 10}, {}},
      {"nothing goes", {11, 12}, {11, 12}},
  };
  const int chunkstart[1] = {0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MA *> mas;
    for (int s : c.scores) mas.push_back(Varied(s));
    SetList(mas);
    filter_MA_list(f, varied.data(), varied.data(), chunkstart);
    EXPECT_EQ(Scores(), c.kept);
    if (c.kept.empty()) {
      EXPECT_EQ(f->MA_head, nullptr);
      EXPECT_EQ(f->MA_tail, nullptr);
    } else {
      ASSERT_NE(f->MA_tail, nullptr);
      EXPECT_EQ(f->MA_tail->score, c.kept.back());
      EXPECT_EQ(f->MA_tail->next, nullptr);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(FilterTest, RecordOfTheSecondSetComesFromItsStart) {
  // the MA lies in the second record of the set; its positions are relative to it
  std::vector<unsigned char> set = Codes("GGGGGACGTTGCAAC");
  const int chunkstart[2] = {0, 5};
  MA *ma = Varied(20);
  ma->chunk2 = 1;
  SetList({ma});
  filter_MA_list(f, varied.data(), set.data(), chunkstart);
  ASSERT_EQ(f->MA_head, ma);
  EXPECT_EQ(ma->transitions + ma->transversions, 0);
}

// s1 = ACGTACGTAC, s2 = G + s1 with C->T at s1 position 1 (left border) and
// A->C at s1 position 8 (right border); one tuple in the middle.
TEST_F(FilterTest, BordersAreReplayedOnlyWithTheFullFlag) {
  std::vector<unsigned char> s1 = Codes("ACGTACGTAC"), s2 = Codes("GATGTACGTCC");
  for (int full : {1, 0}) {
    SCOPED_TRACE(full);
    MA *ma = NewMA(0, 1, 10, 11, 20, Tuple(3, 4, 4));
    alignment_stats_MA(s1.data(), s2.data(), 0, ma, f, full);
    if (full) {
      EXPECT_EQ(ma->transitions, 1);
      EXPECT_EQ(ma->transversions, 1);
      EXPECT_EQ(ma->mutations1[0], 0);
      EXPECT_EQ(ma->mutations1[1], 1);
      EXPECT_EQ(ma->mutations1[2], 1);
      EXPECT_EQ(ma->mutations2[0], 1);
      EXPECT_EQ(ma->mutations2[1], 0);
      EXPECT_EQ(ma->mutations2[2], 1);
    } else {
      EXPECT_EQ(ma->transitions + ma->transversions, 0);
    }
    EXPECT_EQ(ma->gaps, 0);
    FreeMA(ma);
  }
}

// CA | TGA against TA | C: the G of s1 faces a gap. The s1 and s2 registers
// skip it, so CAT, ATA and TAC span the tuple boundaries and the gap; the
// identity register restarts after it.
TEST_F(FilterTest, RegistersRunAcrossTuplesAndGaps) {
  for (int k = 0; k < 64 * 64; ++k) f->triplets_joint[0][k] = 0;
  std::vector<unsigned char> s1 = Codes("CATGAC"), s2 = Codes("CATAC");
  MA *ma = NewMA(0, 0, 6, 5, 20, Tuple(0, 0, 2, Tuple(5, 4, 1)));
  alignment_stats_MA(s1.data(), s2.data(), 0, ma, f, 1);
  const int CAT = 1 * 16 + 0 * 4 + 3, ATA = 0 * 16 + 3 * 4 + 0, TAC = 3 * 16 + 0 * 4 + 1;
  EXPECT_EQ(ma->gaps, 1);
  EXPECT_EQ(ma->q_base_insert, 1);
  EXPECT_EQ(ma->q_num_insert, 1);
  EXPECT_EQ(ma->t_base_insert + ma->t_num_insert, 0);
  int total1 = 0, total2 = 0, totalm = 0;
  for (int k = 0; k < 64; ++k) {
    total1 += f->triplets1[k];
    total2 += f->triplets2[k];
    totalm += f->triplets_match[k];
  }
  EXPECT_EQ(total1, 3);
  EXPECT_EQ(total2, 3);
  EXPECT_EQ(f->triplets1[CAT] + f->triplets1[ATA] + f->triplets1[TAC], 3);
  EXPECT_EQ(f->triplets2[CAT] + f->triplets2[ATA] + f->triplets2[TAC], 3);
  EXPECT_EQ(totalm, 1);
  EXPECT_EQ(f->triplets_match[CAT], 1);
  EXPECT_EQ(f->triplets_joint[ATA][ATA], 1);
  FreeMA(ma);
}

}  // namespace
