// Passes of many records at once. Workers take the passes (a record on one
// strand), the longest records first, and the main thread takes the results
// back in the order a single thread runs them, so that the final list is
// built exactly as by one thread. A pass costs about its record's length:
// taken in file order, a file that ends with its longest records (as
// assemblies sorted by length do) would end the run with a few workers busy
// on them and the others idle.
//
// A pass is not quite independent of the strand's earlier passes: the -O
// limit counts alignments per score range over the whole run, and once a
// range holds more than the limit the strand's threshold is raised, which in
// turn decides what later closings and lone-hit tests keep. A worker cannot
// wait for the counts of the passes before it, so it starts from the latest
// counts it knows and records what it added. When the main thread takes the
// pass back it knows the true counts; the pass stands when every score range
// it touched behaves alike from both starting points, and is run again in
// its place otherwise. Once a range has gone past the limit, a pass that met
// it from below is sure to be run again: it is run again at once, on a
// worker, from the newer counts, instead of on the main thread when its turn
// comes, which would hold up every pass after it. A pass that does not stand
// when its turn comes runs again on a worker too, from the true counts, and
// the main thread waits for it as for any pass: so every pass runs on a
// worker, within the memory budget.
//
// The memory budget. A worker's scan buffers (the seed index of the record,
// the diagonal tables) take about 14 bytes a base of the longest record it
// has indexed, and stay for its next passes: so a file of long records takes
// that much for every pass running at once. A pass starts only while what
// every worker's buffers hold, with the pass's own need in place of its
// worker's, stays within the budget (app/budget.h), the next pass in the
// workers' order first: a pass that does not fit waits, and none after it
// goes ahead of it. A worker whose next pass must wait first lets its
// buffers go, and one whose buffers are larger than the pass needs lets them
// go when that makes it fit: so a waiting pass waits only for memory that
// running passes hold, or workers between two passes, or idle workers with
// nothing left to start, which wake and decide like the others when a pass
// is sent back to run again. A pass that alone exceeds the budget runs once
// no other worker holds anything. The budget counts the scan buffers and the
// chains of hits a scan holds (feature::chain), which a light seed grows
// without end: a pass whose chains take the passes running at once beyond
// the budget stops where it stands and runs again alone, and one whose
// chains alone would take more than the run has ends the run when its turn
// comes, as one thread would. The alignments a pass keeps until it is taken
// back end in the final list whatever the number of threads, and the rest of
// a worker's memory (its alignment buffers) does not grow with the record.
// Waiting changes when a pass runs, never what it finds.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "align/align.h"
#include "app/budget.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "app/app.h"
#include "seeds/seeds.h"

namespace {

constexpr int kRanges = SCORE_RANGES;

struct Pass {
  int record;
  int reverse;
  int64_t threshold;
  // filled by the worker
  // its work record as the pass left it, from its end until it is taken
  // back: a run of many records holds only the passes between the two
  feature *result;
  int counts_from[kRanges];  // -O counts it started from
  int counts_to[kRanges];
  int64_t bytes;  // what its buffers hold once it has run in empty ones (ScanBytes)
  // The pass of the record's other strand, or -1, and whether the two run
  // one after the other (StrandsApart).
  int sibling;
  bool alone;
  bool started;
  bool running;  // on a worker now (a pass sent back to run again is started, not running)
  bool done;
  // runs before this one, given up when they could no longer stand
  int runs;
  uint64_t spent[4];  // their processor times, which the strand still counts
  // The chains of hits (feature::chain): what the pool counts of this
  // pass's now, and the dots of the runs stopped on the way.
  int64_t chain_reported;
  int dots_shown;
  // Stopped to give way, its chains too large beside the others': it runs
  // again alone, with the whole budget.
  bool heavy;
  // Stopped when its chains grew past its limit (chain_limit), as its work
  // record stood then (for the message, once the pass's turn comes).
  feature *over;
};

// Plain allocations throughout: running out of memory here ends the run with
// its message, as everywhere else.
struct AlignJob;

struct Pool {
  Pass *passes;
  int count;
  int *longest;         // the passes by decreasing record length, in order among equals
  int next_longest;     // where to look for the next pass in `longest`
  int next_serial;      // and in serial order
  bool longest_first;   // which of the two orders workers follow
  int taken;            // passes started
  int taken_back;       // passes the main thread has taken back
  // Passes to run again on a worker, their counts known to be stale (see
  // certain_to_fall), and whether the main thread has taken every pass back.
  int *again_queue;
  int again_count;
  bool closing;
  int active;  // passes under way: they may still hand lists over
  int workers;
  // Every field here is read and written under `mutex`, but a Pass's result
  // and a job's lists, which belong to one thread at a time. Each wait is a
  // loop over its condition read under the mutex (see wait_pool).
  pthread_mutex_t mutex;
  // "A pass or an alignment job is done": broadcast by the worker that ran
  // the pass (Worker) or the job (help_locked). Waited on by the main thread
  // for the pass it takes back next (await_pass) and by a scanning pass for
  // the oldest of its jobs out (take_back, HandOverTupleLists).
  pthread_cond_t finished;
  // "There may be something for an idle worker": a job was queued
  // (HandOverTupleLists), a pass was sent back to run again (TakeBack), a
  // pass ended (Worker: its record's other strand may start now, and the
  // last one lets the others stop), a worker let its buffers go
  // (release_buffers: a pass waiting for memory may fit now), or the main
  // thread is closing. Waited on by idle workers only, those whose next
  // pass waits for memory or for its other strand among them.
  pthread_cond_t work;
  int waiting;        // workers inside a wait on either condition
  uint64_t progress;  // passes and jobs done so far: the watchdog's sign of life
  AlignJob *queue_head;     // jobs waiting for a worker, oldest first
  AlignJob *queue_tail;
  feature **job_records;    // each worker's record for other passes' jobs
  // The strands' -O counts as far as the main thread has taken passes back.
  int counts[2][kRanges];
  int64_t lowest_threshold;  // of every pass
  feature **records;  // the workers' records
  // The memory budget (see the head comment): what the workers' scan
  // buffers may hold at once, what they hold (as their passes' `bytes`
  // bound it), and each worker's part.
  int64_t budget;
  int64_t held;
  int64_t *held_by;
  // The chains of hits of the running passes, as far as they have told
  // (chain_grew), which count against the same budget; what the run has
  // left for one pass's chains (ChainMemoryLimit: made anew when fewer
  // workers could start than were asked for); the growth after which a
  // pass tells again; and the passes stopped to give way whose attempts have
  // not ended yet.
  int64_t chain_held;
  int64_t chain_room;
  int64_t chain_step;
  int giving_way;
};

// ---------------------------------------------------------------------------
// Alignment of a pass's tuple lists on other workers.
//
// The lists a checkpoint of the scan hands on make one job. A job is aligned
// from the strand's threshold as it stands at the hand-over, and its
// alignments, counters and messages are taken back in hand-over order. That
// is the serial result as long as no -O threshold can be raised while jobs
// are out: each closed segment counts once in one score range and takes at
// least one tuple with it, so when every range above the threshold stays
// within the limit even with one count per tuple out, nothing can be raised.
// Nearer the limit, the scan waits for the jobs out and aligns the lists
// itself, in order.

// The lists of one scanned record in a job, aligned against that record.
struct JobPart {
  tuple_list *lists;
  const unsigned char *s2;
  int len2;
  int scan_chunk;
};

struct AlignJob {
  AlignJob *queued;  // next in the pool's queue
  AlignJob *later;   // next in its pass's hand-over order
  // The lists of the checkpoints the job gathers, in hand-over order.
  JobPart *parts;
  int nparts;
  int room;
  long tuples;
  const unsigned char *s1;
  int len1;
  int diagonal_offset;
  int reverse;
  int query_chunk;
  int64_t min_score;
  // results
  MA *head;
  MA *tail;
  int64_t detected;
  int counts[kRanges];
  uint64_t ticks;
  uint64_t wall;
  PassLog *log;
  bool done;
};

}  // namespace

struct AlignPipe {
  Pool *pool;
  feature *helper;  // the scanning worker's job record, to help with jobs
  AlignJob *first;  // out, oldest first
  AlignJob *last;
  // The job the checkpoints fill until it holds enough to be worth a
  // worker's while (kJobTuples); its tuples count as out.
  AlignJob *pending;
  long tuples_out;
  int jobs_out;
};

namespace {

void lock_pool(Pool *pool) {
  quon_perturb();
  pthread_mutex_lock(&pool->mutex);
}

// A worker's wait on one of the pool's conditions, the mutex held; the
// caller loops over what it waits for.
void wait_pool(Pool *pool, pthread_cond_t *condition) {
  ++pool->waiting;
  pthread_cond_wait(condition, &pool->mutex);
  --pool->waiting;
}

// A thread that ends a pass or a job says so, the mutex held.
void announce_done(Pool *pool) {
  ++pool->progress;
#ifdef QUON_PERTURB
  if (quon_perturb_lose_wakeups()) return;
#endif
  pthread_cond_broadcast(&pool->finished);
}

// Jobs out per pass before the scan stops to help with them.
constexpr int kJobsOutPerWorker = 2;
// Records from this length on may hand their lists to other workers even
// while passes wait: such a pass can outlast the passes after it.
constexpr int kPipedRecord = 65536;

AlignJob *pop_job(Pool *pool) {
  AlignJob *j = pool->queue_head;
  if (j) {
    pool->queue_head = j->queued;
    if (!pool->queue_head) pool->queue_tail = nullptr;
  }
  return j;
}

void run_job(AlignJob *j, feature *g) {
  const uint64_t start = cpu_ticks();
  const uint64_t wall_start = wall_ticks();
  g->diagonal_offset = j->diagonal_offset;
  g->reverse = j->reverse;
  g->query_chunk = j->query_chunk;
  g->min_score = j->min_score;
  memset(g->MAcount, 0, kRanges * sizeof(int));
  g->MA_head = g->MA_tail = nullptr;
  g->nb_align_detected = 0;
  g->log = CreatePassLog();
  for (int i = 0; i < j->nparts; ++i) {
    const JobPart &part = j->parts[i];
    g->scan_chunk = part.scan_chunk;
    for (tuple_list *list = part.lists; list;) {
      tuple_list *next = list->next;
      PrefetchTupleLists(list, j->s1, j->len1, part.s2, part.len2, j->diagonal_offset);
      AlignTupleList(list, j->s1, j->len1, part.s2, part.len2, g);
      ReleaseTupleList(list);
      list = next;
    }
  }
  free(j->parts);
  j->parts = nullptr;
  j->nparts = 0;
  j->head = g->MA_head;
  j->tail = g->MA_tail;
  g->MA_head = g->MA_tail = nullptr;
  j->detected = g->nb_align_detected;
  memcpy(j->counts, g->MAcount, kRanges * sizeof(int));
  j->log = g->log;
  g->log = nullptr;
  j->ticks = cpu_ticks() - start;
  j->wall = wall_ticks() - wall_start;
}

// Runs one queued job on the calling thread, if there is one, in the job
// record g. Called with the pool's mutex held, and returns with it held. A
// pass that helps (`self`) leaves the job's time out of its own: the job's
// pass counts it.
bool help_locked(Pool *pool, feature *g, feature *self) {
  AlignJob *j = pop_job(pool);
  if (!j) return false;
  pthread_mutex_unlock(&pool->mutex);
  run_job(j, g);
  if (self) LeaveTimeOut(self, j->ticks, j->wall);
  lock_pool(pool);
  j->done = true;
  announce_done(pool);
  return true;
}

// Takes the oldest job out back into the pass's record.
void take_back_job(feature *f) {
  AlignPipe *pipe = f->pipe;
  AlignJob *j = pipe->first;
  pipe->first = j->later;
  if (!pipe->first) pipe->last = nullptr;
  pipe->tuples_out -= j->tuples;
  --pipe->jobs_out;
  if (j->head) {
    if (f->MA_tail)
      f->MA_tail->next = j->head;
    else
      f->MA_head = j->head;
    f->MA_tail = j->tail;
  }
  f->nb_align_detected += j->detected;
  for (int k = 0; k < kRanges; ++k) f->MAcount[k] += j->counts[k];
  f->time_align += j->ticks;
  if (f->log)
    AppendPassLog(f->log, j->log);
  else
    WritePassLog(j->log);
  free(j);
}

// Takes back the jobs done at the front; with `all`, every job out, helping
// with queued jobs while the oldest is not done.
void take_back(feature *f, bool all) {
  AlignPipe *pipe = f->pipe;
  Pool *pool = pipe->pool;
  lock_pool(pool);
  while (pipe->first) {
    if (!pipe->first->done) {
      if (!all) break;
      if (!help_locked(pool, pipe->helper, f)) wait_pool(pool, &pool->finished);
      continue;
    }
    pthread_mutex_unlock(&pool->mutex);
    take_back_job(f);
    lock_pool(pool);
  }
  pthread_mutex_unlock(&pool->mutex);
}

// The threshold that score range k raises to: its scores lie at or above
// one more.
long range_bottom(int k) { return k > 0 ? (1L << (k - 1)) - 1 : 0; }

// Whether no -O threshold can be raised while `tuples` more tuples are out.
bool far_from_limit(const feature *f, long tuples) {
  for (int k = 0; k < kRanges; ++k) {
    const long bottom = range_bottom(k);
    if (bottom > f->min_score && f->MAcount[k] + tuples > gp.gp_nbO) return false;
  }
  return true;
}

// A finished pass holds its work record until the main thread takes it back,
// in file order: a worker takes the longest pass only while fewer than this
// many a worker are started and not yet taken back, and otherwise the next
// one in file order, which lets the main thread move on. Without the bound,
// a file of many tiny records in no order of length would hold nearly all of
// its passes at once.
constexpr int kAheadPerWorker = 64;

// The pass a worker starts next, with the pool's mutex held, or -1 for
// none: a pass to run again first, the earliest (the main thread waits for
// it, at `*again_at` in the queue), else the next in the order workers follow.
// Whether pass t must wait for its record's other strand: both strands'
// buffers are large, and the other one is running on a worker. Its buffers
// go as it ends (see Worker), and its end wakes the workers. Only a running
// sibling counts: two strands both waiting to run again would otherwise
// wait for each other.
bool waits_for_sibling(const Pool *pool, int t) {
  const Pass &p = pool->passes[t];
  return p.alone && p.sibling >= 0 && pool->passes[p.sibling].running;
}

// The first pass of `order` from `*from` on that has not started and need
// not wait for its sibling, or -1; `*from` moves past the started ones.
int first_startable(const Pool *pool, const int *order, int *from) {
  const auto at = [&](int i) { return order ? order[i] : i; };
  while (*from < pool->count && pool->passes[at(*from)].started) ++*from;
  for (int i = *from; i < pool->count; ++i) {
    const int t = at(i);
    if (!pool->passes[t].started && !waits_for_sibling(pool, t)) return t;
  }
  return -1;
}

int next_pass(Pool *pool, int *again_at) {
  *again_at = -1;
  int at = -1;
  for (int i = 0; i < pool->again_count; ++i)
    if (!waits_for_sibling(pool, pool->again_queue[i]) && (at < 0 || pool->again_queue[i] < pool->again_queue[at]))
      at = i;
  if (at >= 0) {
    *again_at = at;
    return pool->again_queue[at];
  }
  if (pool->taken == pool->count) return -1;
  if (pool->longest_first && pool->taken - pool->taken_back < kAheadPerWorker * pool->workers)
    return first_startable(pool, pool->longest, &pool->next_longest);
  return first_startable(pool, nullptr, &pool->next_serial);
}

// Takes pass t, as next_pass gave it, off the queue or the passes to start.
void take_pass(Pool *pool, int t, int again_at) {
  if (again_at >= 0) {
    pool->again_queue[again_at] = pool->again_queue[--pool->again_count];
    return;
  }
  pool->passes[t].started = true;
  ++pool->taken;
}

// Lets worker `index`'s scan buffers go, the mutex held (and let go
// meanwhile): a pass waiting for memory may fit now. Its next pass makes
// them anew, clean as a pass leaves them, so what it finds is the same.
void release_buffers(Pool *pool, int index) {
  pthread_mutex_unlock(&pool->mutex);
  FreeScanWorkspace(pool->records[index]);
  lock_pool(pool);
  pool->held -= pool->held_by[index];
  pool->held_by[index] = 0;
  pthread_cond_broadcast(&pool->work);
}

// The longest records go first only while no -O limit is in sight: a pass
// started ahead of the ones before it starts from stale counts, and runs
// again when a limit it met was reached meanwhile. So a
// limit of fewer than kLongestFirstLimit alignments in one score range keeps
// the serial order, and so does a strand whose count in a range above a
// threshold comes to half the limit, for the passes not started yet.
constexpr int kLongestFirstLimit = 1 << 16;

bool near_limit(const int *counts, int64_t lowest_threshold) {
  for (int k = 0; k < kRanges; ++k) {
    const long bottom = range_bottom(k);
    if (bottom > lowest_threshold && counts[k] >= gp.gp_nbO / 2) return true;
  }
  return false;
}

void FreeMAList(MA *ma);

// Whether pass p, done, cannot stand whatever the passes before it still
// add, `counts` being the strand's counts as far as the main thread has
// taken passes back: a score range the pass met, from below the limit, has
// since gone past it, and counts never go down. Such a pass runs again on a
// worker from the counts known now, rather than on the main thread when its
// turn comes.
bool certain_to_fall(const Pass &p, const int *counts) {
  const long limit = gp.gp_nbO;
  for (int k = 0; k < kRanges; ++k) {
    const long bottom = range_bottom(k);
    if (bottom <= p.threshold || p.counts_to[k] == p.counts_from[k]) continue;
    if (p.counts_from[k] < limit && counts[k] >= limit) return true;
  }
  return false;
}

// Drops what a run that does not stand kept: its messages and alignments.
void discard(feature *result) {
  DeletePassLog(result->log);
  result->log = nullptr;
  FreeMAList(result->MA_head);
  result->MA_head = result->MA_tail = nullptr;
}

// Sets a run stopped on the way aside: its processor times stay the
// strand's, its messages and alignments go.
void set_aside(Pass &p, feature *result) {
  p.spent[0] += result->time_preproc;
  p.spent[1] += result->time_hits;
  p.spent[2] += result->time_align;
  p.spent[3] += result->time_postproc;
  discard(result);
}

// Gives up a whole run's result, keeping its processor times for the strand.
void give_up(Pass &p, feature *result) {
  set_aside(p, result);
  ++p.runs;
}

// The times of the runs given up go to the run that stands.
void take_spent(Pass &p, feature *result) {
  result->time_preproc += p.spent[0];
  result->time_hits += p.spent[1];
  result->time_align += p.spent[2];
  result->time_postproc += p.spent[3];
  memset(p.spent, 0, sizeof p.spent);
}

struct WorkerStart {
  Pool *pool;
  int index;
};

// The most the chains of pass p may take, the mutex held.
int64_t chain_limit(const Pool *pool, const Pass &p) {
  return PassChainLimit(pool->chain_room, gv.gv_data[0].chunksize[p.record]);
}

// A pass on a worker, for its scan's chain watch.
struct PassWatch {
  Pool *pool;
  Pass *pass;
};

// The chains of a scan have grown by the pool's step (feature::chain). Past
// the pass's own limit it could run on no number of threads: it stops, and
// the run ends when its turn comes. Otherwise the pool learns what they take
// now; when the passes running at once hold more than the budget, this one
// gives way and runs again alone later.
void chain_grew(feature *f) {
  const PassWatch *w = static_cast<const PassWatch *>(f->chain.owner);
  Pool *pool = w->pool;
  Pass &p = *w->pass;
  lock_pool(pool);
  const int64_t limit = chain_limit(pool, p);
  if (f->chain.bytes > limit) {
    pthread_mutex_unlock(&pool->mutex);
    p.over = quon_alloc<feature>(1, "passes", "ProcessRecordsParallel");
    *p.over = *f;
    f->chain.stop = true;
    f->chain.mark = INT64_MAX;
    return;
  }
  pool->chain_held += f->chain.bytes - p.chain_reported;
  p.chain_reported = f->chain.bytes;
  const bool give_way = pool->active - pool->giving_way > 1 && pool->held + pool->chain_held > pool->budget;
  if (give_way) {
    pool->chain_held -= p.chain_reported;
    p.chain_reported = 0;
    ++pool->giving_way;
  }
  pthread_mutex_unlock(&pool->mutex);
  if (give_way) {
    p.heavy = true;
    f->chain.stop = true;
    f->chain.mark = INT64_MAX;
    return;
  }
  f->chain.mark = std::min(f->chain.bytes + pool->chain_step, limit);
}

void *Worker(void *arg) {
  Pool *pool = static_cast<WorkerStart *>(arg)->pool;
  const int index = static_cast<WorkerStart *>(arg)->index;
  feature *&f = pool->records[index];
  feature *&g = pool->job_records[index];
  AlignPipe pipe = {pool, g, nullptr, nullptr, nullptr, 0, 0};
  int64_t &own = pool->held_by[index];
  lock_pool(pool);
  for (;;) {
    if (help_locked(pool, g, nullptr)) continue;
    int again_at;
    const int t = next_pass(pool, &again_at);
    if (t < 0) {
      // Nothing to start: the buffers stay, for a pass the main thread may
      // still send back to be run again. Letting them go here would not
      // help a pass waiting for memory (none is), and the unmapping of
      // every idle worker's tables at once holds up the page faults of the
      // passes still running.
      if (pool->closing) break;
      wait_pool(pool, &pool->work);
      continue;
    }
    Pass &p = pool->passes[t];
    const PassStart start = DecidePassStart(pool->budget, pool->held, own, p.bytes);
    if (start == PassStart::kAfterRelease || start == PassStart::kWait) {
      if (own > 0)
        release_buffers(pool, index);
      else
        wait_pool(pool, &pool->work);
      continue;
    }
    take_pass(pool, t, again_at);
    p.running = true;
    if (p.bytes > own) {
      pool->held += p.bytes - own;
      own = p.bytes;
    }
    ++pool->active;
    // While every worker has passes of its own waiting, the lists of a
    // short record are aligned where they are found: handing them to
    // other workers would cost more than they take to align.
    const bool few_waiting = pool->count - pool->taken < pool->workers;
    const bool others = pool->workers > 1;
    PassWatch watch = {pool, &p};
    for (;;) {
      memcpy(p.counts_from, pool->counts[p.reverse], sizeof p.counts_from);
      const int64_t limit = chain_limit(pool, p);
      pthread_mutex_unlock(&pool->mutex);
      ClearStrandCounters(f);
      PrepareStrand(f, p.reverse, p.record, p.threshold);
      memcpy(f->MAcount, p.counts_from, sizeof p.counts_from);
      f->log = CreatePassLog();
      // a pass run again has shown its dots and stage texts already, one
      // stopped on the way some of its dots
      f->replay = p.runs > 0;
      f->dots_shown = p.dots_shown;
      f->chain.mark = std::min(pool->chain_step, limit);
      f->chain.grew = chain_grew;
      f->chain.owner = &watch;
      f->pipe = others && (few_waiting || f->query_size >= kPipedRecord) ? &pipe : nullptr;
      f->hand_over = HandOverTupleLists;
      StrandPass(f);
      f->pipe = nullptr;
      f->replay = 0;
      memcpy(p.counts_to, f->MAcount, sizeof p.counts_to);
      // every tuple of the pass has come back
      LetLargeTuplePoolGo(f);
      lock_pool(pool);
      pool->chain_held -= p.chain_reported;
      p.chain_reported = 0;
      if (f->chain.stop || !certain_to_fall(p, pool->counts[p.reverse])) break;
      pthread_mutex_unlock(&pool->mutex);
      give_up(p, f);
      lock_pool(pool);
    }
    if (f->chain.stop && !p.over) {
      // Gave way: it runs again alone, once every other worker has let its
      // buffers go (the whole budget), from the dots it showed.
      --pool->giving_way;
      pthread_mutex_unlock(&pool->mutex);
      set_aside(p, f);
      lock_pool(pool);
      p.dots_shown = std::max(p.dots_shown, f->dots_printed);
      p.bytes = std::max(p.bytes, pool->budget);
      p.running = false;
      --pool->active;
      pool->again_queue[pool->again_count++] = t;
      release_buffers(pool, index);
      continue;
    }
    take_spent(p, f);
    feature *result = quon_alloc<feature>(1, "passes", "ProcessRecordsParallel");
    *result = *f;
    // the buffers stay the worker's
    result->scan_workspace = nullptr;
    result->tuple_pool = nullptr;
    p.result = result;
    f->log = nullptr;
    // the other strand's pass waits for these to go, and the passes a pass
    // that ran alone held back for them
    if (p.alone || p.heavy) release_buffers(pool, index);
    p.running = false;
    p.done = true;
    --pool->active;
    announce_done(pool);
    pthread_cond_broadcast(&pool->work);
  }
  pthread_mutex_unlock(&pool->mutex);
  // the region paths' buffers of this thread
  ReleasePathBuffers();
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
    const long bottom = range_bottom(k);
    if (bottom <= p.threshold) continue;
    if (p.counts_from[k] == truth[k]) continue;
    if (truth[k] + added <= limit) continue;
    if (p.counts_from[k] >= limit) continue;
    return false;
  }
  return true;
}

// Whether a pass stopped by its chains would have met them as one thread
// does: its chains hang on the -O counts only through the lone-hit tests
// (-c 1), which read the threshold they raise; and the limit it met may
// have been made before all the workers that could start had started.
bool ChainsStand(Pool *pool, const Pass &p, const int *truth) {
  lock_pool(pool);
  const int64_t limit = chain_limit(pool, p);
  pthread_mutex_unlock(&pool->mutex);
  return p.over->chain.bytes > limit &&
         (gp.gp_hitcriterion != 1 || memcmp(p.counts_from, truth, sizeof p.counts_from) == 0);
}

void FreeMAList(MA *ma) {
  while (ma) {
    MA *next = ma->next;
    FreeMA(ma);
    ma = next;
  }
}


void await_pass(Pool *pool, int t);

// Takes pass p back in its serial place: it stands, or it runs again from
// the strand's true counts. Leaves the pass's list in `taken`.
void TakeBack(Pool *pool, Pass &p, feature *strand, feature *taken) {
  int *truth = strand->MAcount;
  int before[kRanges];
  memcpy(before, truth, sizeof before);
  const int t = static_cast<int>(&p - pool->passes);
  if (p.over ? !ChainsStand(pool, p, truth) : !PassStands(p, truth)) {
    // Its work is still the strand's processor time, not its counts. The
    // pool's counts are the true ones now, every pass before it taken back:
    // a worker runs it again from them, and that run stands.
    give_up(p, p.result);
    free(p.result);
    p.result = nullptr;
    free(p.over);
    p.over = nullptr;
    lock_pool(pool);
    p.done = false;
    pool->again_queue[pool->again_count++] = t;
    pthread_cond_broadcast(&pool->work);
    await_pass(pool, t);
    pthread_mutex_unlock(&pool->mutex);
  }
  if (p.over) {
    // its chains would take more than the run has, as one thread finds
    lock_pool(pool);
    const int64_t limit = chain_limit(pool, p);
    pthread_mutex_unlock(&pool->mutex);
    WritePassLog(p.result->log);
    p.result->log = nullptr;
    ChainsOverLimit(p.over, limit);
  }
  for (int k = 0; k < kRanges; ++k) truth[k] += p.counts_to[k] - p.counts_from[k];
  WritePassLog(p.result->log);
  AddStrandCounters(strand, p.result);
  *taken = *p.result;
  free(p.result);
  p.result = nullptr;
  lock_pool(pool);
  memcpy(pool->counts[p.reverse], truth, kRanges * sizeof(int));
  if (pool->longest_first && near_limit(truth, pool->lowest_threshold)) pool->longest_first = false;
  // When a range has just gone past the limit, the passes of the strand done
  // ahead that can no longer stand run again on the workers, from these
  // counts.
  bool crossed = false;
  for (int k = 0; k < kRanges; ++k) crossed = crossed || (before[k] < gp.gp_nbO && truth[k] >= gp.gp_nbO);
  bool queued = false;
  for (int u = t + 1; crossed && u < pool->count; ++u) {
    Pass &q = pool->passes[u];
    if (!q.done || q.reverse != p.reverse || !certain_to_fall(q, truth)) continue;
    give_up(q, q.result);
    free(q.result);
    q.result = nullptr;
    q.done = false;
    pool->again_queue[pool->again_count++] = u;
    queued = true;
  }
  if (queued) pthread_cond_broadcast(&pool->work);
  ++pool->taken_back;
  pthread_mutex_unlock(&pool->mutex);
}

// How long the main thread lets the workers all wait with nothing ending
// before it gives up the run.
constexpr int kStallSeconds = 30;

[[noreturn]] void stalled(const Pool *pool, int t, int seconds) {
  const Pass &p = pool->passes[t];
  int queued = 0;
  for (const AlignJob *j = pool->queue_head; j; j = j->queued) ++queued;
  quon_start_line();
  fprintf(stderr,
          "* Error : the alignment threads have all been waiting for %d s and nothing has ended: pass %d of %d "
          "(record %d, %s strand) %s; %d passes started, %d taken back, %d under way, %d jobs queued, %d passes "
          "to run again; the run stops rather than wait forever\n",
          seconds, t + 1, pool->count, p.record + 1, p.reverse ? "reverse" : "forward",
          p.started ? "started and not done" : "not started", pool->taken, pool->taken_back, pool->active, queued,
          pool->again_count);
  quon_exit(1);
}

// The main thread's wait for pass t, the mutex held. Only a worker can end
// a pass or a job, and each ending counts in `progress`; so once every
// worker is inside a wait and nothing has ended for a long time, nothing
// ever will, and the run ends with a message naming the state instead of
// holding its processors until a wall-clock limit kills it.
void await_pass(Pool *pool, int t) {
  const Pass &p = pool->passes[t];
  int limit = kStallSeconds;
#ifdef QUON_PERTURB
  if (quon_perturb_stall_seconds() > 0) limit = quon_perturb_stall_seconds();
#endif
  uint64_t seen = pool->progress;
  timespec quiet_since = {0, 0};  // when every worker was first seen waiting with nothing ended; 0: not so
  while (!p.done) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec until = now;
    ++until.tv_sec;
    pthread_cond_timedwait(&pool->finished, &pool->mutex, &until);
    if (p.done) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (pool->progress != seen || pool->waiting < pool->workers) {
      seen = pool->progress;
      quiet_since = {0, 0};
    } else if (quiet_since.tv_sec == 0) {
      quiet_since = now;
    } else if (now.tv_sec - quiet_since.tv_sec >= limit) {
      stalled(pool, t, static_cast<int>(now.tv_sec - quiet_since.tv_sec));
    }
  }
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
  // the main thread's wait on it is timed, by a clock no one can set back
  pthread_condattr_t monotonic;
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  pthread_cond_init(&pool->finished, &monotonic);
  pthread_condattr_destroy(&monotonic);
  pthread_cond_init(&pool->work, nullptr);
  const int records = gv.gv_chunk_end - gv.gv_chunk_next;
  pool->passes = quon_alloc_zero<Pass>(static_cast<size_t>(records > 0 ? records : 0) * 2, "passes",
                                       "ProcessRecordsParallel");
  for (int i = gv.gv_chunk_next; i < gv.gv_chunk_end; ++i) {
    if (first.chunksize[i] < gp.min_span) continue;
    const int64_t threshold = PassThreshold(i);
    const int64_t bytes = static_cast<int64_t>(ScanBytes(first.chunksize[i]));
    for (int r = 0; r < 2; ++r) {
      if (!run[r]) continue;
      Pass &p = pool->passes[pool->count++];
      p.record = i;
      p.reverse = r;
      p.threshold = threshold;
      p.bytes = bytes;
      p.alone = StrandsApart(bytes);
      p.sibling = -1;
      if (r == 1 && run[0]) {
        p.sibling = pool->count - 2;
        pool->passes[pool->count - 2].sibling = pool->count - 1;
      }
    }
  }
  const int count = pool->count;
  pool->longest = quon_alloc<int>(static_cast<size_t>(count > 0 ? count : 1), "passes", "ProcessRecordsParallel");
  pool->lowest_threshold = INT64_MAX;
  for (int t = 0; t < count; ++t) {
    pool->longest[t] = t;
    pool->lowest_threshold = std::min(pool->lowest_threshold, pool->passes[t].threshold);
  }
  std::stable_sort(pool->longest, pool->longest + count, [&](int a, int b) {
    return first.chunksize[pool->passes[a].record] > first.chunksize[pool->passes[b].record];
  });
  pool->longest_first = gp.gp_nbO >= kLongestFirstLimit;
  pool->again_queue = quon_alloc<int>(static_cast<size_t>(count > 0 ? count : 1), "passes", "ProcessRecordsParallel");
  // Beyond the passes, workers align the lists the scans hand over; a few
  // per pass are all a scan can keep busy.
  const long most = 8L * count;
  const int workers = static_cast<int>(gp.gp_threads < most ? gp.gp_threads : most);
  pool->workers = workers;
  // Each worker's two records hold an alignment buffer each, whatever it runs.
  const int64_t worker_bytes = 2 * (static_cast<int64_t>(ALIGNMENT_BUFFER_SIZE) + 1) * static_cast<int64_t>(sizeof(int));
  pool->budget = PassMemoryBudget(workers, workers * worker_bytes);
  // A pass tells the pool of its chains every so often: every few hundred
  // megabytes of a large budget, every kilobyte of a tiny one.
  pool->chain_step = std::clamp<int64_t>(pool->budget / (8 * std::max(workers, 1)), 1024, int64_t{64} << 20);
  pool->chain_room = ChainMemoryLimit(workers, workers * worker_bytes);
  pool->held_by = quon_alloc_zero<int64_t>(static_cast<size_t>(workers), "records", "ProcessRecordsParallel");
  pool->records = quon_alloc_zero<feature *>(static_cast<size_t>(workers), "records", "ProcessRecordsParallel");
  pool->job_records = quon_alloc_zero<feature *>(static_cast<size_t>(workers), "records", "ProcessRecordsParallel");
  pthread_t *threads = quon_alloc<pthread_t>(static_cast<size_t>(workers), "threads", "ProcessRecordsParallel");
  WorkerStart *starts = quon_alloc<WorkerStart>(static_cast<size_t>(workers), "threads", "ProcessRecordsParallel");
  // Each worker's two records, with their alignment buffers, are made before
  // its thread: a worker the memory has no room for is never started.
  int started = 0;
  for (; started < workers; ++started) {
    if (!InitFeatureIfRoom(&pool->records[started]) || !InitFeatureIfRoom(&pool->job_records[started])) {
      quon_thread_refused(ENOMEM);
      break;
    }
    starts[started] = WorkerStart{pool, started};
    if (!quon_start_thread(&threads[started], Worker, &starts[started])) break;
  }
  // The workers read their number under the mutex: those already at work
  // see the count of the ones that could be started from their next pass on.
  if (started < workers) {
    lock_pool(pool);
    pool->workers = started;
    // their records and stacks are taken now, their allocators' arenas not
    pool->chain_room = ChainMemoryLimit(started, 0);
    pthread_mutex_unlock(&pool->mutex);
  }
  if (started == 0 && workers > 0) {
    free(threads);
    free(starts);
    ProcessRecordsInTurn(pair);
    return;
  }

  for (int record = gv.gv_chunk_next, t = 0; record < gv.gv_chunk_end; ++record) {
    if (!QueryIndexable(record)) continue;
    feature taken[2] = {};
    for (; t < count && pool->passes[t].record == record; ++t) {
      Pass &p = pool->passes[t];
      lock_pool(pool);
      await_pass(pool, t);
      pthread_mutex_unlock(&pool->mutex);
      TakeBack(pool, p, strand[p.reverse], &taken[p.reverse]);
    }
    MergeRecord(&taken[0], &taken[1]);
  }
  lock_pool(pool);
  pool->closing = true;
  pthread_cond_broadcast(&pool->work);
  pthread_mutex_unlock(&pool->mutex);
  for (int w = 0; w < started; ++w) pthread_join(threads[w], nullptr);
  free(threads);
  free(starts);
  gv.gv_chunk_next = gv.gv_chunk_end;
}

namespace {

// A job is queued once it holds this many tuples: a set of short records
// hands on a few lists a record, and a job for each cost more in its
// queueing, wake-up and taking back than its alignments took.
constexpr long kJobTuples = 1024;

// Queues the pass's pending job for the workers.
void queue_pending(feature *f) {
  AlignPipe *pipe = f->pipe;
  Pool *pool = pipe->pool;
  AlignJob *j = pipe->pending;
  pipe->pending = nullptr;
  take_back(f, false);
  if (pipe->last)
    pipe->last->later = j;
  else
    pipe->first = j;
  pipe->last = j;
  ++pipe->jobs_out;
  lock_pool(pool);
  if (pool->queue_tail)
    pool->queue_tail->queued = j;
  else
    pool->queue_head = j;
  pool->queue_tail = j;
  pthread_cond_signal(&pool->work);
  // Too many out: take the oldest back as they are done, helping with queued
  // jobs meanwhile. Whether the oldest is done is read under the mutex right
  // before the wait: a job that ended while the mutex was let go has
  // broadcast already, and nothing else may ever wake this thread.
  while (pipe->jobs_out > kJobsOutPerWorker * pool->workers) {
    if (pipe->first->done) {
      pthread_mutex_unlock(&pool->mutex);
      take_back_job(f);
      lock_pool(pool);
    } else if (!help_locked(pool, pipe->helper, f)) {
      wait_pool(pool, &pool->finished);
    }
  }
  pthread_mutex_unlock(&pool->mutex);
}

void align_here(feature *f, tuple_list *head, const unsigned char *s1, int len1, const unsigned char *s2, int len2) {
  for (tuple_list *list = head; list;) {
    tuple_list *next = list->next;
    AlignTupleList(list, s1, len1, s2, len2, f);
    ReleaseTupleList(list);
    list = next;
  }
}

}  // namespace

void HandOverTupleLists(feature *f, tuple_list *head, int tuples, const unsigned char *s1, int len1,
                        const unsigned char *s2, int len2) {
  AlignPipe *pipe = f->pipe;
  AlignJob *j = pipe->pending;
  if (!far_from_limit(f, pipe->tuples_out + tuples)) {
    // Near the -O limit every list is aligned in its serial place, here:
    // those of the jobs out first, then those kept back, then these.
    take_back(f, true);
    if (j) {
      pipe->pending = nullptr;
      pipe->tuples_out -= j->tuples;
      const int chunk = f->scan_chunk;
      for (int i = 0; i < j->nparts; ++i) {
        f->scan_chunk = j->parts[i].scan_chunk;
        align_here(f, j->parts[i].lists, j->s1, j->len1, j->parts[i].s2, j->parts[i].len2);
      }
      f->scan_chunk = chunk;
      free(j->parts);
      free(j);
    }
    align_here(f, head, s1, len1, s2, len2);
    return;
  }
  if (!j) {
    j = pipe->pending = quon_alloc_zero<AlignJob>(1, "job", "HandOverTupleLists");
    j->s1 = s1;
    j->len1 = len1;
    j->diagonal_offset = f->diagonal_offset;
    j->reverse = f->reverse;
    j->query_chunk = f->query_chunk;
    // nothing raises the threshold while the job is pending: the lists
    // would otherwise have been aligned here, the pending ones first
    j->min_score = f->min_score;
  }
  if (j->nparts == j->room) {
    const int room = j->room ? 2 * j->room : 4;
    JobPart *parts = quon_alloc<JobPart>(static_cast<size_t>(room), "job", "HandOverTupleLists");
    if (j->nparts) memcpy(parts, j->parts, static_cast<size_t>(j->nparts) * sizeof(JobPart));
    free(j->parts);
    j->parts = parts;
    j->room = room;
  }
  j->parts[j->nparts++] = JobPart{head, s2, len2, f->scan_chunk};
  j->tuples += tuples;
  pipe->tuples_out += tuples;
  if (j->tuples >= kJobTuples) queue_pending(f);
}

void FinishAlignments(feature *f) {
  if (!f->pipe) return;
  if (f->pipe->pending) queue_pending(f);
  take_back(f, true);
}
