// Reverse complement, progress dots and the two region counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/params.h"
#include "sequence/sequence.h"
#include "testutil.h"

namespace {

TEST(ReverseComplement, EachRecordTurnedInItsOwnSlot) {
  // ACGTN, acgU, then a record of length 0 that must be left alone.
  const std::vector<unsigned char> codes = Codes("ACGTNacgU");
  const int lengths[] = {5, 4, 0}, starts[] = {0, 5, 9};
  unsigned char *rev = nullptr;
  CreateDataReverseComplement(codes.data(), 9, 3, lengths, starts, &rev);
  ASSERT_NE(rev, nullptr);
  // Each record is reversed within its own range: ACGTN gives NACGT, where N stays 6, and acgU
  // gives Acgt. Case follows the base it came from, so the uppercase U turns into A (0) while a, c
  // and g become 19, 18 and 17.
  EXPECT_EQ(std::vector<unsigned char>(rev, rev + 9),
            (std::vector<unsigned char>{6, 0, 1, 2, 3, 0, 17, 18, 19}));
  free(rev);
}

struct DotsCase {
  int reverse;
  std::vector<int> lengths, dots;
};

TEST(DotsTable, DotsPerRecord) {
  // Expected dots add up to 40 when reverse is 2 and to 80 for 1 and 0. Shares that don't divide
  // evenly favour the earlier records: three equal lengths give 14, 13, 13.
  const DotsCase cases[] = {
      {2, {10, 10, 80}, {4, 4, 32}},
      {1, {10, 10, 80}, {8, 8, 64}},
      {0, {10, 10, 80}, {8, 8, 64}},
      {2, {0, 5, 0, 5}, {0, 20, 0, 20}},
      {2, {1, 1, 1}, {14, 13, 13}},
      // 40 x 2000000000 needs 64 bits; in 32 bits the dots go wrong.
      {2, {2000000000, 100000000, 47483647}, {38, 2, 0}},
  };
  for (const DotsCase &c : cases) {
    FreshParameters();
    gp.gp_reverse = c.reverse;
    int *dots = ComputeDotsTable(static_cast<int>(c.lengths.size()), c.lengths.data());
    EXPECT_EQ(std::vector<int>(dots, dots + c.lengths.size()), c.dots)
        << "reverse " << c.reverse << ", first length " << c.lengths[0];
    free(dots);
  }
}

TEST(RegionCounts, LowercaseAndN) {
  const std::vector<unsigned char> codes = Codes("AcgNnTnK");
  EXPECT_EQ(CountLowercase(codes.data(), 0, 8), 4);
  // The last two arguments are start and length, not start and end: from index 2, three codes are
  // g, N, n, two of them lowercase.
  EXPECT_EQ(CountLowercase(codes.data(), 2, 3), 2);
  EXPECT_EQ(CountN(codes.data(), 0, 8), 3);
  EXPECT_EQ(CountN(codes.data(), 4, 2), 1);
  EXPECT_EQ(CountLowercase(codes.data(), 1, 0), 0);
  // A negative length counts as an empty region, even though index 3 holds an N.
  EXPECT_EQ(CountN(codes.data(), 3, -2), 0);
}

}  // namespace
