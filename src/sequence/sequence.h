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
