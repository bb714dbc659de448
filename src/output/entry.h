// What the lines of every -d format are made of, worked out once per MA, and
// the writers of -d 6 to 9 with the roles of SAM records. Only the output
// folder uses this header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sequence/sequence.h"

struct MA;

struct Entry {
  const MA *ma;
  const char *name1;
  const char *name2;
  // lengths of the two records' IDs (see record_id)
  int id1;
  int id2;
  long S;      // length of the first-file record
  long size2;  // length of the second-file record
  long len1;
  long len2;
  long mismatches;
  // first-file range in forward-strand terms, 0-based half-open
  long begin1;
  long end1;
  char strand_letter;  // f or r
  char strand_sign;    // + or -
  double evalue;
  double bitscore;
  const unsigned char *s1;  // first-file record as aligned
  const unsigned char *s2;  // second-file record
};

Entry make_entry(const MA *ma);

// What a SAM record says of its alignment beside the others of its query:
// its flag without the strand (0 for the primary line, 256 secondary, 2048
// supplementary) and its mapping quality.
struct SamRole {
  short flag;
  unsigned char mapq;
};

// One alignment as the roles see it: its first-file record, its range on
// that record's forward strand (0-based, half-open) and its score.
struct SamSpan {
  int query;
  long begin, end;
  int64_t score;
};

// Two alignments of one query cover the same bases when their ranges
// overlap by at least half of the shorter one: when the middle of the
// shorter lies within the longer, ends included.
inline bool SameQueryBases(const SamSpan &a, const SamSpan &b) {
  const long length_a = a.end - a.begin, length_b = b.end - b.begin;
  const SamSpan &shorter = length_a <= length_b ? a : b;
  const SamSpan &longer = length_a <= length_b ? b : a;
  const long middle2 = shorter.begin + shorter.end;
  return 2 * longer.begin <= middle2 && middle2 <= 2 * longer.end;
}

// The roles of n alignments, whatever their order. Alignments are taken
// from the best score down (the earlier of a tie first): one that covers
// the same bases as an alignment already kept is secondary; the others are
// kept, the first of its query primary and the rest supplementary (parts
// of the query placed elsewhere). The mapping quality of an alignment of
// score s is 10 lambda (s - s2) / ln 10 rounded down, within 0..60, where s2
// is the best score of the other alignments of its query over the same
// bases (0 when there is none): the phred value of a wrong placement whose
// odds fall by e^lambda per point of score. Secondary alignments get 0.
void AssignSamRoles(const SamSpan *spans, int n, double lambda, SamRole *roles);

// One alignment in PAF, SAM, MAF or the BLAST table of -d 9.
void write_paf(FILE *out, const Entry &e);
void write_sam(FILE *out, const Entry &e, SamRole role);
void write_maf(FILE *out, const Entry &e);
void write_blast(FILE *out, const Entry &e);
// The header lines of SAM and of MAF, written once before the alignments.
void write_sam_header(FILE *out);
void write_maf_header(FILE *out);
// Frees the calling thread's buffers of the three writers.
void ReleaseFormatBuffers();
