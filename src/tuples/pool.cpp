// The pool of tuples and tuple lists (see pool.h).
#include "tuples/pool.h"

#include <cstdlib>
#include <new>

#include "core/feature.h"
#include "core/process.h"

// POOL_SLAB_BLOCKS aligned blocks and, after them, the link to the next slab.
struct PoolSlab {
  PoolSlab *next;
  void *memory;
};

TuplePool *CreateTuplePool() {
  TuplePool *pool = quon_alloc_zero<TuplePool>(1, "pool", "CreateTuplePool");
  pool->recycled.store(nullptr, std::memory_order_relaxed);
  return pool;
}

TuplePool *TuplePoolOf(feature *f) {
  if (!f->tuple_pool) f->tuple_pool = CreateTuplePool();
  return f->tuple_pool;
}

void DeleteTuplePool(TuplePool *pool) {
  if (!pool) return;
  for (PoolSlab *slab = pool->slabs; slab;) {
    PoolSlab *next = slab->next;
    void *memory = slab->memory;
    POOL_UNPOISON(reinterpret_cast<char *>(slab) - POOL_SLAB_BLOCKS * POOL_BLOCK, POOL_SLAB_BLOCKS * POOL_BLOCK);
    free(memory);
    slab = next;
  }
  free(pool);
}

size_t TuplePoolBytes(const TuplePool *pool) {
  size_t bytes = 0;
  for (const PoolSlab *slab = pool ? pool->slabs : nullptr; slab; slab = slab->next)
    bytes += (POOL_SLAB_BLOCKS + 1) * POOL_BLOCK;
  return bytes;
}

void PoolRecycle(PoolBlock *block) {
  std::atomic<PoolBlock *> &stack = block->pool->recycled;
  PoolBlock *top = stack.load(std::memory_order_relaxed);
  do block->next = top;
  while (!stack.compare_exchange_weak(top, block, std::memory_order_release, std::memory_order_relaxed));
}

static PoolBlock *carve_block(TuplePool *pool, const char *variable, const char *function) {
  PoolSlab *slab = pool->slabs;
  if (!slab || pool->carved == POOL_SLAB_BLOCKS) {
    // malloc aligns to 16 bytes at least, so the first aligned block starts
    // at most POOL_BLOCK - 16 bytes in, which leaves room for the link.
    void *memory = quon_malloc((POOL_SLAB_BLOCKS + 1) * POOL_BLOCK, variable, function);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + POOL_BLOCK - 1) & ~(POOL_BLOCK - 1);
    slab = reinterpret_cast<PoolSlab *>(start + POOL_SLAB_BLOCKS * POOL_BLOCK);
    slab->next = pool->slabs;
    slab->memory = memory;
    pool->slabs = slab;
    pool->carved = 0;
  }
  char *at = reinterpret_cast<char *>(slab) - (POOL_SLAB_BLOCKS - pool->carved) * POOL_BLOCK;
  ++pool->carved;
  ++pool->blocks;
  PoolBlock *block = reinterpret_cast<PoolBlock *>(at);
  new (&block->balance) std::atomic<long>(0);
  block->pool = pool;
  block->next = nullptr;
  POOL_POISON(at + POOL_BLOCK_HEAD, POOL_BLOCK - POOL_BLOCK_HEAD);
  return block;
}

void PoolNextBlock(TuplePool *pool, const char *variable, const char *function) {
  if (PoolBlock *old = pool->current) {
    // Whatever is still out decides who recycles the block.
    if (old->balance.fetch_add(pool->taken, std::memory_order_acq_rel) + pool->taken == 0) {
      old->next = pool->spare;
      pool->spare = old;
    }
  }
  if (!pool->spare) pool->spare = pool->recycled.exchange(nullptr, std::memory_order_acquire);
  PoolBlock *block = pool->spare;
  if (block)
    pool->spare = block->next;
  else
    block = carve_block(pool, variable, function);
  pool->current = block;
  pool->taken = 0;
  pool->bump = reinterpret_cast<char *>(block) + POOL_BLOCK_HEAD;
  pool->end = reinterpret_cast<char *>(block) + POOL_BLOCK;
}
