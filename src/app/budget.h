// The memory budget of the passes that run at once on the workers: each
// worker's scan buffers grow to the longest record it has indexed, about 14
// bytes a base, so that the number of passes running at once decides how
// much memory the run takes (see passes.cpp).
#pragma once

#include <cstdint>

struct feature;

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
// left to what the budget does not count (alignments, the output).
// The environment variable QUON_PASS_MEMORY, a number of bytes with an
// optional K, M or G, sets it instead (tests and benchmarks).
int64_t PassMemoryBudget(int threads, int64_t fixed);

// Whether a record's two strands run one after the other rather than at
// once, a strand's buffers holding `strand_bytes`. Together they would hold
// about 28 bytes a base, one at a time 14; apart, a pass takes about twice
// as long where its scan of the second set is long, and little longer
// where its index build (which a team of threads shares) is most of it. So
// the strands run apart where their buffers are large, and the hits the
// second set may meet by chance are at most twice the record's windows,
// which keeps the scan of each about as short as its index build (a random
// 100 Mbp record against 150 kbp: 1.54 GB and 4.9 s apart, 2.9 GB and 3 to
// 4.6 s at once; against 10 Mbp 214 s apart, 108 s at once). A
// strand's bytes from QUON_STRANDS_APART on (bytes as above) make the
// record's strands run apart whatever the second set (tests).
bool StrandsApart(int64_t strand_bytes);

// The -O limit of -O auto: as many alignments as a quarter of the memory
// left at the start of the search holds (the passes' budget takes the other
// three quarters), at about kAlignmentBytes each (the record, its tuples and
// what writing it takes, as measured on repeat-rich genomes), twice over,
// since the final list holds up to twice the limit before it is cut back
// (sort/sort.h). The environment variable
// QUON_ALIGNMENT_MEMORY, in bytes as QUON_PASS_MEMORY, sets that quarter
// instead (tests). At least 1, at most 2147483647.
inline constexpr int64_t kAlignmentBytes = 400;
int AlignmentLimit();

// The bytes the chains of hits of one pass may take (feature::chain): what
// the process may still take once `threads` more threads have their stacks
// and `fixed` bytes more are taken, and never less than 128 MiB. A pass
// whose chains alone would take more cannot run on any number of threads.
// The environment variable
// QUON_CHAIN_MEMORY (bytes, with K, M or G) sets it instead, for the tests.
int64_t ChainMemoryLimit(int threads, int64_t fixed);
// What the chains of a pass over a record of `length` bases may take of
// that: its scan buffers come out of it too, and an eighth of the rest is
// left to what grows beside them.
int64_t PassChainLimit(int64_t room, int length);
// Ends the run: the chains of the pass of `f` have grown past `limit`.
[[noreturn]] void ChainsOverLimit(const feature *f, int64_t limit);
