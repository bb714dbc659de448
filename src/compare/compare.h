// The comparison of the two files that --report, --report-json and --vcf
// write: what the run's alignments say of the two files as wholes (bases
// aligned, identity, rearrangements, placement of the first file's records)
// and the SNPs and indels of its one-to-one alignments, the second file
// being the reference. The alignments themselves are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/pending_file.h"

struct MA;

// Gap runs inside alignments shorter than this are small indels. At a
// longer one the comparison cuts the alignment in two: grouping joins into
// one alignment stretches that a long insertion, a deletion or a
// rearrangement separates.
inline constexpr int kSmallIndel = 50;
// A stretch is read from its first run of this many identical pairs to its
// last. An x-drop extension runs on past where two sequences stop sharing
// their descent as long as chance matches keep its score up (at the default
// costs a stretch of 45 % identity still pays); those ends are left out.
inline constexpr int kCoreRun = 12;

// One stretch of an alignment as the comparison weighs it: its range on
// each file's forward strand (0-based, half-open), by record, its columns
// (small gap runs included) and identical pairs, its score as the run
// scores columns, and where it lies in the alignment's walk.
struct ComparedAlignment {
  int record[2];
  int64_t length[2];  // of the two records
  int64_t begin[2], end[2];
  bool reverse;  // the first file's record aligned on its reverse strand
  int64_t score;
  int64_t columns, identical;
  const MA *ma;
  int64_t first_column, end_column;  // of the alignment's walk
};

// Records and bases of one file, and those that alignments cover.
struct FileFigures {
  int64_t records = 0, bases = 0;
  int64_t aligned_records = 0, aligned_bases = 0;
};

// A set of alignments: how many, their bases on each file, their columns
// and the identical ones among them.
struct AlignmentFigures {
  int64_t alignments = 0;
  int64_t length[2] = {0, 0};
  int64_t columns = 0, identical = 0;
};

// The differences between the files that the order of the one-to-one
// alignments along the records of one file shows (see quon.1, COMPARISON,
// for each definition), with the bases of the file they hold.
struct FeatureFigures {
  int64_t breakpoints = 0;
  int64_t relocations = 0, relocated_bases = 0;
  int64_t translocations = 0, translocated_bases = 0;
  int64_t inversions = 0, inverted_bases = 0;
  int64_t insertions = 0, inserted_bases = 0;
  int64_t tandems = 0, tandem_bases = 0;
  int64_t gaps = 0, gap_bases = 0;
};

// The records of the first file by their one-to-one alignments.
struct PlacementFigures {
  int64_t placed = 0, placed_bases = 0;
  int64_t unplaced = 0, unplaced_bases = 0;
  int64_t split = 0, split_bases = 0;
};

// An average nucleotide identity over fragments of the first file.
struct AniFigures {
  int64_t fragments = 0;  // whole fragments of the records searched
  int64_t counted = 0;    // those the one-to-one alignments hold enough of
  double ani = 0;         // mean identity of the counted ones, percent
};

// The fragment length of the ANI, as fastANI cuts its queries.
inline constexpr int kAniFragment = 3000;

// One line of the VCF: REF and ALT in uppercase, POS 1-based on the second
// file's record, the first-file base it comes from (the anchor base of an
// indel) 1-based on that record's forward strand.
struct Variant {
  int record2;
  int64_t position;
  std::string ref, alt;
  int record1;
  int64_t position1;
  bool reverse;
};

struct VariantFigures {
  int64_t snps = 0;
  int64_t substitutions[4][4] = {};  // [second-file base][first-file base], ACGT
  int64_t insertions = 0, inserted_bases = 0;  // bases of the first file against gaps
  int64_t deletions = 0, deleted_bases = 0;    // bases of the second file against gaps
  // differences not called (see Uncalled in variants.cpp): a base of them
  // is no A, C, G or T; two one-to-one alignments overlap over them; they
  // lie at an alignment's end, outside its first and last run of identical
  // pairs
  int64_t uncalled_snps[3] = {}, uncalled_indels[3] = {};
};

struct Comparison {
  FileFigures file[2];
  AlignmentFigures one_to_one, many_to_many;  // of stretches
  AniFigures ani;
  FeatureFigures features[2];
  PlacementFigures placement;
  VariantFigures variants;
  std::vector<Variant> calls;  // in the order of the VCF
};

// The stretches of the run's alignments (`alignments`, n of them, in the
// order of the list): each alignment cut at its gap runs of kSmallIndel
// columns or more, each piece read from its first run of kCoreRun
// identical pairs to its last (a piece without one is left out).
std::vector<ComparedAlignment> ComparedStretches(const MA *const *alignments, size_t n);

// Figures of the stretches of the run, the one-to-one selection marked in
// `one_to_one`, over the records the run searched, the sets and strands of
// `gv`.
Comparison Compare(const std::vector<ComparedAlignment> &stretches, const std::vector<char> &one_to_one);

// The features of one file (side 0 the first, 1 the second) from the
// one-to-one stretches alone; `split`, when given, receives the records of
// that file whose stretches are more than one block (see quon.1), and
// `small` the neighbours that continue one another across fewer than
// kSmallIndel bases of each file (indices of `one_to_one`, in the order of
// this file), which are no feature but a small difference.
FeatureFigures SideFeatures(const std::vector<ComparedAlignment> &one_to_one, int side,
                            std::vector<int> *split = nullptr, std::vector<std::pair<int, int>> *small = nullptr);

// The report as text for a person and as JSON, with the same figures; the
// VCF (version 4.2) of the calls, its header naming the second file's
// records.
std::string ReportText(const Comparison &c);
std::string ReportJson(const Comparison &c);
std::string VariantText(const Comparison &c);

// `text` in BGZF, the blocked gzip that tabix indexes: gzip members of at
// most 64 KiB each, ending with the empty member. Only in a build with zlib
// (CanWriteBgzf).
bool CanWriteBgzf();
std::string Bgzf(const std::string &text);

// Writes each file of the comparison asked for (gp.gp_compare_file) the
// way its name leads (a pending file beside a regular one, which takes its
// name with the run's other files), or straight to standard output for "-".
// A failure ends the process with a message naming the file and status 1;
// so does ComparisonWriteError for the file of `slot`, when giving it its
// name failed.
void WriteComparison(const Comparison &c);
void ComparisonWriteError(PendingSlot slot, int error);
