// The output driver: the header and one entry per MA in the format of -d.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/align.h"
#include "output/entry.h"
#include "output/output.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "stats/stats.h"

double entry_evalue(const MA *ma) {
  const data &first = gv.gv_data[0];
  // With a single record selected the search space is that record alone.
  const double m = gp.gp_nbs ? static_cast<double>(first.chunksize[ma->chunk1]) : static_cast<double>(first.size);
  return Evalue(gp.gp_K, gp.gp_lambda, m, static_cast<double>(gv.gv_data[1].size), ma->score);
}

Entry make_entry(const MA *ma) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  Entry e;
  e.ma = ma;
  e.name1 = first.chunkname[ma->chunk1];
  e.name2 = second.chunkname[ma->chunk2];
  e.id1 = record_id(first, ma->chunk1);
  e.id2 = record_id(second, ma->chunk2);
  e.idname1 = e.id1 > 0 ? e.name1 : "_";
  e.idname2 = e.id2 > 0 ? e.name2 : "_";
  if (e.id1 == 0) e.id1 = 1;
  if (e.id2 == 0) e.id2 = 1;
  e.S = first.chunksize[ma->chunk1];
  e.size2 = second.chunksize[ma->chunk2];
  e.len1 = ma->right1 - ma->left1;
  e.len2 = ma->right2 - ma->left2;
  e.mismatches = ma->transitions + ma->transversions;
  if (ma->reverse) {
    e.begin1 = e.S - ma->right1;
    e.end1 = e.S - ma->left1;
    e.strand_letter = 'r';
    e.strand_sign = '-';
  } else {
    e.begin1 = ma->left1;
    e.end1 = ma->right1;
    e.strand_letter = 'f';
    e.strand_sign = '+';
  }
  e.evalue = entry_evalue(ma);
  e.bitscore = BitScore(gp.gp_K, gp.gp_lambda, ma->score);
  const unsigned char *codes1 = ma->reverse ? gv.gv_data_rev : first.data;
  e.s1 = codes1 + first.chunkstart[ma->chunk1];
  e.s2 = second.data + second.chunkstart[ma->chunk2];
  return e;
}

namespace {

// One definition for the columns written and for --min-identity.
double identity(const Entry &e) { return MAIdentity(e.ma); }

void write_positions(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  if (ma->reverse)
    fprintf(out, "*(%ld-%ld)(%ld-%ld)", e.end1, e.begin1 + 1, static_cast<long>(ma->left2) + 1,
            static_cast<long>(ma->right2));
  else
    fprintf(out, "*(%ld-%ld)(%ld-%ld)", e.begin1 + 1, e.end1, static_cast<long>(ma->left2) + 1,
            static_cast<long>(ma->right2));
  fprintf(out, " Ev: %g s: %ld/%ld %c\n", e.evalue, e.len1, e.len2, e.strand_letter);
}

void write_alignment(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  write_positions(out, e);
  fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", e.name1, e.S, e.name2, e.size2);
  fprintf(out, "* score = %ld : bitscore = %.2f\n", static_cast<long>(ma->score),
          static_cast<double>(static_cast<float>(e.bitscore)));
  float triplet =
      static_cast<float>(TripletMutationProbability(ma->mutations1[0], ma->mutations1[1], ma->mutations1[2]));
  fprintf(out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
          static_cast<long>(ma->mutations1[0]), static_cast<long>(ma->mutations1[1]),
          static_cast<long>(ma->mutations1[2]), static_cast<double>(triplet), static_cast<long>(ma->transitions),
          static_cast<long>(ma->transversions), static_cast<double>(ma->entropy));
  display_alignment_MA(e.s1, e.s2, const_cast<MA *>(ma));
}

void write_tabular(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  fprintf(out, "%s\t%s\t", e.name1, e.name2);
  fprintf(out, "%3.2f\t", identity(e));
  fprintf(out, "%ld\t", MAColumns(ma));
  fprintf(out, "%ld\t%ld\t", e.mismatches, static_cast<long>(ma->gaps));
  // A reverse hit is told by its subject range running from high to low.
  if (ma->reverse)
    fprintf(out, "%ld\t%ld\t%ld\t%ld\t", e.begin1 + 1, e.end1, static_cast<long>(ma->right2),
            static_cast<long>(ma->left2) + 1);
  else
    fprintf(out, "%ld\t%ld\t%ld\t%ld\t", e.begin1 + 1, e.end1, static_cast<long>(ma->left2) + 1,
            static_cast<long>(ma->right2));
  fprintf(out, "%.2g\t%.3g\n", e.evalue, e.bitscore);
}

void write_light(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  fprintf(out, "%ld\t%ld\t%ld\t%ld", e.begin1 + 1, e.end1, static_cast<long>(ma->left2) + 1,
          static_cast<long>(ma->right2));
  fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", e.len1, e.len2, e.strand_letter, e.bitscore, e.evalue);
}

// -d 4 and -d 5 group the lines of each first-file record under a track
// line; `previous_chunk` is the record of the entry before (-1 for none).
void write_track(FILE *out, const Entry &e, int previous_chunk) {
  if (e.ma->chunk1 == previous_chunk) return;
  fprintf(out, "track name=\"%s\" description=\"%s\"\n", e.name1, "empty");
}

void write_bed(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  fprintf(out, "%s\t", e.name1);
  fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", e.begin1, e.end1, e.strand_sign, static_cast<long>(ma->left2),
          static_cast<long>(ma->right2));
  fprintf(out, "%.3g\t%.2g\t", e.bitscore, e.evalue);
  fprintf(out, "%3.2f\n", identity(e));
}

void write_psl(FILE *out, const Entry &e) {
  MA *ma = const_cast<MA *>(e.ma);
  long matches = (e.len1 + e.len2 - ma->gaps) / 2 - e.mismatches;
  fprintf(out, "%ld\t", matches);
  fprintf(out, "%ld\t", e.mismatches);
  fprintf(out, "%ld\t%ld\t", static_cast<long>(CountLowercase(e.s1, ma->left1, static_cast<int>(e.len1))),
          static_cast<long>(CountN(e.s1, ma->left1, static_cast<int>(e.len1))));
  fprintf(out, "%ld\t%ld\t", static_cast<long>(ma->q_num_insert), static_cast<long>(ma->q_base_insert));
  fprintf(out, "%ld\t%ld\t", static_cast<long>(ma->t_num_insert), static_cast<long>(ma->t_base_insert));
  fprintf(out, "%c\t", e.strand_sign);
  fprintf(out, "%s\t%ld\t%ld\t%ld\t", e.name1, e.S, e.begin1, e.end1);
  fprintf(out, "%s\t%ld\t%ld\t%ld\t", e.name2, e.size2, static_cast<long>(ma->left2),
          static_cast<long>(ma->right2));
  write_PSL_blocks(e.s1, e.s2, 0, ma, 4);
  fputc('\t', out);
  write_PSL_blocks(e.s1, e.s2, 0, ma, 3);
  fputc('\t', out);
  write_PSL_blocks(e.s1, e.s2, 0, ma, 1);
  fputc('\t', out);
  write_PSL_blocks(e.s1, e.s2, 0, ma, 2);
  fputc('\n', out);
}

// Every header line is written here and only here. Of the shards of a run
// only the first writes the header, so that the shards joined in order read
// as the whole run.
void write_header(FILE *out, const SamNames *names) {
  switch (gp.gp_shard > 1 ? -1 : gp.gp_display) {
    case 2:
      fprintf(out,
              "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, q. start, "
              "q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      fputs("# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n", out);
      break;
    case 4:
      fprintf(out,
              "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
      break;
    case 7:
      write_sam_header(out, names);
      break;
    case 8:
      write_maf_header(out);
      break;
    default:  // 0, 1, 5, 6 and 9 have no header
      break;
  }
}

}  // namespace

namespace {

// One line of the output, or the lines of one entry: an alignment, or in
// SAM a record of the first file that has none written (`ma` none).
struct OutputLine {
  const MA *ma;
  int record;  // its first-file record
  // -d 7: the alignment's flag and mapping quality (SamRole)
  short flag;
  unsigned char mapq;
};

// Bases a line writes, to cut the output into runs of about equal work.
long line_bases(const OutputLine &line) {
  if (line.ma) return line.ma->right1 - line.ma->left1;
  return gv.gv_data[0].chunksize[line.record];
}

// One entry in the format of -d. Besides its MA, an entry's lines depend
// only on the record of the entry before it (-d 4 and 5 open a track at each
// new record) and on the other entries of its record and the other records'
// names (SAM's flag and mapping quality, settled beforehand in its line, and
// its names, in `names`).
void write_entry(FILE *out, const OutputLine &line, int previous_chunk, const SamNames *names) {
  if (!line.ma) {
    write_sam_unmapped(out, line.record, names);
    return;
  }
  Entry e = make_entry(line.ma);
  switch (gp.gp_display) {
    case 0:
      write_positions(out, e);
      break;
    case 1:
      write_alignment(out, e);
      break;
    case 2:
      write_tabular(out, e);
      break;
    case 3:
      write_light(out, e);
      break;
    case 4:
      write_track(out, e, previous_chunk);
      write_bed(out, e);
      break;
    case 5:
      write_track(out, e, previous_chunk);
      write_psl(out, e);
      break;
    case 6:
      write_paf(out, e);
      break;
    case 7:
      write_sam(out, e, SamRole{line.flag, line.mapq}, names);
      break;
    case 8:
      write_maf(out, e);
      break;
    case 9:
      write_blast(out, e);
      break;
    default:
      break;
  }
}

// Writing the entries with their alignment text walks every path again, which
// would leave one thread writing long after the search has ended on all the
// others. Runs of entries are written on workers into memory instead, and
// joined into the output in their order: the bytes are those one thread
// writes. A run of entries holds about this many aligned bases.
constexpr long kBatchBases = 1L << 16;
// Runs written ahead of the one the output waits for, per worker.
constexpr int kBatchesAheadPerWorker = 4;

struct Batch {
  int begin, end;  // lines
  char *text;
  size_t size;
  PassLog *log;  // warnings met on the way
  bool done;
};

struct OutputWork {
  const OutputLine *lines;
  const SamNames *names;  // -d 7 only
  Batch *batches;
  int count;
  int next;     // the next batch a worker takes
  int written;  // batches joined into the output so far
  int ahead;    // most batches a worker may be ahead of `written`
  // `next`, `written` and each batch's `done` are read and written under
  // the mutex; a batch's text belongs to its worker until `done` is set.
  pthread_mutex_t mutex;
  // "A batch was written into memory": broadcast by the worker that wrote
  // it; the main thread waits on it for the batch it joins next.
  pthread_cond_t done;
  // "A batch joined the output, so a worker may run further ahead":
  // broadcast by the main thread; workers wait on it while they are
  // `ahead` batches ahead of it.
  pthread_cond_t room;
};

void write_batch(const OutputWork &w, Batch &b) {
  FILE *mem = open_memstream(&b.text, &b.size);
  if (!mem) quon_allocation_error("output", "display_MA_list");
  b.log = CreatePassLog();
  gv_thread_output = mem;
  SetThreadWarningLog(b.log);
  for (int i = b.begin; i < b.end; ++i) write_entry(mem, w.lines[i], i > 0 ? w.lines[i - 1].record : -1, w.names);
  SetThreadWarningLog(nullptr);
  gv_thread_output = nullptr;
  // a stream in memory fails only when it cannot grow
  const bool failed = ferror(mem) != 0;
  if (fclose(mem) != 0 || failed) quon_allocation_error("output", "display_MA_list");
}

void *OutputWorker(void *arg) {
  OutputWork &w = *static_cast<OutputWork *>(arg);
  quon_perturb();
  pthread_mutex_lock(&w.mutex);
  for (;;) {
    while (w.next < w.count && w.next >= w.written + w.ahead) pthread_cond_wait(&w.room, &w.mutex);
    if (w.next >= w.count) break;
    Batch &b = w.batches[w.next++];
    pthread_mutex_unlock(&w.mutex);
    write_batch(w, b);
    quon_perturb();
    pthread_mutex_lock(&w.mutex);
    b.done = true;
    pthread_cond_broadcast(&w.done);
  }
  pthread_mutex_unlock(&w.mutex);
  ReleaseFormatBuffers();
  ReleasePathBuffers();
  return nullptr;
}

// Calls cut(begin, end) for each run of lines [0, n), in order.
template <class Cut>
void for_each_run(const OutputLine *lines, int n, Cut cut) {
  long bases = 0;
  for (int i = 0, begin = 0; i < n; ++i) {
    bases += line_bases(lines[i]);
    if (bases >= kBatchBases || i == n - 1) {
      cut(begin, i + 1);
      begin = i + 1;
      bases = 0;
    }
  }
}

// Writes lines [0, n) on `threads` workers (at least 2); false when the
// list is too short to be worth them, or when no worker could be started.
bool write_lines_parallel(FILE *out, const OutputLine *lines, int n, const SamNames *names, int threads) {
  int count = 0;
  for_each_run(lines, n, [&](int, int) { ++count; });
  if (count < 2) return false;
  OutputWork w = {};
  w.lines = lines;
  w.names = names;
  w.batches = quon_alloc_zero<Batch>(static_cast<size_t>(count), "output", "display_MA_list");
  int k = 0;
  for_each_run(lines, n, [&](int begin, int end) {
    w.batches[k].begin = begin;
    w.batches[k].end = end;
    ++k;
  });
  w.count = count;
  const int asked = threads < count ? threads : count;
  pthread_mutex_init(&w.mutex, nullptr);
  pthread_cond_init(&w.done, nullptr);
  pthread_cond_init(&w.room, nullptr);
  pthread_t *ids = quon_alloc<pthread_t>(static_cast<size_t>(asked), "threads", "display_MA_list");
  // The workers read how far ahead they may run under the mutex, once the
  // number of those that could be started is known.
  pthread_mutex_lock(&w.mutex);
  int workers = 0;
  while (workers < asked && quon_start_thread(&ids[workers], OutputWorker, &w)) ++workers;
  w.ahead = kBatchesAheadPerWorker * workers;
  pthread_mutex_unlock(&w.mutex);
  if (workers == 0) {
    free(ids);
    free(w.batches);
    pthread_mutex_destroy(&w.mutex);
    pthread_cond_destroy(&w.done);
    pthread_cond_destroy(&w.room);
    return false;
  }
  for (int k = 0; k < count; ++k) {
    Batch &b = w.batches[k];
    quon_perturb();
    pthread_mutex_lock(&w.mutex);
    while (!b.done) pthread_cond_wait(&w.done, &w.mutex);
    pthread_mutex_unlock(&w.mutex);
    WritePassLog(b.log);
    fwrite(b.text, 1, b.size, out);
    free(b.text);
    quon_perturb();
    pthread_mutex_lock(&w.mutex);
    w.written = k + 1;
    pthread_cond_broadcast(&w.room);
    pthread_mutex_unlock(&w.mutex);
  }
  for (int t = 0; t < workers; ++t) pthread_join(ids[t], nullptr);
  free(ids);
  free(w.batches);
  pthread_mutex_destroy(&w.mutex);
  pthread_cond_destroy(&w.done);
  pthread_cond_destroy(&w.room);
  return true;
}

// The SAM roles of the entries written: those of the alignments of each
// first-file record among themselves, so that a shard (which holds whole
// records) writes the lines of the whole run.
SamRole *sam_roles(MA *const *entries, int n) {
  const data &first = gv.gv_data[0];
  SamSpan *spans = quon_alloc<SamSpan>(static_cast<size_t>(n), "output", "display_MA_list");
  for (int i = 0; i < n; ++i) {
    const MA *ma = entries[i];
    spans[i] = SpanOf(ma, first.chunksize[ma->chunk1]);
    spans[i].ceiling = std::min(spans[i].ceiling, EvalueQuality(entry_evalue(ma)));
  }
  SamRole *roles = quon_alloc_zero<SamRole>(static_cast<size_t>(n), "output", "display_MA_list");
  AssignSamRoles(spans, n, gp.gp_lambda, roles);
  free(spans);
  return roles;
}

// Whether the order lists the first file's records one after the other in
// file order, each with its own lines (a tens digit of -s of 1, 3 or 7, the
// orders a shard accepts): a record without a line then has a place of its
// own in it.
bool records_in_turn() {
  const int tens = gp.gp_sort_chunks;
  return tens == 1 || tens == 3 || tens == 7;
}

// The lines of the output: the n entries and, in SAM, every record of the
// run's loop (all, the one of -S, a shard's) that has no entry written,
// whether it had no alignment, was too short to search, or lost its
// alignments to a selection or to the -O cut: at its place where the order
// lists the records in turn, else after the alignments, in file order. A
// shard thus writes its own records' lines at their places in the whole
// run's output.
OutputLine *output_lines(MA *const *entries, int n, int *count) {
  const bool sam = gp.gp_display == 7;
  const int begin = sam ? gv.gv_chunk_first : 0, end = sam ? gv.gv_chunk_end : 0;
  const int records = end > begin ? end - begin : 0;
  char *written = quon_alloc_zero<char>(static_cast<size_t>(records > 0 ? records : 1), "output", "display_MA_list");
  int unmapped = records;
  for (int i = 0; i < n; ++i) {
    const int k = entries[i]->chunk1 - begin;
    if (k >= 0 && k < records && !written[k]) {
      written[k] = 1;
      --unmapped;
    }
  }
  const size_t room = static_cast<size_t>(n) + static_cast<size_t>(unmapped);
  OutputLine *lines = quon_alloc_zero<OutputLine>(room > 0 ? room : 1, "output", "display_MA_list");
  int m = 0, next = begin;  // the next record whose unmapped line may be due
  auto unmapped_through = [&](int last) {
    for (; next <= last && next < end; ++next)
      if (!written[next - begin]) lines[m++] = {nullptr, next, 0, 0};
  };
  SamRole *roles = sam && n > 0 ? sam_roles(entries, n) : nullptr;
  const bool in_turn = records_in_turn();
  for (int i = 0; i < n; ++i) {
    if (in_turn) unmapped_through(entries[i]->chunk1);
    lines[m++] = {entries[i], entries[i]->chunk1, roles ? roles[i].flag : short{0},
                  roles ? roles[i].mapq : static_cast<unsigned char>(0)};
  }
  unmapped_through(end - 1);
  free(roles);
  free(written);
  *count = m;
  return lines;
}

}  // namespace

void display_MA_list(MA *head) {
  FILE *out = output_stream();
  SamNames *names = gp.gp_display == 7 ? MakeSamNames() : nullptr;
  write_header(out, names);
  // The entries written: the whole list, cut after -O of them.
  int n = 0;
  for (MA *ma = head; ma; ma = ma->next) {
    ++n;
    if (n >= gp.gp_nbO) break;
  }
  MA **entries = quon_alloc<MA *>(static_cast<size_t>(n > 0 ? n : 1), "output", "display_MA_list");
  {
    MA *ma = head;
    for (int i = 0; i < n; ++i, ma = ma->next) entries[i] = ma;
  }
  int count = 0;
  OutputLine *lines = output_lines(entries, n, &count);
  free(entries);
  if (gp.gp_threads < 2 || !write_lines_parallel(out, lines, count, names, gp.gp_threads)) {
    for (int i = 0; i < count; ++i) write_entry(out, lines[i], i > 0 ? lines[i - 1].record : -1, names);
    ReleaseFormatBuffers();
  }
  free(lines);
  FreeSamNames(names);
}

// Output that never reached its file must not pass for a complete run: a full
// disk or a closed pipe would otherwise end in status 0 with lost alignments.
void CheckOutputStream() {
  FILE *out = output_stream();
  errno = 0;
  const bool flushed = fflush(out) == 0;
  const int seen = errno;
  if (flushed && !ferror(out)) return;
  const char *name = gp_output_name[0] ? gp_output_name : "standard output";
  quon_start_line();
  fprintf(stderr, "* Error : unable to write the output file \"%s\": %s \n", QuotedInput(name).c_str(),
          strerror(WriteStreamError(out, seen)));
  quon_exit(1);
}
