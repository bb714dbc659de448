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

// Records come in whose alignments mostly score alike. Freeing what the
// output can never write keeps about twice -O of them, and the entries the
// output writes (the first -O after the final sort of chunk orders 4, 6 and
// 8) are the very ones of the plain merges, for every chunk order.
TEST(SortTrim, MergesIntoResultKeepWhatTheOutputWrites) {
  FreshParameters();
  ResetRunRecord();
  static int sizes[40];
  for (int &size : sizes) size = 1000;
  gv.gv_data[0].nbchunks = 40;
  gv.gv_data[0].chunksize = sizes;
  std::mt19937 random(36);
  for (int sort : {0, 4, 13, 20, 25, 36, 40, 51, 62, 70, 84, 88}) {
    for (int limit : {1, 3, 25}) {
      SCOPED_TRACE("-s " + std::to_string(sort) + " -O " + std::to_string(limit));
      gp.gp_nbO = limit;
      gp.gp_sort = sort;
      gp.gp_sort_chunks = sort / 10;
      gp.gp_sort_key = gp_criterion_keys[sort % 10];
      gp.gp_chunk_key = gp_chunk_keys[sort / 10];
      // the same records for both ways, each MA known by its number
      std::vector<std::vector<MA *>> plain(40), trimmed(40);
      int number = 0;
      for (int record = 0; record < 40; ++record) {
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
          const int left1 = static_cast<int>(random() % 900), left2 = static_cast<int>(random() % 900);
          MA *ma = NewMA(left1, left2, left1 + 50, left2 + 50, 40 + static_cast<int>(random() % 3), nullptr);
          ma->chunk1 = record;
          ma->chunk2 = static_cast<int>(random() % 3);
          ma->reverse = static_cast<char>(random() % 2);
          ma->q_num_insert = number++;
          MA *copy = NewMA(0, 0, 0, 0, 0, nullptr);
          *copy = *ma;
          plain[record].push_back(ma);
          trimmed[record].push_back(copy);
        }
      }
      auto run = [&](std::vector<std::vector<MA *>> &records, bool trim) {
        gv.gv_result_head = gv.gv_result_tail = nullptr;
        gv.gv_result_count = gv.gv_result_cut = 0;
        long most = 0;
        for (auto &list : records) {
          if (list.empty()) continue;
          for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
          list.back()->next = nullptr;
          MA *head = list.front(), *tail = list.back();
          RadixSort_MAList(&head, &tail, TOP_KEY_BIT, 0);
          if (gp.gp_sort_chunks > 4) RadixSort_MAList(&head, &tail, TOP_KEY_BIT, 1);
          if (trim)
            MergeIntoResult(head, tail);
          else
            MergeSort_MALists(head, tail);
          long held = 0;
          for (const MA *ma = gv.gv_result_head; ma; ma = ma->next) ++held;
          most = std::max(most, held);
        }
        if (gp.gp_sort_chunks == 4 || gp.gp_sort_chunks == 6 || gp.gp_sort_chunks == 8)
          RadixSort_MAList(&gv.gv_result_head, &gv.gv_result_tail, TOP_KEY_BIT, 1);
        std::vector<int> written;
        for (const MA *ma = gv.gv_result_head; ma && static_cast<int>(written.size()) < limit; ma = ma->next)
          written.push_back(ma->q_num_insert);
        for (MA *ma = gv.gv_result_head; ma;) {
          MA *next = ma->next;
          FreeMA(ma);
          ma = next;
        }
        return std::pair<std::vector<int>, long>(written, most);
      };
      const auto [expected, all] = run(plain, false);
      const auto [written, held] = run(trimmed, true);
      EXPECT_EQ(written, expected);
      EXPECT_EQ(gv.gv_result_count, number);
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
  gv.gv_result_head = gv.gv_result_tail = nullptr;
  gv.gv_data[0].chunksize = nullptr;
  gv.gv_data[0].nbchunks = 0;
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
