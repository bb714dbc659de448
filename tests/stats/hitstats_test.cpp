// rho and delta of the hit criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "stats/stats.h"
#include "testutil.h"

namespace {

struct HitCase {
  int mutations, indels, alpha, bitweight;
  int rho, delta;
};

// Rates as the driver makes them: percent times the double constant 0.01.
int Rho(const HitCase &c) { return waiting_time_distrib_2(1 - c.mutations * 0.01, c.bitweight / 2, c.alpha * 0.01); }

TEST(HitCriterion, RhoAndDeltaFromTheRates) {
  const HitCase cases[] = {
      {25, 8, 5, 18, 135, 6},    // defaults
      {10, 8, 5, 18, 36, 3},     // -m 10
      {25, 8, 1, 18, 204, 10},   // -a 1
      {25, 8, 5, 16, 97, 5},     // shortest seed of weight 16 (k 8)
      {25, 8, 5, 17, 97, 5},     // odd weight rounds down to k 8
      {0, 8, 5, 18, 10, 2},      // every position matches: rho = k + 1
      {25, 0, 5, 18, 135, 0},    // no indels: the walk never moves
      {25, 100, 5, 18, 135, 23}, // the walk moves at every step
      {25, 8, 5, 1, 1, 1},       // k 0: the empty run is there at once
  };
  for (const HitCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.mutations << " i " << c.indels << " a " << c.alpha << " weight "
                                    << c.bitweight);
    int rho = Rho(c);
    EXPECT_EQ(rho, c.rho);
    EXPECT_EQ(computeDelta(c.indels * 0.01, rho, c.alpha * 0.01), c.delta);
  }
}

// Step-by-step convolution of the one-step distribution, as a reference for
// the squaring method.
std::vector<double> WalkByStep(double x, int r) {
  std::vector<double> w{1.0};
  for (int s = 0; s < r; ++s) {
    std::vector<double> next(w.size() + 2, 0.0);
    for (size_t c = 0; c < w.size(); ++c) {
      next[c] += w[c] * x / 2;
      next[c + 1] += w[c] * (1 - x);
      next[c + 2] += w[c] * x / 2;
    }
    w = next;
  }
  return w;
}

TEST(HitCriterion, RandomWalkMatchesStepByStepConvolution) {
  // 0 and 1 have no or one bit; 6, 7, 13 and 64 mix set and unset bits.
  for (int r : {0, 1, 2, 6, 7, 13, 64}) {
    SCOPED_TRACE(r);
    double *w = randomwalk_probability_of_pos3(0.3, r);
    std::vector<double> expected = WalkByStep(0.3, r);
    ASSERT_EQ(expected.size(), static_cast<size_t>(2 * r + 1));
    double total = 0;
    for (int c = 0; c <= 2 * r; ++c) {
      EXPECT_NEAR(w[c], expected[c], 1e-15);
      total += w[c];
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    std::free(w);
  }
}

TEST(HitCriterion, DeltaNeverExceedsRho) {
  // With x 1 the walk keeps the parity of rho, so only d = rho reaches 99 %.
  EXPECT_EQ(computeDelta(1.0, 4, 0.01), 4);
  EXPECT_EQ(computeDelta(1.0, 1, 0.05), 1);
  EXPECT_EQ(computeDelta(0.5, 0, 0.05), 0);
}

TEST(HitCriterion, Ipow) {
  EXPECT_EQ(ipow(2.0, 10), 1024.0);
  EXPECT_EQ(ipow(2.0, 13), 8192.0);
  EXPECT_EQ(ipow(0.75, 0), 1.0);
  EXPECT_DOUBLE_EQ(ipow(0.75, 9), std::pow(0.75, 9));
}

TEST(HitCriterion, ModerateMutationRateIsAccepted) {
  // m 50 with k 9 needs a few thousand bases, well inside the bound.
  int rho = waiting_time_distrib_2(0.5, 9, 0.05);
  EXPECT_GT(rho, 2000);
  EXPECT_LT(rho, QUON_RHO_MAX);
}

// A heavier seed needs a longer run of matches, so the advice is always a
// lighter one; a larger alpha is advised only where one of -a's range would
// do: m 60 would need about 19000 bases at alpha 5 % and fits at 25 %,
// while m 99 (about 10^18 bases) fits at no alpha.
TEST(HitCriterionDeathTest, SettingsBeyondTheBoundAreRefusedWithAdviceThatFits) {
  const struct {
    double p;
    const char *advice;
  } cases[] = {
      {0.4, "lower the mutation rate \\(-m\\), raise alpha \\(-a\\) or give a lighter shortest seed \\(-p\\)"},
      {0.01, "lower the mutation rate \\(-m\\) or give a lighter shortest seed \\(-p\\)"},
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(waiting_time_distrib_2(c.p, 9, 0.05), ::testing::ExitedWithCode(1),
                std::string("^\\* Error : \"the hit criterion distance rho would exceed 10000 bases : ") + c.advice +
                    "\" \n$");
  }
  EXPECT_GT(waiting_time_distrib_2(0.4, 9, 0.25), 0);
}

}  // namespace
