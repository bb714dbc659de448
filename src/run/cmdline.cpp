// The command line: options change `gp` in the order they are given, file
// names are checked as soon as they are met, and every error ends the run
// with its message and the usage text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "run/process.h"
#include "run/records.h"
#include "run/run.h"
#include "seeds/seeds.h"
#include "sort/sort.h"

namespace {

// Largest magnitude of a substitution cost and of a gap cost. Alignment
// scores are 64-bit sums of such costs and cannot overflow; the bound keeps
// the 32-bit cells of the extensions and bridges, which span a few thousand
// bases, far inside the int range.
constexpr long kMaxCost = 1000;

const char *const kSeparator =
    "                                                                               \n";

// Inputs named so far, to refuse a pipe or standard input given as both
// files: its bytes can be read only once.
struct NamedInput {
  dev_t device;
  ino_t inode;
  bool regular;
  bool standard_input;
  int probe;  // the descriptor kept open (a FIFO's), -1 when there is none
};
NamedInput named_inputs[2];
int named_count = 0;

void copy_name(char *target, const char *source) {
  strncpy(target, source, 16383);
  target[16383] = '\0';
}

// "-" names standard input. It is checked, like a pipe, without reading a
// byte of it: the reader needs them all.
void add_file(const char *argument) {
  if (gv.gv_nbfiles >= 2) option_error("Too many files : \"", argument, "\" is the third one ...");
  char *name = gp.gp_filename[gv.gv_nbfiles];
  copy_name(name, argument);
  const bool standard_input = strcmp(name, "-") == 0;
  // A plain descriptor: the check allocates nothing.
  const int probe = standard_input ? 0 : open(name, O_RDONLY);
  struct stat st;
  if (probe < 0 || fstat(probe, &st) != 0) option_error("Can't open file \"", name, "\"");
  const bool regular = S_ISREG(st.st_mode);
  // The probe of a FIFO stays open until the process ends: closing its only
  // reader would kill a writer that has already started, or throw away what
  // a writer that has already finished left in it. It is noted before any
  // error below, so that a harness can close it.
  const bool kept = !regular && !standard_input;
  named_inputs[named_count++] = {st.st_dev, st.st_ino, regular, standard_input, kept ? probe : -1};
  NoteInputFile(probe);
  if (regular && !standard_input) close(probe);
  for (int i = 0; i + 1 < named_count; ++i) {
    const bool same_pipe = !regular && !named_inputs[i].regular && named_inputs[i].device == st.st_dev &&
                           named_inputs[i].inode == st.st_ino;
    if (same_pipe || (standard_input && named_inputs[i].standard_input))
      option_error("Can't read \"", name, "\" twice : a pipe or the standard input can be only one of the files");
  }
  ++gv.gv_nbfiles;
}

// Reads an integer that runs from `text` up to `stop` (the end of the value,
// or the comma of a list): "1e6", "3x" or "2.5" are no integers, and reading
// their prefix would run with a value the user never gave. A value too large
// for a long comes out as LONG_MIN or LONG_MAX, outside every range.
bool parse_any_long(const char *text, long *value, char stop) {
  char *end;
  long v = strtol(text, &end, 10);
  if (end == text || *end != stop) return false;
  *value = v;
  return true;
}

// The same, refusing what does not fit in 32 bits.
bool parse_long(const char *text, long *value, char stop) {
  long v;
  errno = 0;
  if (!parse_any_long(text, &v, stop) || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = v;
  return true;
}

// The same for a real number filling the rest of its text.
bool parse_double(const char *text, double *value, char stop) {
  char *end;
  errno = 0;
  double v = strtod(text, &end);
  if (end == text || *end != stop || errno == ERANGE) return false;
  *value = v;
  return true;
}

[[noreturn]] void missing_value(const char *option) { option_error("\"", option, "\" found without argument"); }

void read_costs(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  int values[16] = {};
  int *named[4] = {&gp.gp_match, &gp.gp_mismatch, &gp.gp_transition, &gp.gp_other};
  int count = 0;
  const char *item = value;
  for (;;) {
    if (count == 16) option_error(" -\"", option, "\" has too many arguments");
    long v;
    const char *comma = strchr(item, ',');
    if (!parse_long(item, &v, comma ? ',' : '\0'))
      option_error("\"", option, "\" is not followed by a list of integers");
    // Scores are 32-bit sums of these costs along an alignment.
    if (v < -kMaxCost || v > kMaxCost)
      option_error("\"", option, "\" is followed by a cost outside the range -1000..1000");
    values[count] = static_cast<int>(v);
    if (count < 4) *named[count] = static_cast<int>(v);
    ++count;
    if (!comma) break;
    item = comma + 1;
  }
  if (count == 16) {
    ComputeSubstitutionMatrix16(values);
    gp.gp_matrix16 = 1;
    return;
  }
  if (count > 4) option_error(" -\"", option, "\" has an incorrect number of arguments");
  if (gp.gp_match < 0) {
    quon_warning("match costs are converted into positive value");
    gp.gp_match = -gp.gp_match;
  }
  if (gp.gp_mismatch > 0 || gp.gp_transition > 0 || gp.gp_other > 0) {
    quon_warning("mismatch costs (transition/transversion/other) are converted into negative values");
    gp.gp_mismatch = -std::abs(gp.gp_mismatch);
    gp.gp_transition = -std::abs(gp.gp_transition);
    gp.gp_other = -std::abs(gp.gp_other);
  }
  gp.gp_matrix16 = 0;
  if (count == 1) {
    gp.gp_mismatch = gp.gp_transition = gp.gp_other = -gp.gp_match;
  } else if (count == 2) {
    gp.gp_transition = gp.gp_other = gp.gp_mismatch;
  } else if (count == 3) {
    gp.gp_other = gp.gp_mismatch;
  }
  ComputeSubstitutionMatrix();
}

void read_lambda(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  double lambda = 0, K = 0;
  const char *comma = strchr(value, ',');
  bool two = comma && parse_double(value, &lambda, ',') && parse_double(comma + 1, &K, '\0');
  if (!two) option_error("\"", option, "\" is not followed by an <real>,<real>");
  // NaN fails both comparisons and is refused with the out-of-range values.
  if (!(lambda >= 1e-9 && lambda <= 1e9) || !(K >= 1e-9 && K <= 1e9))
    option_error("\"", option, "\" is followed by integers outside the range");
  gp.gp_lambda = lambda;
  gp.gp_K = K;
}

void read_patterns(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) option_error("\"", option, "\" found without motif");
  const char *value = argv[++*index];
  if (!strchr(value, '#') && !strchr(value, '@'))
    option_error(" pattern \"", value, "\"  doesn't have any \"#\" or \"@\" symbol");
  // A pattern without any '#' or '@' gives every window one and the same
  // key, and an empty one has no window at all: neither can seed a search.
  // Both are refused before the seed table changes, so that the usage shows
  // the patterns in force.
  for (const char *piece = value;;) {
    const char *comma = strchr(piece, ',');
    const size_t length = comma ? static_cast<size_t>(comma - piece) : strlen(piece);
    if (length == 0) option_error(" pattern \"", value, "\" has an empty seed");
    if (strcspn(piece, "#@") >= length) {
      char *seed = static_cast<char *>(quon_malloc(length + 1, "gp_motif", "ReadCommandLine"));
      memcpy(seed, piece, length);
      seed[length] = '\0';
      option_error(" pattern \"", seed, "\"  doesn't have any \"#\" or \"@\" symbol");
    }
    if (!comma) break;
    piece = comma + 1;
  }
  for (int i = 0; i < gp.nb_motifs; ++i) {
    free(gp.gp_motif[i]);
    gp.gp_motif[i] = nullptr;
  }
  gp.nb_motifs = 0;
  const char *piece = value;
  for (;;) {
    if (gp.nb_motifs == 32) option_error(" pattern \"", value, "\" has too many seeds");
    const char *comma = strchr(piece, ',');
    size_t length = comma ? static_cast<size_t>(comma - piece) : strlen(piece);
    char *copy = static_cast<char *>(quon_malloc(length + 1, "gp_motif", "ReadCommandLine"));
    memcpy(copy, piece, length);
    copy[length] = '\0';
    gp.gp_motif[gp.nb_motifs++] = copy;
    if (!comma) break;
    piece = comma + 1;
  }
  InitMotifs();
  // Each pattern gets key tables of 2^bitweight entries per strand: past this
  // weight they no longer fit in memory.
  for (int i = 0; i < gp.nb_motifs; ++i)
    if (gp.bitweight[i] > MAX_SEED_BITWEIGHT)
      option_error(" pattern \"", value, "\" weighs more than 28 bits (2 per '#', 1 per '@') and cannot be indexed");
}

void read_sort(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  read_int_argument(argc, argv, index, &gp.gp_sort, 0, 89);
  int tens = gp.gp_sort / 10;
  int units = gp.gp_sort % 10;
  gp.gp_sort_chunks = tens;
  if (units == 9) option_error("\"", option, "\" is followed by integers outside the range");
  gp.gp_chunk_key = gp_chunk_keys[tens];
  gp.gp_sort_key = gp_criterion_keys[units];
}

void load_preset(int argc, char **argv, int *index) {
  read_int_argument(argc, argv, index, &gp.gp_matrix_preset, 0, 4);
  const int *costs = gp.gp_preset_costs[gp.gp_matrix_preset];
  gp.gp_match = costs[0];
  gp.gp_mismatch = costs[1];
  gp.gp_transition = costs[2];
  gp.gp_other = costs[3];
  gp.gp_gap_open = gp.gp_preset_gaps[gp.gp_matrix_preset][0];
  gp.gp_gap_extend = gp.gp_preset_gaps[gp.gp_matrix_preset][1];
  gp.gp_matrix16 = 0;
  ComputeSubstitutionMatrix();
}

void read_gaps(int argc, char **argv, int *index) {
  read_int_pair_argument(argc, argv, index, &gp.gp_gap_open, -kMaxCost, kMaxCost, &gp.gp_gap_extend, -kMaxCost,
                         kMaxCost);
  if (gp.gp_gap_open > 0 || gp.gp_gap_extend > 0) {
    quon_warning("gaps costs are converted into negative values");
    gp.gp_gap_open = -std::abs(gp.gp_gap_open);
    gp.gp_gap_extend = -std::abs(gp.gp_gap_extend);
  }
}

// --shard I/N: two whole numbers with 1 <= I <= N.
void read_shard(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  long shard = 0, shards = 0;
  const char *slash = strchr(value, '/');
  bool two = slash && parse_long(value, &shard, '/') && parse_long(slash + 1, &shards, '\0');
  if (!two) option_error("\"", option, "\" is not followed by an <int>/<int>");
  if (shard < 1 || shard > shards) option_error("\"", option, "\" is followed by integers outside the range 1 <= I <= N");
  gp.gp_shard = static_cast<int>(shard);
  gp.gp_shards = static_cast<int>(shards);
}

// A shard's output is the run's own lines for its records only when every
// setting that reaches across records leaves them alone: the order must list
// the first file's records one after the other, each with its own lines.
// (The -O limit also counts across records; each shard checks it once its
// alignments are known, see CheckShardLimit.)
void check_shard_options() {
  if (gp.gp_shards == 0) return;
  if (gp.gp_nbs != 0) option_error("\"--shard\" and \"", "-S", "\" cannot be used together");
  // A picture of one shard's alignments is no part of the whole run's.
  if (gp_dotplot_name[0]) option_error("\"--shard\" and \"", "-D", "\" cannot be used together");
  const int tens = gp.gp_sort_chunks;
  if (tens != 1 && tens != 3 && tens != 7) {
    char sort[16];
    snprintf(sort, sizeof sort, "%d", gp.gp_sort);
    option_error("\"--shard\" needs an -s order that keeps the first file's records in turn, and -s ", sort,
                 " mixes them (use a tens digit of 1, 3 or 7)");
  }
}

bool is(const char *argument, const char *short_name, const char *long_name) {
  return strcmp(argument, short_name) == 0 || strcmp(argument, long_name) == 0;
}

}  // namespace

void option_error(const char *prefix, const char *middle, const char *suffix) {
  quon_start_line();
  fprintf(stderr, "** ERROR:\n  %s%s%s\n", prefix, middle, suffix);
  print_usage(1);
}

void read_int_argument(int argc, char **argv, int *index, int *field, long low, long high) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  long v;
  if (!parse_long(value, &v, '\0'))
    option_error("\"", option, "\" is not followed by an integer or by an integer outside the range");
  if (v < low || v > high) option_error("\"", option, "\" is followed by an integer outside the range");
  *field = static_cast<int>(v);
}

void read_double_argument(int argc, char **argv, int *index, double *field, double low, double high) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  double v;
  // A value that is not a number entirely is refused rather than read as its
  // numeric prefix (or as 0), which would silently change a filter.
  if (!parse_double(value, &v, '\0')) option_error("\"", option, "\" is not followed by a double");
  if (std::isnan(v) || v < low || v > high) option_error("\"", option, "\" is followed by a double outside the range");
  *field = v;
}

void read_int_pair_argument(int argc, char **argv, int *index, int *field1, long low1, long high1, int *field2,
                            long low2, long high2) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  long first = 0, second = 0;
  const char *comma = strchr(value, ',');
  bool two = comma && parse_any_long(value, &first, ',') && parse_any_long(comma + 1, &second, '\0');
  if (!two) option_error("\"", option, "\" is not followed by an <int>,<int>");
  if (first < low1 || first > high1 || second < low2 || second > high2)
    option_error("\"", option, "\" is followed by integers  outside the range");
  *field1 = static_cast<int>(first);
  *field2 = static_cast<int>(second);
}

void print_usage(int status) {
  FILE *e = stderr;
  fputs("*  usage:\n", e);
  fputs("  quon [options] { file.mfas | file1.mfas file2.mfas }\n", e);
  fputs("      -h       display this Help screen\n", e);
  fputs("      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
        "                  1 : Display alignment positions + alignments + stats (default)\n"
        "                  2 : Display blast-like tabular output\n"
        "                  3 : Display light tabular output (better for post-processing)\n"
        "                  4 : Display BED file output\n"
        "                  5 : Display PSL file output\n"
        "                  6 : Display PAF file output\n"
        "                  7 : Display SAM file output\n"
        "                  8 : Display MAF file output\n",
        e);
  fputs("      -r <int>    0 : process forward (query) strand\n"
        "                  1 : process Reverse complement strand\n"
        "                  2 : process both forward and Reverse complement strands (default)\n",
        e);
  fputs("      -o <str> Output file\n", e);
  fputs("      -l       mask Lowercase regions (seed algorithm only)\n", e);
  fprintf(e,
          "      -s <int> Sort according to\n"
          "                  0 : alignment scores\n"
          "                  1 : entropy\n"
          "                  2 : mutual information (experimental)\n"
          "                  3 : both entropy and score\n"
          "                  4 : positions on the 1st file\n"
          "                  5 : positions on the 2nd file\n"
          "                  6 : alignment %% id\n"
          "                  7 : 1st file sequence %% id\n"
          "                  8 : 2nd file sequence %% id\n");
  fputs("                  10-18 : (0-8) + sort by first fasta chunks first\n"
        "                  20-28 : (0-8) + sort by second fasta chunks first\n"
        "                  30-38 : (0-8) + sort by both first/second chunks first\n",
        e);
  fputs("                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n"
        "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n"
        "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n"
        "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n"
        "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n",
        e);
  fputs("      -v       display the current Version\n", e);
  fputs(kSeparator, e);
  fputs("      -M <int> select a scoring Matrix (default 3):\n"
        "               [Match,Transversion,Transition],(Gopen,Gext)\n",
        e);
  const auto &c = gp.gp_preset_costs;
  const auto &g = gp.gp_preset_gaps;
  for (int p = 0; p < 4; p += 2) {
    fprintf(e, "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)  %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)\n", (long)p,
            (long)c[p][0], (long)c[p][1], (long)c[p][2], (long)g[p][0], (long)g[p][1], (long)(p + 1),
            (long)c[p + 1][0], (long)c[p + 1][1], (long)c[p + 1][2], (long)g[p + 1][0], (long)g[p + 1][1]);
  }
  fprintf(e, "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)\n", 4L, (long)c[4][0], (long)c[4][1],
          (long)c[4][2], (long)g[4][0], (long)g[4][1]);
  fputs("      -C <int>[,<int>[,<int>[,<int>]]]\n"
        "               reset match/mismatch/transistion/other Costs (penalties)\n"
        "               you can also give the 16 values of matrix (ACGT order)\n",
        e);
  fputs("      -G <int>,<int> reset Gap opening/extension penalties\n", e);
  fputs("      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n", e);
  fprintf(e, "      -X <int>  Xdrop threshold score (default %ld)\n", (long)gp.gp_xdrop);
  fprintf(e, "      -E <int>  E-value threshold (default %1.2g)\n", gp.gp_expectation);
  fprintf(e,
          "      -e <real> low complexity filter :\n"
          "                minimal allowed Entropy of trinucleotide distribution\n"
          "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
          gp.gp_entropy);
  fputs(kSeparator, e);
  fprintf(e, "      -O <int> limit number of Output alignments (default %ld)\n", (long)gp.gp_nbO);
  fprintf(e,
          "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
          "                 * use 0 to select the full first multi-fasta file\n",
          (long)gp.gp_nbs);
  fprintf(e,
          "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
          "               valid for single sequence comparison only (default %ld bp)\n",
          (long)gp.gp_tandems);
  fputs(kSeparator, e);
  fprintf(e,
          "      -p <str> seed Pattern(s)\n"
          "                 * use '#' for match\n"
          "                 * use '@' for match or transition\n"
          "                 * use '-' or '_' for joker\n"
          "                 * use ',' for seed separator (max: %ld seeds)\n"
          "                 - example with one seed :\n"
          "                    quon file.fas -p  \"#@#--##--#-##@#\"\n"
          "                 - example with two complementary seeds :\n"
          "                    quon file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n",
          32L);
  fputs("                 (default  \"", e);
  for (int i = 0; i < gp.nb_motifs; ++i)
    fprintf(e, "%s%c", gp.gp_motif[i] ? gp.gp_motif[i] : "", i == gp.nb_motifs - 1 ? '"' : ',');
  fputs(")\n", e);
  fprintf(e, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
          (long)gp.gp_hitcriterion);
  fputs(kSeparator, e);
  fprintf(e,
          "      -t <real> Trim out over-represented seeds codes\n"
          "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
          gp.gp_trim);
  fprintf(e, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", (long)gp.gp_alpha);
  fprintf(e, "      -i <int> Indel rate (%%)                  (default %ld%%)\n", (long)gp.gp_indels);
  fprintf(e, "      -m <int> Mutation rate (%%)               (default %ld%%)\n", (long)gp.gp_mutations);
  fputs(kSeparator, e);
  fprintf(e,
          "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
          "                     alignments (default <%ld,%ld>)\n",
          (long)gp.gp_window_min, (long)gp.gp_window_max);
  fprintf(e,
          "      -w <real> Window size coefficient for post-processing and grouping\n"
          "                alignments (default %g)\n"
          "                NOTE : -w 0 disables post-processing\n",
          gp.gp_window);
  fputs("      -P <int> number of Parallel worker threads (default: every processor available)\n", e);
  fputs("      -D <str> Dot plot of the alignments in an SVG file\n", e);
  fputs("      --shard <int>/<int> run only Shard I of N of the first file's records\n", e);
  quon_exit(status);
}

void ReadCommandLine(int argc, char **argv) {
  gv.gv_argc = argc;
  gv.gv_argv = argv;
  // No file is named yet: the fuzz target reads command line after command
  // line in one process, and the inputs of the earlier ones would fill the
  // table past its two entries and keep their FIFO probes open.
  for (int i = 0; i < named_count; ++i)
    if (named_inputs[i].probe >= 0) close(named_inputs[i].probe);
  named_count = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] != '-' || a[1] == '\0') {
      add_file(a);
      continue;
    }
    if (is(a, "-h", "--help")) {
      print_usage(0);
    } else if (is(a, "-d", "--display")) {
      read_int_argument(argc, argv, &i, &gp.gp_display, 0, 8);
    } else if (is(a, "-r", "--reverse")) {
      read_int_argument(argc, argv, &i, &gp.gp_reverse, 0, 2);
    } else if (is(a, "-l", "--lowercase")) {
      gp.gp_lowercase = 1;
    } else if (is(a, "-s", "--sort")) {
      read_sort(argc, argv, &i);
    } else if (is(a, "-o", "--output")) {
      if (i + 1 >= argc) option_error("\"", a, "\" found without filename");
      NoteOutputFile(argv[++i]);
    } else if (is(a, "-T", "--Tandems")) {
      read_int_argument(argc, argv, &i, &gp.gp_tandems, 0, 2147483647L);
    } else if (is(a, "-O", "--nbO")) {
      read_int_argument(argc, argv, &i, &gp.gp_nbO, 1, 2147483647L);
    } else if (is(a, "-S", "--nbs")) {
      read_int_argument(argc, argv, &i, &gp.gp_nbs, 0, 2147483647L);
    } else if (is(a, "-P", "--threads")) {
      read_int_argument(argc, argv, &i, &gp.gp_threads, 1, 2147483647L);
    } else if (strcmp(a, "--shard") == 0) {
      read_shard(argc, argv, &i);
    } else if (is(a, "-M", "--Matrix")) {
      load_preset(argc, argv, &i);
    } else if (is(a, "-C", "--Costs")) {
      read_costs(argc, argv, &i);
    } else if (is(a, "-G", "--Gaps")) {
      read_gaps(argc, argv, &i);
    } else if (is(a, "-X", "--Xdrop")) {
      read_int_argument(argc, argv, &i, &gp.gp_xdrop, 0, 100);
    } else if (is(a, "-E", "--Expectation")) {
      read_double_argument(argc, argv, &i, &gp.gp_expectation, 1e-100, 1e10);
    } else if (is(a, "-L", "--Lambda")) {
      read_lambda(argc, argv, &i);
    } else if (is(a, "-W", "--Windows")) {
      read_int_pair_argument(argc, argv, &i, &gp.gp_window_min, 0, 2147483647L, &gp.gp_window_max, 0,
                             2147483647L);
    } else if (is(a, "-w", "--window")) {
      read_double_argument(argc, argv, &i, &gp.gp_window, 0, 1e16);
    } else if (is(a, "-p", "--pattern")) {
      read_patterns(argc, argv, &i);
    } else if (is(a, "-c", "--hitcriterion")) {
      read_int_argument(argc, argv, &i, &gp.gp_hitcriterion, 1, 2);
    } else if (is(a, "-e", "--entropy")) {
      read_double_argument(argc, argv, &i, &gp.gp_entropy, 0, 6);
    } else if (is(a, "-t", "--trim")) {
      read_double_argument(argc, argv, &i, &gp.gp_trim, 0, 1e100);
    } else if (is(a, "-v", "--version")) {
      fprintf(stderr, "version %s\n", QUON_VERSION);
      quon_exit(0);
    } else if (is(a, "-m", "--mutations")) {
      read_int_argument(argc, argv, &i, &gp.gp_mutations, 0, 99);
    } else if (is(a, "-a", "--alpha")) {
      read_int_argument(argc, argv, &i, &gp.gp_alpha, 1, 99);
    } else if (is(a, "-i", "--indels")) {
      read_int_argument(argc, argv, &i, &gp.gp_indels, 0, 100);
    } else if (is(a, "-D", "--dotplot")) {
      if (i + 1 >= argc) option_error("\"", a, "\" found without filename");
      SetDotplotFile(argv[++i]);
    } else {
      option_error("\"", a, "\" is not a valid argument");
    }
  }
  if (gv.gv_nbfiles == 0) option_error("No file found", " ... ", "give at least one file ...");
  check_shard_options();
  OpenOutputFile();
  CheckDotplotFile();
}
