// The strand work record: everything one strand thread owns while it scans,
// aligns, groups and filters.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "core/window.h"

#include <cstdio>

struct MA;
struct tuple_list;
struct PassLog;
struct ScanWorkspace;
struct AlignPipe;
struct TuplePool;
struct feature;

// What the run's driver watches of a scan's memory: the tuples and lists of
// its chain that no checkpoint has handed on yet, which light seeds grow
// without end (their chains never close). The scan counts `bytes`, as the
// pool holds them (PoolItemBytes); past `mark` it calls `grew`, which the
// driver sets with the mark for a pass (app/): it may end the run, move the
// mark on, or set `stop`, after which the scan ends where it stands, its
// lists forgotten, and the pass's result (and its tuple pool) is worth
// nothing.
struct ChainWatch {
  int64_t bytes;
  int64_t mark;  // INT64_MAX: nothing watches
  void (*grew)(feature *f);
  void *owner;  // the driver's record of the pass
  bool stop;
};

struct feature {
  unsigned char *query_data;
  int query_size;
  int reverse;
  int diagonal_offset;
  int *buffer01;
  int dots_printed;
  int *MAcount;  // SCORE_RANGES counters of the -O rule
  // Scores are 64-bit (see MA): so is the threshold the -O rule raises.
  int64_t min_score;
  tuple_list *tl_head;
  tuple_list *tl_tail;
  MA *MA_head;
  MA *MA_tail;
  int scan_position;
  int scan_chunk;
  int query_chunk;
  pthread_t thread;
  uint64_t last_clock;  // processor time when last read
  uint64_t time_preproc;
  uint64_t time_hits;
  uint64_t time_align;
  uint64_t time_postproc;
  // The stages' shares of the processor time not yet read (see AccountTime):
  // the wall time of each of the four stages above since then, and the
  // wall clock at the last stage's end and at the last read.
  uint64_t unread_wall[4];
  uint64_t wall_clock;
  uint64_t read_wall;
  // Counters are 64-bit: a whole-genome run examines more than 2^31 hits.
  int64_t nb_keys_removed;
  int64_t nb_single_hit;
  int64_t nb_single_hit_tests;
  int64_t nb_single_hit_ext;
  int64_t nb_align_tested;
  int64_t nb_chains_built;
  int64_t nb_align_detected;
  int64_t nb_grouping_tests;
  int64_t nb_align_postpros;
  int64_t nb_align_linked;
  int window_size;
  int window_low;
  queue_MA Q;
  avltree Q_index;  // the keys of Q (see window_queue_push)
  avltree T;
  // The tree record through which the run index of one entry of T is worked
  // on: the entry lends its `runs` as the root for the time of one operation.
  avltree T_runs;
  int triplets1[64];
  int triplets2[64];
  int triplets_match[64];
  int **triplets_joint;  // all 0 between two MAs
  int *joint_cells;      // the cells of triplets_joint an MA made other than 0
  int joint_count;
  // A pass run again in its serial place after a parallel attempt: its dots
  // and stage texts were shown by the first run.
  int replay;
  // The dots an attempt stopped on the way showed already: the next one
  // shows only those after them.
  int dots_shown;
  ChainWatch chain;
  // When set, the pass's messages wait here until the pass is taken back in
  // its serial place (see StrandPrint).
  PassLog *log;
  // When set, finished tuple lists are handed over by `hand_over` to other
  // workers for alignment instead of being aligned here; the run's threads
  // set both for a pass (app/passes.cpp).
  AlignPipe *pipe;
  void (*hand_over)(feature *f, tuple_list *head, int tuples, const unsigned char *s1, int len1,
                    const unsigned char *s2, int len2);
  // The scanner's tables, kept from pass to pass (seeds/seeds.h).
  ScanWorkspace *scan_workspace;
  // Where the scans of this record take their tuples and lists, kept from
  // pass to pass (seeds/pool.h).
  TuplePool *tuple_pool;
};

inline constexpr int ALIGNMENT_BUFFER_SIZE = 4194304;
// Score ranges of the -O rule: one per number of significant bits of a
// 64-bit score.
inline constexpr int SCORE_RANGES = 64;

void InitFeature(feature **slot);
// The same, or false with nothing made when the memory has no room for the
// record's alignment buffer (16 MiB), the bulk of what it takes.
bool InitFeatureIfRoom(feature **slot);
// The joint trinucleotide table of the filter, all 0, and its list of cells.
void CreateJointTable(feature *f);
void CreateCountMA(feature *f);
void initialise_aligment(int length, feature *f);

// Starts the time accounting of a pass: the processor time from here on is
// shared out among its stages.
void StartTimeAccounting(feature *f);
// Closes a stage of the time accounting: the time since the last stage's end
// goes to `accumulator`, one of the four stage times of f. The processor
// time takes a system call to read, about a microsecond, which a pass of a
// small record would pay at each of its hundreds of stage ends: so it is
// read only every quarter of a millisecond or so, and what it grew by is
// shared out among the stages closed since in proportion to their wall time.
// The totals are exact; within a quarter of a millisecond a stage can take a
// share of another's time (a thread waiting in one stage, for instance).
void AccountTime(feature *f, uint64_t *accumulator);
// Reads the processor time and shares it out: at the end of a pass, before
// its stage times are read.
void SettleTime(feature *f);
// Leaves out of f's stages the processor and wall time of work done for
// another pass in the middle of one of them.
void LeaveTimeOut(feature *f, uint64_t cpu, uint64_t wall);

// Counters and processor times of a work record: cleared before a pass of a
// worker, added into the strand's record once the pass is taken back.
void ClearStrandCounters(feature *f);
void AddStrandCounters(feature *to, const feature *from);
void AddStrandTimes(feature *to, const feature *from);

// Messages of a pass to standard output or standard error, printf-style.
// Without a log they are written at once; with one they are kept and written
// by WritePassLog, so that passes run in parallel write them in the order one
// thread would.
void StrandPrint(feature *f, FILE *stream, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A warning line ("* Warning : \"...\" \n") of a pass, through StrandPrint.
void StrandWarning(feature *f, const char *format, ...) __attribute__((format(printf, 2, 3)));
PassLog *CreatePassLog();
// Moves the messages of `from` to the end of `to` and frees `from`.
void AppendPassLog(PassLog *to, PassLog *from);
// Writes the kept messages in order, flushes, and frees the log.
void WritePassLog(PassLog *log);
void DeletePassLog(PassLog *log);
// Work done ahead of its place in the output keeps the plain warnings of its
// thread (quon_warning) in `log` until the place is reached; none: they go
// to standard error at once.
void SetThreadWarningLog(PassLog *log);
// Keeps the warning `text` in the calling thread's log, if it has one.
bool LogThreadWarning(const char *text);
