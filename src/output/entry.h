// What the lines of every -d format are made of, worked out once per MA, and
// the writers of -d 6 to 9. Only the output folder uses this header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "align/sam_roles.h"
#include "sequence/sequence.h"

struct MA;

struct Entry {
  const MA *ma;
  const char *name1;
  const char *name2;
  // The two records' IDs as -d 6 to 9 write them, id1 and id2 bytes (see
  // record_id): an empty ID, of a header that is nothing but its '>', as _,
  // the name SAM gives it, since a column of PAF or of the BLAST table and
  // a row of MAF must not be empty.
  const char *idname1;
  const char *idname2;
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
// The E-value an entry's lines give its alignment.
double entry_evalue(const MA *ma);

// Length of the ID of record k of a set: the name up to where its header had
// its first space or tab, the whole name when it had none (or began with one).
int record_id(const data &set, int k);

// Which of a record's names SAM writes: QNAME for a first-file record,
// RNAME and @SQ's SN for a second-file one.
enum class SamField { kQuery, kReference };

// The SAM names of the records of both sets, made valid for their field
// and unique in it, worked out once before the output is written and only
// read afterwards. Freed with FreeSamNames.
struct SamNames;
SamNames *MakeSamNames();
void FreeSamNames(SamNames *names);

// One alignment in PAF, SAM, MAF or the BLAST table of -d 9.
void write_paf(FILE *out, const Entry &e);
void write_sam(FILE *out, const Entry &e, SamRole role, const SamNames *names);
// The SAM line of first-file record `record` when the output holds no
// alignment of it: unmapped (flag 4, no place, no CIGAR), with its bases as
// in its file, so that the file holds every record of the run.
void write_sam_unmapped(FILE *out, int record, const SamNames *names);
void write_maf(FILE *out, const Entry &e);
void write_blast(FILE *out, const Entry &e);
// The header lines of SAM and of MAF, written once before the alignments.
void write_sam_header(FILE *out, const SamNames *names);
void write_maf_header(FILE *out);
// Frees the calling thread's buffers of the three writers.
void ReleaseFormatBuffers();
