// The SAM roles of a query's alignments: hand-made cases of each rule, and
// random sets (many alignments of a query, ties, nested and touching
// ranges) held against the rules worked out pair by pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "align/sam_roles.h"

namespace {

constexpr double kLambda = 0.05;

// 10 lambda (s - s2) / ln 10 rounded down, within 0..60.
unsigned char Quality(int64_t s, int64_t s2) {
  if (s <= s2) return 0;
  return static_cast<unsigned char>(
      std::min(60.0, std::floor(10 * kLambda * static_cast<double>(s - s2) / std::log(10.0))));
}

std::vector<SamRole> Assign(const std::vector<SamSpan> &spans) {
  std::vector<SamRole> roles(spans.size(), SamRole{-1, 255});
  AssignSamRoles(spans.data(), static_cast<int>(spans.size()), kLambda, roles.data());
  return roles;
}

// The rules pair by pair, with the overlap itself rather than the middles.
std::vector<SamRole> PairByPair(const std::vector<SamSpan> &spans) {
  auto same = [](const SamSpan &a, const SamSpan &b) {
    const long overlap = std::min(a.end, b.end) - std::max(a.begin, b.begin);
    return a.query == b.query && 2 * overlap >= std::min(a.end - a.begin, b.end - b.begin);
  };
  std::vector<size_t> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return spans[a].score > spans[b].score; });
  std::vector<SamRole> roles(spans.size());
  std::vector<size_t> kept;
  std::vector<int> primary_of;
  for (size_t i : order) {
    const bool secondary = std::any_of(kept.begin(), kept.end(), [&](size_t k) { return same(spans[k], spans[i]); });
    const bool first = std::find(primary_of.begin(), primary_of.end(), spans[i].query) == primary_of.end();
    roles[i].flag = static_cast<short>(secondary ? 256 : first ? 0 : 2048);
    if (secondary) continue;
    kept.push_back(i);
    if (first) primary_of.push_back(spans[i].query);
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    int64_t rival = 0;
    for (size_t j = 0; j < spans.size(); ++j)
      if (j != i && same(spans[i], spans[j])) rival = std::max(rival, spans[j].score);
    roles[i].mapq = std::min(Quality(spans[i].score, rival), spans[i].ceiling);
    roles[i].rival = rival;
  }
  return roles;
}

std::string Show(const std::vector<SamRole> &roles) {
  std::string text;
  for (const SamRole &r : roles) text += std::to_string(r.flag) + "/" + std::to_string(r.mapq) + " ";
  return text;
}

// The same with the rival score of each, which the limit on secondary
// alignments weighs them against.
std::string ShowWithRivals(const std::vector<SamRole> &roles) {
  std::string text;
  for (const SamRole &r : roles)
    text += std::to_string(r.flag) + "/" + std::to_string(r.mapq) + "/" + std::to_string(r.rival) + " ";
  return text;
}

TEST(SamRoles, EachRuleOnAFewAlignments) {
  const struct {
    const char *what;
    std::vector<SamSpan> spans;
    std::vector<SamRole> roles;
  } cases[] = {
      {"alone: the score against none", {{0, 0, 100, 100}}, {{0, (Quality(100, 0))}}},
      {"capped at 60", {{0, 0, 1000, 400}}, {{0, 60}}},
      {"a tie over the same bases: the one written first is primary",
       {{0, 0, 100, 50}, {0, 0, 100, 50}},
       {{0, 0}, {256, 0}}},
      {"the better one is primary wherever it stands",
       {{0, 10, 100, 80}, {0, 0, 100, 90}},
       {{256, 0}, {0, (Quality(90, 80))}}},
      {"other bases: a part of the query placed elsewhere",
       {{0, 0, 100, 80}, {0, 100, 200, 60}},
       {{0, (Quality(80, 0))}, {2048, (Quality(60, 0))}}},
      {"an overlap of half the shorter is the same bases",
       {{0, 0, 100, 80}, {0, 50, 150, 60}},
       {{0, (Quality(80, 60))}, {256, 0}}},
      {"one base less is not",
       {{0, 0, 100, 80}, {0, 51, 151, 60}},
       {{0, (Quality(80, 0))}, {2048, (Quality(60, 0))}}},
      {"a short one inside a long one", {{0, 0, 1000, 400}, {0, 400, 420, 30}}, {{0, 60}, {256, 0}}},
      // the middle one is secondary to the first, and still a better
      // alignment of the last one's bases
      {"a kept one's rival may be secondary itself",
       {{0, 0, 100, 100}, {0, 40, 140, 90}, {0, 90, 190, 80}},
       {{0, (Quality(100, 90))}, {256, 0}, {2048, 0}}},
      {"queries apart", {{0, 0, 100, 50}, {1, 0, 100, 50}}, {{0, Quality(50, 0)}, {0, Quality(50, 0)}}},
      {"at most its ceiling", {{0, 0, 1000, 400, 25}, {0, 0, 100, 50, 0}}, {{0, 25}, {256, 0}}},
  };
  for (const auto &c : cases) {
    const std::vector<SamRole> roles = Assign(c.spans);
    EXPECT_EQ(Show(roles), Show(c.roles)) << c.what;
    EXPECT_EQ(Show(PairByPair(c.spans)), Show(c.roles)) << c.what << " (pair by pair)";
  }
}

// A placement is no surer than its alignment is real: the phred value of
// 1 - e^-E, the chance of so good an alignment at random.
TEST(SamRoles, EvalueQualityIsThePhredValueOfAChanceAlignment) {
  const struct {
    double evalue;
    int quality;
  } cases[] = {
      {0, 60},    {1e-300, 60}, {1e-7, 60}, {1e-6, 60}, {2e-6, 56}, {1e-3, 30},
      {0.01, 20}, {1, 1},       {1.6, 0},   {10, 0},    {HUGE_VAL, 0}, {NAN, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(EvalueQuality(c.evalue), c.quality) << c.evalue;
}

TEST(SamRoles, RandomSetsFollowTheRulesPairByPair) {
  std::mt19937 random(20261105);
  const struct {
    int queries, alignments, length, longest, scores;
  } shapes[] = {
      {1, 12, 200, 80, 4},      // few, many ties
      {3, 60, 300, 150, 30},    // several queries, nested and touching ranges
      {1, 400, 5000, 400, 1000},
      {2, 3000, 100000, 2000, 100000},  // a query of many alignments
      {1, 2000, 300, 300, 5},           // everything over everything
  };
  for (const auto &shape : shapes) {
    for (int round = 0; round < 20; ++round) {
      std::vector<SamSpan> spans;
      for (int i = 0; i < shape.alignments; ++i) {
        SamSpan s;
        s.query = static_cast<int>(random() % static_cast<unsigned>(shape.queries));
        const long length = 1 + static_cast<long>(random() % static_cast<unsigned>(shape.longest));
        s.begin = static_cast<long>(random() % static_cast<unsigned>(shape.length));
        s.end = s.begin + length;
        s.score = 1 + static_cast<int64_t>(random() % static_cast<unsigned>(shape.scores));
        spans.push_back(s);
      }
      ASSERT_EQ(ShowWithRivals(Assign(spans)), ShowWithRivals(PairByPair(spans)))
          << shape.alignments << " alignments, round " << round;
      if (shape.alignments > 1000) break;
    }
  }
}

}  // namespace
