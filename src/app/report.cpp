// The run report on standard error: the files and the scoring parameters,
// then the statistical values, the per-strand counters and processor times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/feature.h"
#include "core/params.h"
#include "core/process.h"
#include "app/app.h"
#include "select/select.h"
#include "sequence/sequence.h"

namespace {

// Yields a percentage: gv_freq holds fractions, with C and G at indices 1 and 2 in the order A, C,
// G, T. Frequencies of 0.2 and 0.21 give 41.00%.
double gc_content(int set) { return 100.0 * (gv.gv_freq[set][1] + gv.gv_freq[set][2]); }

void first_file_line() {
  const data &first = gv.gv_data[0];
  // gp_nbs counts records from 1, and 0 means that none was singled out, hence the index gp_nbs -
  // 1 into chunksize.
  if (gp.gp_nbs != 0) {
    fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
            QuotedInput(gp.gp_filename[0]).c_str(), (long)first.nbchunks, (long)gp.gp_nbs,
            (long)first.chunksize[gp.gp_nbs - 1], gc_content(0));
  } else {
    fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n",
            QuotedInput(gp.gp_filename[0]).c_str(), (long)first.nbchunks, (long)first.size, gc_content(0));
  }
  if (gp.gp_shards == 0) return;
  int begin, end;
  // The same call with the same arguments as in SelectShard, so the range reported is the one the
  // record loop runs over. With records of 100, 300 and 200 bases and two shards, the owners come
  // out as 0, 0 and 1: shard 1 prints chunks 1 to 2, 400 bp, and shard 2 chunks 3 to 3, 200 bp.
  ShardRange(first.nbchunks, first.chunksize, gp.gp_shard, gp.gp_shards, &begin, &end);
  // A shard can be empty: the middle of a single record falls to the second of two shards, which
  // leaves the first with none. The line below would then read "1 to 0".
  if (begin == end) {
    fprintf(stderr, "  shard %ld/%ld : no chunk\n", (long)gp.gp_shard, (long)gp.gp_shards);
    return;
  }
  long bases = 0;
  for (int j = begin; j < end; ++j) bases += first.chunksize[j];
  // The range is 0-based and half-open; printed from 1 with both ends included, only begin needs
  // the + 1.
  fprintf(stderr, "  shard %ld/%ld : chunk(s) %ld to %ld, %ld bp\n", (long)gp.gp_shard, (long)gp.gp_shards,
          (long)begin + 1, (long)end, bases);
}

// The member pointer picks one counter out of both strands' features, index 0 forward and 1
// reverse. The format is passed at run time and must hold exactly three %ld, in the order forward,
// reverse, total.
void counter_line(const char *format, int64_t feature::*counter) {
  const feature *f = gv.gv_features[0];
  const feature *r = gv.gv_features[1];
  fprintf(stderr, format, (long)(f->*counter), (long)(r->*counter), (long)(f->*counter + r->*counter));
}

// The accumulators are in clock() ticks, which CLOCKS_PER_SEC turns into seconds.
double seconds(uint64_t ticks) { return static_cast<double>(ticks) / CLOCKS_PER_SEC; }

// The format must agree with label: with one it starts with a %s before the three times and the
// percentage, with nullptr it has no %s.
void time_line(const char *format, const char *label, uint64_t feature::*accumulator, uint64_t all) {
  const feature *f = gv.gv_features[0];
  const feature *r = gv.gv_features[1];
  uint64_t sum = f->*accumulator + r->*accumulator;
  // The small term keeps the division defined when no time at all was counted. The cast truncates,
  // so the shares need not add up to 100: three equal phases show 33% each.
  long percent = static_cast<long>(static_cast<double>(sum) / (static_cast<double>(all) + 0.000001) * 100);
  if (label)
    fprintf(stderr, format, label, seconds(f->*accumulator), seconds(r->*accumulator), seconds(sum), percent);
  else
    fprintf(stderr, format, seconds(f->*accumulator), seconds(r->*accumulator), seconds(sum), percent);
}

}  // namespace

// Reads everything from gp and gv, so the parameters must be settled, the files loaded and the
// base frequencies computed before the call.
void DisplayHeader() {
  fputs("\n-------------------------------------------------------------------------------\n", stderr);
  if (gv.gv_nbfiles == 1) {
    fputs("  DNA file : ", stderr);
    first_file_line();
  } else {
    fputs("  first DNA file : ", stderr);
    first_file_line();
    // A selected chunk or a shard cuts the first file only, so the second is always described as a
    // whole.
    const data &second = gv.gv_data[1];
    fputs("  second DNA file : ", stderr);
    fprintf(stderr, "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n",
            QuotedInput(gp.gp_filename[1]).c_str(), (long)second.nbchunks, (long)second.size, gc_content(1));
  }
  fputs("* Parameters\n", stderr);
  if (gp_preset_name) {
    // what the preset set, before any option after it changed it
    const char *const *options;
    int count;
    PresetOptions(gp_preset_name, &options, &count);
    fprintf(stderr, "  preset = %s (", gp_preset_name);
    for (int i = 0; i < count; ++i) fprintf(stderr, i ? " %s" : "%s", options[i]);
    fputs(")\n", stderr);
  }
  for (int i = 0; i < gp.nb_motifs; ++i)
    fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", (long)i,
            QuotedInput(gp.gp_motif[i]).c_str(), (long)gp.bitweight[i], (long)gp.span[i]);
  fprintf(stderr, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
          (long)gp.gp_match, (long)gp.gp_mismatch, (long)gp.gp_transition, (long)gp.gp_other);
  for (int x = 0; x < 4; ++x) {
    fputc('\t', stderr);
    for (int y = 0; y < 4; ++y) fprintf(stderr, y ? ",%2ld" : "%2ld", (long)gp.gp_subst_matrix[x][y]);
    fputc('\n', stderr);
  }
  fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", (long)gp.gp_gap_open, (long)gp.gp_gap_extend);
  fprintf(stderr, "  x-drop cost = %ld\n", (long)gp.gp_xdrop);
  fprintf(stderr, "  mutation rate = %ld%%\n", (long)gp.gp_mutations);
  fprintf(stderr, "  indels rate = %ld%%\n", (long)gp.gp_indels);
  fprintf(stderr, "  tolerance  = %ld%%\n", (long)gp.gp_alpha);
  // A negative value means the mask is off; 0 is still a threshold and is reported.
  if (gp.gp_mask_low_complexity >= 0) {
    fprintf(stderr, "  low-complexity mask = score above %g in windows of %ld bases: %ld bp of the first file",
            gp.gp_mask_low_complexity, (long)LOW_COMPLEXITY_WINDOW, gv.gv_data[0].seed_masked);
    if (gv.gv_nbfiles == 2) fprintf(stderr, ", %ld bp of the second", gv.gv_data[1].seed_masked);
    fputc('\n', stderr);
  }
}

void DisplayStatistics() {
  fputs("* Statistical parameters\n", stderr);
  fprintf(stderr, "  lambda = %g\n", gp.gp_lambda);
  fprintf(stderr, "  K      = %g\n", gp.gp_K);
  fprintf(stderr, "  rho    = %ld\n", (long)gv.gv_rho);
  fprintf(stderr, "  delta  = %ld\n", (long)gv.gv_delta);

  fputs("  ----\n", stderr);
  counter_line("  # keys removed     =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_keys_removed);
  fputs("  -\n", stderr);
  counter_line("  # single hit       =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_single_hit);
  if (gp.gp_hitcriterion == 1) {
    counter_line("  # single hit tests =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_single_hit_tests);
    counter_line("  # single hit ext.s =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_single_hit_ext);
  }
  counter_line("  # chains built     =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_chains_built);
  counter_line("  # align. tested    =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_align_tested);
  counter_line("  # align. detected  =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_align_detected);
  fputs("  -\n", stderr);
  counter_line("  # grouping tests   =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_grouping_tests);
  counter_line("  # align. linked    =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_align_linked);
  counter_line("  # align. postpros  =   f:%9ld   r:%9ld   total:%9ld \n", &feature::nb_align_postpros);
  // Only the selections asked for, and the -O cut when there was one, so
  // that a run without them reports as it always did.
  const int64_t *unwritten = gv.gv_unwritten;
  // The separator appears once, ahead of whichever of the two optional groups below has something
  // to print.
  if (AnySelectionGiven() || unwritten[0] + unwritten[1] > 0) fputs("  -\n", stderr);
  for (int k = 0; k < kSelections; ++k) {
    if (!SelectionGiven(k)) continue;
    const int64_t *removed = gv_selection_removed[k];
    // The name is padded to 17 characters, the width of the fixed labels above, so the equals
    // signs line up.
    fprintf(stderr, "  # %-17s=   f:%9ld   r:%9ld   total:%9ld removed\n", SelectionName(k), (long)removed[0],
            (long)removed[1], (long)(removed[0] + removed[1]));
  }
  if (unwritten[0] + unwritten[1] > 0)
    fprintf(stderr, "  # %-17s=   f:%9ld   r:%9ld   total:%9ld not written\n", "-O limit", (long)unwritten[0],
            (long)unwritten[1], (long)(unwritten[0] + unwritten[1]));
  fputs("  ----\n", stderr);

  // The percentages are shares of the four phases summed over both strands, not of the elapsed
  // time, so this total must be complete before the first time_line.
  uint64_t all = 0;
  for (int k = 0; k < 2; ++k) {
    const feature *x = gv.gv_features[k];
    all += x->time_preproc + x->time_hits + x->time_align + x->time_postproc;
  }
  time_line("  pre-proc. cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", nullptr, &feature::time_preproc,
            all);
  // Both labels are nine characters wide, like "pre-proc.", to keep the columns aligned.
  time_line("  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n",
            gp.gp_hitcriterion == 1 ? "ch./hit. " : "chain.   ", &feature::time_hits, all);
  time_line("  align.    cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", nullptr, &feature::time_align,
            all);
  time_line("  post-pro. cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", nullptr, &feature::time_postproc,
            all);
  fprintf(stderr, "     real-time spent = %ds\n", (int)gv.gv_time);
}

// Silent when nothing was left out. Otherwise the record names are handled in two passes, one to
// size the buffer and one to fill it.
void WarnUnwritten(long written) {
  const long unwritten = static_cast<long>(gv.gv_unwritten[0] + gv.gv_unwritten[1]);
  if (unwritten == 0) return;
  const data &first = gv.gv_data[0];
  // Without a table of ID lengths the whole name counts as the ID. The result also serves as the
  // precision of %.*s below, which stops the copy at the end of the ID.
  auto id_length = [&](int i) {
    return first.chunkidlength ? first.chunkidlength[i] : static_cast<int>(strlen(first.chunkname[i]));
  };
  // the records by their IDs, the first few of them
  constexpr int kNamed = 5;
  int records = 0;
  // Starts at 1 for the terminating zero; each name then adds its length and 2 for a separator.
  // IDs of 4 and 6 characters reserve 15 bytes, of which 13 are used.
  size_t bytes = 1;
  // The increment sits behind the && so that only flagged records count. All of them are counted,
  // but only the first kNamed add to the size.
  for (int i = 0; i < first.nbchunks; ++i)
    if (gv.gv_unwritten_records[i] && ++records <= kNamed) bytes += static_cast<size_t>(id_length(i)) + 2;
  char *names = quon_alloc<char>(bytes, "names", "WarnUnwritten");
  char *at = names;
  int named = 0;
  // Must visit the same records in the same order as the sizing loop, since sprintf does not check
  // the room left.
  for (int i = 0; i < first.nbchunks && named < kNamed; ++i) {
    if (!gv.gv_unwritten_records[i]) continue;
    if (named++ > 0) at += sprintf(at, ", ");
    at += sprintf(at, "%.*s", id_length(i), first.chunkname[i]);
  }
  *at = 0;
  char more[64] = "";
  // With eight records flagged, five are named and this adds " and 3 more".
  if (records > kNamed) snprintf(more, sizeof more, " and %d more", records - kNamed);
  char limit[96];
  if (gp.gp_nbO_auto)
    snprintf(limit, sizeof limit, "-O auto (%ld alignments, as the memory holds) left the", (long)gp.gp_nbO);
  else
    snprintf(limit, sizeof limit, "-O %ld left", (long)gp.gp_nbO);
  quon_warning("%s %ld%s of %ld alignments unwritten, from %d record%s of the first file (%s%s): raise -O to write them",
               limit, unwritten, gp.gp_nbO_auto ? " lowest-scoring" : "", written + unwritten, records,
               records > 1 ? "s" : "", names, more);
  // The warning has been formatted by now, so the buffer is no longer needed.
  free(names);
}
