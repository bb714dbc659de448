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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  feature result;         // its work record as the pass left it
  int counts_from[kRanges];  // -O counts it started from
  int counts_to[kRanges];
  bool done;
};

struct Pool {
  std::vector<Pass> passes;
  std::atomic<int> next{0};
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
  // The strands' -O counts as far as the main thread has taken passes back.
  int counts[2][kRanges] = {};
  // The workers' records, kept like every work record until the process ends.
  std::vector<feature *> records;
  feature *again = nullptr;  // the main thread's record for passes run again
};

struct WorkerStart {
  Pool *pool;
  int index;
};

void *Worker(void *arg) {
  Pool *pool = static_cast<WorkerStart *>(arg)->pool;
  feature *&f = pool->records[static_cast<WorkerStart *>(arg)->index];
  InitFeature(&f);
  const int count = static_cast<int>(pool->passes.size());
  for (int t; (t = pool->next.fetch_add(1)) < count;) {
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
    fputs("ERROR :  cant create thread\n", stderr);
    fputs("please use mono-threaded quon\n", stderr);
    quon_exit(1);
  }
}

}  // namespace

// The pool and the workers' records stay reachable until the process ends,
// like the strand records of gv (nothing is freed before the end).
void *gv_worker_pool = nullptr;

void ProcessRecordsParallel(int pair) {
  feature *strand[2] = {gv.gv_features[pair], gv.gv_features[pair + 1]};
  const bool run[2] = {gp.gp_reverse == 0 || gp.gp_reverse == 2, gp.gp_reverse == 1 || gp.gp_reverse == 2};

  // The passes up to the first record too short to index: that one ends the
  // run once those before it are done, as in the serial loop.
  Pool *pool = new Pool;
  gv_worker_pool = pool;
  int bad = -1;
  for (int i = gv.gv_chunk_next; i < gv.gv_chunk_end; ++i) {
    if (gv.gv_data[0].chunksize[i] < gp.min_span) {
      bad = i;
      break;
    }
    const int threshold = PassThreshold(i);
    for (int r = 0; r < 2; ++r)
      if (run[r]) pool->passes.push_back(Pass{i, r, threshold, {}, {}, {}, false});
  }
  const int count = static_cast<int>(pool->passes.size());
  const int workers = gp.gp_threads < count ? gp.gp_threads : count;
  std::vector<pthread_t> threads(static_cast<size_t>(workers));
  std::vector<WorkerStart> starts(static_cast<size_t>(workers));
  pool->records.assign(static_cast<size_t>(workers), nullptr);
  for (int w = 0; w < workers; ++w) {
    starts[w] = WorkerStart{pool, w};
    StartWorker(&threads[w], &starts[w]);
  }

  feature *&again = pool->again;
  for (int t = 0; t < count;) {
    feature taken[2] = {};
    const int record = pool->passes[t].record;
    for (; t < count && pool->passes[t].record == record; ++t) {
      Pass &p = pool->passes[t];
      pthread_mutex_lock(&pool->mutex);
      while (!p.done) pthread_cond_wait(&pool->finished, &pool->mutex);
      pthread_mutex_unlock(&pool->mutex);
      feature *s = strand[p.reverse];
      int *truth = s->MAcount;
      if (PassStands(p, truth)) {
        for (int k = 0; k < kRanges; ++k) truth[k] += p.counts_to[k] - p.counts_from[k];
        WritePassLog(p.result.log);
        AddStrandCounters(s, &p.result);
        taken[p.reverse] = p.result;
      } else {
        // Its work is still the strand's processor time, not its counts.
        DeletePassLog(p.result.log);
        FreeMAList(p.result.MA_head);
        AddStrandTimes(s, &p.result);
        if (!again) InitFeature(&again);
        ClearStrandCounters(again);
        PrepareStrand(again, p.reverse, p.record, p.threshold);
        memcpy(again->MAcount, truth, kRanges * sizeof(int));
        again->replay = 1;
        StrandPass(again);
        memcpy(truth, again->MAcount, kRanges * sizeof(int));
        AddStrandCounters(s, again);
        taken[p.reverse] = *again;
        again->MA_head = again->MA_tail = nullptr;
      }
      pthread_mutex_lock(&pool->mutex);
      memcpy(pool->counts[p.reverse], truth, kRanges * sizeof(int));
      pthread_mutex_unlock(&pool->mutex);
    }
    MergeRecord(&taken[0], &taken[1]);
  }
  for (pthread_t &thread : threads) pthread_join(thread, nullptr);
  gv.gv_chunk_next = bad >= 0 ? bad : gv.gv_chunk_end;
  if (bad >= 0) CheckQueryLength(bad);
}
