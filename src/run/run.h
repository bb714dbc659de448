// Configuration and run control: the parameter record `gp`, the run-time
// record `gv`, the strand work record, the command line, the run driver and
// the run report. Every other subsystem reads `gp` and `gv` directly.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "postproc/postproc.h"
#include "sequence/sequence.h"

struct MA;
struct tuple_list;
struct SetIndex;

// A sort or chunk key of an MA (larger keys come first).
typedef int (*MAKeyFunction)(const MA *);

// ---------------------------------------------------------------------------
// Ending the process.

// Flushes every stream and ends the process at once with `status`. Safe to
// call from a strand thread while the other strand still runs: no static is
// destroyed and no thread object is torn down.
[[noreturn]] void quon_exit(int status);

// Allocation that cannot fail softly: on failure writes
// "* Allocation Error :\"<variable>\", function \"<function>()\"\n" to standard
// error and ends the process with status 1. `function` is written as given,
// so callers whose message quotes the name pass it with its quotes.
void *quon_malloc(size_t bytes, const char *variable, const char *function);
void *quon_calloc(size_t count, size_t bytes, const char *variable, const char *function);
template <class T>
inline T *quon_alloc(size_t count, const char *variable, const char *function) {
  return static_cast<T *>(quon_malloc(count * sizeof(T), variable, function));
}
template <class T>
inline T *quon_alloc_zero(size_t count, const char *variable, const char *function) {
  return static_cast<T *>(quon_calloc(count, sizeof(T), variable, function));
}
char *quon_strdup(const char *text, const char *variable, const char *function);

// Processor time of the calling thread, in clock ticks (CLOCKS_PER_SEC a second).
uint64_t cpu_ticks();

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
  int gp_tandems;
  int gp_lowercase;
  double gp_entropy;
  double gp_expectation;
  int gp_window_min;
  int gp_window_max;
  double gp_window;
  int gp_sort;
  MAKeyFunction gp_sort_key;
  int gp_sort_chunks;
  MAKeyFunction gp_chunk_key;
  int gp_nbs;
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

// Name of the -o file as given, empty when output goes to standard output.
extern char gp_output_name[16384];

// The output stream: the -o file, or standard output.
inline FILE *output_stream() { return gp.gp_output ? gp.gp_output : stdout; }

// ---------------------------------------------------------------------------
// Strand work record.

struct feature {
  unsigned char *query_data;
  int query_size;
  int reverse;
  int diagonal_offset;
  int *buffer01;
  int dots_printed;
  int *MAcount;
  int min_score;
  tuple_list *tl_head;
  tuple_list *tl_tail;
  MA *MA_head;
  MA *MA_tail;
  int scan_position;
  int scan_chunk;
  int query_chunk;
  pthread_t thread;
  uint64_t last_clock;
  uint64_t time_preproc;
  uint64_t time_hits;
  uint64_t time_align;
  uint64_t time_postproc;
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
  avltree T;
  int triplets1[64];
  int triplets2[64];
  int triplets_match[64];
  int **triplets_joint;
};

inline constexpr int ALIGNMENT_BUFFER_SIZE = 4194304;

void InitFeature(feature **slot);
void CreateCountMA(feature *f);
void initialise_aligment(int length, feature *f);

// Closes a stage of the time accounting: adds the processor time since
// `last_clock` to `accumulator` and moves the mark.
void AccountTime(feature *f, uint64_t *accumulator);

// ---------------------------------------------------------------------------
// Run-time record.

struct RunRecord {
  int gv_rho;
  int gv_delta;
  int gv_rho_delta;
  int gv_nbfiles;
  data gv_data[2];
  unsigned char *gv_data_rev;
  double **gv_freq;
  double **gv_pair_freq;
  double **gv_word_probabilities;
  int *gv_dots;
  int *gv_delta_shift;
  // the second set's index when the run searches through it, else none
  const SetIndex *gv_set_index;
  long gv_time;
  int gv_chunk_next;
  int gv_chunk_end;
  feature *gv_features[4];
  MA *gv_result_head;
  MA *gv_result_tail;
  int gv_stage_count[6];
  pthread_mutex_t gv_mutex[6];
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

// ---------------------------------------------------------------------------
// Command line.

void ReadCommandLine(int argc, char **argv);
void read_int_argument(int argc, char **argv, int *index, int *field, long low, long high);
void read_double_argument(int argc, char **argv, int *index, double *field, double low, double high);
void read_int_pair_argument(int argc, char **argv, int *index, int *field1, long low1, long high1,
                            int *field2, long low2, long high2);
[[noreturn]] void option_error(const char *prefix, const char *middle, const char *suffix);
// Writes the usage text to standard error and ends the process with `status`.
[[noreturn]] void print_usage(int status);
// Brings `gp` and the seed table back to their initial state (for tests).
void ResetParameters();

// ---------------------------------------------------------------------------
// Run driver and report.

int quon_main(int argc, char **argv);
void ProcessRecords(int pair);
void *StrandThread(void *record);
void StageBoundary(int k, const char *text);
void DisplayHeader();
void DisplayStatistics();
