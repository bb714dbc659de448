// Run control: the command line, the run driver and the run report.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "core/params.h"

struct feature;
struct tuple_list;

// ---------------------------------------------------------------------------
// Command line.


void ReadCommandLine(int argc, char **argv);

// What follows an option on the command line.
enum class Takes { kNothing, kInt, kReal, kIntPair, kOwn };

// One option: how it is named and read, what its usage lines say, and the
// range and default that the manual page and the README state for it.
struct CommandOption {
  const char *letters = nullptr;  // "-d"; none for an option known by its long name alone
  const char *name = nullptr;     // "--display"
  Takes takes = Takes::kNothing;
  const char *value = nullptr;  // the value as the manual page names it: "int", "real,real", "file", ...
  long low = 0, high = 0;       // an integer's range, each of a pair's alike
  double real_low = 0, real_high = 0;
  int ParameterRecord::*field = nullptr;  // where an integer (a pair's first) goes
  int ParameterRecord::*field2 = nullptr;
  double ParameterRecord::*real_field = nullptr;
  // an option read its own way (kOwn), or one that takes nothing
  void (*read)(int argc, char **argv, int *index) = nullptr;
  const char *range = nullptr;     // as the manual page states it, when it has one
  const char *fallback = nullptr;  // the default, likewise
  bool section = false;            // its usage lines open a new group
  // changes no byte of the output: the command line of the SAM and MAF
  // headers leaves it out, value and all, so that the shards of a run and
  // runs on any number of threads write the same header
  bool unwritten = false;
  // its usage lines: a printf format given the value in force (the pair's
  // two values), or a writer of its own
  const char *help = nullptr;
  void (*write_help)(FILE *) = nullptr;
};
extern const CommandOption kCommandOptions[];
extern const int kCommandOptionCount;
// The option an argument names, by its letters or its long name; none for
// an argument that names no option.
const CommandOption *FindCommandOption(const char *argument);
// The preset the command line gave last (-x), none without one; and the
// options a preset stands for.
extern const char *gp_preset_name;
void PresetOptions(const char *name, const char *const **options, int *count);
void read_int_argument(int argc, char **argv, int *index, int *field, long low, long high);
void read_double_argument(int argc, char **argv, int *index, double *field, double low, double high);
void read_int_pair_argument(int argc, char **argv, int *index, int *field1, long low1, long high1,
                            int *field2, long low2, long high2);
[[noreturn]] void option_error(const char *prefix, const char *middle, const char *suffix);
// Writes the usage text to standard error and ends the process with `status`.
[[noreturn]] void print_usage(int status);
// -D: takes the dot plot file name and checks at once that it can be written.
void SetDotplotFile(const char *name);
// Once every file is named: refuses a dot plot file that is an input or the output.
void CheckDotplotFile();
// --report, --report-json and --vcf: keeps the name of file `file` (a
// CompareFile) and checks at once that it can be written; "-" is standard
// output.
void SetComparisonFile(int file, const char *name);
// Once every file is named: refuses a file of the comparison that is an
// input, the output, the dot plot or another of them, standard output while
// the alignments go there (or for two of them), and a .gz variant file when
// the build cannot write BGZF (`bgzf` false).
void CheckComparisonFiles(bool bgzf);

// ---------------------------------------------------------------------------
// The -o file: each -o is checked where it stands (not one of the sequence
// files, creatable); the last one is opened once the whole command line has
// been read. A regular file is written under a new name in its folder and
// takes its own name only at CommitNamedFiles, with the -D picture;
// DiscardOutputFile (called whenever the process ends otherwise) removes it.

// What tells two names of one file apart from two files: the device and
// the inode, as stat gives them.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};
inline FileIdentity IdentityOf(const struct stat &st) { return {st.st_dev, st.st_ino}; }
inline bool SameIdentity(FileIdentity a, FileIdentity b) { return a.device == b.device && a.inode == b.inode; }

void NoteOutputFile(const char *name);
void NoteInputFile(int fd);
void OpenOutputFile();
// Once the run has succeeded: the -o file complete and on disk, then it and
// the -D picture take their names together. A failure ends the process with
// a message naming the file and status 1.
void CommitNamedFiles();
void DiscardOutputFile();
// Forgets the files the command line named (for a harness that reads many
// command lines in one process).
void ForgetNamedFiles();

// ---------------------------------------------------------------------------
// Run driver and report.

int quon_main(int argc, char **argv);
void OpenClosedStandardStreams();
void ProcessRecords(int pair);
// The passes of ProcessRecords one after the other on the calling thread.
void ProcessRecordsInTurn(int pair);
// The passes of ProcessRecords on gp_threads workers, with the same results;
// in turn on the calling thread when the system refuses every worker's thread.
void ProcessRecordsParallel(int pair);
// One pass of a record on one strand: hits, alignments, grouping, filtering
// and the strand's sort, on the calling thread.
void StrandPass(feature *f);
// Alignment of a pass's finished tuple lists on other workers while the scan
// goes on (a strand record's `hand_over`). The lists head .. tail (linked
// through `next`, `tuples` tuples in all) leave the chain; their alignments
// join the strand's list in the order the lists were handed over, as if
// aligned here. Only for a record with a pipe.
void HandOverTupleLists(feature *f, tuple_list *head, int tuples, const unsigned char *s1, int len1,
                        const unsigned char *s2, int len2);
// Waits for every list handed over and takes their alignments back.
void FinishAlignments(feature *f);
// Processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();
// The most threads a run starts on a machine of that many processors: -P
// asks for at most this many (see kThreadsAlwaysAllowed).
constexpr int kThreadsAlwaysAllowed = 16;
int ThreadCap(int processors);
// Pieces of the record loop shared by its serial and parallel forms.
int64_t PassThreshold(int record);
// Whether a record can be indexed; a short selected record ends the run, a
// short one of a run over every record is skipped with a warning.
bool QueryIndexable(int record);
void PrepareStrand(feature *f, int reverse, int record, int64_t threshold);
// Frees the tuple pool of f, between two passes, when it has grown large.
void LetLargeTuplePoolGo(feature *f);
// Merges the two strands' lists of a record into the final list.
void MergeRecord(feature *forward, feature *reverse);
void StageBoundary(int k, const char *text);
void DisplayHeader();
void DisplayStatistics();
// Once the output is written: when the -O limit left alignments of the final
// list unwritten (gv_unwritten), one warning says how many of how many, which
// records of the first file lost some, and that a larger -O writes them.
// `written` is how many the output wrote.
void WarnUnwritten(long written);

// ---------------------------------------------------------------------------
// Shards (--shard I/N): the first file's records cut into N contiguous runs
// balanced by their total length, fixed by the record lengths alone.

// Records [*begin, *end) of shard `shard` (1-based) of `shards`.
void ShardRange(int nbchunks, const int *lengths, int shard, int shards, int *begin, int *end);
// Narrows the record loop and the progress line to this run's shard.
void SelectShard();
// Ends the run when the -O limit could have acted in the whole run.
void CheckShardLimit();
