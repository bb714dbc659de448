// The files of the command line (run/ only): each is checked as soon as it
// is met, and an output file is never one of the sequence files.
#pragma once

// A sequence file: the first or the second. Refuses a third file, a file that
// cannot be read and a file that is one of the -o files.
void add_file(const char *argument);
// A -o file: created at once when missing, refused when it is one of the
// sequence files; the last one receives the output.
void open_output(const char *name);
// Empties the -o files that existed before the run, once the whole command
// line is read and none of them can be an input any more.
void truncate_outputs();
