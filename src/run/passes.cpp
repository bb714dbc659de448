// Passes of many records at once. Workers take the passes (a record on one
// strand) in the order a single thread runs them, and the main thread takes
// the results back in that order, so that the final list is built exactly as
// by one thread.
//
// A pass is not quite independent of the strand's earlier passes: the -O
// limit counts alignments per score range over the whole run, and once a
// range holds more than the limit the strand's threshold is raised, which in
// turn decides what later closings and lone-hit tests keep. A worker cannot
// wait for the counts of the passes before it, so it starts from the latest
// counts it knows and records what it added. When the main thread takes the
// pass back it knows the true counts; the pass stands when every score range
// it touched behaves alike from both starting points, and is run again in
// its place otherwise.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/align.h"
#include "run/feature.h"
#include "run/process.h"
#include "run/records.h"
#include "run/run.h"

namespace {

constexpr int kRanges = 32;

struct Pass {
  int record;
  int reverse;
  int threshold;
  // filled by the worker
  feature result;            // its work record as the pass left it
  int counts_from[kRanges];  // -O counts it started from
  int counts_to[kRanges];
  bool done;
};

// Plain allocations throughout: running out of memory here ends the run with
// its message, as everywhere else.
struct Pool {
  Pass *passes;
  int count;
  int next;  // the next pass a worker takes
  pthread_mutex_t mutex;
  pthread_cond_t finished;
  // The strands' -O counts as far as the main thread has taken passes back.
  int counts[2][kRanges];
  feature **records;  // the workers' records
  feature *again;     // the main thread's record for passes run again
};

struct WorkerStart {
  Pool *pool;
  int index;
};

void *Worker(void *arg) {
  Pool *pool = static_cast<WorkerStart *>(arg)->pool;
  feature *&f = pool->records[static_cast<WorkerStart *>(arg)->index];
  InitFeature(&f);
  for (;;) {
    pthread_mutex_lock(&pool->mutex);
    const int t = pool->next < pool->count ? pool->next++ : -1;
    pthread_mutex_unlock(&pool->mutex);
    if (t < 0) break;
    Pass &p = pool->passes[t];
    ClearStrandCounters(f);
    PrepareStrand(f, p.reverse, p.record, p.threshold);
    pthread_mutex_lock(&pool->mutex);
    memcpy(p.counts_from, pool->counts[p.reverse], sizeof p.counts_from);
    pthread_mutex_unlock(&pool->mutex);
    memcpy(f->MAcount, p.counts_from, sizeof p.counts_from);
    f->log = CreatePassLog();
    StrandPass(f);
    memcpy(p.counts_to, f->MAcount, sizeof p.counts_to);
    pthread_mutex_lock(&pool->mutex);
    p.result = *f;
    p.done = true;
    pthread_cond_broadcast(&pool->finished);
    pthread_mutex_unlock(&pool->mutex);
    f->log = nullptr;
  }
  return nullptr;
}

// Whether the pass's events met every score range as they would have from
// the true counts `truth`. A range decides nothing when its threshold lies at
// or below the pass's own threshold; otherwise each event's decision hangs on
// whether the range's count exceeds the limit, and that is the same from
// both starts when the starts agree, when neither start reaches the limit
// within the pass, or when both are already past it.
bool PassStands(const Pass &p, const int *truth) {
  const long limit = gp.gp_nbO;
  for (int k = 0; k < kRanges; ++k) {
    const long added = static_cast<long>(p.counts_to[k]) - p.counts_from[k];
    if (added == 0) continue;
    const long bottom = k > 0 ? (1L << (k - 1)) - 1 : 0;
    if (bottom <= p.threshold) continue;
    if (p.counts_from[k] == truth[k]) continue;
    if (truth[k] + added <= limit) continue;
    if (p.counts_from[k] >= limit) continue;
    return false;
  }
  return true;
}

void FreeMAList(MA *ma) {
  while (ma) {
    MA *next = ma->next;
    FreeMA(ma);
    ma = next;
  }
}

void StartWorker(pthread_t *thread, WorkerStart *start) {
  if (pthread_create(thread, nullptr, Worker, start) != 0) {
    quon_start_line();
    fputs("ERROR :  cant create thread\n", stderr);
    fputs("please use mono-threaded quon\n", stderr);
    quon_exit(1);
  }
}

// Takes pass p back in its serial place: it stands, or it runs again here
// from the strand's true counts. Leaves the pass's list in `taken`.
void TakeBack(Pool *pool, Pass &p, feature *strand, feature *taken) {
  int *truth = strand->MAcount;
  if (PassStands(p, truth)) {
    for (int k = 0; k < kRanges; ++k) truth[k] += p.counts_to[k] - p.counts_from[k];
    WritePassLog(p.result.log);
    AddStrandCounters(strand, &p.result);
    *taken = p.result;
  } else {
    // Its work is still the strand's processor time, not its counts.
    DeletePassLog(p.result.log);
    FreeMAList(p.result.MA_head);
    AddStrandTimes(strand, &p.result);
    feature *&again = pool->again;
    if (!again) InitFeature(&again);
    ClearStrandCounters(again);
    PrepareStrand(again, p.reverse, p.record, p.threshold);
    memcpy(again->MAcount, truth, kRanges * sizeof(int));
    again->replay = 1;
    StrandPass(again);
    memcpy(truth, again->MAcount, kRanges * sizeof(int));
    AddStrandCounters(strand, again);
    *taken = *again;
    again->MA_head = again->MA_tail = nullptr;
  }
  pthread_mutex_lock(&pool->mutex);
  memcpy(pool->counts[p.reverse], truth, kRanges * sizeof(int));
  pthread_mutex_unlock(&pool->mutex);
}

}  // namespace

// The pool and the workers' records stay reachable until the process ends,
// like the strand records of gv (nothing is freed before the end).
void *gv_worker_pool = nullptr;

void ProcessRecordsParallel(int pair) {
  feature *strand[2] = {gv.gv_features[pair], gv.gv_features[pair + 1]};
  const bool run[2] = {gp.gp_reverse == 0 || gp.gp_reverse == 2, gp.gp_reverse == 1 || gp.gp_reverse == 2};
  const data &first = gv.gv_data[0];
  // A short selected record ends the run before anything starts; short
  // records of a run over every record are skipped, with their warning
  // written when the main thread reaches them.
  if (gp.gp_nbs != 0)
    for (int i = gv.gv_chunk_next; i < gv.gv_chunk_end; ++i) QueryIndexable(i);

  Pool *pool = quon_alloc_zero<Pool>(1, "pool", "ProcessRecordsParallel");
  gv_worker_pool = pool;
  pthread_mutex_init(&pool->mutex, nullptr);
  pthread_cond_init(&pool->finished, nullptr);
  const int records = gv.gv_chunk_end - gv.gv_chunk_next;
  pool->passes = quon_alloc_zero<Pass>(static_cast<size_t>(records > 0 ? records : 0) * 2, "passes",
                                       "ProcessRecordsParallel");
  for (int i = gv.gv_chunk_next; i < gv.gv_chunk_end; ++i) {
    if (first.chunksize[i] < gp.min_span) continue;
    const int threshold = PassThreshold(i);
    for (int r = 0; r < 2; ++r) {
      if (!run[r]) continue;
      Pass &p = pool->passes[pool->count++];
      p.record = i;
      p.reverse = r;
      p.threshold = threshold;
    }
  }
  const int count = pool->count;
  const int workers = gp.gp_threads < count ? gp.gp_threads : count;
  pool->records = quon_alloc_zero<feature *>(static_cast<size_t>(workers), "records", "ProcessRecordsParallel");
  pthread_t *threads = quon_alloc<pthread_t>(static_cast<size_t>(workers), "threads", "ProcessRecordsParallel");
  WorkerStart *starts = quon_alloc<WorkerStart>(static_cast<size_t>(workers), "threads", "ProcessRecordsParallel");
  for (int w = 0; w < workers; ++w) {
    starts[w] = WorkerStart{pool, w};
    StartWorker(&threads[w], &starts[w]);
  }

  for (int record = gv.gv_chunk_next, t = 0; record < gv.gv_chunk_end; ++record) {
    if (!QueryIndexable(record)) continue;
    feature taken[2] = {};
    for (; t < count && pool->passes[t].record == record; ++t) {
      Pass &p = pool->passes[t];
      pthread_mutex_lock(&pool->mutex);
      while (!p.done) pthread_cond_wait(&pool->finished, &pool->mutex);
      pthread_mutex_unlock(&pool->mutex);
      TakeBack(pool, p, strand[p.reverse], &taken[p.reverse]);
    }
    MergeRecord(&taken[0], &taken[1]);
  }
  for (int w = 0; w < workers; ++w) pthread_join(threads[w], nullptr);
  free(threads);
  free(starts);
  gv.gv_chunk_next = gv.gv_chunk_end;
}
