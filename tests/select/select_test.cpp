// The selection steps on lists of MAs: which alignments each keeps, in what
// order, and what it counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "align/align.h"
#include "core/params.h"
#include "select/select.h"
#include "testutil.h"

namespace {

// An alignment of a case: its spans in forward coordinates of records of
// 1000 bases.
struct Alignment {
  std::string tag;
  int begin1, end1, begin2, end2;
  int64_t score;
  int chunk1 = 0, chunk2 = 0;
  bool reverse = false;
};

constexpr int kRecord = 1000;

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    for (data &set : gv.gv_data) {
      set.nbchunks = 2;
      set.chunksize = sizes_;
      set.chunkstart = starts_;
    }
    for (auto &counts : gv_selection_removed) counts[0] = counts[1] = 0;
  }
  void TearDown() override {
    Free(head_);
    ResetRunRecord();
  }

  void Build(const std::vector<Alignment> &alignments) {
    Free(head_);
    head_ = tail_ = nullptr;
    tags_.clear();
    for (const Alignment &a : alignments) {
      // On the reverse strand the first-file span is counted from the
      // record's end.
      const int left1 = a.reverse ? kRecord - a.end1 : a.begin1;
      const int right1 = a.reverse ? kRecord - a.begin1 : a.end1;
      MA *ma = NewMA(left1, a.begin2, right1, a.end2, a.score, nullptr);
      ma->chunk1 = a.chunk1;
      ma->chunk2 = a.chunk2;
      ma->reverse = a.reverse;
      tags_[ma] = a.tag;
      (tail_ ? tail_->next : head_) = ma;
      tail_ = ma;
    }
  }

  std::vector<std::string> Kept() const {
    std::vector<std::string> kept;
    const MA *last = nullptr;
    for (const MA *ma = head_; ma; ma = ma->next) {
      kept.push_back(tags_.at(ma));
      last = ma;
    }
    EXPECT_EQ(last, tail_) << "the tail is not the list's last";
    return kept;
  }

  static void Free(MA *ma) {
    while (ma) {
      MA *next = ma->next;
      FreeMA(ma);
      ma = next;
    }
  }

  int sizes_[2] = {kRecord, kRecord};
  int starts_[2] = {0, kRecord};
  MA *head_ = nullptr;
  MA *tail_ = nullptr;
  std::map<const MA *, std::string> tags_;
};

struct OneToOneCase {
  const char *name;
  std::vector<Alignment> alignments;
  std::vector<std::string> kept;
};

TEST_F(SelectTest, OneToOneKeepsWhatNoBetterAlignmentMostlyCovers) {
  const std::vector<OneToOneCase> cases = {
      {"a repeat copy covered on both files goes; the order of the list stays",
       {{"B", 700, 1000, 700, 1000, 500}, {"R", 100, 300, 750, 950, 200}, {"A", 0, 600, 0, 600, 900}},
       {"B", "A"}},
      {"covered on the second file alone is enough",
       {{"A", 0, 600, 0, 600, 900}, {"R", 650, 850, 100, 300, 200}},
       {"A"}},
      {"exactly half covered is not most", {{"A", 0, 100, 0, 100, 900}, {"H", 50, 150, 500, 600, 100}}, {"A", "H"}},
      {"one base more than half is", {{"A", 0, 101, 0, 101, 900}, {"H", 50, 150, 500, 600, 100}}, {"A"}},
      {"two kept alignments that each cover less than half cover most together",
       {{"A", 0, 100, 0, 100, 900}, {"B", 160, 260, 160, 260, 800}, {"C", 65, 190, 500, 625, 100}},
       {"A", "B"}},
      {"an alignment dropped covers nothing",
       {{"A", 0, 100, 0, 100, 900}, {"D", 0, 100, 300, 400, 500}, {"E", 500, 600, 300, 400, 100}},
       {"A", "E"}},
      {"both strands of the first file share its bases",
       {{"A", 0, 200, 0, 200, 900},
        {"same bases, reverse", 0, 200, 500, 700, 300, 0, 0, true},
        {"other bases, reverse", 800, 1000, 300, 500, 300, 0, 0, true}},
       {"A", "other bases, reverse"}},
      {"each record has bases of its own, on either file",
       {{"A", 0, 200, 0, 200, 900}, {"B", 0, 200, 0, 200, 800, 1, 1}, {"C", 0, 200, 500, 700, 700, 0, 1}},
       {"A", "B"}},
      {"of equal scores the one first in the list wins",
       {{"P", 0, 100, 0, 100, 500}, {"Q", 0, 100, 200, 300, 500}},
       {"P"}},
      {"of equal scores the one first in the list wins, the other way round",
       {{"Q", 0, 100, 200, 300, 500}, {"P", 0, 100, 0, 100, 500}},
       {"Q"}},
  };
  for (const OneToOneCase &c : cases) {
    for (auto &counts : gv_selection_removed) counts[0] = counts[1] = 0;
    Build(c.alignments);
    SelectOneToOne(&head_, &tail_);
    EXPECT_EQ(Kept(), c.kept) << c.name;
    int64_t forward = 0, reverse = 0;
    for (const Alignment &a : c.alignments)
      if (std::find(c.kept.begin(), c.kept.end(), a.tag) == c.kept.end()) ++(a.reverse ? reverse : forward);
    EXPECT_EQ(gv_selection_removed[kOneToOne][0], forward) << c.name;
    EXPECT_EQ(gv_selection_removed[kOneToOne][1], reverse) << c.name;
  }
}

TEST_F(SelectTest, BestPerQueryKeepsTheBestOfEachRecordInTheirOrder) {
  // Records 0 and 1 interleaved, as a list sorted by score alone has them.
  const std::vector<Alignment> list = {
      {"0:5", 0, 10, 0, 10, 5},        {"0:9a", 0, 10, 0, 10, 9},     {"1:3", 0, 10, 0, 10, 3, 1},
      {"0:7a", 0, 10, 0, 10, 7},       {"0:7b", 0, 10, 0, 10, 7},     {"1:8", 0, 10, 0, 10, 8, 1},
      {"0:9b", 0, 10, 0, 10, 9},
  };
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {1, {"0:9a", "1:8"}},
      {2, {"0:9a", "1:3", "1:8", "0:9b"}},
      {3, {"0:9a", "1:3", "0:7a", "1:8", "0:9b"}},
      {7, {"0:5", "0:9a", "1:3", "0:7a", "0:7b", "1:8", "0:9b"}},
  };
  for (const auto &[best, kept] : cases) {
    gp.gp_best_per_query = best;
    Build(list);
    SelectBestPerQuery(&head_, &tail_);
    EXPECT_EQ(Kept(), kept) << "--best-per-query " << best;
  }
}

TEST_F(SelectTest, ThresholdsKeepWhatReachesThemExactly) {
  // 100 pairs with 10 mismatches: identity 90, 100 columns, 10% of the record.
  // 96 pairs and 4 gap columns: identity 96, 100 columns, 10%.
  auto make = [&]() {
    Build({{"mismatched", 0, 100, 0, 100, 50}, {"gapped", 200, 300, 200, 296, 40, 0, 0, true}});
    head_->transitions = 6;
    head_->transversions = 4;
    tail_->gaps = 4;
  };
  struct Case {
    double ParameterRecord::*real;
    int ParameterRecord::*integer;
    double value;
    std::vector<std::string> kept;
  };
  using P = ParameterRecord;
  const std::vector<Case> cases = {
      {&P::gp_min_identity, nullptr, 90, {"mismatched", "gapped"}},
      {&P::gp_min_identity, nullptr, 90.01, {"gapped"}},
      {&P::gp_min_identity, nullptr, 96.01, {}},
      {nullptr, &P::gp_min_length, 100, {"mismatched", "gapped"}},
      {nullptr, &P::gp_min_length, 101, {}},
      {&P::gp_min_query_cover, nullptr, 10, {"mismatched", "gapped"}},
      {&P::gp_min_query_cover, nullptr, 10.01, {}},
      {&P::gp_min_query_cover, nullptr, 0, {"mismatched", "gapped"}},
  };
  for (const Case &c : cases) {
    FreshParameters();
    if (c.real) gp.*c.real = c.value;
    if (c.integer) gp.*c.integer = static_cast<int>(c.value);
    make();
    SelectThresholds(&head_, &tail_);
    EXPECT_EQ(Kept(), c.kept) << "threshold " << c.value;
  }
}

// The secondary alignments of a record are those over the bases of a better
// one of the record (SAM's FLAG 256); the ratio weighs each against the best
// over its own bases, the count keeps the best of the record's.
TEST_F(SelectTest, SecondariesKeepTheBestAlternativesOfEachRecord) {
  // P primary over 0..500 with its alternatives A, B, C; X a part of the
  // record placed elsewhere (supplementary) with its alternative Y; the
  // reverse alternative R of P; record 1 with a primary and a tie of two.
  const std::vector<Alignment> list = {
      {"P", 0, 500, 0, 500, 900},          {"A", 0, 500, 0, 500, 850, 0, 1},
      {"X", 600, 900, 600, 900, 300},      {"B", 10, 490, 500, 980, 700, 0, 1},
      {"Y", 600, 900, 100, 400, 250, 0, 1}, {"R", 0, 480, 0, 480, 600, 0, 1, true},
      {"Q", 0, 200, 0, 200, 400, 1, 0},    {"T1", 0, 200, 300, 500, 350, 1, 0},
      {"T2", 0, 200, 600, 800, 350, 1, 1},
  };
  struct Case {
    int secondaries;
    double ratio;
    std::vector<std::string> kept;
    int64_t by_ratio[2], by_count[2];  // forward, reverse
  };
  const Case cases[] = {
      // 0.8 of 900 is 720: B and R go; Y weighs against X alone
      {-1, 0.8, {"P", "A", "X", "Y", "Q", "T1", "T2"}, {1, 1}, {0, 0}},
      {-1, 1, {"P", "X", "Q"}, {5, 1}, {0, 0}},
      {-1, 0, {"P", "A", "X", "B", "Y", "R", "Q", "T1", "T2"}, {0, 0}, {0, 0}},
      // of equal scores the first in the list
      {1, -1, {"P", "A", "X", "Q", "T1"}, {0, 0}, {3, 1}},
      {0, -1, {"P", "X", "Q"}, {0, 0}, {5, 1}},
      {2, 0.8, {"P", "A", "X", "Y", "Q", "T1", "T2"}, {1, 1}, {0, 0}},
      {1, 0.8, {"P", "A", "X", "Q", "T1"}, {1, 1}, {2, 0}},
  };
  for (const Case &c : cases) {
    for (auto &counts : gv_selection_removed) counts[0] = counts[1] = 0;
    gp.gp_secondaries = c.secondaries;
    gp.gp_secondary_ratio = c.ratio;
    Build(list);
    SelectSecondaries(&head_, &tail_);
    const std::string what = "--secondaries " + std::to_string(c.secondaries) + " --secondary-ratio " +
                             std::to_string(c.ratio);
    EXPECT_EQ(Kept(), c.kept) << what;
    for (int strand = 0; strand < 2; ++strand) {
      EXPECT_EQ(gv_selection_removed[kSecondaryRatio][strand], c.by_ratio[strand]) << what << " strand " << strand;
      EXPECT_EQ(gv_selection_removed[kSecondaries][strand], c.by_count[strand]) << what << " strand " << strand;
    }
  }
}

// What the rivals taken out said of a placement stays: the most mapping
// quality each alignment kept may be given is the one it had beside them.
TEST_F(SelectTest, SecondariesLeaveTheMappingQualityOfWhatStays) {
  gp.gp_lambda = 0.05;
  gp.gp_secondaries = 0;
  Build({{"P", 0, 500, 0, 500, 900}, {"A", 0, 500, 500, 1000, 850}, {"X", 600, 900, 600, 900, 300}});
  SelectSecondaries(&head_, &tail_);
  ASSERT_EQ(Kept(), (std::vector<std::string>{"P", "X"}));
  EXPECT_EQ(head_->mapq_capped, 1);
  EXPECT_EQ(head_->mapq_cap, 10);  // 10 x 0.05 x 50 / ln 10 = 10.9
  EXPECT_EQ(tail_->mapq_cap, 60);
}

// The driver's two calls: each record's list, then the whole list. The
// thresholds come first, so that an alignment they take out covers nothing;
// --best-per-query comes last, so that it keeps the best of what
// --one-to-one leaves.
TEST_F(SelectTest, StepsComeInTheirOrder) {
  gp.gp_one_to_one = 1;
  gp.gp_best_per_query = 1;
  gp.gp_min_length = 150;
  // Y of record 1 outscores X of record 0 on X's bases of the second file;
  // S would cover most of Z's, but it is shorter than --min-length.
  Build({{"X", 0, 300, 0, 300, 900}, {"Z", 400, 600, 400, 600, 500}, {"S", 700, 820, 400, 520, 2000},
         {"Y", 0, 300, 0, 300, 1000, 1, 0}});
  SelectRecord(&head_, &tail_);
  EXPECT_EQ(Kept(), (std::vector<std::string>{"X", "Z", "Y"}));
  SelectResult(&head_, &tail_);
  EXPECT_EQ(Kept(), (std::vector<std::string>{"Z", "Y"}));
  EXPECT_EQ(gv_selection_removed[kMinLength][0], 1);
  EXPECT_EQ(gv_selection_removed[kOneToOne][0], 1);
  EXPECT_EQ(gv_selection_removed[kBestPerQuery][0], 0);

  // Without --one-to-one a record's best are chosen with its own list.
  gp.gp_one_to_one = 0;
  Build({{"X", 0, 300, 0, 300, 900}, {"Z", 400, 600, 400, 600, 500}});
  SelectRecord(&head_, &tail_);
  EXPECT_EQ(Kept(), (std::vector<std::string>{"X"}));
}

}  // namespace
