// The pool of tuples and tuple lists: blocks used again, the balance of a
// block reaching zero before and after its retirement, and releases from
// other threads while the owner goes on taking.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tuples/pool.h"

namespace {

constexpr int kTuplesPerBlock = static_cast<int>((POOL_BLOCK - POOL_BLOCK_HEAD) / sizeof(tuple));

int Length(const PoolBlock *b) {
  int n = 0;
  for (; b; b = b->next) ++n;
  return n;
}

// Blocks neither current nor out: on the spare list or the shared stack.
int Idle(TuplePool *pool) { return Length(pool->spare) + Length(pool->recycled.load()); }

struct PoolTest : ::testing::Test {
  TuplePool *pool = CreateTuplePool();
  void TearDown() override { DeleteTuplePool(pool); }
  std::vector<tuple *> Take(int n, int first_id = 0) {
    std::vector<tuple *> out;
    for (int i = 0; i < n; ++i) out.push_back(PoolTuple(pool, first_id + i, 7, 9));
    return out;
  }
  void Release(const std::vector<tuple *> &items) {
    for (tuple *t : items) ReleaseTuples(t, t->next);
  }
};

}  // namespace

TEST_F(PoolTest, ItemsAreAlignedDistinctAndInsideTheirBlock) {
  std::vector<tuple *> items = Take(3 * kTuplesPerBlock + 5);
  std::vector<tuple_list *> lists;
  for (int i = 0; i < 1000; ++i) lists.push_back(PoolTupleList(pool));
  std::set<const void *> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    const tuple *t = items[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 8, 0u);
    const char *block = reinterpret_cast<const char *>(PoolBlockOf(t));
    EXPECT_GE(reinterpret_cast<const char *>(t), block + POOL_BLOCK_HEAD);
    EXPECT_LE(reinterpret_cast<const char *>(t + 1), block + POOL_BLOCK);
    EXPECT_EQ(PoolBlockOf(t)->pool, pool);
    EXPECT_TRUE(seen.insert(t).second);
    // nothing taken later wrote over it
    EXPECT_EQ(t->end2, static_cast<int>(i));
  }
  for (tuple_list *tl : lists) {
    EXPECT_TRUE(seen.insert(tl).second);
    EXPECT_LE(reinterpret_cast<const char *>(tl + 1), reinterpret_cast<const char *>(PoolBlockOf(tl)) + POOL_BLOCK);
    ReleaseTupleList(tl);
  }
  Release(items);
}

TEST_F(PoolTest, BlocksAreUsedAgainOnceEveryItemCameBack) {
  // A hundred blocks' worth of items, never more than three blocks' out.
  for (int round = 0; round < 100; ++round) Release(Take(2 * kTuplesPerBlock));
  EXPECT_LE(pool->blocks, 4);
  EXPECT_GE(pool->blocks, 2);
}

TEST_F(PoolTest, BalanceReachesZeroAtRetirement) {
  // Every item of the first block came back before the block was retired:
  // retiring it puts it on the spare list, and it is the next one used.
  std::vector<tuple *> first = Take(kTuplesPerBlock);
  PoolBlock *b1 = PoolBlockOf(first[0]);
  EXPECT_EQ(PoolBlockOf(first.back()), b1);
  Release(first);
  EXPECT_EQ(b1->balance.load(), -kTuplesPerBlock);
  tuple *next = PoolTuple(pool, 0, 0, 0);
  EXPECT_EQ(PoolBlockOf(next), b1);
  EXPECT_EQ(pool->blocks, 1);
  EXPECT_EQ(b1->balance.load(), 0);
  Release({next});
}

TEST_F(PoolTest, BalanceReachesZeroAfterRetirement) {
  std::vector<tuple *> first = Take(kTuplesPerBlock);
  PoolBlock *b1 = PoolBlockOf(first[0]);
  tuple *kept = first[100];
  first.erase(first.begin() + 100);
  Release(first);
  // Retired with one item out: a new block is carved.
  std::vector<tuple *> second = Take(kTuplesPerBlock);
  PoolBlock *b2 = PoolBlockOf(second[0]);
  EXPECT_NE(b2, b1);
  EXPECT_EQ(b1->balance.load(), 1);
  EXPECT_EQ(Idle(pool), 0);
  // The last release brings it to zero and recycles it.
  Release({kept});
  EXPECT_EQ(b1->balance.load(), 0);
  EXPECT_EQ(Length(pool->recycled.load()), 1);
  // Once the second block is full the first one comes back from the stack.
  tuple *third = PoolTuple(pool, 0, 0, 0);
  EXPECT_EQ(PoolBlockOf(third), b1);
  EXPECT_EQ(pool->blocks, 2);
  EXPECT_EQ(b2->balance.load(), kTuplesPerBlock);
  Release(second);
  EXPECT_EQ(Length(pool->recycled.load()), 1);  // b2, recycled by its last release
  Release({third});
}

TEST_F(PoolTest, ReleasesFromOtherThreadsWhileTheOwnerTakes) {
  // The owner makes lists of one to five tuples carrying their list's number
  // and hands them out in batches; four threads check them (an item taken
  // twice while out would have been written over) and release them, each
  // batch whole or list by list.
  std::mutex mutex;
  std::condition_variable ready, room;
  std::deque<std::vector<tuple_list *>> queue;
  bool done = false;
  std::atomic<long> bad{0}, released{0};
  auto releaser = [&] {
    for (;;) {
      std::vector<tuple_list *> batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return done || !queue.empty(); });
        if (queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
        room.notify_one();
      }
      for (tuple_list *tl : batch) {
        int k = 0;
        for (const tuple *t = tl->tuples; t; t = t->next, ++k)
          if (t->diag != tl->tuples->end2 || t->size != k) ++bad;
        if (k % 2) {
          ReleaseTupleList(tl);
        } else {
          ReleaseTuples(tl->tuples->next);
          tl->tuples->next = nullptr;
          ReleaseTupleList(tl);
        }
        ++released;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(releaser);
  const int kLists = 200000, kBatch = 500;
  uint32_t seed = 17;
  std::vector<tuple_list *> batch;
  for (int id = 0; id < kLists; ++id) {
    seed = seed * 1664525u + 1013904223u;
    tuple_list *tl = PoolTupleList(pool);
    tuple **slot = &tl->tuples;
    for (int k = 0; k <= static_cast<int>(seed >> 29) % 5; ++k) {
      *slot = PoolTuple(pool, id, id, k);
      slot = &(*slot)->next;
    }
    batch.push_back(tl);
    if (batch.size() == kBatch) {
      // at most eight batches waiting, as a scan keeps a few jobs out
      std::unique_lock<std::mutex> lock(mutex);
      room.wait(lock, [&] { return queue.size() < 8; });
      queue.push_back(std::move(batch));
      batch.clear();
      ready.notify_one();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(batch));
    done = true;
    ready.notify_all();
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(released.load(), kLists);
  // Everything came back: every block is idle but the current one, whose
  // balance stands at minus what was taken from it.
  EXPECT_EQ(Idle(pool), pool->blocks - 1);
  EXPECT_EQ(pool->current->balance.load(), -pool->taken);
  // About 14 MB went through the pool, at most 13 batches (under 0.8 MB)
  // out at once.
  EXPECT_LT(pool->blocks, 100);
}

#ifdef QUON_POOL_POISON
// Under AddressSanitizer an item stays poisoned from its release until it is
// taken again.
TEST_F(PoolTest, UseAndReleaseAfterReleaseAreReported) {
  tuple *t = PoolTuple(pool, 1, 2, 3);
  tuple_list *tl = PoolTupleList(pool);
  tl->tuples = PoolTuple(pool, 4, 5, 6);
  ReleaseTuples(t);
  EXPECT_DEATH(ReleaseTuples(t), "use-after-poison");
  EXPECT_DEATH(fprintf(stderr, "%d\n", *static_cast<volatile int *>(&t->end2)), "use-after-poison");
  tuple *inner = tl->tuples;
  ReleaseTupleList(tl);
  EXPECT_DEATH(ReleaseTupleList(tl), "use-after-poison");
  EXPECT_DEATH(fprintf(stderr, "%d\n", *static_cast<volatile int *>(&inner->size)), "use-after-poison");
}
#endif
