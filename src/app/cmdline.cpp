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
#include <new>
#include <string>

#include "core/process.h"
#include "core/params.h"
#include "app/app.h"
#include "compare/compare.h"
#include "core/version.h"
#include "output/output.h"
#include "seeds/seeds.h"
#include "sort/sort.h"
#include "stats/stats.h"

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
  FileIdentity identity;
  bool regular;
  bool standard_input;
  int probe;  // the descriptor kept open (a FIFO's), -1 when there is none
};
NamedInput named_inputs[2];
int named_count = 0;

// A file name into a name field of gp, cut to its room.
void set_file_name(char *target, const char *source) {
  strncpy(target, source, 16383);
  target[16383] = '\0';
}

// "-" names standard input. It is checked, like a pipe, without reading a
// byte of it: the reader needs them all.
void add_file(const char *argument) {
  if (gv.gv_nbfiles >= 2) option_error("Too many files : \"", argument, "\" is the third one ...");
  char *name = gp.gp_filename[gv.gv_nbfiles];
  set_file_name(name, argument);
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
  named_inputs[named_count++] = {IdentityOf(st), regular, standard_input, kept ? probe : -1};
  NoteInputFile(probe);
  if (regular && !standard_input) close(probe);
  for (int i = 0; i + 1 < named_count; ++i) {
    const bool same_pipe = !regular && !named_inputs[i].regular && SameIdentity(named_inputs[i].identity, IdentityOf(st));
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
      option_error(" pattern \"", value, "\" weighs more than 64 bits (2 per '#', 1 per '@') and cannot be indexed");
}

void read_sort(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  read_int_argument(argc, argv, index, &gp.gp_sort, 0, 89);
  gp.gp_sort_chunks = gp.gp_sort / 10;
  if (gp.gp_sort % 10 == 9) option_error("\"", option, "\" is followed by integers outside the range");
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

// --columns LIST: blastn's names of the -d 9 columns, separated by commas,
// blanks or both, so that the words of blastn's own -outfmt "6 ..." can be
// given as they are.
void read_columns(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  constexpr int room = static_cast<int>(sizeof gp.gp_columns / sizeof gp.gp_columns[0]);
  const char *separators = ", \t";
  int count = 0;
  for (const char *p = value + strspn(value, separators); *p; p += strspn(p, separators)) {
    const size_t length = strcspn(p, separators);
    const int column = BlastColumn(p, length);
    if (column < 0) {
      std::string known;
      for (int k = 0; k < kBlastColumnCount; ++k) (known += k ? " " : "") += kBlastColumns[k];
      const std::string name(p, length);
      option_error("\"--columns\" names no column \"", name.c_str(), ("\": the columns are " + known).c_str());
    }
    if (count == room) {
      char most[16];
      snprintf(most, sizeof most, "%d", room);
      option_error("\"--columns\" names more than ", most, " columns");
    }
    gp.gp_columns[count++] = column;
    p += length;
  }
  if (count == 0) option_error("\"", option, "\" names no column");
  gp.gp_column_count = count;
}

void read_quiet(int, char **, int *) { gp.gp_quiet = 1; }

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
  // An alignment of one shard's records may lose its place to one of
  // another shard's on the second file.
  if (gp.gp_one_to_one) option_error("\"--shard\" and \"", "--one-to-one", "\" cannot be used together");
  // Nor can a comparison of one shard's records stand for the whole run's.
  for (int file = 0; file < kCompareFiles; ++file)
    if (gp.gp_compare_file[file][0])
      option_error("\"--shard\" and \"", kCompareOptions[file], "\" cannot be used together");
  const int tens = gp.gp_sort_chunks;
  if (tens != 1 && tens != 3 && tens != 7) {
    char sort[16];
    snprintf(sort, sizeof sort, "%d", gp.gp_sort);
    option_error("\"--shard\" needs an -s order that keeps the first file's records in turn, and -s ", sort,
                 " mixes them (use a tens digit of 1, 3 or 7)");
  }
}

}  // namespace

// The pieces quote words of the command line, names of files and records.
void option_error(const char *prefix, const char *middle, const char *suffix) {
  quon_start_line();
  fprintf(stderr, "** ERROR:\n  %s%s%s\n", QuotedInput(prefix).c_str(), QuotedInput(middle).c_str(),
          QuotedInput(suffix).c_str());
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

// ---------------------------------------------------------------------------
// The options, each once: the parser, the usage text and the tests that hold
// the manual page and the README against the program all read this table.

namespace {

void read_output(int argc, char **argv, int *index) {
  if (*index + 1 >= argc) option_error("\"", argv[*index], "\" found without filename");
  NoteOutputFile(argv[++*index]);
}

void read_dotplot(int argc, char **argv, int *index) {
  if (*index + 1 >= argc) option_error("\"", argv[*index], "\" found without filename");
  SetDotplotFile(argv[++*index]);
}

void read_one_to_one(int, char **, int *) { gp.gp_one_to_one = 1; }

void read_comparison_file(int argc, char **argv, int *index, int file) {
  if (*index + 1 >= argc) option_error("\"", argv[*index], "\" found without filename");
  SetComparisonFile(file, argv[++*index]);
}
void read_report(int argc, char **argv, int *index) { read_comparison_file(argc, argv, index, kReportText); }
void read_report_json(int argc, char **argv, int *index) { read_comparison_file(argc, argv, index, kReportJson); }
void read_vcf(int argc, char **argv, int *index) { read_comparison_file(argc, argv, index, kVariantFile); }

void read_dotplot_order(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *value = argv[++*index];
  if (strcmp(value, "file") == 0)
    gp.gp_dotplot_order = 0;
  else if (strcmp(value, "target") == 0)
    gp.gp_dotplot_order = 1;
  else
    option_error("\"", option, "\" is followed by neither file nor target");
}

void read_help(int, char **, int *) { print_usage(0); }

void read_version(int, char **, int *) {
  fprintf(stderr, "version %s\n", QUON_VERSION);
  quon_exit(0);
}

void read_lowercase(int, char **, int *) { gp.gp_lowercase = 1; }

// -O: a number, or auto (the limit chosen from the memory, a cut keeping the
// best-scoring alignments).
void read_limit(int argc, char **argv, int *index) {
  if (*index + 1 < argc && strcmp(argv[*index + 1], "auto") == 0) {
    ++*index;
    gp.gp_nbO_auto = 1;
    return;
  }
  read_int_argument(argc, argv, index, &gp.gp_nbO, 1, 2147483647L);
  gp.gp_nbO_auto = 0;
}

// The presets' costs, as -M lists them.
void help_matrix(FILE *e) {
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
}

// The patterns in force close the -p lines.
void help_patterns(FILE *e) {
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
}

// The presets: each sets what a user could set by hand, as the options it
// lists would, so that options given after it override it. The run report
// names the preset given last and what it set.
constexpr int kPresetWords = 12;
struct Preset {
  const char *name;
  const char *what;  // for the usage text and the report
  const char *options[kPresetWords];
};
// near: one 22-bit seed of five and six bases. On contigs against their
// reference and on two strains of one species (S. aureus USA300 contigs
// against COL, E. coli MG1655 against DH1) its alignments at E <= 1e-10
// cover 99.93 % and 100 % of the second-file bases the default's cover, in
// a third to a quarter of the time; a lighter seed finds more of what
// diverges more, a heavier one costs the index a larger table. Its -t 10
// trims the keys of repeats of many copies, whose seeds make most of its
// work on genomes rich in repeat families, while the single-copy seeds
// around each copy still find its counterpart: the bases covered stay
// (docs/benchmarks.md), the alignments between other copies go.
// far: three 20-bit seeds rich in transition positions, which keep more of
// a diverged homology per bit of key than matches do, and the reach and
// x-drop of 33 % mutations: 99.8 % of planted homologies at 30-40 %
// divergence found (the default: 73 %) for about twice the processor time.
// asm: contigs placed on a reference of their species as SAM: near's seed,
// no chance alignment of a short contig written as its place, and at most
// five alternative places a contig, as minimap2's -N 5 -p 0.8 (USA300
// contigs against COL: 283 secondary lines instead of 20,945, in a ninth of
// the time).
// All three are made for whole genomes or assemblies, whose alignments may
// number many millions (repeat families): each takes -O auto, so that no record loses
// its alignments to the order of the output while the memory holds them
// all. A preset for whole genomes lists it among its options.
const Preset kPresets[] = {
    {"near", "genomes of the same or close species (about 90 % identity or more)",
     {"-p", "#####-######", "-t", "10", "-O", "auto"}},
    {"far", "distant homologs (60 to 70 % identity)",
     {"-p", "####--@#@-#-@-@@@#,#@@#@@#@#@###,#@-#@#@----#-@@##@#", "-m", "33", "-X", "40", "-O", "auto"}},
    {"asm", "an assembly against a reference of its species",
     {"-p", "#####-######", "-E", "1e-10", "--secondaries", "5", "--secondary-ratio", "0.8", "-O", "auto"}},
};

void read_preset(int argc, char **argv, int *index) {
  const char *option = argv[*index];
  if (*index + 1 >= argc) missing_value(option);
  const char *name = argv[++*index];
  for (const Preset &preset : kPresets) {
    if (strcmp(name, preset.name) != 0) continue;
    // the preset's options, read as if they stood here
    char *given[kPresetWords + 1] = {};
    int n = 1;
    for (const char *o : preset.options)
      if (o) given[n++] = const_cast<char *>(o);
    for (int i = 1; i < n; ++i) {
      const CommandOption *o = FindCommandOption(given[i]);
      if (o->takes == Takes::kInt)
        read_int_argument(n, given, &i, &(gp.*o->field), o->low, o->high);
      else if (o->takes == Takes::kReal)
        read_double_argument(n, given, &i, &(gp.*o->real_field), o->real_low, o->real_high);
      else
        o->read(n, given, &i);
    }
    gp_preset_name = preset.name;
    return;
  }
  option_error("\"", option, "\" is followed by an unknown preset (near, far or asm)");
}

void help_presets(FILE *e) {
  fputs("      -x <str> preset of seeds and settings; options after it override it\n", e);
  for (const Preset &preset : kPresets) {
    fprintf(e, "                 %-4s : %s:\n                        ", preset.name, preset.what);
    for (const char *o : preset.options)
      if (o) fprintf(e, strpbrk(o, "#@") ? " '%s'" : " %s", o);
    fputc('\n', e);
  }
}

using P = ParameterRecord;

constexpr long kIntMax = 2147483647L;

}  // namespace

const CommandOption kCommandOptions[] = {
    {.letters = "-h", .name = "--help", .read = read_help,
     .help = "      -h       display this Help screen\n"},
    {.letters = "-d", .name = "--display", .takes = Takes::kInt, .value = "int", .low = 0, .high = 9,
     .field = &P::gp_display, .range = "0 to 9", .fallback = "1",
     .help = "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
             "                  1 : Display alignment positions + alignments + stats (default)\n"
             "                  2 : Display blast-like tabular output\n"
             "                  3 : Display light tabular output (better for post-processing)\n"
             "                  4 : Display BED file output\n"
             "                  5 : Display PSL file output\n"
             "                  6 : Display PAF file output\n"
             "                  7 : Display SAM file output\n"
             "                  8 : Display MAF file output\n"
             "                  9 : Display BLAST tabular output (blastn -outfmt 6)\n"},
    {.letters = "-r", .name = "--reverse", .takes = Takes::kInt, .value = "int", .low = 0, .high = 2,
     .field = &P::gp_reverse, .range = "0 to 2", .fallback = "2",
     .help = "      -r <int>    0 : process forward (query) strand\n"
             "                  1 : process Reverse complement strand\n"
             "                  2 : process both forward and Reverse complement strands (default)\n"},
    {.letters = "-o", .name = "--output", .takes = Takes::kOwn, .value = "file", .read = read_output,
     .fallback = "standard output", .help = "      -o <str> Output file\n"},
    {.letters = "-l", .name = "--lowercase", .read = read_lowercase, .fallback = "off",
     .help = "      -l       mask Lowercase regions (seed algorithm only)\n"},
    {.letters = "-s", .name = "--sort", .takes = Takes::kOwn, .value = "int", .read = read_sort,
     .range = "0 to 88", .fallback = "70",
     .help = "      -s <int> Sort according to\n"
             "                  0 : alignment scores\n"
             "                  1 : entropy\n"
             "                  2 : mutual information (experimental)\n"
             "                  3 : both entropy and score\n"
             "                  4 : positions on the 1st file\n"
             "                  5 : positions on the 2nd file\n"
             "                  6 : alignment %% id\n"
             "                  7 : 1st file sequence %% id\n"
             "                  8 : 2nd file sequence %% id\n"
             "                  10-18 : (0-8) + sort by first fasta chunks first\n"
             "                  20-28 : (0-8) + sort by second fasta chunks first\n"
             "                  30-38 : (0-8) + sort by both first/second chunks first\n"
             "                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n"
             "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n"
             "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n"
             "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n"
             "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n"},
    {.letters = "-v", .name = "--version", .read = read_version,
     .help = "      -v       display the current Version\n"},
    {.letters = "-M", .name = "--Matrix", .takes = Takes::kOwn, .value = "int", .read = load_preset,
     .range = "0 to 4", .fallback = "3", .section = true, .write_help = help_matrix},
    {.letters = "-C", .name = "--Costs", .takes = Takes::kOwn, .value = "int[,int[,int[,int]]]",
     .read = read_costs, .range = "-1000 to 1000", .fallback = "5,-4,-3,-4",
     .help = "      -C <int>[,<int>[,<int>[,<int>]]]\n"
             "               reset match/mismatch/transistion/other Costs (penalties)\n"
             "               you can also give the 16 values of matrix (ACGT order)\n"},
    {.letters = "-G", .name = "--Gaps", .takes = Takes::kOwn, .value = "int,int", .read = read_gaps,
     .range = "-1000 to 1000", .fallback = "-16,-4",
     .help = "      -G <int>,<int> reset Gap opening/extension penalties\n"},
    {.letters = "-L", .name = "--Lambda", .takes = Takes::kOwn, .value = "real,real", .read = read_lambda,
     .range = "1e-9 to 1e9", .fallback = "computed",
     .help = "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n"},
    {.letters = "-X", .name = "--Xdrop", .takes = Takes::kInt, .value = "int", .low = 0, .high = 100,
     .field = &P::gp_xdrop, .range = "0 to 100", .fallback = "25",
     .help = "      -X <int>  Xdrop threshold score (default %ld)\n"},
    {.letters = "-E", .name = "--Expectation", .takes = Takes::kReal, .value = "real", .real_low = 1e-100,
     .real_high = 1e10, .real_field = &P::gp_expectation, .range = "1e-100 to 1e10", .fallback = "10",
     .help = "      -E <int>  E-value threshold (default %1.2g)\n"},
    {.letters = "-e", .name = "--entropy", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 6,
     .real_field = &P::gp_entropy, .range = "0 (no filter) to 6", .fallback = "2.8",
     .help = "      -e <real> low complexity filter :\n"
             "                minimal allowed Entropy of trinucleotide distribution\n"
             "                ranging between 0 (no filter) and 6 (default %1.2f)\n"},
    {.letters = "-O", .name = "--nbO", .takes = Takes::kOwn, .value = "int", .field = &P::gp_nbO,
     .read = read_limit, .range = "1 to 2147483647, or auto", .fallback = "1000000", .section = true,
     .help = "      -O <int> limit number of Output alignments (default %ld)\n"
             "               or auto: as many as the memory holds, the best-scoring kept\n"},
    {.letters = "-S", .name = "--nbs", .takes = Takes::kInt, .value = "int", .low = 0, .high = kIntMax,
     .field = &P::gp_nbs, .range = "0 to 2147483647", .fallback = "0",
     .help = "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
             "                 * use 0 to select the full first multi-fasta file\n"},
    {.letters = "-T", .name = "--Tandems", .takes = Takes::kInt, .value = "int", .low = 0, .high = kIntMax,
     .field = &P::gp_tandems, .range = "0 to 2147483647", .fallback = "16",
     .help = "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
             "               valid for single sequence comparison only (default %ld bp)\n"},
    {.letters = "-p", .name = "--pattern", .takes = Takes::kOwn, .value = "patterns", .read = read_patterns,
     .fallback = "###-#@-##@##,###--#-#--#-###", .section = true, .write_help = help_patterns},
    {.letters = "-c", .name = "--hitcriterion", .takes = Takes::kInt, .value = "int", .low = 1, .high = 2,
     .field = &P::gp_hitcriterion, .range = "1 or 2", .fallback = "2",
     .help = "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n"},
    {.letters = "-t", .name = "--trim", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 1e100,
     .real_field = &P::gp_trim, .range = "0 (no trim) to 1e100", .fallback = "0.001", .section = true,
     .help = "      -t <real> Trim out over-represented seeds codes\n"
             "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n"},
    {.letters = "-a", .name = "--alpha", .takes = Takes::kInt, .value = "int", .low = 1,
     .high = QUON_ALPHA_MAX_PERCENT, .field = &P::gp_alpha, .range = "1 to 99", .fallback = "5",
     .help = "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n"},
    {.letters = "-i", .name = "--indels", .takes = Takes::kInt, .value = "int", .low = 0, .high = 100,
     .field = &P::gp_indels, .range = "0 to 100", .fallback = "8",
     .help = "      -i <int> Indel rate (%%)                  (default %ld%%)\n"},
    {.letters = "-m", .name = "--mutations", .takes = Takes::kInt, .value = "int", .low = 0, .high = 99,
     .field = &P::gp_mutations, .range = "0 to 99", .fallback = "25",
     .help = "      -m <int> Mutation rate (%%)               (default %ld%%)\n"},
    {.letters = "-W", .name = "--Windows", .takes = Takes::kIntPair, .value = "int,int", .low = 0,
     .high = kIntMax, .field = &P::gp_window_min, .field2 = &P::gp_window_max, .range = "0 to 2147483647",
     .fallback = "64,65536", .section = true,
     .help = "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
             "                     alignments (default <%ld,%ld>)\n"},
    {.letters = "-w", .name = "--window", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 1e16,
     .real_field = &P::gp_window, .range = "0 to 1e16", .fallback = "16",
     .help = "      -w <real> Window size coefficient for post-processing and grouping\n"
             "                alignments (default %g)\n"
             "                NOTE : -w 0 disables post-processing\n"},
    {.letters = "-P", .name = "--threads", .takes = Takes::kInt, .value = "int", .low = 1, .high = kIntMax,
     .field = &P::gp_threads, .range = "1 to 2147483647", .fallback = "the processors this process may run on",
     .unwritten = true,
     .help = "      -P <int> number of Parallel worker threads (default: every processor available)\n"},
    {.letters = "-D", .name = "--dotplot", .takes = Takes::kOwn, .value = "file", .read = read_dotplot,
     .help = "      -D <str> Dot plot of the alignments in an SVG file\n"},
    {.name = "--shard", .takes = Takes::kOwn, .value = "int/int", .read = read_shard, .range = "1 to 2147483647",
     .unwritten = true,
     .help = "      --shard <int>/<int> run only Shard I of N of the first file's records\n"},
    {.name = "--columns", .takes = Takes::kOwn, .value = "list", .read = read_columns,
     .fallback = "qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore",
     .help = "      --columns <str> Columns of -d 9 by blastn's names (default: the 12 of -outfmt 6)\n"},
    {.letters = "-q", .name = "--quiet", .read = read_quiet, .fallback = "off", .unwritten = true,
     .help = "      -q       Quiet: no progress dots and no run report\n"},
    {.name = "--best-per-query", .takes = Takes::kInt, .value = "int", .low = 1, .high = kIntMax,
     .field = &P::gp_best_per_query, .range = "1 to 2147483647", .fallback = "off", .section = true,
     .help = "      --best-per-query <int> keep the N best-scoring alignments of each record\n"
             "                     of the first file\n"},
    {.name = "--one-to-one", .read = read_one_to_one, .fallback = "off",
     .help = "      --one-to-one   keep the alignments that no better one covers for more\n"
             "                     than half of their bases on either file\n"},
    {.name = "--min-identity", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 100,
     .real_field = &P::gp_min_identity, .range = "0 to 100", .fallback = "off",
     .help = "      --min-identity <real> keep the alignments of at least this %% identity\n"},
    {.name = "--min-length", .takes = Takes::kInt, .value = "int", .low = 0, .high = kIntMax,
     .field = &P::gp_min_length, .range = "0 to 2147483647", .fallback = "off",
     .help = "      --min-length <int> keep the alignments of at least this many columns\n"},
    {.name = "--min-query-cover", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 100,
     .real_field = &P::gp_min_query_cover, .range = "0 to 100", .fallback = "off",
     .help = "      --min-query-cover <real> keep the alignments that span at least this %%\n"
             "                     of their record of the first file\n"},
    {.name = "--dotplot-order", .takes = Takes::kOwn, .value = "order", .read = read_dotplot_order,
     .range = "file or target", .fallback = "file",
     .help = "      --dotplot-order <str> the first file's records down the dot plot in file\n"
             "                     order, or by where their best alignment falls on the\n"
             "                     second file (target)\n"},
    {.letters = "-x", .name = "--preset", .takes = Takes::kOwn, .value = "name", .read = read_preset,
     .range = "near, far or asm", .write_help = help_presets},
    {.name = "--secondaries", .takes = Takes::kInt, .value = "int", .low = 0, .high = kIntMax,
     .field = &P::gp_secondaries, .range = "0 to 2147483647", .fallback = "off", .section = true,
     .help = "      --secondaries <int> keep at most N secondary alignments of each record of\n"
             "                     the first file (those over the bases of a better one)\n"},
    {.name = "--secondary-ratio", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 1,
     .real_field = &P::gp_secondary_ratio, .range = "0 to 1", .fallback = "off",
     .help = "      --secondary-ratio <real> keep the secondary alignments that score at least\n"
             "                     this fraction of the best alignment over their bases\n"},
    // The comparison's files change no byte of the output.
    {.name = "--report", .takes = Takes::kOwn, .value = "file", .read = read_report, .fallback = "off", .section = true,
     .unwritten = true,
     .help = "      --report <str> a report comparing the two files (bases aligned, identity,\n"
             "                     rearrangements, SNPs, indels) as text\n"},
    {.name = "--report-json", .takes = Takes::kOwn, .value = "file", .read = read_report_json, .fallback = "off",
     .unwritten = true,
     .help = "      --report-json <str> the same report as JSON\n"},
    {.name = "--vcf", .takes = Takes::kOwn, .value = "file", .read = read_vcf, .fallback = "off", .unwritten = true,
     .help = "      --vcf <str> the SNPs and indels of the one-to-one alignments in VCF, the\n"
             "                     second file as the reference (BGZF for a .gz name)\n"},
    {.name = "--mask-low-complexity", .takes = Takes::kReal, .value = "real", .real_low = 0, .real_high = 1000,
     .real_field = &P::gp_mask_low_complexity, .range = "0 to 1000", .fallback = "off", .section = true,
     .help = "      --mask-low-complexity <real> no seeds in windows of 64 bases whose\n"
             "                     trinucleotides repeat above this score (20 masks\n"
             "                     tandem arrays of units up to 12 bases; random\n"
             "                     bases score about 5)\n"},
};
const int kCommandOptionCount = static_cast<int>(sizeof kCommandOptions / sizeof kCommandOptions[0]);

const char *gp_preset_name = nullptr;

void PresetOptions(const char *name, const char *const **options, int *count) {
  for (const Preset &preset : kPresets) {
    if (strcmp(preset.name, name) != 0) continue;
    *options = preset.options;
    *count = 0;
    while (*count < kPresetWords && preset.options[*count]) ++*count;
    return;
  }
  *count = 0;
}

void print_usage(int status) {
  FILE *e = stderr;
  fputs("*  usage:\n", e);
  fputs("  quon [options] { file.mfas | file1.mfas file2.mfas }\n", e);
  for (const CommandOption &o : kCommandOptions) {
    if (o.section) fputs(kSeparator, e);
    if (o.write_help) {
      o.write_help(e);
    } else if (o.takes == Takes::kIntPair) {
      fprintf(e, o.help, static_cast<long>(gp.*o.field), static_cast<long>(gp.*o.field2));
    } else if (o.field) {
      fprintf(e, o.help, static_cast<long>(gp.*o.field));
    } else if (o.real_field) {
      fprintf(e, o.help, gp.*o.real_field);
    } else {
      fprintf(e, o.help, 0L);
    }
  }
  quon_exit(status);
}

const CommandOption *FindCommandOption(const char *argument) {
  for (const CommandOption &o : kCommandOptions)
    if ((o.letters && strcmp(argument, o.letters) == 0) || strcmp(argument, o.name) == 0) return &o;
  return nullptr;
}

void ReadCommandLine(int argc, char **argv) {
  gv.gv_argc = argc;
  gv.gv_argv = argv;
  free(gv.gv_argv_unwritten);
  gv.gv_argv_unwritten = quon_alloc_zero<char>(static_cast<size_t>(argc > 0 ? argc : 1), "gv_argv", "ReadCommandLine");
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
    const CommandOption *o = FindCommandOption(a);
    if (!o) option_error("\"", a, "\" is not a valid argument");
    const int at = i;
    switch (o->takes) {
      case Takes::kInt:
        read_int_argument(argc, argv, &i, &(gp.*o->field), o->low, o->high);
        break;
      case Takes::kReal:
        read_double_argument(argc, argv, &i, &(gp.*o->real_field), o->real_low, o->real_high);
        break;
      case Takes::kIntPair:
        read_int_pair_argument(argc, argv, &i, &(gp.*o->field), o->low, o->high, &(gp.*o->field2), o->low, o->high);
        break;
      case Takes::kNothing:
      case Takes::kOwn:
        o->read(argc, argv, &i);
        break;
    }
    if (o->unwritten)
      for (int k = at; k <= i; ++k) gv.gv_argv_unwritten[k] = 1;
  }
  if (gv.gv_nbfiles == 0) option_error("No file found", " ... ", "give at least one file ...");
  if (gp.gp_column_count > 0 && gp.gp_display != 9)
    option_error("\"--columns\" chooses the columns of ", "-d 9", " and of no other format");
  check_shard_options();
  if (gp.gp_dotplot_order != 0 && !gp_dotplot_name[0])
    option_error("\"--dotplot-order\" orders the records of a dot plot: it needs \"", "-D", "\"");
  OpenOutputFile();
  CheckDotplotFile();
  // (the names are compared through C++ strings)
  try {
    CheckComparisonFiles(CanWriteBgzf());
  } catch (const std::bad_alloc &) {
    quon_allocation_error("compare_files", "ReadCommandLine");
  }
}
