// Run control: the command line, the run driver and the run report.
#pragma once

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
// The -o file: each -o is checked where it stands (not one of the sequence
// files, creatable); the last one is opened once the whole command line has
// been read. A regular file is written under a new name in its folder and
// takes its own name only at CommitOutputFile; DiscardOutputFile (called
// whenever the process ends otherwise) removes it.

void NoteOutputFile(const char *name);
void NoteInputFile(int fd);
void OpenOutputFile();
void CommitOutputFile();
void DiscardOutputFile();

// ---------------------------------------------------------------------------
// Run driver and report.

int quon_main(int argc, char **argv);
void OpenClosedStandardStreams();
void ProcessRecords(int pair);
void *StrandThread(void *record);
void StageBoundary(int k, const char *text);
void DisplayHeader();
void DisplayStatistics();
