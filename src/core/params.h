// The process-wide records every subsystem reads: the code tables, the
// parameter record `gp`, the run-time record `gv` and the substitution
// matrix.
#pragma once

#include <pthread.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>


struct MA;
struct feature;
struct SetIndex;
struct ScoreBytes;

// A sort or chunk key of an MA (larger keys come first). 64 bits, as the
// score key is the 64-bit score itself.
typedef int64_t (*MAKeyFunction)(const MA *);

// ---------------------------------------------------------------------------
// Code tables over the 32 sequence codes.

inline constexpr char gp_alphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
inline constexpr int gp_code_base[32] = {0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr unsigned char gp_complement[32] = {
    3, 2, 1, 0, 5, 4, 6, 0, 11, 9, 10, 8, 15, 14, 13, 12,
    19, 18, 17, 16, 21, 20, 22, 16, 27, 25, 26, 24, 31, 30, 29, 28};
// Codes that take no part in a seed key; the lowercase half is set to 1 by -l.
extern int gp_masked[32];

// Letter to code, -1 for a byte that is no sequence letter.
constexpr std::array<signed char, 256> make_letter_codes() {
  std::array<signed char, 256> table{};
  for (auto &c : table) c = -1;
  for (int k = 0; k < 32; ++k) table[static_cast<unsigned char>(gp_alphabet[k])] = static_cast<signed char>(k);
  return table;
}
inline constexpr std::array<signed char, 256> gp_letter_code = make_letter_codes();

// ---------------------------------------------------------------------------
// Parameter record.

struct ParameterRecord {
  // scoring
  int gp_preset_costs[5][4];
  int gp_preset_gaps[5][2];
  int gp_gap_open;
  int gp_gap_extend;
  int gp_match;
  int gp_mismatch;
  int gp_transition;
  int gp_other;
  int **gp_subst_matrix;
  int gp_matrix16;
  int gp_matrix_preset;
  int gp_max_cost;
  double gp_K;
  double gp_lambda;
  // search and output
  int gp_xdrop;
  double gp_trim;
  int gp_mutations;
  double gp_mutation_rate;
  int gp_indels;
  double gp_indel_rate;
  int gp_alpha;
  double gp_alpha_rate;
  int gp_hitcriterion;
  int gp_reverse;
  int gp_display;
  int gp_nbO;
  // -O auto: gp_nbO is chosen from the memory once the sequences are read,
  // and a cut of the final list keeps its best-scoring alignments rather
  // than its first in the order of -s
  int gp_nbO_auto;
  int gp_tandems;
  int gp_lowercase;
  double gp_entropy;
  double gp_expectation;
  int gp_window_min;
  int gp_window_max;
  double gp_window;
  // Grouping looks at every MA of every diagonal of a band instead of
  // finding the stretch of each diagonal that can link (the same links).
  // Set by the tests only, from QUON_GROUPING=scan, to hold the two ways
  // against each other.
  int gp_grouping_scan;
  int gp_sort;
  MAKeyFunction gp_sort_key;
  int gp_sort_chunks;
  MAKeyFunction gp_chunk_key;
  int gp_nbs;
  int gp_threads;  // -P; 0 until the run driver resolves the default
  // --shard I/N: this run makes shard gp_shard (1-based) of gp_shards; both 0
  // for a whole run.
  int gp_shard;
  int gp_shards;
  // -q: neither progress dots nor the run report on standard error
  int gp_quiet;
  // --columns: the columns of -d 9 by their numbers in output/output.h's
  // table, in the order given; none for blastn's standard twelve
  int gp_columns[64];
  int gp_column_count;
  // The selection of the alignments kept (select/select.h): each off until
  // its option is given.
  int gp_best_per_query;     // --best-per-query N; 0 for off
  int gp_one_to_one;         // --one-to-one
  double gp_min_identity;    // --min-identity P, percent; below 0 for off
  int gp_min_length;         // --min-length L, columns; below 0 for off
  double gp_min_query_cover; // --min-query-cover P, percent; below 0 for off
  int gp_secondaries;        // --secondaries N; below 0 for off
  double gp_secondary_ratio; // --secondary-ratio F; below 0 for off
  // --mask-low-complexity S: windows scoring above S give no seeds
  // (sequence/sequence.h); below 0 for off
  double gp_mask_low_complexity;
  // --dotplot-order: the first file's records along y in file order (0), or
  // by where their best alignment falls on the second file (1)
  int gp_dotplot_order;
  // --report, --report-json and --vcf (by CompareFile): the files of the
  // comparison of the two files, "-" for standard output, empty when not
  // asked for
  char gp_compare_file[3][16384];
  FILE *gp_output;
  char gp_filename[2][16384];
  // seed table
  char *gp_motif[32];
  int span[32];
  int bitweight[32];
  int min_span;
  int nb_motifs;
};
extern ParameterRecord gp;

// The files of the comparison, in gp.gp_compare_file.
enum CompareFile { kReportText, kReportJson, kVariantFile, kCompareFiles };
// Their options, as the messages name them.
inline constexpr const char *kCompareOptions[kCompareFiles] = {"--report", "--report-json", "--vcf"};
// Whether any of them is asked for: the run then keeps all its alignments
// until the end, for the comparison, whatever -O lets the output write.
inline bool ComparisonAsked() {
  for (const char *name : gp.gp_compare_file)
    if (name[0]) return true;
  return false;
}

// Name of the -o file as given, empty when output goes to standard output.
extern char gp_output_name[16384];

// Name of the -D dot plot file as given, empty when no dot plot is drawn.
extern char gp_dotplot_name[16384];

// A thread that writes entries ahead of their place in the output writes
// them into a stream of its own, joined into the output in order.
inline thread_local FILE *gv_thread_output = nullptr;

// The output stream: the -o file, or standard output (or the calling
// thread's own, above).
inline FILE *output_stream() {
  if (gv_thread_output) return gv_thread_output;
  return gp.gp_output ? gp.gp_output : stdout;
}

// ---------------------------------------------------------------------------
// Run-time record.

// A sequence set: the codes of every record of one file, back to back.
struct data {
  char *filename;
  unsigned char *data;
  int size;
  int nbchunks;
  char **chunkname;
  // length of each record's ID, its name up to the first space or tab of the
  // header line (the whole name when there is none); may be null
  int *chunkidlength;
  int *chunksize;
  int *chunkstart;
  int base_count[4];
  int triplet_count[64];
  // --mask-low-complexity: the codes the seeds read, each masked base an N
  // (sequence/sequence.h), and how many are masked; none without it
  unsigned char *seed_codes;
  long seed_masked;
};

// Length of the ID of record k of a set: the name up to where its header had
// its first space or tab, the whole name when it had none (or began with
// one). Every format names records by their IDs.
inline int record_id(const data &set, int k) {
  const int length = set.chunkidlength ? set.chunkidlength[k] : 0;
  return length > 0 ? length : static_cast<int>(strlen(set.chunkname[k]));
}

struct RunRecord {
  int gv_rho;
  int gv_delta;
  int gv_rho_delta;
  int gv_nbfiles;
  data gv_data[2];
  unsigned char *gv_data_rev;
  // the seed codes of gv_data_rev (see data)
  unsigned char *gv_seed_codes_rev;
  double **gv_freq;
  double **gv_pair_freq;
  double **gv_word_probabilities;
  int *gv_dots;
  int *gv_delta_shift;
  // the second set's index when the run searches through it, else none
  const SetIndex *gv_set_index;
  // byte copies of the final substitution matrix for the bridge kernels,
  // made before any worker starts and then only read; none until then
  const ScoreBytes *gv_score_bytes;
  long gv_time;
  // the first-file records the run searches, [gv_chunk_first,
  // gv_chunk_end), and the next one the record loop takes
  int gv_chunk_first;
  int gv_chunk_next;
  int gv_chunk_end;
  feature *gv_features[4];
  MA *gv_result_head;
  MA *gv_result_tail;
  // entries merged into the final list so far, and those of them freed
  // because the output could never write them (MergeIntoResult)
  long gv_result_count;
  long gv_result_cut;
  // alignments of the final list that the -O limit left unwritten, freed
  // early or past the limit at the end, by strand (0 forward, 1 reverse);
  // and a flag for each first-file record that lost any, none until one did
  int64_t gv_unwritten[2];
  unsigned char *gv_unwritten_records;
  int gv_stage_count[6];
  pthread_mutex_t gv_mutex[6];
  // the command line as given, for the headers of SAM and MAF, and for each
  // of its words whether the headers leave it out (an option that changes
  // no other byte of the output, and its value); none when not read from a
  // command line
  int gv_argc;
  char **gv_argv;
  char *gv_argv_unwritten;
};
extern RunRecord gv;

// ---------------------------------------------------------------------------
// Tables and the substitution matrix.

int **int_directtable(int rows, int cols);
double **double_directtable(int rows, int cols);
void ComputeSubstitutionMatrix();
// Fills the whole matrix from 16 values in A, C, G, T order, row by row.
void ComputeSubstitutionMatrix16(const int values[16]);

// Puts the default seed patterns in the seed table.
void StoreDefaultMotifs();

// Brings `gp` and the seed table back to their initial state (for tests).
void ResetParameters();
// Brings `gv` back to its initial state (for tests). The delta shifts, which
// the record builds for itself, are freed; every other table it points to
// belongs to whoever set it there.
void ResetRunRecord();
