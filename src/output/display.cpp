// The output driver: the header and one entry per MA in the format of -d.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "align/align.h"
#include "output/entry.h"
#include "output/output.h"
#include "run/process.h"
#include "run/records.h"
#include "stats/stats.h"

Entry make_entry(const MA *ma) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  Entry e;
  e.ma = ma;
  e.name1 = first.chunkname[ma->chunk1];
  e.name2 = second.chunkname[ma->chunk2];
  e.id1 = record_id(first, ma->chunk1);
  e.id2 = record_id(second, ma->chunk2);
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
  // With a single record selected the search space is that record alone.
  double m = gp.gp_nbs ? static_cast<double>(e.S) : static_cast<double>(first.size);
  e.evalue = Evalue(gp.gp_K, gp.gp_lambda, m, static_cast<double>(second.size), ma->score);
  e.bitscore = BitScore(gp.gp_K, gp.gp_lambda, ma->score);
  const unsigned char *codes1 = ma->reverse ? gv.gv_data_rev : first.data;
  e.s1 = codes1 + first.chunkstart[ma->chunk1];
  e.s2 = second.data + second.chunkstart[ma->chunk2];
  return e;
}

namespace {

double identity(const Entry &e) {
  long gaps = e.ma->gaps;
  return 100.0 - 100.0 * (2.0 * static_cast<double>(e.mismatches + gaps)) /
                     static_cast<double>(e.len1 + e.len2 + gaps);
}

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
  fprintf(out, "%ld\t", (e.len1 + e.len2 + ma->gaps) / 2);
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

// -d 4 and -d 5 group the lines of each first-file record under a track line.
void write_track(FILE *out, const Entry &e, int *previous_chunk) {
  if (e.ma->chunk1 == *previous_chunk) return;
  fprintf(out, "track name=\"%s\" description=\"%s\"\n", e.name1, "empty");
  *previous_chunk = e.ma->chunk1;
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
void write_header(FILE *out) {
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
      write_sam_header(out);
      break;
    case 8:
      write_maf_header(out);
      break;
    default:
      break;
  }
}

}  // namespace

void display_MA_list(MA *head) {
  FILE *out = output_stream();
  write_header(out);
  if (!head) return;
  int count = 0;
  int previous_chunk = -1;
  std::vector<char> first_seen(gp.gp_display == 7 ? static_cast<size_t>(gv.gv_data[0].nbchunks) : 0);
  for (MA *ma = head;;) {
    Entry e = make_entry(ma);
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
        write_track(out, e, &previous_chunk);
        write_bed(out, e);
        break;
      case 5:
        write_track(out, e, &previous_chunk);
        write_psl(out, e);
        break;
      case 6:
        write_paf(out, e);
        break;
      case 7:
        write_sam(out, e, first_seen.data());
        break;
      case 8:
        write_maf(out, e);
        break;
      default:
        break;
    }
    if (!ma->next) break;
    if (++count >= gp.gp_nbO) break;
    ma = ma->next;
  }
}

// Output that never reached its file must not pass for a complete run: a full
// disk or a closed pipe would otherwise end in status 0 with lost alignments.
void CheckOutputStream() {
  FILE *out = output_stream();
  errno = 0;
  bool failed = fflush(out) != 0;
  int error = errno;
  if (ferror(out)) failed = true;
  if (!failed) return;
  const char *name = gp_output_name[0] ? gp_output_name : "standard output";
  quon_start_line();
  fprintf(stderr, "* Error : unable to write the output file \"%s\": %s \n", name,
          strerror(error ? error : EIO));
  quon_exit(1);
}
