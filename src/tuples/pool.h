// The pool that tuples and tuple lists of a scan are taken from.
//
// A scan makes tens of millions of tuples and lists, nearly all of them short
// lived, and most are given back by other threads (the workers that align the
// lists). One allocation each cost a fifth of the run's processor time, much
// of it in the allocator's handling of frees from another thread. Instead the
// work record that scans keeps a pool: items are taken with a bump pointer
// from blocks of POOL_BLOCK bytes, aligned to their size so that any item
// leads to its block, and a block is used again once every item taken from
// it has come back.
//
// Only the thread that scans for the work record takes items; any thread may
// give them back. A block's `balance` counts what is still out: a release
// subtracts at once, while the owner adds what it took from the block only
// when it retires the block, on moving to another one. Until then the balance
// is at most zero; afterwards it reaches zero exactly once, by the owner's
// addition or by one release, and whichever brings it there recycles the
// block: the owner onto its spare list, a releasing thread onto the pool's
// shared stack. Only the owner empties that stack, taking it whole, so the
// stack never sees a block leave and come back under a push.
//
// Under AddressSanitizer every item is poisoned from its release until it is
// taken again, so that a tuple used or given back after its release is
// reported (the release reads each item before poisoning it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tuples/tuples.h"

struct feature;

#if defined(__SANITIZE_ADDRESS__)
#define QUON_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUON_POOL_POISON 1
#endif
#endif
#ifdef QUON_POOL_POISON
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// 680 tuples a block. Smaller blocks are freed sooner when a long open list
// keeps one item in many of them (a long alignment between near copies);
// larger ones are retired less often. Blocks are carved from slabs mapped
// straight from the system, POOL_SLAB_BLOCKS at a time for a pool's first
// slabs and more for the later ones of a pool that keeps growing (up to
// POOL_SLAB_BLOCKS << POOL_SLAB_GROWTH): unmapped when the pool goes, they
// leave no memory in the allocator's arena of the thread that scanned,
// which a pass of a light seed can fill with gigabytes (see feature::chain).
inline constexpr size_t POOL_BLOCK = 16384;
inline constexpr size_t POOL_BLOCK_HEAD = 64;
inline constexpr int POOL_SLAB_BLOCKS = 16;
inline constexpr int POOL_SLAB_GROWTH = 6;

// The bytes an item of `size` bytes takes in the pool, its share of its
// block's head included, rounded up.
inline constexpr int64_t PoolItemBytes(size_t size) {
  constexpr size_t useful = POOL_BLOCK - POOL_BLOCK_HEAD;
  return static_cast<int64_t>((size * POOL_BLOCK + useful - 1) / useful);
}

struct TuplePool;

struct PoolBlock {
  std::atomic<long> balance;
  TuplePool *pool;
  PoolBlock *next;  // on the spare list or the shared stack
};
static_assert(sizeof(PoolBlock) <= POOL_BLOCK_HEAD);

struct PoolSlab;

struct TuplePool {
  // The owner's side.
  char *bump;
  char *end;
  PoolBlock *current;
  long taken;  // items taken from the current block
  PoolBlock *spare;
  PoolSlab *slabs;
  int carved;  // blocks carved from the newest slab
  long blocks;
  int nslabs;
  // Blocks recycled by releasing threads (a push is rare: once a block).
  std::atomic<PoolBlock *> recycled;
};

inline PoolBlock *PoolBlockOf(const void *item) {
  return reinterpret_cast<PoolBlock *>(reinterpret_cast<uintptr_t>(item) & ~static_cast<uintptr_t>(POOL_BLOCK - 1));
}

// Retires the current block and starts another; a failed allocation ends the
// run with the message of `variable` and `function`.
void PoolNextBlock(TuplePool *pool, const char *variable, const char *function);
// Puts a block whose balance came to zero on its pool's shared stack.
void PoolRecycle(PoolBlock *block);

template <class T>
inline T *PoolTake(TuplePool *pool, const char *variable, const char *function) {
  static_assert(sizeof(T) % 8 == 0, "items keep the blocks 8-byte aligned");
  if (static_cast<size_t>(pool->end - pool->bump) < sizeof(T)) PoolNextBlock(pool, variable, function);
  T *item = reinterpret_cast<T *>(pool->bump);
  pool->bump += sizeof(T);
  // A recycled block has left the cache since its items were last used:
  // the items a few takes on are fetched now (a prefetch past the block's
  // end is harmless).
  __builtin_prefetch(pool->bump + 128, 1);
  ++pool->taken;
  POOL_UNPOISON(item, sizeof(T));
  return item;
}

// Releases of a run of items, counted per block: one atomic subtraction for
// each stretch of items of the same block.
struct PoolRelease {
  PoolBlock *block = nullptr;
  long count = 0;
  void Flush() {
    if (count && block->balance.fetch_sub(count, std::memory_order_acq_rel) == count) PoolRecycle(block);
    count = 0;
  }
  // The item must not be touched once it is added.
  void Add(void *item, size_t bytes) {
    PoolBlock *b = PoolBlockOf(item);
    if (b != block) {
      Flush();
      block = b;
    }
    POOL_POISON(item, bytes);
    ++count;
  }
  PoolRelease() = default;
  PoolRelease(const PoolRelease &) = delete;
  PoolRelease &operator=(const PoolRelease &) = delete;
  ~PoolRelease() { Flush(); }
};

// The work record's pool, made at its first use.
TuplePool *TuplePoolOf(feature *f);
TuplePool *CreateTuplePool();
// Every item must have come back.
void DeleteTuplePool(TuplePool *pool);
// The bytes the pool's blocks take (0 for none).
size_t TuplePoolBytes(const TuplePool *pool);

// `what` names the item in the message of a failed allocation.
inline tuple *PoolTuple(TuplePool *pool, int end2, int diag, int size, const char *what = "t") {
  tuple *t = PoolTake<tuple>(pool, what, "CreateTuple");
  t->next = nullptr;
  t->end2 = end2;
  t->diag = diag;
  t->size = size;
  return t;
}
inline tuple_list *PoolTupleList(TuplePool *pool) {
  tuple_list *tl = PoolTake<tuple_list>(pool, "tl", "CreateTupleList");
  tl->next = nullptr;
  tl->tuples = nullptr;
  return tl;
}
