// The run driver: start-up, the loop over the selected records of the first
// file (one pass after the other, or on worker threads), and the end of the
// run (final sort, output, report).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "align/align.h"
#include "compare/compare.h"
#include "output/output.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/pending_file.h"
#include "core/process.h"
#include "core/params.h"
#include "app/app.h"
#include "app/budget.h"
#include "seeds/seeds.h"
#include "select/select.h"
#include "sequence/sequence.h"
#include "sort/sort.h"
#include "stats/stats.h"
#include "tuples/pool.h"

namespace {

void prepare_strand(feature *f, int reverse, unsigned char *query, int length, int record, int64_t threshold) {
  f->reverse = reverse;
  f->MA_head = f->MA_tail = nullptr;
  f->scan_position = 0;
  f->scan_chunk = 0;
  f->diagonal_offset = 0;
  f->dots_printed = 0;
  f->dots_shown = 0;
  f->chain = ChainWatch{0, INT64_MAX, nullptr, nullptr, false};
  f->min_score = threshold;
  f->query_data = query;
  f->query_size = length;
  f->query_chunk = record;
}

void select_records() {
  const data &first = gv.gv_data[0];
  if (gp.gp_nbs == 0) {
    gv.gv_chunk_next = 0;
    gv.gv_chunk_end = first.nbchunks;
    quon_warning(
        "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
    if (gp.gp_shards) SelectShard();
  } else if (gp.gp_nbs > first.nbchunks) {
    option_error("selected fastachunk does not exist in\"", gp.gp_filename[0],
                 "\" file , please check your -S parameter");
  } else {
    gv.gv_chunk_next = gp.gp_nbs - 1;
    gv.gv_chunk_end = gp.gp_nbs;
  }
  gv.gv_chunk_first = gv.gv_chunk_next;
}

// The stretches of the run's alignments, and of them the ones the rule of
// --one-to-one keeps: grouping may join into one alignment stretches that a
// rearrangement separates, which the comparison weighs one by one.
Comparison compare_alignments(const MA *head) {
  std::vector<const MA *> entries;
  for (const MA *ma = head; ma; ma = ma->next) entries.push_back(ma);
  const std::vector<ComparedAlignment> stretches = ComparedStretches(entries.data(), entries.size());
  std::vector<OneToOneSpan> spans;
  spans.reserve(stretches.size());
  for (const ComparedAlignment &s : stretches)
    spans.push_back({gv.gv_data[0].chunkstart[s.record[0]] + s.begin[0], s.end[0] - s.begin[0],
                     gv.gv_data[1].chunkstart[s.record[1]] + s.begin[1], s.end[1] - s.begin[1], s.score});
  return Compare(stretches, OneToOneKept(spans));
}

// --mask-low-complexity: the codes the seeds read, each masked base an N,
// for both sets and the first set's reverse complement (a window's
// trinucleotides turned round score alike, so its mask is the forward one
// turned round, record by record).
unsigned char *seed_codes(const unsigned char *codes, int size, int nbchunks, const int *lengths, const int *starts,
                          long *masked) {
  uint64_t *bits = LowComplexityMask(codes, size, nbchunks, lengths, starts, gp.gp_mask_low_complexity, masked);
  auto *seeds = quon_alloc<unsigned char>(static_cast<size_t>(size > 0 ? size : 1), "seed_codes", "LowComplexityMask");
  for (int i = 0; i < size; ++i) seeds[i] = (bits[i >> 6] >> (i & 63)) & 1 ? LOW_COMPLEXITY_CODE : codes[i];
  free(bits);
  return seeds;
}

void mask_low_complexity() {
  if (gp.gp_mask_low_complexity < 0) return;
  data &first = gv.gv_data[0];
  first.seed_codes =
      seed_codes(first.data, first.size, first.nbchunks, first.chunksize, first.chunkstart, &first.seed_masked);
  data &second = gv.gv_data[1];
  if (gv.gv_nbfiles == 2) {
    second.seed_codes = seed_codes(second.data, second.size, second.nbchunks, second.chunksize, second.chunkstart,
                                   &second.seed_masked);
  } else {
    second.seed_codes = first.seed_codes;
    second.seed_masked = first.seed_masked;
  }
  if (gv.gv_data_rev) {
    long masked;
    gv.gv_seed_codes_rev =
        seed_codes(gv.gv_data_rev, first.size, first.nbchunks, first.chunksize, first.chunkstart, &masked);
  }
}

// Standard error carries the report: when it cannot be written the run has
// failed even though the alignments were written.
void check_error_stream() {
  if (fflush(stderr) != 0 || ferror(stderr)) quon_exit(1);
}

}  // namespace

void StageBoundary(int k, const char *text) {
  if (gp.gp_nbs == 0 || gp.gp_quiet) return;
  pthread_mutex_lock(&gv.gv_mutex[k]);
  if (++gv.gv_stage_count[k] >= gp.gp_reverse) {
    fputs(text, stderr);
    fflush(nullptr);
  }
  pthread_mutex_unlock(&gv.gv_mutex[k]);
}

void StrandPass(feature *f) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  // A pass run again has had its stage texts shown by its first run.
  auto boundary = [f](int k, const char *text) {
    if (!f->replay) StageBoundary(k, text);
  };
  if (gv.gv_nbfiles == 2 || first.nbchunks > 1) {
    Assemble(f->query_data, f->query_size, second.data, second.size, second.nbchunks, second.chunkname,
             second.chunksize, second.chunkstart, f);
  } else if (f->reverse) {
    AssembleSelfReverse(f->query_data, first.data + first.chunkstart[f->query_chunk], f->query_size, f);
  } else {
    AssembleSelf(f->query_data, f->query_size, f);
  }
  FinishAlignments(f);
  if (f->chain.stop) {
    // given up where its scan stood: what it found is worth nothing, and
    // the tuples its chain held never came back to the pool
    DeleteTuplePool(f->tuple_pool);
    f->tuple_pool = nullptr;
    SettleTime(f);
    return;
  }
  boundary(0, "\n\n grouping   ....  ");
  if (f->MA_head) regroup_windows(f);
  boundary(1, "finished\n");
  boundary(2, " filtering   ...  ");
  if (f->MA_head) filter_MA_list(f, f->query_data, second.data, second.chunkstart);
  boundary(3, "finished\n");
  boundary(4, " sorting   .....  ");
  if (f->MA_head) SortStrand_MAList(f);
  boundary(5, "finished\n");
  ReleasePathBuffers();
  AccountTime(f, &f->time_postproc);
  SettleTime(f);
}

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// Threads beyond the processors only wait for them, and some of the work
// grows with the square of the threads (the index build shares its counts
// among all of them): -P in the thousands spent minutes, or could not
// allocate its counts, for what the processors give anyway. A few more than
// the processors cost nothing measurable, so a small machine still runs the
// thread counts that its tests ask for.
int ThreadCap(int processors) { return std::max(processors, kThreadsAlwaysAllowed); }

int64_t PassThreshold(int record) {
  const data &first = gv.gv_data[0];
  double m = gp.gp_nbs != 0 ? first.chunksize[record] : first.size;
  double n = gv.gv_data[1].size;
  return MinimalScore(gp.gp_K, gp.gp_lambda, m, n, gp.gp_expectation);
}

bool QueryIndexable(int record) {
  const data &first = gv.gv_data[0];
  if (first.chunksize[record] >= gp.min_span) return true;
  if (gp.gp_nbs != 0)
    option_error("selected query chunk \"", first.chunkname[record],
                 "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
  // In a run over every record one short record must not cost the results
  // of all the others.
  quon_warning("query chunk \"%s\" is too small to be indexed and is skipped",
               QuotedInput(first.chunkname[record]).c_str());
  return false;
}

void PrepareStrand(feature *f, int reverse, int record, int64_t threshold) {
  const data &first = gv.gv_data[0];
  const int start = first.chunkstart[record];
  prepare_strand(f, reverse, (reverse ? gv.gv_data_rev : first.data) + start, first.chunksize[record], record,
                 threshold);
}

void MergeRecord(feature *forward, feature *reverse) {
  MA *head = nullptr;
  MA *tail = nullptr;
  // The merge takes the two lists out of the strand records.
  MergeStrands_MALists(forward, reverse, &head, &tail);
  if (gp.gp_sort_chunks > 4) RadixSort_MAList(&head, &tail, TOP_KEY_BIT, 1);
  // The record's list is in its final order: what it decides alone is
  // selected here, before the -O cut of the final list, which then counts
  // the alignments kept.
  SelectRecord(&head, &tail);
  MergeIntoResult(head, tail, !SelectsWholeRun() && !ComparisonAsked());
}

// One pass after the other on the calling thread, each strand's record
// carrying its threshold counters from pass to pass: the order that defines
// the results of every thread count.
// A strand's scan buffers and tuple pool are kept for its next pass, which
// then allocates nothing; past this size they go as soon as the pass is
// done, so that the other strand's pass of a long record (or of a light
// seed's many hits) does not run beside them: its own take as much, and a
// new allocation costs little next to such a pass.
constexpr size_t kKeptScanBytes = size_t{256} << 20;

void LetLargeTuplePoolGo(feature *f) {
  // every tuple has come back by the end of a pass
  if (TuplePoolBytes(f->tuple_pool) > kKeptScanBytes) {
    DeleteTuplePool(f->tuple_pool);
    f->tuple_pool = nullptr;
  }
}

namespace {

void let_large_buffers_go(feature *f) {
  if (ScanWorkspaceBytes(f) > kKeptScanBytes) FreeScanWorkspace(f);
  LetLargeTuplePoolGo(f);
}

// One thread: a pass ends the run once its chains take more than the mark,
// what the run has left.
[[noreturn]] void chains_over_limit(feature *f) { ChainsOverLimit(f, f->chain.mark); }

void watch_chains(feature *f, int64_t room) {
  f->chain.mark = PassChainLimit(room, f->query_size);
  f->chain.grew = chains_over_limit;
}

}  // namespace

void ProcessRecords(int pair) {
  if (gp.gp_threads != 1)
    ProcessRecordsParallel(pair);
  else
    ProcessRecordsInTurn(pair);
}

void ProcessRecordsInTurn(int pair) {
  feature *forward = gv.gv_features[pair];
  feature *reverse = gv.gv_features[pair + 1];
  const int64_t room = ChainMemoryLimit(0, 0);
  while (gv.gv_chunk_next < gv.gv_chunk_end) {
    int i = gv.gv_chunk_next++;
    if (!QueryIndexable(i)) continue;
    const int64_t threshold = PassThreshold(i);
    if (gp.gp_reverse == 0 || gp.gp_reverse == 2) {
      PrepareStrand(forward, 0, i, threshold);
      watch_chains(forward, room);
      StrandPass(forward);
      let_large_buffers_go(forward);
    }
    if (gp.gp_reverse == 1 || gp.gp_reverse == 2) {
      PrepareStrand(reverse, 1, i, threshold);
      watch_chains(reverse, room);
      StrandPass(reverse);
      let_large_buffers_go(reverse);
    }
    MergeRecord(forward, reverse);
  }
}

// A standard stream closed by the caller would hand its descriptor to the
// first file opened: the -o file would then receive the warnings and the
// report. Each closed one is opened on /dev/null before any file is opened.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null < 0) quon_exit(1);
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

int quon_main(int argc, char **argv) {
  OpenClosedStandardStreams();
  TrackErrorStream();
  TrackOutputStream();
  ArmPendingFileSignals();
  StoreDefaultMotifs();
  gp.gp_subst_matrix = int_directtable(32, 32);
  ComputeSubstitutionMatrix();
  for (pthread_mutex_t &mutex : gv.gv_mutex) pthread_mutex_init(&mutex, nullptr);

  ReadCommandLine(argc, argv);
  SetKeyIndexWay();
  SetGroupingWay();
  ResolveSortKeys();

  if (gp.gp_lowercase)
    for (int c = 16; c < 32; ++c) gp_masked[c] = 1;
  gp.gp_mutation_rate = gp.gp_mutations * 0.01;
  gp.gp_alpha_rate = gp.gp_alpha * 0.01;
  gp.gp_indel_rate = gp.gp_indels * 0.01;

  gv.gv_rho = waiting_time_distrib_2(1 - gp.gp_mutation_rate, gp.bitweight[0] / 2, gp.gp_alpha_rate);
  gv.gv_delta = computeDelta(gp.gp_indel_rate, gv.gv_rho, gp.gp_alpha_rate);
  gv.gv_rho_delta = gv.gv_rho + gv.gv_delta + 1;
  initialise_deltashift();

  CreateDataSet(gp.gp_filename[0], &gv.gv_data[0]);
  if (gv.gv_nbfiles == 2)
    CreateDataSet(gp.gp_filename[1], &gv.gv_data[1]);
  else
    gv.gv_data[1] = gv.gv_data[0];

  data &first = gv.gv_data[0];
  data &second = gv.gv_data[1];
  gv.gv_dots = ComputeDotsTable(first.nbchunks, first.chunksize);
  gv.gv_word_probabilities = computeWordMutationProbabilities(first.triplet_count, second.triplet_count);
  gv.gv_freq = ComputeBaseFrequencies(first.base_count, second.base_count);
  gv.gv_pair_freq = ComputePairProbabilities(gv.gv_freq);
  if (gp.gp_matrix16 == 0 && RescaleMatrix())
    quon_warning("substitution matrix was modified due to sequences composition bias");
  MakeRunScoreBytes();
  if (gp.gp_lambda < 0 && gp.gp_K < 0) {
    gp.gp_lambda = computeLambda(gv.gv_pair_freq);
    gp.gp_K = computeK(gv.gv_pair_freq, gp.gp_lambda);
  }
  if (gp.gp_reverse != 0)
    CreateDataReverseComplement(first.data, first.size, first.nbchunks, first.chunksize, first.chunkstart,
                                &gv.gv_data_rev);
  mask_low_complexity();
  gv.gv_time = static_cast<long>(time(nullptr));
  select_records();
  for (feature *&f : gv.gv_features) InitFeature(&f);
  if (gp.gp_threads == 0) gp.gp_threads = AvailableProcessors();
  gp.gp_threads = std::min(gp.gp_threads, ThreadCap(AvailableProcessors()));
  if (gv.gv_nbfiles == 2 || first.nbchunks > 1) {
    const long records = gv.gv_chunk_end - gv.gv_chunk_next;
    const long passes = records * (gp.gp_reverse == 2 ? 2 : 1);
    if (SetIndexPays(passes, records, second.size, first.size)) {
      // built here, before any strand thread, and then only read; its time
      // on every thread that built it is reported with the forward strand's
      // pre-processing
      gv.gv_set_index = CreateSetIndex(second.data, second.size, second.nbchunks, second.chunksize, second.chunkstart);
      gv.gv_features[0]->time_preproc += SetIndexTicks(gv.gv_set_index);
    }
  }

  // what the memory holds once the sets and the second set's index are in it
  if (gp.gp_nbO_auto) gp.gp_nbO = AlignmentLimit();
  ProcessRecords(0);
  CheckShardLimit();

  // The comparison weighs the alignments kept before --one-to-one takes
  // any out, and the one-to-one selection whether or not it is given.
  // (Its records grow in C++ containers: memory they cannot get ends the
  // run as any allocation that fails.)
  Comparison comparison;
  if (ComparisonAsked()) {
    try {
      comparison = compare_alignments(gv.gv_result_head);
    } catch (const std::bad_alloc &) {
      quon_allocation_error("comparison", "Compare");
    }
  }
  // Before the last sort, as the records' own selections are: what is
  // written is always the kept alignments in the order the sort gives them.
  SelectResult(&gv.gv_result_head, &gv.gv_result_tail);
  if (gp.gp_nbO_auto) KeepBestScoring(gp.gp_nbO);
  if (gp.gp_sort_chunks == 4 || gp.gp_sort_chunks == 6 || gp.gp_sort_chunks == 8)
    RadixSort_MAList(&gv.gv_result_head, &gv.gv_result_tail, TOP_KEY_BIT, 1);
  const long written = CountUnwritten();
  display_MA_list(gv.gv_result_head);
  CheckOutputStream();
  WriteDotplot(gv.gv_result_head);
  if (ComparisonAsked()) {
    try {
      WriteComparison(comparison);
    } catch (const std::bad_alloc &) {
      quon_allocation_error("comparison", "WriteComparison");
    }
  }
  gv.gv_time = static_cast<long>(time(nullptr)) - gv.gv_time;
  WarnUnwritten(written);
  if (!gp.gp_quiet) {
    DisplayHeader();
    DisplayStatistics();
  }
  check_error_stream();
  CommitNamedFiles();
  return 0;
}
