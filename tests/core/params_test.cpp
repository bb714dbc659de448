// The substitution matrix built from costs, presets and the 16-value form.
#include <gtest/gtest.h>

#include "core/params.h"
#include "testutil.h"

namespace {

enum { A = 0, C = 1, G = 2, T = 3, R = 4, Y = 5, N = 6, U = 7 };

class Matrix : public ::testing::Test {
 protected:
  void SetUp() override { FreshParameters(); }
  int at(int x, int y) const { return gp.gp_subst_matrix[x][y]; }
};

TEST_F(Matrix, DefaultCosts) {
  EXPECT_EQ(gp.gp_max_cost, 5);
  for (int b : {A, C, G, T}) EXPECT_EQ(at(b, b), 5);
  EXPECT_EQ(at(A, G), -3);
  EXPECT_EQ(at(C, T), -3);
  EXPECT_EQ(at(A, C), -4);
  EXPECT_EQ(at(G, T), -4);
  EXPECT_EQ(at(A, N), -4);
  EXPECT_EQ(at(R, Y), -4);
  EXPECT_EQ(at(R, G), -3);   // R behaves as a purine
  EXPECT_EQ(at(Y, T), -3);   // Y as a pyrimidine
  EXPECT_EQ(at(20, A), -3);  // r against A is a transition
  EXPECT_EQ(at(16, A), 5);   // a against A is a match
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ(at(x, U), at(x, T));
    EXPECT_EQ(at(x, 23), at(x, T));
    EXPECT_EQ(at(U, x), at(T, x));
    EXPECT_EQ(at(23, x), at(T, x));
  }
}

TEST_F(Matrix, RebuildKeepsTheLargestCostSeen) {
  const int *preset = gp.gp_preset_costs[0];
  gp.gp_match = preset[0];
  gp.gp_mismatch = preset[1];
  gp.gp_transition = preset[2];
  gp.gp_other = preset[3];
  ComputeSubstitutionMatrix();
  EXPECT_EQ(at(A, A), 1);
  EXPECT_EQ(at(A, G), -2);
  EXPECT_EQ(at(A, C), -3);
  EXPECT_EQ(at(A, N), -3);
  EXPECT_EQ(gp.gp_max_cost, 5);
}

TEST_F(Matrix, SixteenValuesWalkTheGrowingLargestCost) {
  // The G row holds a magnitude of 20: cells of ambiguous codes before it in
  // the walk get -5, after it -20.
  const int values[16] = {1, -1, -2, -1, -1, 1, -1, -2, -2, -1, 20, -1, -1, -2, -1, 1};
  ComputeSubstitutionMatrix16(values);
  EXPECT_EQ(at(A, N), -5);
  EXPECT_EQ(at(T, N), -20);
  EXPECT_EQ(at(G, G), 20);
  EXPECT_EQ(at(20, A), 1);  // r takes the row of A
  EXPECT_EQ(at(U, U), at(T, T));
  EXPECT_EQ(gp.gp_max_cost, 20);
}

TEST(DirectTable, RowsPointIntoOneBlock) {
  int **t = int_directtable(3, 5);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(t[r], t[0] + r * 5);
  free(t);
  double **d = double_directtable(4, 4);
  EXPECT_EQ(d[3], d[0] + 12);
  free(d);
}

}  // namespace
