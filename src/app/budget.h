// The memory budget of the passes that run at once on the workers: each
// worker's scan buffers grow to the longest record it has indexed, about 30
// bytes a base, so that the number of passes running at once decides how
// much memory the run takes (see passes.cpp).
#pragma once

#include <cstdint>

// What a worker does about the pass it would start next, given the budget,
// the bytes that every worker's buffers hold (`held`), its own part of them
// (`own`), and what its buffers hold once the pass has run in empty ones
// (`need`).
enum class PassStart {
  kNow,           // it fits beside what the others hold, the worker's buffers kept
  kAlone,         // it does not fit, but no other worker holds anything: it runs alone
  kAfterRelease,  // it fits once the worker has let its own, larger, buffers go
  kWait,          // the worker lets its buffers go and waits for the others' to come back
};
PassStart DecidePassStart(int64_t budget, int64_t held, int64_t own, int64_t need);

// The bytes the process may still take: the least of the memory the system
// has available, what the process's control groups leave it, and what its
// limits on address space and data leave it once `threads` more threads
// have their stacks and allocator arenas. INT64_MAX when nothing tells.
int64_t MemoryHeadroom(int threads);

// The budget of the passes of a run on `threads` workers: three quarters of
// the headroom left once `fixed` bytes more are taken, so that the rest is
// left to what the budget does not count (alignments, tuples, the output).
// The environment variable QUON_PASS_MEMORY, a number of bytes with an
// optional K, M or G, sets it instead (tests and benchmarks).
int64_t PassMemoryBudget(int threads, int64_t fixed);
