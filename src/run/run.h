// Run control: the command line, the run driver and the run report.
#pragma once

struct feature;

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

// ---------------------------------------------------------------------------
// Run driver and report.

int quon_main(int argc, char **argv);
void ProcessRecords(int pair);
// The passes of ProcessRecords on gp_threads workers, with the same results.
void ProcessRecordsParallel(int pair);
// One pass of a record on one strand: hits, alignments, grouping, filtering
// and the strand's sort, on the calling thread.
void StrandPass(feature *f);
void *StrandThread(void *record);
// Processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();
// Pieces of the record loop shared by its serial and parallel forms.
int PassThreshold(int record);
void CheckQueryLength(int record);
void PrepareStrand(feature *f, int reverse, int record, int threshold);
// Merges the two strands' lists of a record into the final list.
void MergeRecord(feature *forward, feature *reverse);
void StageBoundary(int k, const char *text);
void DisplayHeader();
void DisplayStatistics();
