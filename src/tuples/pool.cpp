// The pool of tuples and tuple lists (see pool.h).
#include "tuples/pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/feature.h"
#include "core/process.h"

// A mapping of aligned blocks.
struct PoolSlab {
  // Newest slab first; only the newest can still have blocks to carve.
  PoolSlab *next;
  char *memory;
  int blocks;
};

TuplePool *CreateTuplePool() {
  // Zeroed, bump and end are equal, so the first PoolTake finds no room and fetches a block.
  TuplePool *pool = quon_alloc_zero<TuplePool>(1, "pool", "CreateTuplePool");
  pool->recycled.store(nullptr, std::memory_order_relaxed);
  return pool;
}

TuplePool *TuplePoolOf(feature *f) {
  // The check and the store are not synchronized, so two threads must not make a feature's first
  // call at once.
  if (!f->tuple_pool) f->tuple_pool = CreateTuplePool();
  return f->tuple_pool;
}

void DeleteTuplePool(TuplePool *pool) {
  if (!pool) return;
  for (PoolSlab *slab = pool->slabs; slab;) {
    PoolSlab *next = slab->next;
    const size_t bytes = static_cast<size_t>(slab->blocks) * POOL_BLOCK;
    POOL_UNPOISON(slab->memory, bytes);
    munmap(slab->memory, bytes);
    free(slab);
    slab = next;
  }
  free(pool);
}

size_t TuplePoolBytes(const TuplePool *pool) {
  size_t bytes = 0;
  // Counts whole slabs, blocks not yet carved included.
  for (const PoolSlab *slab = pool ? pool->slabs : nullptr; slab; slab = slab->next)
    bytes += static_cast<size_t>(slab->blocks) * POOL_BLOCK;
  return bytes;
}

void PoolRecycle(PoolBlock *block) {
  std::atomic<PoolBlock *> &stack = block->pool->recycled;
  // A failed exchange reloads top, so next is set again on each try; the release order makes that
  // link visible to the owner's acquiring exchange in PoolNextBlock.
  PoolBlock *top = stack.load(std::memory_order_relaxed);
  do block->next = top;
  while (!stack.compare_exchange_weak(top, block, std::memory_order_release, std::memory_order_relaxed));
}

static PoolBlock *carve_block(TuplePool *pool, const char *variable, const char *function) {
  PoolSlab *slab = pool->slabs;
  if (!slab || pool->carved == slab->blocks) {
    // The first 16 slabs hold 16 blocks (256 KiB), the next 16 hold 32, and from the 97th on each
    // holds 1024 (16 MiB).
    const int blocks = POOL_SLAB_BLOCKS << std::min(pool->nslabs / POOL_SLAB_BLOCKS, POOL_SLAB_GROWTH);
    // A block more than the slab, so that the aligned blocks fit; what lies
    // outside them is given back at once.
    const size_t bytes = static_cast<size_t>(blocks) * POOL_BLOCK, mapped = bytes + POOL_BLOCK;
    void *memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) quon_allocation_error(variable, function);
    char *const begin = static_cast<char *>(memory);
    // With begin at 0x5000, start is 0x8000: 0x3000 bytes are unmapped in front and 0x1000 behind.
    char *const start =
        reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(begin) + POOL_BLOCK - 1) & ~(POOL_BLOCK - 1));
    if (start > begin) munmap(begin, static_cast<size_t>(start - begin));
    if (begin + mapped > start + bytes) munmap(start + bytes, static_cast<size_t>(begin + mapped - (start + bytes)));
    slab = quon_alloc<PoolSlab>(1, variable, function);
    *slab = PoolSlab{pool->slabs, start, blocks};
    pool->slabs = slab;
    pool->carved = 0;
    ++pool->nslabs;
  }
  char *at = slab->memory + static_cast<size_t>(pool->carved) * POOL_BLOCK;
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
  // With 680 items taken and 600 already back, the balance goes from -600 to 80, and the release
  // of the last 80 recycles the block.
  if (PoolBlock *old = pool->current) {
    // Whatever is still out decides who recycles the block.
    if (old->balance.fetch_add(pool->taken, std::memory_order_acq_rel) + pool->taken == 0) {
      old->next = pool->spare;
      pool->spare = old;
    }
  }
  // Taking the whole stack is one atomic step, and its links serve as the spare list unchanged.
  if (!pool->spare) pool->spare = pool->recycled.exchange(nullptr, std::memory_order_acquire);
  PoolBlock *block = pool->spare;
  if (block)
    pool->spare = block->next;
  else
    block = carve_block(pool, variable, function);
  pool->current = block;
  // A spare block comes with a balance of 0, as a carved one does, so neither needs a reset.
  pool->taken = 0;
  pool->bump = reinterpret_cast<char *>(block) + POOL_BLOCK_HEAD;
  pool->end = reinterpret_cast<char *>(block) + POOL_BLOCK;
}
