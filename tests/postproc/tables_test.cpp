// Sorted element lists, link tables and diagonal entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "align/align.h"
#include "postproc/postproc.h"

namespace {

// Lists the right2 keys from head to tail. It also walks the prev links from the tail and fails
// the running test when the two walks disagree, so it can be called for that check alone.
std::vector<int> right2_order(const queue_MA &list) {
  std::vector<int> keys;
  for (list_MA *e = list.head; e; e = e->next) keys.push_back(e->ma->right2);
  // the backward links must describe the same list
  std::vector<int> back;
  // Each key goes in at the front, so the walk from the tail comes out in head-to-tail order and
  // compares directly with keys.
  for (list_MA *e = list.tail; e; e = e->prev) back.insert(back.begin(), e->ma->right2);
  EXPECT_EQ(keys, back);
  return keys;
}

// Only the first count slots are read; what lies in the slots behind them needs its own check.
std::vector<int64_t> scores_of(const table_MA &t) { return std::vector<int64_t>(t.score, t.score + t.count); }

// An element of a tree list, with its two tables.
struct Node {
  MA ma{};
  table_MA customer{};
  table_MA producer{};
  list_MA element{};
  // The element points at the MA and tables of its own Node, so a Node must stay where it was
  // built: a copy's element would still refer to the original's members.
  Node() {
    element.ma = &ma;
    element.customer = &customer;
    element.producer = &producer;
  }
};

TEST(QueueTest, PushKeepsRight2OrderWithEqualKeysInArrivalOrder) {
  MA mas[4]{};
  const int keys[4] = {10, 5, 10, 7};
  queue_MA list{nullptr, nullptr};
  for (int k = 0; k < 4; ++k) {
    mas[k].right2 = keys[k];
    queue_push_and_sort_MA(&list, &mas[k], nullptr);
  }
  EXPECT_EQ(right2_order(list), (std::vector<int>{5, 7, 10, 10}));
  // Third place belongs to the first 10 pushed, mas[0]; the later 10, mas[2], queues behind it and
  // becomes the tail.
  EXPECT_EQ(list.head->next->next->ma, &mas[0]);
  EXPECT_EQ(list.tail->ma, &mas[2]);

  // extraction from the middle, the tail and the head keeps the links sound
  for (int k : {3, 2, 1}) {
    // The list is now mas[1], mas[3], mas[0], mas[2], so index 3 is a middle element, 2 the tail
    // and 1 the head. The extracted element is unlinked but not freed, which is left to the
    // caller.
    list_MA *e = queue_extract_MA(&list, &mas[k]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ma, &mas[k]);
    free(e);
    right2_order(list);
  }
  list_MA *last = queue_pop_MA(&list);
  EXPECT_EQ(last->ma, &mas[0]);
  free(last);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(queue_pop_MA(&list), nullptr);
}

// The window queue and the plain sorted queue, given the same pushes, pops
// and removals from anywhere, hold the same elements in the same order at
// every step; the index is empty again with the queue.
TEST(QueueTest, WindowQueueKeepsTheOrderOfTheSortedQueue) {
  // The fixed seed makes every run play the same sequence, so a failing step number can be
  // reproduced.
  std::mt19937 random(5);
  std::vector<MA> mas(4000);
  queue_MA plain{nullptr, nullptr}, window{nullptr, nullptr};
  avltree index{};
  std::vector<list_MA *> plain_of(mas.size()), window_of(mas.size());
  // Indices into mas of the MAs currently held by both queues; removals pick their target here,
  // and each push or pop must keep it in step.
  std::vector<size_t> inside;
  size_t made = 0;
  int front = 0;
  auto order = [](const queue_MA &q) {
    std::vector<const MA *> v;
    for (list_MA *e = q.head; e; e = e->next) v.push_back(e->ma);
    return v;
  };
  for (int step = 0; step < 12000; ++step) {
    const unsigned what = random() % 10;
    // Half of the draws push, three in ten pop and the rest remove from anywhere. Once all 4000
    // MAs are used, push draws fall through to pops, so the queues also shrink towards empty.
    if (what < 5 && made < mas.size()) {
      // mostly rising keys, with repeats, stragglers and far-reaching ones
      front += static_cast<int>(random() % 4);
      const unsigned shape = random() % 10;
      // Six in ten keys sit at the front, two in ten up to 49 behind it and two in ten 5000 ahead,
      // so insertions land at the tail, a little before it and in front of far-off keys.
      mas[made].right2 = shape < 6 ? front : shape < 8 ? front - static_cast<int>(random() % 50) : front + 5000;
      plain_of[made] = queue_push_and_sort_MA(&plain, &mas[made], nullptr);
      window_of[made] = window_queue_push(&window, &index, &mas[made]);
      inside.push_back(made++);
    } else if (what < 8 && plain.head) {
      list_MA *p = queue_pop_MA(&plain);
      list_MA *w = window_queue_pop(&window, &index);
      ASSERT_EQ(p->ma, w->ma);
      // The popped MA's index is its offset from the start of mas, which holds because the vector
      // gets its full size up front and never reallocates.
      inside.erase(std::find(inside.begin(), inside.end(), static_cast<size_t>(p->ma - mas.data())));
      free(p);
      free(w);
    } else if (!inside.empty()) {
      const size_t at = random() % inside.size();
      const size_t k = inside[at];
      free(queue_extract_MA(&plain, &mas[k]));
      // The plain queue searches for the MA, while the window queue is handed the element itself,
      // hence window_of. Unlinking does not free the element.
      window_queue_unlink(&window, &index, window_of[k]);
      free(window_of[k]);
      inside.erase(inside.begin() + static_cast<long>(at));
    }
    // The comparison is of MA addresses rather than keys, so a swap between two equal right2
    // values is caught as well.
    ASSERT_EQ(order(plain), order(window)) << "step " << step;
  }
  while (list_MA *p = queue_pop_MA(&plain)) {
    list_MA *w = window_queue_pop(&window, &index);
    ASSERT_EQ(p->ma, w->ma);
    free(p);
    free(w);
  }
  EXPECT_EQ(window.head, nullptr);
  EXPECT_EQ(index.root, nullptr);
}

TEST(QueueTest, ExtractingAMissingMAWarns) {
  MA a{}, b{};
  queue_MA list{nullptr, nullptr};
  queue_push_and_sort_MA(&list, &a, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(queue_extract_MA(&list, &b), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n");
  // The failed extraction must leave a's element as the only one, both head and tail.
  EXPECT_EQ(list.head, list.tail);
  free(queue_pop_MA(&list));
}

TEST(LinkTableTest, InsertionSortsBestFirstAndTiesGoLast) {
  Node owner, p[4];
  table_MA &t = owner.producer;
  const int scores[4] = {50, 70, 60, 60};
  // The two 60s arrive as p[2] then p[3]; the second stops below the first, giving 70, 60, 60, 50.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(table_MA_insert(&t, &p[k].element, scores[k], &owner.element), 1);
  EXPECT_EQ(scores_of(t), (std::vector<int64_t>{70, 60, 60, 50}));
  EXPECT_EQ(t.partner[0], &p[1].element);
  EXPECT_EQ(t.partner[1], &p[2].element);
  EXPECT_EQ(t.partner[2], &p[3].element);
  EXPECT_EQ(t.partner[3], &p[0].element);
}

// A full table evicts its weakest entry only for a strictly better link, and
// the evicted partner forgets the owner on its opposite side.
TEST(LinkTableTest, FullTableEvictsWithReciprocalRemoval) {
  for (bool producer_side : {true, false}) {
    SCOPED_TRACE(producer_side ? "producer table" : "customer table");
    Node owner, v[4], fresh, refused;
    table_MA *t = producer_side ? &owner.producer : &owner.customer;
    const int scores[4] = {90, 80, 70, 60};
    for (int k = 0; k < 4; ++k) {
      table_MA_insert(t, &v[k].element, scores[k], &owner.element);
      // table_MA_insert fills one side of a link only, so the partner's opposite table is filled
      // by hand; without it the eviction would have no reciprocal entry to remove.
      table_MA *back = producer_side ? &v[k].customer : &v[k].producer;
      table_MA_insert(back, &owner.element, scores[k], &v[k].element);
    }
    // 60 only equals the weakest score, so the insertion returns 0 and v[3] keeps its slot.
    EXPECT_EQ(table_MA_insert(t, &refused.element, 60, &owner.element), 0);
    EXPECT_EQ(scores_of(*t), (std::vector<int64_t>{90, 80, 70, 60}));
    EXPECT_EQ(t->partner[3], &v[3].element);

    EXPECT_EQ(table_MA_insert(t, &fresh.element, 61, &owner.element), 1);
    // Gives fresh its back link too, because the 95 inserted below evicts fresh in turn.
    table_MA_insert(producer_side ? &fresh.customer : &fresh.producer, &owner.element, 61, &fresh.element);
    EXPECT_EQ(scores_of(*t), (std::vector<int64_t>{90, 80, 70, 61}));
    EXPECT_EQ(t->partner[3], &fresh.element);
    const table_MA &victim_back = producer_side ? v[3].customer : v[3].producer;
    EXPECT_EQ(victim_back.count, 0);
    EXPECT_EQ(victim_back.partner[0], nullptr);
    const table_MA &kept_back = producer_side ? v[2].customer : v[2].producer;
    EXPECT_EQ(kept_back.count, 1);

    // a better link climbs to the top
    Node best;
    table_MA_insert(t, &best.element, 95, &owner.element);
    EXPECT_EQ(scores_of(*t), (std::vector<int64_t>{95, 90, 80, 70}));
    EXPECT_EQ(t->partner[0], &best.element);
  }
}

// A link scores the sum of two alignments: beyond the int range the order
// must still be that of the whole sums.
TEST(LinkTableTest, ScoresBeyondTheIntRangeKeepTheirOrder) {
  Node owner, p[3];
  table_MA &t = owner.customer;
  // Cut to 32 bits, 4300000000 would become 5032704 and 2200000000 would turn negative, putting
  // 2100000000 first instead of last.
  const int64_t scores[3] = {2100000000, INT64_C(4300000000), INT64_C(2200000000)};
  for (int k = 0; k < 3; ++k) table_MA_insert(&t, &p[k].element, scores[k], &owner.element);
  EXPECT_EQ(scores_of(t), (std::vector<int64_t>{INT64_C(4300000000), INT64_C(2200000000), 2100000000}));
  EXPECT_EQ(t.partner[0], &p[1].element);
}

TEST(LinkTableTest, EvictionFromATableOfNeitherSideWarns) {
  Node owner, v[4], fresh;
  // This table is neither the customer nor the producer table of owner, so the eviction cannot
  // match it to an opposite side. It warns, yet still drops the 10 and inserts the 100.
  table_MA loose{};
  for (int k = 0; k < 4; ++k) table_MA_insert(&loose, &v[k].element, 10 * (k + 1), &owner.element);
  testing::internal::CaptureStderr();
  EXPECT_EQ(table_MA_insert(&loose, &fresh.element, 100, &owner.element), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Warning : \"table_MA_insert() : missing l in concurrent list\" \n");
  EXPECT_EQ(scores_of(loose), (std::vector<int64_t>{100, 40, 30, 20}));
}

TEST(LinkTableTest, DeleteKeepsScoresWithTheirPartners) {
  Node owner, p[3];
  table_MA &t = owner.customer;
  const int scores[3] = {70, 60, 50};
  for (int k = 0; k < 3; ++k) table_MA_insert(&t, &p[k].element, scores[k], &owner.element);
  // Removing the 60 moves the 50 up together with its partner p[2], and the vacated last slot is
  // reset to zero and null.
  EXPECT_EQ(table_MA_delete(&t, &p[1].element), 1);
  EXPECT_EQ(scores_of(t), (std::vector<int64_t>{70, 50}));
  EXPECT_EQ(t.partner[0], &p[0].element);
  EXPECT_EQ(t.partner[1], &p[2].element);
  EXPECT_EQ(t.score[2], 0);
  EXPECT_EQ(t.partner[2], nullptr);

  Node stranger;
  testing::internal::CaptureStderr();
  // The return value is 1 here too, so only the warning tells that nothing was deleted.
  EXPECT_EQ(table_MA_delete(&t, &stranger.element), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"table_MA_delete() element not found\" \n");
  EXPECT_EQ(scores_of(t), (std::vector<int64_t>{70, 50}));

  table_MA_clear(&t);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.partner[0], nullptr);
}

TEST(DiagonalEntryTest, NewDataPlacesEntriesInKeyOrder) {
  EXPECT_EQ(new_data(nullptr, nullptr, nullptr), nullptr);

  // keys are right1 - right2
  MA m7{}, m3{}, m9{}, m8{};
  m7.right1 = 17, m7.right2 = 10;
  m3.right1 = 13, m3.right2 = 10;
  m9.right1 = 19, m9.right2 = 10;
  m8.right1 = 18, m8.right2 = 10;
  list_MA q7{}, q3{}, q9{}, q8{};
  q7.ma = &m7, q3.ma = &m3, q9.ma = &m9, q8.ma = &m8;
  avl_data e7{}, e3{}, e9{}, e8{};
  // With no neighbour the entry stands alone. The key 7 is taken from the MA (17 - 10), and the
  // new element gets zeroed tables and a pointer back to its queue element.
  list_MA *first = new_data(&e7, nullptr, &q7);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ma, &m7);
  EXPECT_EQ(first->queue, &q7);
  EXPECT_EQ(first->customer->count, 0);
  EXPECT_EQ(first->producer->partner[3], nullptr);
  EXPECT_EQ(e7.list.head, first);
  EXPECT_EQ(e7.list.tail, first);
  EXPECT_EQ(e7.key, 7);
  EXPECT_EQ(e7.prev, nullptr);
  EXPECT_EQ(e7.next, nullptr);

  // All three name e7 as neighbour: 3 goes before it, 9 after it, and 8 then slips in between 7
  // and 9. The braces evaluate left to right, so 9 is already linked when 8 arrives.
  list_MA *elements[3] = {new_data(&e3, &e7, &q3), new_data(&e9, &e7, &q9), new_data(&e8, &e7, &q8)};
  std::vector<int> forward, backward;
  for (avl_data *d = &e3; d; d = d->next) forward.push_back(d->key);
  for (avl_data *d = &e9; d; d = d->prev) backward.insert(backward.begin(), d->key);
  EXPECT_EQ(forward, (std::vector<int>{3, 7, 8, 9}));
  EXPECT_EQ(backward, forward);

  // Unlinking joins e7 and e9 directly and clears the links of e8, but leaves its list element
  // alone, which is why that one is still freed below.
  EXPECT_EQ(avl_data_unlink(&e8), &e8);
  EXPECT_EQ(e8.prev, nullptr);
  EXPECT_EQ(e8.next, nullptr);
  EXPECT_EQ(e7.next, &e9);
  EXPECT_EQ(e9.prev, &e7);

  // new_data allocated each element and its two tables; the entries, queue elements and MAs are
  // locals and must not be freed.
  for (list_MA *e : {first, elements[0], elements[1], elements[2]}) {
    free(e->customer);
    free(e->producer);
    free(e);
  }
}

}  // namespace
