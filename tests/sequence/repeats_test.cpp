// Exact tandem arrays (common prefixes, periods, the stretches of a record)
// and the low-complexity mask of the seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/params.h"
#include "sequence/sequence.h"
#include "testutil.h"

namespace {

std::string RandomBases(int n, uint32_t seed) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    s += "ACGT"[(seed >> 28) & 3];
  }
  return s;
}

std::string Repeat(const std::string &unit, int length) {
  std::string s;
  while (static_cast<int>(s.size()) < length) s += unit;
  return s.substr(0, static_cast<size_t>(length));
}

// The block, word and byte steps of the comparison each meet the first
// difference: before, on and past their boundaries, and none within the
// limit.
TEST(CommonPrefix, StopsAtTheFirstDifferenceOrTheLimit) {
  const std::string a = RandomBases(5000, 7);
  for (int at : {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 200, 191 + 64, 1000, 4099}) {
    std::string b = a;
    b[static_cast<size_t>(at)] = b[static_cast<size_t>(at)] == 'A' ? 'C' : 'A';
    const std::vector<unsigned char> ca = Codes(a), cb = Codes(b);
    EXPECT_EQ(CommonPrefix(ca.data(), cb.data(), 5000), at) << at;
    EXPECT_EQ(CommonPrefix(ca.data(), cb.data(), at), at) << at;
    EXPECT_EQ(CommonPrefix(ca.data(), cb.data(), at / 2), at / 2) << at;
  }
  const std::vector<unsigned char> ca = Codes(a);
  EXPECT_EQ(CommonPrefix(ca.data(), ca.data(), 5000), 5000);
  EXPECT_EQ(CommonPrefix(ca.data(), ca.data(), 0), 0);
}

// The longest prefix with a period, checked against its definition.
TEST(PeriodicPrefix, IsTheLongestPrefixWithThePeriod) {
  const std::string s = Repeat("ACGTTG", 700) + "A" + RandomBases(50, 3);
  const std::vector<unsigned char> c = Codes(s);
  for (int p : {1, 3, 6, 12}) {
    int naive = p;
    while (naive < static_cast<int>(s.size()) && s[static_cast<size_t>(naive)] == s[static_cast<size_t>(naive - p)])
      ++naive;
    EXPECT_EQ(PeriodicPrefix(c.data(), p, static_cast<int>(s.size())), naive) << p;
  }
  EXPECT_EQ(PeriodicPrefix(c.data(), 6, 100), 100);
  EXPECT_EQ(PeriodicPrefix(c.data(), 6, 4), 4);
}

std::vector<PeriodicStretch> Stretches(const std::string &s) {
  const std::vector<unsigned char> c = Codes(s);
  PeriodicStretch *found = nullptr;
  const int n = FindPeriodicStretches(c.data(), static_cast<int>(c.size()), &found);
  std::vector<PeriodicStretch> out(found, found + n);
  free(found);
  return out;
}

// Which stretches count as arrays: long enough in bases and in units, a
// unit of at most 64 bases, the smallest period; two that meet are kept
// apart, the second starting where the first ends.
TEST(FindPeriodicStretches, FindsTheArraysLongEnoughInBasesAndUnits) {
  const std::string left = RandomBases(1000, 11), right = RandomBases(700, 12);
  struct Case {
    const char *what;
    std::string array;
    int period;  // 0: no stretch
  };
  // a unit of 40 bases, 36 of them one base: a probe inside the run of A
  // finds a short stretch of period 1 and must look again past it
  const std::string satellite = std::string(36, 'A') + "CGTC";
  const Case cases[] = {
      {"a repeated triplet", Repeat("ACG", 600), 3},
      {"a repeated triplet, too short", Repeat("ACG", 480), 0},
      {"sixteen units of 40", Repeat(RandomBases(40, 8), 640), 40},
      {"fifteen units of 40", Repeat(RandomBases(40, 8), 600), 0},
      {"a unit of 64", Repeat(RandomBases(64, 5), 64 * 16), 64},
      {"a unit of 65", Repeat(RandomBases(65, 5), 65 * 16), 0},
      {"a unit with a long run of one base", Repeat(satellite, 40 * 20), 40},
      {"a run of one base", std::string(600, 'T'), 1},
  };
  for (const Case &c : cases) {
    const std::vector<PeriodicStretch> found = Stretches(left + c.array + right);
    if (c.period == 0) {
      EXPECT_TRUE(found.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].period, c.period) << c.what;
    // maximal: the flanks may lengthen the array by a base or two by chance
    EXPECT_LE(found[0].begin, 1000) << c.what;
    EXPECT_GE(found[0].end, 1000 + static_cast<int>(c.array.size())) << c.what;
    EXPECT_LE(1000 - found[0].begin + found[0].end - (1000 + static_cast<int>(c.array.size())), 4) << c.what;
  }
  const std::string two = left + Repeat("ACG", 600) + Repeat("GGATC", 600) + right;
  const std::vector<PeriodicStretch> found = Stretches(two);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].period, 3);
  EXPECT_EQ(found[1].period, 5);
  EXPECT_EQ(found[1].begin, found[0].end);
  EXPECT_TRUE(Stretches(RandomBases(20000, 9)).empty());
}

std::vector<bool> Masked(const std::vector<std::string> &records, double threshold, long *count) {
  std::string all;
  std::vector<int> lengths, starts;
  for (const std::string &r : records) {
    starts.push_back(static_cast<int>(all.size()));
    lengths.push_back(static_cast<int>(r.size()));
    all += r;
  }
  const std::vector<unsigned char> c = Codes(all);
  uint64_t *bits = LowComplexityMask(c.data(), static_cast<int>(c.size()), static_cast<int>(records.size()),
                                     lengths.data(), starts.data(), threshold, count);
  std::vector<bool> out(c.size());
  for (size_t i = 0; i < c.size(); ++i) out[i] = (bits[i >> 6] >> (i & 63)) & 1;
  free(bits);
  return out;
}

// The scores the documentation gives, at their thresholds: a window
// scoring exactly the threshold is not masked, one scoring above is; a
// record shorter than a window is one window; windows do not cross records.
TEST(LowComplexityMask, MasksTheWindowsScoringAboveTheThreshold) {
  FreshParameters();
  struct Case {
    const char *what;
    std::string bases;
    double threshold;
    bool masked;
  };
  const Case cases[] = {
      // 62 trinucleotides of 3 kinds, 21, 21 and 20 of them: 10 * 610 / 61
      {"a repeated triplet at its score", Repeat("ACG", 64), 100, false},
      {"a repeated triplet below its score", Repeat("ACG", 64), 99.9, true},
      {"a run of one base", std::string(64, 'A'), 309.9, true},
      {"a repeated pair", Repeat("AG", 64), 150, true},
      {"a repeated unit of 16", Repeat("ACGTTAGCATGCAATC", 64), 20, false},
      {"a repeated unit of 10", Repeat("ACGTTAGCAT", 64), 20, true},
      {"random bases", RandomBases(64, 21), 20, false},
      // 28 trinucleotides alike: 10 * 378 / 27 = 140
      {"a record of 30 bases", std::string(30, 'C'), 139, true},
  };
  for (const Case &c : cases) {
    long count = 0;
    const std::vector<bool> m = Masked({c.bases}, c.threshold, &count);
    EXPECT_EQ(count, c.masked ? static_cast<long>(c.bases.size()) : 0) << c.what;
    EXPECT_EQ(m.front(), c.masked) << c.what;
    EXPECT_EQ(m.back(), c.masked) << c.what;
  }
  // an array inside random bases: its bases and those of the windows that
  // reach into it far enough, nothing in the next record
  const std::string array = RandomBases(500, 4) + Repeat("CAG", 600) + RandomBases(500, 5);
  long count = 0;
  const std::vector<bool> m = Masked({array, RandomBases(300, 6)}, 20, &count);
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(m.size()); ++i) {
    if (!m[static_cast<size_t>(i)]) continue;
    if (first < 0) first = i;
    last = i;
  }
  EXPECT_GT(first, 400);
  EXPECT_LE(first, 500);
  EXPECT_GE(last, 1099);
  EXPECT_LT(last, 1200);
  EXPECT_EQ(count, last - first + 1);
}

}  // namespace
