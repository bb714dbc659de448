// Trinucleotide entropy, mutual information and mutation probabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/params.h"
#include "stats/stats.h"

namespace {

// Each expected value is n! / (a! b! c!) / 3^n with n = a + b + c. For 2,1,0 that is 3! / 2! = 3
// ways out of 27, and with no mutation the value is 1.
TEST(TripletMutationProbability, MultinomialOverCodonPositions) {
  struct Case {
    int a, b, c;
    double p;
  } cases[] = {
      {0, 0, 0, 1.0}, {1, 0, 0, 1 / 3.0}, {0, 0, 1, 1 / 3.0}, {2, 0, 0, 1 / 9.0}, {1, 1, 1, 6 / 27.0},
      {2, 1, 0, 3 / 27.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << "," << k.b << "," << k.c);
    EXPECT_NEAR(TripletMutationProbability(k.a, k.b, k.c), k.p, 1e-15);
  }
}

TEST(TripletEntropy, InBits) {
  std::vector<int> counts(64, 0);
  EXPECT_EQ(TripletEntropy(counts.data()), 0.0);
  counts[17] = 9;
  EXPECT_EQ(TripletEntropy(counts.data()), 0.0);
  // Two equal cells hold half of the total each, which makes one bit; the 64 equal cells below
  // give log2(64) = 6.
  counts[40] = 9;
  EXPECT_NEAR(TripletEntropy(counts.data()), 1.0, 1e-12);
  std::vector<int> even(64, 3);
  EXPECT_NEAR(TripletEntropy(even.data()), 6.0, 1e-12);
}

class MutualInformation : public ::testing::Test {
 protected:
  void Build(const std::vector<int> &t1, const std::vector<int> &t2) {
    gv.gv_word_probabilities = computeWordMutationProbabilities(t1.data(), t2.data());
  }
  void TearDown() override {
    if (gv.gv_word_probabilities) {
      // Row 0 points to the start of the single block of products, so the rows need no free of
      // their own.
      std::free(gv.gv_word_probabilities[0]);
      std::free(gv.gv_word_probabilities);
    }
    gv.gv_word_probabilities = nullptr;
  }
  // Triplet a against triplet b is counted at 64 * a + b, which puts the diagonal at the multiples
  // of 65.
  std::vector<int> pairs_ = std::vector<int>(4096, 0);
};

TEST_F(MutualInformation, TableIsOneBlockOfIndependentProducts) {
  std::vector<int> t1(64, 0), t2(64, 0);
  t1[0] = 1;
  t1[5] = 3;
  t2[5] = 2;
  t2[63] = 2;
  Build(t1, t2);
  double **p = gv.gv_word_probabilities;
  for (int a = 1; a < 64; ++a) EXPECT_EQ(p[a], p[0] + 64 * a);
  // Both sets total 4, so a cell is t1[a] / 4 * t2[b] / 4. Row 1 is zero because triplet 1 has no
  // count in the first set.
  EXPECT_DOUBLE_EQ(p[5][63], 3 * 2 / 16.0);
  EXPECT_DOUBLE_EQ(p[0][5], 1 * 2 / 16.0);
  EXPECT_EQ(p[1][5], 0.0);
}

TEST_F(MutualInformation, DiagonalCellsUseTheAlignmentOffDiagonalTheSets) {
  Build(std::vector<int>(64, 1), std::vector<int>(64, 1));  // every pair 1/4096
  EXPECT_EQ(TripletMutualInformation(pairs_.data()), 0.0);
  pairs_[64 * 9 + 9] = 4;
  EXPECT_EQ(TripletMutualInformation(pairs_.data()), 0.0);
  pairs_[64 * 9 + 10] = 4;  // off-diagonal: its e is 1/4096 whatever its count
  // The diagonal cell has 4 of 8 counts, hence 0.5 * log2(0.5); the other has e = 2^-12, hence e *
  // log2(e) = -12 / 4096.
  EXPECT_NEAR(TripletMutualInformation(pairs_.data()), 0.5 * std::log2(0.5) - 12 / 4096.0, 1e-12);
}

// The measure from the list of cells met is the measure of the whole table,
// to the bit: for a few cells in any order, for as many as the table holds,
// with diagonal cells and cells the sets give no probability.
TEST_F(MutualInformation, FromTheCellsMetAsFromTheWholeTable) {
  std::mt19937 rng(1224);
  std::vector<int> t1(64), t2(64);
  for (int k = 0; k < 64; ++k) {
    // Every seventh triplet is absent from the first set, which leaves whole rows without
    // probability.
    t1[k] = k % 7 == 0 ? 0 : static_cast<int>(rng() % 50);
    t2[k] = static_cast<int>(rng() % 50);
  }
  Build(t1, t2);
  for (int cells : {1, 2, 5, 40, 300, 512, 513, 2000, 4031}) {
    std::vector<int> table(4096, 0), met;
    while (static_cast<int>(met.size()) < cells) {
      // Draws fall on cells 65 to 4095, which are 4031 cells, so the last case ends only when each
      // has been drawn.
      const int i = 65 + static_cast<int>(rng() % 4031);
      // Listing a cell only while its count is zero keeps duplicates out of the list.
      if (table[i] == 0) met.push_back(i);
      table[i] += 1 + static_cast<int>(rng() % (i % 65 == 0 ? 90 : 3));
    }
    const double whole = TripletMutualInformation(table.data());
    const double from_cells = TripletMutualInformationOfCells(table.data(), met.data(), static_cast<int>(met.size()));
    // Comparing the bytes lets no rounding difference pass, not even in the last bit.
    EXPECT_EQ(std::memcmp(&whole, &from_cells, sizeof whole), 0) << cells << ": " << whole << " " << from_cells;
  }
  std::vector<int> none(4096, 0);
  EXPECT_EQ(TripletMutualInformationOfCells(none.data(), nullptr, 0), 0.0);
}

// The first set totals 0, so a plain division would give 0 / 0; the cells must be 0 and the
// off-diagonal pair must add nothing.
TEST_F(MutualInformation, SetWithoutTrinucleotidesStaysFinite) {
  Build(std::vector<int>(64, 0), std::vector<int>(64, 2));
  EXPECT_EQ(gv.gv_word_probabilities[3][4], 0.0);
  pairs_[64 * 2 + 2] = 1;
  pairs_[64 * 2 + 3] = 1;
  double mi = TripletMutualInformation(pairs_.data());
  EXPECT_TRUE(std::isfinite(mi));
  EXPECT_NEAR(mi, 0.5 * std::log2(0.5), 1e-12);
}

}  // namespace
