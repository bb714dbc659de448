// Sequence data: multi-FASTA files read into sequence sets, the reverse
// complement of a set, the progress table and two counts over a stretch.
#pragma once

#include "core/params.h"

// The sequence set `data` is declared with the run record (core/params.h),
// which holds the run's two.

// Reads a multi-FASTA file, or a FASTQ file (one record per read, named by
// its ID, the qualities skipped) when its text starts with '@'. `nbchunks`, `names`, `lengths`, `starts` and
// `id_lengths` may be null. The two count tables are added to. Returns 0; any
// error ends the process with its message.
int CreateData(const char *filename, unsigned char **codes, int *size, int *nbchunks, char ***names,
               int **lengths, int **starts, int *base_count, int *triplet_count, int **id_lengths = nullptr);

// Reads a file into a whole set record (filename, codes, record table, counts).
void CreateDataSet(const char *filename, data *set);

// Diagnostic dump of a set: its summary to standard error, its records to
// standard output.
void DisplayData(const data *set);

void CreateDataReverseComplement(const unsigned char *codes, int size, int nbchunks, const int *lengths,
                                 const int *starts, unsigned char **out);
int *ComputeDotsTable(int nbchunks, const int *lengths);

// Number of lowercase codes (16..31) and of N or n codes among
// codes[start .. start + length - 1]; 0 for a length below 1.
int CountLowercase(const unsigned char *codes, int start, int length);
int CountN(const unsigned char *codes, int start, int length);

// ---------------------------------------------------------------------------
// Exact tandem arrays: stretches of codes that repeat a unit of a few bases
// without a single change. Their seed hits and their tuples repeat with the
// unit too, which lets the scan and the chain driver settle them in bulk.

// The number of leading codes a[0 ..) and b[0 ..) have in common, at most
// `limit`.
int CommonPrefix(const unsigned char *a, const unsigned char *b, int limit);
// The longest m <= limit for which codes[0 .. m) has period p (codes[i] ==
// codes[i + p] for every i < m - p); limit when limit <= p.
int PeriodicPrefix(const unsigned char *codes, int p, int limit);
// The smallest period p <= max_period of codes[0 .. p + probe), or 0 when
// none has one; `available` codes may be read.
int ProbePeriod(const unsigned char *codes, int available, int max_period, int probe);

// A maximal stretch [begin, end) of period `period`, its smallest.
struct PeriodicStretch {
  int begin;
  int end;
  int period;
};
// The stretches of codes[0 .. len) with a period of at most
// TANDEM_MAX_PERIOD that are at least TANDEM_MIN_LENGTH bases and
// TANDEM_MIN_UNITS units long, in increasing order and apart (where two
// meet, the second starts where the first ends). Returns their count and
// sets *out to an array of them (freed by the caller), or to none.
inline constexpr int TANDEM_MAX_PERIOD = 64;
inline constexpr int TANDEM_MIN_LENGTH = 512;
inline constexpr int TANDEM_MIN_UNITS = 16;
int FindPeriodicStretches(const unsigned char *codes, int len, PeriodicStretch **out);

// ---------------------------------------------------------------------------
// The low-complexity mask (--mask-low-complexity): a window of
// LOW_COMPLEXITY_WINDOW bases (a shorter record is one window) scores
// 10 * sum over its trinucleotides of c (c - 1) / 2, divided by their number
// less one, c being how often each of the 64 occurs in the window: about 5
// for random bases, 310 for a run of one base, 152 for a repeated pair, 100
// for a repeated triplet. Every base of a window that scores above the
// threshold takes no part in a seed.
inline constexpr int LOW_COMPLEXITY_WINDOW = 64;
// The code a masked base has in the codes the seeds read: N, which takes no
// part in a seed whatever the options.
inline constexpr unsigned char LOW_COMPLEXITY_CODE = 6;
// The mask of a set of records: one bit a base over codes[0 .. size), set
// for a masked base; *masked counts them. Windows do not cross records.
uint64_t *LowComplexityMask(const unsigned char *codes, int size, int nbchunks, const int *lengths, const int *starts,
                            double threshold, long *masked);
