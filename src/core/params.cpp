// The parameter and run-time records, the code tables, the substitution
// matrix and the two-dimensional tables.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/process.h"
#include "core/params.h"

// Gives both the start-up value of `gp` and the value ResetParameters assigns back, so a default
// changed here changes in both places. The scoring defaults repeat row `gp_matrix_preset` = 3 of
// the two preset tables: costs {5, -4, -3, -4} and gaps {-16, -4}. Keep them in step. Several
// options use -1 for off, because 0 is a value they could be given.
static constexpr ParameterRecord InitialParameters() {
  return {
    .gp_preset_costs = {{1, -3, -2, -3}, {2, -3, -2, -3}, {3, -3, -2, -3}, {5, -4, -3, -4}, {5, -4, -2, -4}},
    .gp_preset_gaps = {{-8, -2}, {-12, -4}, {-16, -4}, {-16, -4}, {-16, -4}},
    .gp_gap_open = -16,
    .gp_gap_extend = -4,
    .gp_match = 5,
    .gp_mismatch = -4,
    .gp_transition = -3,
    .gp_other = -4,
    .gp_subst_matrix = nullptr,
    .gp_matrix16 = 0,
    .gp_matrix_preset = 3,
    .gp_max_cost = 0,
    .gp_K = -1.0,
    .gp_lambda = -1.0,
    .gp_xdrop = 25,
    .gp_trim = 0.001,
    .gp_mutations = 25,
    .gp_mutation_rate = 0.25,
    .gp_indels = 8,
    .gp_indel_rate = 0.08,
    .gp_alpha = 5,
    .gp_alpha_rate = 0.05,
    .gp_hitcriterion = 2,
    .gp_reverse = 2,
    .gp_display = 1,
    .gp_nbO = 1000000,
    .gp_nbO_auto = 0,
    .gp_tandems = 16,
    .gp_lowercase = 0,
    .gp_entropy = 2.8,
    .gp_expectation = 10.0,
    .gp_window_min = 64,
    .gp_window_max = 65536,
    .gp_window = 16.0,
    .gp_grouping_scan = 0,
    .gp_sort = 70,
    .gp_sort_key = nullptr,
    .gp_sort_chunks = 7,
    .gp_chunk_key = nullptr,
    .gp_nbs = 0,
    .gp_threads = 0,
    .gp_shard = 0,
    .gp_shards = 0,
    .gp_quiet = 0,
    .gp_columns = {},
    .gp_column_count = 0,
    .gp_best_per_query = 0,
    .gp_one_to_one = 0,
    .gp_min_identity = -1.0,
    .gp_min_length = -1,
    .gp_min_query_cover = -1.0,
    .gp_secondaries = -1,
    .gp_secondary_ratio = -1.0,
    .gp_mask_low_complexity = -1.0,
    .gp_dotplot_order = 0,
    .gp_compare_file = {},
    .gp_output = nullptr,
    .gp_filename = {},
    .gp_motif = {},
    .span = {},
    .bitweight = {},
    .min_span = 0,
    .nb_motifs = 0,
  };
}

ParameterRecord gp = InitialParameters();
char gp_output_name[16384];
char gp_dotplot_name[16384];

// The range [0, 1) in the chunk fields covers one first-file record until a run sets its own.
static constexpr RunRecord InitialRunRecord() {
  return {
    .gv_rho = 0,
    .gv_delta = 0,
    .gv_rho_delta = 0,
    .gv_nbfiles = 0,
    .gv_data = {},
    .gv_data_rev = nullptr,
    .gv_seed_codes_rev = nullptr,
    .gv_freq = nullptr,
    .gv_pair_freq = nullptr,
    .gv_word_probabilities = nullptr,
    .gv_dots = nullptr,
    .gv_delta_shift = nullptr,
    .gv_set_index = nullptr,
    .gv_score_bytes = nullptr,
    .gv_time = 0,
    .gv_chunk_first = 0,
    .gv_chunk_next = 0,
    .gv_chunk_end = 1,
    .gv_features = {},
    .gv_result_head = nullptr,
    .gv_result_tail = nullptr,
    .gv_result_count = 0,
    .gv_result_cut = 0,
    .gv_unwritten = {},
    .gv_unwritten_records = nullptr,
    .gv_stage_count = {},
    .gv_mutex = {},
    .gv_argc = 0,
    .gv_argv = nullptr,
    .gv_argv_unwritten = nullptr,
  };
}

RunRecord gv = InitialRunRecord();

// A constant copy of the start values of `gp_masked`, which can change at run time;
// ResetParameters restores from it. The two tables must stay equal. R, Y and U (4, 5, 7) are not
// masked, while N and codes 8 to 15 are, and the lowercase half repeats this.
static constexpr int initial_masked[32] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                           0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
int gp_masked[32] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                     0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

void ResetParameters() {
  // The motifs are heap copies owned by the record, so they are released before the assignment
  // below overwrites their pointers.
  for (char *&motif : gp.gp_motif) {
    free(motif);
    motif = nullptr;
  }
  // The initial record holds a null matrix pointer, so the allocated table is carried across the
  // reset. Its cells keep their old scores until a Compute function fills them again.
  int **matrix = gp.gp_subst_matrix;
  gp = InitialParameters();
  gp.gp_subst_matrix = matrix;
  memcpy(gp_masked, initial_masked, sizeof gp_masked);
}

void ResetRunRecord() {
  // These three tables are freed before the assignment drops their pointers; free accepts the ones
  // still null. The mutexes are overwritten too, so no other thread may be using `gv` here.
  free(gv.gv_delta_shift);
  free(gv.gv_argv_unwritten);
  free(gv.gv_unwritten_records);
  gv = InitialRunRecord();
}

// ---------------------------------------------------------------------------

// Row pointers followed by the cells, in one block, so that one release frees
// the whole table.
template <class T>
static T **direct_table(int rows, int cols) {
  // The sizes are widened to size_t before multiplying, so large tables do not overflow int.
  // Rounding matters where pointers are smaller than T: three 4-byte pointers take 12 bytes,
  // rounded up to 16 for an 8-byte aligned double.
  size_t header = sizeof(T *) * static_cast<size_t>(rows);
  // keep the cells aligned for T
  header = (header + alignof(T) - 1) / alignof(T) * alignof(T);
  size_t bytes = header + sizeof(T) * static_cast<size_t>(rows) * static_cast<size_t>(cols);
  char *block = static_cast<char *>(quon_malloc(bytes, "itable", "int_directtable"));
  T **table = reinterpret_cast<T **>(block);
  T *cells = reinterpret_cast<T *>(block + header);
  // Only the row pointers are written here; filling the cells is left to the caller.
  for (int r = 0; r < rows; ++r) table[r] = cells + static_cast<size_t>(r) * cols;
  return table;
}

int **int_directtable(int rows, int cols) { return direct_table<int>(rows, cols); }
double **double_directtable(int rows, int cols) { return direct_table<double>(rows, cols); }

// ---------------------------------------------------------------------------

static bool plain_code(int x) { return (x >= 0 && x <= 5) || (x >= 16 && x <= 21); }

// Keeps the largest magnitude seen and never lowers it, so a second matrix fill starts from the
// maximum of the first.
static void raise_max_cost(int cell) {
  int magnitude = cell < 0 ? -cell : cell;
  if (magnitude > gp.gp_max_cost) gp.gp_max_cost = magnitude;
}

// U and u score as T: their rows and columns copy those of T.
static void copy_uracil() {
  int **m = gp.gp_subst_matrix;
  for (int x = 0; x < 32; ++x) {
    m[x][7] = m[x][3];
    m[x][23] = m[x][3];
  }
  for (int y = 0; y < 32; ++y) {
    m[7][y] = m[3][y];
    m[23][y] = m[3][y];
  }
}

// Needs a 32 by 32 table already in `gp_subst_matrix`. Among plain codes, equality modulo 16
// ignores case, and equal parity groups A, G, R (0, 2, 4) against C, T, Y (1, 3, 5). With the
// defaults, A against g (0, 18) is a transition, -3, and A against C is a mismatch, -4.
void ComputeSubstitutionMatrix() {
  int **m = gp.gp_subst_matrix;
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      int cell;
      if (!plain_code(x) || !plain_code(y))
        cell = gp.gp_other;
      else if (x % 16 == y % 16)
        cell = gp.gp_match;
      else if (x % 2 == y % 2)
        cell = gp.gp_transition;
      else
        cell = gp.gp_mismatch;
      m[x][y] = cell;
      raise_max_cost(cell);
    }
  }
  copy_uracil();
}

// Modulo 4 drops case and scores R as A and Y as C: G against t (2, 19) reads values[2 * 4 + 3],
// which is values[11]. When the maximum starts at 0, cell [0][6] has seen only values[0] to
// values[3], so the walk order affects the ambiguous cells.
void ComputeSubstitutionMatrix16(const int values[16]) {
  int **m = gp.gp_subst_matrix;
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      // Ambiguous cells take minus the largest cost seen so far, which grows
      // during the walk.
      int cell = (plain_code(x) && plain_code(y)) ? values[(x % 4) * 4 + (y % 4)] : -gp.gp_max_cost;
      m[x][y] = cell;
      raise_max_cost(cell);
    }
  }
  // Runs last because the walk gave U and u the ambiguous score. It only copies existing cells, so
  // the maximum needs no update.
  copy_uracil();
}

void StoreDefaultMotifs() {
  static const char *const defaults[2] = {"###-#@-##@##", "###--#-#--#-###"};
  for (int i = 0; i < 2; ++i) {
    // Heap copies are stored because ResetParameters frees these slots; the old pattern is
    // released first, so repeated calls do not leak.
    free(gp.gp_motif[i]);
    gp.gp_motif[i] = quon_strdup(defaults[i], "gp_motif", "main");
  }
  // Spans and weights are written by hand and must change with the patterns. The spans are the
  // string lengths, 12 and 15. Both weights equal two per # plus one per @: 8 * 2 + 2 = 18 and 9 *
  // 2 = 18.
  gp.span[0] = 12;
  gp.span[1] = 15;
  gp.bitweight[0] = 18;
  gp.bitweight[1] = 18;
  gp.min_span = 12;
  gp.nb_motifs = 2;
}
