// Composition, matrix rescale, lambda, K, minimal scores, E-values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/params.h"
#include "stats/stats.h"
#include "testutil.h"

namespace {

class Karlin : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
  }

  // Frequencies and pair probabilities of two sets with these base counts,
  // left in gv as the driver leaves them.
  void Compose(int a, int c, int g, int t) {
    count1_[0] = count2_[0] = a;
    count1_[1] = count2_[1] = c;
    count1_[2] = count2_[2] = g;
    count1_[3] = count2_[3] = t;
    gv.gv_freq = ComputeBaseFrequencies(count1_, count2_);
    gv.gv_pair_freq = ComputePairProbabilities(gv.gv_freq);
  }

  void TearDown() override {
    std::free(gv.gv_freq);
    std::free(gv.gv_pair_freq);
    gv.gv_freq = gv.gv_pair_freq = nullptr;
  }

  int count1_[4] = {};
  int count2_[4] = {};
};

TEST_F(Karlin, UniformCompositionKeepsTheMatrix) {
  Compose(250, 250, 250, 250);
  EXPECT_FALSE(RescaleMatrix());
  int **m = gp.gp_subst_matrix;
  EXPECT_EQ(m[0][0], 5);
  EXPECT_EQ(m[0][2], -3);
  EXPECT_EQ(m[0][1], -4);
  double lambda = computeLambda(gv.gv_pair_freq);
  EXPECT_NEAR(lambda, 0.17758, 5e-6);
  EXPECT_NEAR(computeK(gv.gv_pair_freq, lambda), 0.16214, 5e-6);
}

TEST_F(Karlin, BiasedCompositionRescalesEveryQuadrant) {
  Compose(3, 2, 2, 3);
  EXPECT_DOUBLE_EQ(gv.gv_pair_freq[0][3], 0.09);
  EXPECT_DOUBLE_EQ(gv.gv_pair_freq[1][2], 0.04);
  EXPECT_TRUE(RescaleMatrix());
  int **m = gp.gp_subst_matrix;
  for (int qr : {0, 16}) {
    for (int qc : {0, 16}) {
      SCOPED_TRACE(testing::Message() << "quadrant " << qr << "," << qc);
      EXPECT_EQ(m[qr + 0][qc + 0], 4);
      EXPECT_EQ(m[qr + 3][qc + 3], 4);
      EXPECT_EQ(m[qr + 0][qc + 3], -5);
      EXPECT_EQ(m[qr + 3][qc + 0], -5);
      EXPECT_EQ(m[qr + 1][qc + 1], 5);
      EXPECT_EQ(m[qr + 2][qc + 2], 5);
      // U follows T in its row, its column and against itself.
      EXPECT_EQ(m[qr + 7][qc + 0], -5);
      EXPECT_EQ(m[qr + 0][qc + 7], -5);
      EXPECT_EQ(m[qr + 7][qc + 7], 4);
      EXPECT_EQ(m[qr + 7][qc + 1], m[qr + 3][qc + 1]);
      // Ambiguous codes keep their score.
      EXPECT_EQ(m[qr + 6][qc + 0], -4);
    }
  }
  EXPECT_NEAR(computeLambda(gv.gv_pair_freq), 0.22506, 5e-6);
}

TEST_F(Karlin, NearlyCertainMismatchSaturates) {
  // First set only A, second set 99 % C: P[A][C] + 0.01 is 1, whose
  // logarithm 0 makes the mismatch factor infinite.
  count1_[0] = 100;
  count2_[1] = 99;
  count2_[2] = 1;
  gv.gv_freq = ComputeBaseFrequencies(count1_, count2_);
  gv.gv_pair_freq = ComputePairProbabilities(gv.gv_freq);
  EXPECT_TRUE(RescaleMatrix());
  int **m = gp.gp_subst_matrix;
  EXPECT_EQ(m[0][1], -1048576);
  EXPECT_EQ(m[16][17], -1048576);
  EXPECT_EQ(m[0][2], -2);  // P 0.01: a milder transition
  EXPECT_EQ(m[1][1], 8);   // P 0: a rarer match earns more
}

TEST_F(Karlin, SetWithoutBasesCountsAsUniform) {
  count1_[0] = 7;
  count1_[1] = 1;
  double **freq = ComputeBaseFrequencies(count1_, count2_);
  EXPECT_DOUBLE_EQ(freq[0][0], 7 / 8.0);
  EXPECT_DOUBLE_EQ(freq[0][3], 0.0);
  for (int b = 0; b < 4; ++b) {
    EXPECT_DOUBLE_EQ(freq[1][b], 0.25);
    EXPECT_EQ(count2_[b], 1);
  }
  std::free(freq);
}

TEST_F(Karlin, PairProbabilitiesCrossTheTwoSets) {
  count1_[0] = 1;  // first set: only A
  count2_[1] = 1;  // second set: C and G
  count2_[2] = 3;
  gv.gv_freq = ComputeBaseFrequencies(count1_, count2_);
  gv.gv_pair_freq = ComputePairProbabilities(gv.gv_freq);
  EXPECT_DOUBLE_EQ(gv.gv_pair_freq[0][1], 0.25);
  EXPECT_DOUBLE_EQ(gv.gv_pair_freq[0][2], 0.75);
  EXPECT_DOUBLE_EQ(gv.gv_pair_freq[1][0], 0.0);
}

TEST_F(Karlin, LambdaIsTheRootAboveOne) {
  // A sharply penalising matrix puts the root beyond 1, through the
  // doubling bracket.
  gp.gp_match = 1;
  gp.gp_mismatch = -30;
  gp.gp_transition = -30;
  ComputeSubstitutionMatrix();
  Compose(1, 1, 1, 1);
  double lambda = computeLambda(gv.gv_pair_freq);
  EXPECT_GT(lambda, 1.0);
  double sum = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += gv.gv_pair_freq[i][j] * std::exp(lambda * gp.gp_subst_matrix[i][j]);
  EXPECT_NEAR(sum, 1.0, 1e-7);
}

using KarlinDeathTest = Karlin;

TEST_F(KarlinDeathTest, LambdaCannotBeComputed) {
  const char *message =
      "^\\* Error : \"Lambda value cannot be computed\\\\n\" \" Most common reason .* Example : -C 5,-4\\\\n\" \n$";
  {
    // -C 5,0: every mismatch scores 0, so the expected score is positive.
    gp.gp_mismatch = 0;
    gp.gp_transition = 0;
    ComputeSubstitutionMatrix();
    Compose(1, 1, 1, 1);
    EXPECT_EXIT(computeLambda(gv.gv_pair_freq), ::testing::ExitedWithCode(1), message);
  }
  {
    // Only A against only C: every pair that can occur is a mismatch, so the
    // sum never climbs back to 1.
    FreshParameters();
    int only_a[4] = {5, 0, 0, 0}, only_c[4] = {0, 5, 0, 0};
    double **freq = ComputeBaseFrequencies(only_a, only_c);
    double **pair = ComputePairProbabilities(freq);
    EXPECT_EXIT(computeLambda(pair), ::testing::ExitedWithCode(1), message);
    std::free(freq);
    std::free(pair);
  }
}

TEST_F(KarlinDeathTest, ScoresTooLargeForK) {
  Compose(1, 1, 1, 1);
  gp.gp_subst_matrix[0][0] = 300000;
  EXPECT_EXIT(computeK(gv.gv_pair_freq, 0.1), ::testing::ExitedWithCode(1),
              "^\\* Error : \"compute K is not possible, because the scores given \\(-C parameter\\) are too "
              "large\\\\n\" \n$");
}

TEST(MinimalScore, IsATrueFloor) {
  const double K = 0.16214, lambda = 0.17758;
  EXPECT_EQ(MinimalScore(K, lambda, 1e6, 1e6, 10), 132);
  // ln(0.016214) / lambda is about -23.2: the floor is -24, not -23.
  EXPECT_EQ(MinimalScore(K, lambda, 1, 1, 10), -24);
  // The minimal score is the last score whose E-value still misses the
  // threshold.
  for (double m : {1e3, 1e6, 3.7e8}) {
    const int64_t s = MinimalScore(K, lambda, m, 1e6, 10);
    EXPECT_GT(Evalue(K, lambda, m, 1e6, s), 10);
    EXPECT_LE(Evalue(K, lambda, m, 1e6, s + 1), 10);
  }
}

// Scores are 64-bit: a threshold beyond the int range is kept as it is (an
// alignment scoring above INT_MAX must still be held to it), and only a
// quotient beyond 64 bits saturates.
TEST(MinimalScore, ReachesBeyondTheIntRangeAndSaturatesAt64Bits) {
  // ln(1e117) / 1e-9 and ln(1e-11) / 1e-9
  const int64_t high = MinimalScore(0.1, 1e-9, 1e9, 1e9, 1e-100);
  EXPECT_GT(high, INT64_C(269390000000));
  EXPECT_LT(high, INT64_C(269410000000));
  const int64_t low = MinimalScore(0.1, 1e-9, 1, 1, 1e10);
  EXPECT_GT(low, INT64_C(-25330000000));
  EXPECT_LT(low, INT64_C(-25320000000));
  EXPECT_EQ(MinimalScore(0.1, 1e-300, 1e9, 1e9, 1e-100), INT64_MAX);
  EXPECT_EQ(MinimalScore(0.1, 0.2, 0, 1e6, 10), INT64_MIN);
  // the statistics of such a score take it whole
  EXPECT_NEAR(BitScore(0.1, 0.001, INT64_C(3000000000)), (3e6 - std::log(0.1)) / std::log(2.0), 1e-3);
  EXPECT_NEAR(std::log(Evalue(0.1, 1e-9, 1e9, 1e9, INT64_C(30000000000))), std::log(0.1 * 1e18) - 30.0, 1e-6);
}

TEST(BitScore, OfTheReferenceValues) {
  EXPECT_NEAR(BitScore(0.16214, 0.17758, 40), 12.87, 0.005);
  EXPECT_NEAR(Evalue(0.16214, 0.17758, 1e6, 1e6, 132), 0.16214 * std::exp(-0.17758 * 132) * 1e12, 1e-3);
}

}  // namespace
