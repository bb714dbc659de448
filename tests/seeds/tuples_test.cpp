/*
 * Checks the chain of tuple lists a scan builds: which lists a flush takes out and counts, how
 * unlinking keeps head, tail and cursor right, and how lists and alignments are printed. The flush
 * tests build a chain behind an empty head, flush it at a chosen scan position, then compare the
 * surviving lists, the count of tested ones and the tail. The last two tests link tuples and lists
 * by hand and need no scan state.
 */
#include "seed_fixture.h"

#include "align/align.h"
#include "tuples/pool.h"

namespace {

// A chain of tuple lists built by hand, each list given by the end2 of its
// tuples; rho + delta + 1 is 142.
struct FlushTest : SeedTest {
  std::vector<unsigned char> s1 = Codes(RandomDNA(3000, 61)), s2 = Codes(RandomDNA(30000, 62));
  std::vector<tuple_list *> lists;
  void Build(const std::vector<std::vector<int>> &ends) {
    f->diagonal_offset = 3000;  // tuples lie inside both sequences
    f->tl_head = f->tl_tail = CreateTupleList();
    for (const auto &list_ends : ends) {
      tuple_list *tl = PoolTupleList(TuplePoolOf(f));
      // The slot is the link to fill next, so tuples keep the order given, even where their ends
      // are not ascending.
      tuple **slot = &tl->tuples;
      for (int end2 : list_ends) {
        *slot = PoolTuple(TuplePoolOf(f), end2, 3000 + 10, 12);
        slot = &(*slot)->next;
      }
      f->tl_tail->next = tl;
      f->tl_tail = tl;
      lists.push_back(tl);
    }
  }
  void Flush(int pos, bool final_flag) {
    f->scan_position = pos;
    FlushTupleLists(s1.data(), 3000, s2.data(), 30000, final_flag, f);
  }
  // Indexes (into `lists`) of the lists still in the chain.
  std::vector<int> Left() const {
    // The walk starts past the head, which holds no tuples. Entries of `lists` are compared by
    // address only, since a flush may have taken them out.
    std::vector<int> left;
    for (tuple_list *tl = f->tl_head->next; tl; tl = tl->next)
      for (size_t i = 0; i < lists.size(); ++i)
        if (lists[i] == tl) left.push_back(static_cast<int>(i));
    return left;
  }
  void TearDown() override {
    // The final flush empties the chain first, so that the head, which does not come from the
    // pool, is all that is left to free.
    Flush(0, true);
    free(f->tl_head);
    SeedTest::TearDown();
  }
};

}  // namespace

TEST_F(FlushTest, PeriodicFlushHandsOnClosedListsButNeverTheTail) {
  // pos 1142: a list is open when a tuple ends at 1000 or later.
  Build({{500, 999}, {1000}, {800, 1200, 30}, {100}, {50}});
  // The bound is 1142 - 142 = 1000. Lists 0 and 3 go; list 2 stays for its 1200, though its last
  // tuple ends at 30; list 4 is closed but is the tail.
  Flush(1142, false);
  EXPECT_EQ(Left(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(f->nb_align_tested, 2);
  EXPECT_EQ(f->tl_tail, lists[4]);
}

TEST_F(FlushTest, PeriodicFlushStopsAtTheFifthOpenList) {
  Build({{2000}, {100}, {2000}, {2000}, {2000}, {2000}, {100}, {2000}, {100}});
  // Here the bound is 2100 - 142 = 1958, so 2000 is open. List 6 is closed too, but lies beyond
  // the stop and stays.
  Flush(2100, false);
  // lists 0, 2, 3, 4 are passed over, list 5 stops the walk
  EXPECT_EQ(Left(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(f->nb_align_tested, 1);
}

TEST_F(FlushTest, FinalFlushHandsOnEverythingAndMovesTheTail) {
  Build({{2000}, {2000}, {2000}, {2000}, {2000}, {2000}, {100}});
  Flush(2100, true);
  EXPECT_TRUE(Left().empty());
  EXPECT_EQ(f->tl_tail, f->tl_head);
  EXPECT_EQ(f->tl_head->next, nullptr);
  EXPECT_EQ(f->nb_align_tested, 7);
}

TEST(Tuples, RemoveAndDeleteKeepTheChainRight) {
  TuplePool *pool = CreateTuplePool();
  tuple_list *head = CreateTupleList(), *tl = PoolTupleList(pool);
  head->next = tl;
  tuple *a = PoolTuple(pool, 10, 1, 5), *b = PoolTuple(pool, 20, 1, 5), *c = PoolTuple(pool, 30, 1, 5);
  tl->tuples = a;
  a->next = b;
  b->next = c;
  // The range is inclusive at both ends; the null predecessor says it starts at the list's first
  // tuple.
  RemoveTuples(tl, nullptr, a, b);
  EXPECT_EQ(tl->tuples, c);
  RemoveTuples(tl, nullptr, c, c);
  EXPECT_EQ(tl->tuples, nullptr);
  tl->tuples = PoolTuple(pool, 40, 2, 5);
  tuple_list *tail = tl, *current = tl;
  // Deleting the last list must move the tail back to its predecessor and the cursor on to the
  // successor, here null.
  DeleteTupleList(&current, head, &tail);
  EXPECT_EQ(tail, head);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(head->next, nullptr);
  free(head);
  DeleteTuplePool(pool);
}

TEST(Tuples, DumpsOfListsAndMAs) {
  tuple_list head{nullptr, nullptr}, tl{nullptr, nullptr};
  // Fields are next, end2, diag, size: t1 ends at 40 in the second sequence and at 40 - 3 = 37 in
  // the first, and starts 12 earlier in each.
  tuple t2{nullptr, 60, 5, 10}, t1{&t2, 40, 3, 12};
  head.next = &tl;
  tl.tuples = &t1;
  ::testing::internal::CaptureStderr();
  DisplayTupleLists(&head);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "**display tuple list**\n\t--tl--\n\n\t--tl--\n"
            "\t tuple : [(       25,       37),(       28,       40)] \t diag :         3 \t size :        12 \n"
            "\t tuple : [(       45,       55),(       50,       60)] \t diag :         5 \t size :        10 \n\n");
  MA ma{};
  ma.tuples = &t1;
  ma.left1 = 25;
  ma.right1 = 55;
  ma.left2 = 28;
  ma.right2 = 60;
  ma.chunk2 = 2;
  ma.score = 99;
  ma.reverse = 1;
  ::testing::internal::CaptureStderr();
  // The gaps between t1 and t2 are 45 - 37 = 8 and 50 - 40 = 10.
  DisplayMAList(&ma);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\t\t tuple : [(       25,       37),(       28,       40)] \t diag :         3 \t size :        12 \n"
            "\t\t intergaps {8,10}\n"
            "\t\t tuple : [(       45,       55),(       50,       60)] \t diag :         5 \t size :        10 \n"
            "\t = {MA : (25,55), (28,60) chunk:2, score:99, reverse:1}\n\n");
}
