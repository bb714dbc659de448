// Ordering of MA lists: keys, radix sort, strand and record merges, and the
// orders a whole run produces for the chunk orders of -s.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "align/align.h"
#include "core/feature.h"
#include "core/params.h"
#include "sort/sort.h"
#include "testutil.h"

namespace {

// A pool of MAs with stable addresses; an MA is named by its pool index.
class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    pool_.reserve(256);
    static int sizes[3] = {100, 200, 300};
    gv.gv_data[0].nbchunks = 3;
    gv.gv_data[0].chunksize = sizes;
    gv.gv_result_head = gv.gv_result_tail = nullptr;
  }
  void TearDown() override {
    gv.gv_data[0].chunksize = nullptr;
    gv.gv_data[0].nbchunks = 0;
    gv.gv_result_head = gv.gv_result_tail = nullptr;
  }

  static void SetSort(int s) {
    gp.gp_sort = s;
    gp.gp_sort_chunks = s / 10;
    gp.gp_sort_key = gp_criterion_keys[s % 10];
    gp.gp_chunk_key = gp_chunk_keys[s / 10];
  }

  MA *Make(int score, int chunk1 = 0, int chunk2 = 0, int reverse = 0) {
    pool_.push_back(MA{});
    MA *ma = &pool_.back();
    ma->score = score;
    ma->chunk1 = chunk1;
    ma->chunk2 = chunk2;
    ma->reverse = static_cast<char>(reverse);
    ma->left1 = 0;
    ma->right1 = 10;
    ma->left2 = 0;
    ma->right2 = 10;
    return ma;
  }

  // Links the MAs in the given order and returns head and tail.
  static void Link(const std::vector<MA *> &mas, MA **head, MA **tail) {
    *head = *tail = nullptr;
    for (MA *ma : mas) {
      ma->next = nullptr;
      if (*tail)
        (*tail)->next = ma;
      else
        *head = ma;
      *tail = ma;
    }
  }

  // Pool indices along the list; also checks that `tail` is its last node.
  std::vector<int> Order(MA *head, MA *tail) {
    std::vector<int> out;
    MA *last = nullptr;
    for (MA *ma = head; ma; ma = ma->next) {
      out.push_back(static_cast<int>(ma - pool_.data()));
      last = ma;
      if (out.size() > pool_.size()) break;  // a cycle
    }
    EXPECT_EQ(last, tail) << "tail does not end the list";
    return out;
  }

  std::vector<MA> pool_;
};

TEST_F(SortTest, CriterionKeys) {
  MA *ma = Make(120, 1, 0);
  ma->left1 = 30;
  ma->right1 = 80;
  ma->left2 = 7;
  ma->right2 = 57;
  ma->entropy = 2.9995f;
  ma->mutual_information = 0.25f;
  ma->transitions = 3;
  ma->transversions = 2;
  ma->gaps = 4;
  ma->q_base_insert = 3;
  ma->t_base_insert = 1;
  EXPECT_EQ(key_score(ma), 120);
  EXPECT_EQ(key_entropy(ma), static_cast<int>(2.9995f * 1000.0f));
  EXPECT_EQ(key_mutual_information(ma), 250);
  EXPECT_EQ(key_entropy_score(ma), static_cast<int>(120.0f * 2.9995f));
  EXPECT_EQ(key_position1(ma), 200 - 80);  // record 1 has 200 bases
  EXPECT_EQ(key_position2(ma), 2147483647 - 7);
  EXPECT_EQ(key_identity(ma), 1000 - 1000 * 9 / 53);
  EXPECT_EQ(key_identity1(ma), 1000 - 1000 * 8 / 50);
  EXPECT_EQ(key_identity2(ma), 1000 - 1000 * 6 / 50);
  // The reverse strand counts from the other end: both give S minus the
  // forward-strand end, so a reverse MA ending at forward base 200 - 30 and a
  // forward MA ending at base 170 tie.
  MA *rev = Make(1, 1, 0, 1);
  rev->left1 = 30;
  rev->right1 = 90;
  MA *fwd = Make(1, 1, 0, 0);
  fwd->left1 = 110;
  fwd->right1 = 170;
  EXPECT_EQ(key_position1(rev), key_position1(fwd));
}

TEST_F(SortTest, IdentityKeysOfEmptyAlignmentSortLast) {
  MA *empty = Make(10);
  empty->left1 = empty->right1 = 5;
  empty->left2 = empty->right2 = 5;
  EXPECT_EQ(key_identity(empty), 0);
  EXPECT_EQ(key_identity1(empty), 0);
  EXPECT_EQ(key_identity2(empty), 0);
  // Long alignments must not overflow the thousandths.
  MA *longest = Make(10);
  longest->left1 = longest->left2 = 0;
  longest->right1 = longest->right2 = 100000000;
  longest->transitions = 5000000;
  EXPECT_EQ(key_identity2(longest), 950);
}

TEST_F(SortTest, ChunkPairKeyDistinguishesPairs) {
  MA *a = Make(1, 1, 2);
  MA *b = Make(1, 2, 1);
  MA *c = Make(1, 1, 2);
  EXPECT_NE(key_chunk_pair(a), key_chunk_pair(b));
  EXPECT_EQ(key_chunk_pair(a), key_chunk_pair(c));
}

TEST_F(SortTest, PlainSortIsStableByDecreasingKey) {
  SetSort(0);
  MA *head, *tail;
  Link({Make(5), Make(3), Make(5), Make(1)}, &head, &tail);
  RadixSort_MAList(&head, &tail, 1073741824, 0);
  EXPECT_EQ(Order(head, tail), (std::vector<int>{0, 2, 1, 3}));

  head = nullptr;
  tail = pool_.data();  // a stale tail must not survive an empty sort
  RadixSort_MAList(&head, &tail, 1073741824, 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
}

TEST_F(SortTest, PlainSortMatchesStableSortOnRandomKeys) {
  SetSort(0);
  std::mt19937 random(7);
  std::vector<MA *> mas;
  for (int k = 0; k < 200; ++k) {
    // Few distinct values among many bits: ties and high bits both matter.
    int score = (k % 3 == 0) ? static_cast<int>(random() % 5) : static_cast<int>(random() & 0x7fffffff);
    mas.push_back(Make(score));
  }
  std::vector<MA *> expected = mas;
  std::stable_sort(expected.begin(), expected.end(), [](MA *a, MA *b) { return a->score > b->score; });
  MA *head, *tail;
  Link(mas, &head, &tail);
  RadixSort_MAList(&head, &tail, 1073741824, 0);
  std::vector<int> want;
  for (MA *ma : expected) want.push_back(static_cast<int>(ma - pool_.data()));
  EXPECT_EQ(Order(head, tail), want);
}

TEST_F(SortTest, RunsModeMovesRunsWhole) {
  SetSort(50);  // runs of chunk2
  MA *head, *tail;
  Link({Make(1, 0, 0), Make(9, 0, 0), Make(5, 0, 1), Make(2, 0, 1)}, &head, &tail);
  RadixSort_MAList(&head, &tail, 1073741824, 1);
  EXPECT_EQ(Order(head, tail), (std::vector<int>{2, 3, 0, 1}));
}

TEST_F(SortTest, StrandSortByBlocksOfSecondRecord) {
  struct Case {
    int sort;
    std::vector<int> expected;
  };
  // chunk2 1 1 0 0 2 with scores 1 5 2 7 3
  for (const Case &c : {Case{0, {3, 1, 4, 2, 0}}, Case{10, {3, 1, 4, 2, 0}}, Case{20, {1, 0, 3, 2, 4}},
                        Case{70, {1, 0, 3, 2, 4}}}) {
    SCOPED_TRACE("-s " + std::to_string(c.sort));
    pool_.clear();
    SetSort(c.sort);
    feature f{};
    Link({Make(1, 0, 1), Make(5, 0, 1), Make(2, 0, 0), Make(7, 0, 0), Make(3, 0, 2)}, &f.MA_head, &f.MA_tail);
    SortStrand_MAList(&f);
    EXPECT_EQ(Order(f.MA_head, f.MA_tail), c.expected);
  }
}

TEST_F(SortTest, StrandMerge) {
  struct Case {
    int sort;
    std::vector<int> expected;
  };
  // forward: 0 (9, chunk2 1), 1 (5, chunk2 1), 2 (3, chunk2 2)
  // reverse: 3 (5, chunk2 1), 4 (8, chunk2 2)
  for (const Case &c : {Case{0, {0, 3, 4, 1, 2}}, Case{70, {0, 3, 1, 4, 2}}}) {
    SCOPED_TRACE("-s " + std::to_string(c.sort));
    pool_.clear();
    SetSort(c.sort);
    feature forward{}, reverse{};
    std::vector<MA *> f = {Make(9, 0, 1), Make(5, 0, 1), Make(3, 0, 2)};
    std::vector<MA *> r = {Make(5, 0, 1, 1), Make(8, 0, 2, 1)};
    Link(f, &forward.MA_head, &forward.MA_tail);
    Link(r, &reverse.MA_head, &reverse.MA_tail);
    MA *head, *tail;
    MergeStrands_MALists(&forward, &reverse, &head, &tail);
    EXPECT_EQ(Order(head, tail), c.expected);
  }
  // -s 0 mixes second-file records; 70 keeps them apart.
  pool_.clear();
  SetSort(0);
  feature forward{}, reverse{};
  Link({Make(3, 0, 2)}, &forward.MA_head, &forward.MA_tail);
  Link({Make(8, 0, 1, 1), Make(1, 0, 1, 1)}, &reverse.MA_head, &reverse.MA_tail);
  MA *head, *tail;
  MergeStrands_MALists(&forward, &reverse, &head, &tail);
  EXPECT_EQ(Order(head, tail), (std::vector<int>{1, 0, 2}));
}

TEST_F(SortTest, StrandMergeWithOneEmptyStrandKeepsTheOther) {
  SetSort(70);
  feature forward{}, reverse{};
  Link({Make(1, 0, 2), Make(9, 0, 1)}, &forward.MA_head, &forward.MA_tail);
  MA *head, *tail;
  MergeStrands_MALists(&forward, &reverse, &head, &tail);
  EXPECT_EQ(Order(head, tail), (std::vector<int>{0, 1}));

  feature forward2{}, reverse2{};
  Link({Make(4, 0, 0, 1)}, &reverse2.MA_head, &reverse2.MA_tail);
  MergeStrands_MALists(&forward2, &reverse2, &head, &tail);
  EXPECT_EQ(Order(head, tail), (std::vector<int>{2}));
}

// The sequence of sorts and merges a run applies, over records given as
// (forward list, reverse list) pairs of MAs.
struct RecordLists {
  std::vector<MA *> forward, reverse;
};

void RunOrdering(const std::vector<RecordLists> &records) {
  auto link = [](const std::vector<MA *> &mas, MA **head, MA **tail) {
    *head = *tail = nullptr;
    for (MA *ma : mas) {
      ma->next = nullptr;
      if (*tail)
        (*tail)->next = ma;
      else
        *head = ma;
      *tail = ma;
    }
  };
  for (const RecordLists &record : records) {
    feature forward{}, reverse{};
    link(record.forward, &forward.MA_head, &forward.MA_tail);
    link(record.reverse, &reverse.MA_head, &reverse.MA_tail);
    SortStrand_MAList(&forward);
    SortStrand_MAList(&reverse);
    MA *head, *tail;
    MergeStrands_MALists(&forward, &reverse, &head, &tail);
    if (gp.gp_sort_chunks > 4) RadixSort_MAList(&head, &tail, 1073741824, 1);
    MergeSort_MALists(head, tail);
  }
  int t = gp.gp_sort_chunks;
  if (t == 4 || t == 6 || t == 8) RadixSort_MAList(&gv.gv_result_head, &gv.gv_result_tail, 1073741824, 1);
}

TEST_F(SortTest, OrdersOfAWholeRun) {
  struct Case {
    int sort;
    std::vector<int> expected;
  };
  // Each strand list is in second-file record order, as the scan makes it.
  // Record 0: 0 (20, chunk2 0), 1 (50, chunk2 1) forward; 2 (30, chunk2 1) reverse.
  // Record 1: 3 (80, chunk2 0), 4 (10, chunk2 1) forward; 5 (40, chunk2 0) reverse.
  const Case cases[] = {
      {0, {3, 1, 5, 2, 0, 4}},   // by score over the whole run
      {10, {1, 2, 0, 3, 5, 4}},  // by record, then score
      {20, {3, 5, 0, 1, 2, 4}},  // by second-file record over all records, then score
      {70, {1, 2, 0, 3, 5, 4}},  // by record; blocks by their best MA, each by score
      {40, {3, 5, 4, 0, 1, 2}},  // records led by their first MA's score
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("-s " + std::to_string(c.sort));
    pool_.clear();
    gv.gv_result_head = gv.gv_result_tail = nullptr;
    SetSort(c.sort);
    std::vector<RecordLists> records = {
        {{Make(20, 0, 0), Make(50, 0, 1)}, {Make(30, 0, 1, 1)}},
        {{Make(80, 1, 0), Make(10, 1, 1)}, {Make(40, 1, 0, 1)}},
    };
    RunOrdering(records);
    EXPECT_EQ(Order(gv.gv_result_head, gv.gv_result_tail), c.expected);
  }
}

// On equal keys the MA already in the final list stays first, so earlier
// records win ties.
TEST_F(SortTest, MergeIntoFinalListKeepsEarlierRecordsFirstOnTies) {
  for (int sort : {0, 20, 50}) {
    SCOPED_TRACE("-s " + std::to_string(sort));
    pool_.clear();
    SetSort(sort);
    MA *head, *tail;
    Link({Make(7, 0, 1), Make(3, 0, 1)}, &gv.gv_result_head, &gv.gv_result_tail);
    Link({Make(7, 1, 1), Make(3, 1, 1)}, &head, &tail);
    MergeSort_MALists(head, tail);
    EXPECT_EQ(Order(gv.gv_result_head, gv.gv_result_tail), (std::vector<int>{0, 2, 1, 3}));
  }
}

TEST_F(SortTest, RecordListGoesInFrontOrInsideTheFinalList) {
  SetSort(10);
  MA *head, *tail;
  Link({Make(5, 2), Make(4, 3)}, &gv.gv_result_head, &gv.gv_result_tail);
  Link({Make(9, 0)}, &head, &tail);
  MergeSort_MALists(head, tail);
  EXPECT_EQ(Order(gv.gv_result_head, gv.gv_result_tail), (std::vector<int>{2, 0, 1}));

  Link({Make(7, 2)}, &head, &tail);
  MergeSort_MALists(head, tail);
  EXPECT_EQ(Order(gv.gv_result_head, gv.gv_result_tail), (std::vector<int>{2, 3, 0, 1}));
}

// Records of MAs for the merges into the final list, each MA known by its
// number (q_num_insert), 3 scores apart so that ties abound.
struct TrimRecords {
  std::vector<std::vector<MA *>> lists;
  int count = 0;

  TrimRecords(int records, std::mt19937 &random) : lists(static_cast<size_t>(records)) {
    for (int record = 0; record < records; ++record) {
      const int n = static_cast<int>(random() % 30);
      for (int i = 0; i < n; ++i) {
        const int left1 = static_cast<int>(random() % 900), left2 = static_cast<int>(random() % 900);
        MA *ma = NewMA(left1, left2, left1 + 50, left2 + 50, 40 + static_cast<int>(random() % 3), nullptr);
        ma->chunk1 = record;
        ma->chunk2 = static_cast<int>(random() % 3);
        ma->reverse = static_cast<char>(random() % 2);
        ma->q_num_insert = count++;
        lists[static_cast<size_t>(record)].push_back(ma);
      }
    }
  }
  TrimRecords(const TrimRecords &other) : lists(other.lists.size()), count(other.count) {
    for (size_t r = 0; r < lists.size(); ++r)
      for (const MA *ma : other.lists[r]) {
        MA *copy = NewMA(0, 0, 0, 0, 0, nullptr);
        *copy = *ma;
        lists[r].push_back(copy);
      }
  }
  ~TrimRecords() {
    for (auto &list : lists)
      for (MA *ma : list) FreeMA(ma);
  }
  TrimRecords &operator=(const TrimRecords &) = delete;
  // Each record's list sorted on the key, merged into the final list one
  // after the other; `cut` merges with MergeIntoResult, else with the plain
  // merge. With `as_a_pass`, the orders by second-file record first (-s 20
  // and above) have each list by second-file record, then key, as the
  // strands' sorts and merge leave it. Returns the most entries the final
  // list held.
  long Merge(bool cut, bool as_a_pass = false) {
    gv.gv_result_head = gv.gv_result_tail = nullptr;
    gv.gv_result_count = gv.gv_result_cut = 0;
    gv.gv_unwritten[0] = gv.gv_unwritten[1] = 0;
    free(gv.gv_unwritten_records);
    gv.gv_unwritten_records = nullptr;
    long most = 0;
    for (auto &list : lists) {
      if (list.empty()) continue;
      for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
      list.back()->next = nullptr;
      MA *head = list.front(), *tail = list.back();
      RadixSort_MAList(&head, &tail, TOP_KEY_BIT, 0);
      if (as_a_pass && gp.gp_sort >= 20) {
        std::vector<MA *> sorted;
        for (MA *ma = head; ma; ma = ma->next) sorted.push_back(ma);
        std::stable_sort(sorted.begin(), sorted.end(), [](const MA *a, const MA *b) { return a->chunk2 < b->chunk2; });
        for (size_t i = 0; i + 1 < sorted.size(); ++i) sorted[i]->next = sorted[i + 1];
        sorted.back()->next = nullptr;
        head = sorted.front();
        tail = sorted.back();
      }
      if (gp.gp_sort_chunks > 4) RadixSort_MAList(&head, &tail, TOP_KEY_BIT, 1);
      if (cut)
        MergeIntoResult(head, tail);
      else
        MergeSort_MALists(head, tail);
      long held = 0;
      for (const MA *ma = gv.gv_result_head; ma; ma = ma->next) ++held;
      most = std::max(most, held);
    }
    lists.assign(lists.size(), {});  // the final list owns them now
    return most;
  }
};

void SortAgainAtTheEnd() {
  if (gp.gp_sort_chunks == 4 || gp.gp_sort_chunks == 6 || gp.gp_sort_chunks == 8)
    RadixSort_MAList(&gv.gv_result_head, &gv.gv_result_tail, TOP_KEY_BIT, 1);
}

// The numbers along the final list, which it frees; the first `limit` only
// when given.
std::vector<int> TakeFinalList(long limit = -1) {
  std::vector<int> numbers;
  for (MA *ma = gv.gv_result_head; ma;) {
    if (limit < 0 || static_cast<long>(numbers.size()) < limit) numbers.push_back(ma->q_num_insert);
    MA *next = ma->next;
    FreeMA(ma);
    ma = next;
  }
  gv.gv_result_head = gv.gv_result_tail = nullptr;
  return numbers;
}

void SetSortOrder(int sort) {
  gp.gp_sort = sort;
  gp.gp_sort_chunks = sort / 10;
  gp.gp_sort_key = gp_criterion_keys[sort % 10];
  gp.gp_chunk_key = gp_chunk_keys[sort / 10];
}

constexpr int kTrimRecords = 40;
constexpr int kTrimSorts[] = {0, 4, 13, 20, 25, 36, 40, 51, 62, 70, 84, 88};

class SortTrim : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    for (int &size : sizes_) size = 1000;
    gv.gv_data[0].nbchunks = kTrimRecords;
    gv.gv_data[0].chunksize = sizes_;
  }
  void TearDown() override {
    gv.gv_result_head = gv.gv_result_tail = nullptr;
    gv.gv_data[0].chunksize = nullptr;
    gv.gv_data[0].nbchunks = 0;
    ResetRunRecord();
  }
  // What the -O cut must have counted as unwritten: every MA of `all` whose
  // number is not among `written`, by strand and by record.
  static void ExpectUnwritten(const TrimRecords &all, const std::vector<int> &written) {
    std::vector<bool> is_written(static_cast<size_t>(all.count));
    for (int n : written) is_written[static_cast<size_t>(n)] = true;
    int64_t strands[2] = {0, 0};
    std::vector<bool> records(kTrimRecords);
    for (const auto &list : all.lists)
      for (const MA *ma : list)
        if (!is_written[static_cast<size_t>(ma->q_num_insert)]) {
          ++strands[ma->reverse ? 1 : 0];
          records[static_cast<size_t>(ma->chunk1)] = true;
        }
    EXPECT_EQ(gv.gv_unwritten[0], strands[0]);
    EXPECT_EQ(gv.gv_unwritten[1], strands[1]);
    for (int r = 0; r < kTrimRecords; ++r)
      EXPECT_EQ(gv.gv_unwritten_records && gv.gv_unwritten_records[r], records[static_cast<size_t>(r)]) << r;
  }
  int sizes_[kTrimRecords];
};

// The entries MergeIntoResult frees as never written leave the output as the
// plain merges write it, for every chunk order; those freed and those past
// the limit at the end are counted as unwritten, exactly, by strand and by
// record.
TEST_F(SortTrim, MergesIntoResultKeepWhatTheOutputWritesAndCountTheRest) {
  std::mt19937 random(36);
  for (int sort : kTrimSorts) {
    for (int limit : {1, 3, 25, 1000}) {
      SCOPED_TRACE("-s " + std::to_string(sort) + " -O " + std::to_string(limit));
      gp.gp_nbO = limit;
      SetSortOrder(sort);
      const TrimRecords records(kTrimRecords, random);
      TrimRecords plain = records, trimmed = records;
      const long all = plain.Merge(false);
      SortAgainAtTheEnd();
      const std::vector<int> expected = TakeFinalList(limit);
      const long held = trimmed.Merge(true);
      SortAgainAtTheEnd();
      EXPECT_EQ(CountUnwritten(), static_cast<long>(expected.size()));
      ExpectUnwritten(records, expected);
      EXPECT_EQ(TakeFinalList(limit), expected);
      EXPECT_EQ(gv.gv_result_count, records.count);
      // a record brings at most 29 entries; blocks of one chunk key keep -O each
      const bool blocks = sort / 10 == 4 || sort / 10 == 6 || sort / 10 == 8;
      if (!blocks) {
        EXPECT_LE(held, 2 * limit + 29);
        if (limit == 1) {
          EXPECT_LT(held, all);
        }
      }
    }
  }
}

// -O auto: the entries kept are the -O best-scoring of the whole run (of
// equal scores, those of the earlier records, then those nearer the head of
// their record's list), whatever the order of -s, though the final list is
// cut back on the way; written in the order of -s, the one the uncut run
// gives them. (Not for the tens digit 5, whose record lists, their blocks
// reordered by their best, are merged by second-file record: where an entry
// of a later record falls then depends on its neighbours.)
TEST_F(SortTrim, AutoLimitKeepsTheBestScoringOfEveryRecord) {
  std::mt19937 random(37);
  gp.gp_nbO_auto = 1;
  for (int sort : kTrimSorts) {
    for (int limit : {1, 7, 60, 1000}) {
      SCOPED_TRACE("-s " + std::to_string(sort) + " -O auto at " + std::to_string(limit));
      gp.gp_nbO = limit;
      SetSortOrder(sort);
      const TrimRecords records(kTrimRecords, random);
      // the best by rank over the plain final list, before its last sort,
      // which is then made on them alone
      TrimRecords plain = records;
      plain.Merge(false, true);
      std::vector<MA *> ranked;
      for (MA *ma = gv.gv_result_head; ma; ma = ma->next) ranked.push_back(ma);
      std::stable_sort(ranked.begin(), ranked.end(), [](const MA *a, const MA *b) {
        return a->score > b->score || (a->score == b->score && a->chunk1 < b->chunk1);
      });
      std::vector<bool> best(static_cast<size_t>(records.count));
      for (size_t i = 0; i < ranked.size() && static_cast<long>(i) < limit; ++i)
        best[static_cast<size_t>(ranked[i]->q_num_insert)] = true;
      MA **link = &gv.gv_result_head;
      gv.gv_result_tail = nullptr;
      while (MA *ma = *link) {
        if (best[static_cast<size_t>(ma->q_num_insert)]) {
          gv.gv_result_tail = ma;
          link = &ma->next;
        } else {
          *link = ma->next;
          FreeMA(ma);
        }
      }
      SortAgainAtTheEnd();
      const std::vector<int> expected = TakeFinalList();

      TrimRecords cut = records;
      const long held = cut.Merge(true, true);
      KeepBestScoring(limit);
      SortAgainAtTheEnd();
      EXPECT_EQ(CountUnwritten(), static_cast<long>(expected.size()));
      ExpectUnwritten(records, expected);
      std::vector<int> written = TakeFinalList();
      if (sort / 10 == 5) {
        std::vector<int> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, sorted);
      } else {
        EXPECT_EQ(written, expected);
      }
      EXPECT_LE(held, 2 * limit + 29);
    }
  }
}

TEST_F(SortTest, CorruptedRecordListIsCutAfterItsTail) {
  SetSort(10);
  Link({Make(5, 1), Make(4, 1)}, &gv.gv_result_head, &gv.gv_result_tail);
  MA *stray = Make(3, 1);
  MA *head, *tail;
  Link({Make(9, 1), stray}, &head, &tail);
  tail = head;  // the tail claims to end the list, yet a node follows it
  ::testing::internal::CaptureStderr();
  MergeSort_MALists(head, tail);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "* Warning : \"MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted\" \n");
  EXPECT_EQ(Order(gv.gv_result_head, gv.gv_result_tail), (std::vector<int>{3, 0, 1}));
}

}  // namespace
