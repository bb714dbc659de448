// Placeholder: the command line.
#include "run/run.h"

void ReadCommandLine(int, char **) {}
void read_int_argument(int, char **, int *, int *, long, long) {}
void read_double_argument(int, char **, int *, double *, double, double) {}
void read_int_pair_argument(int, char **, int *, int *, long, long, int *, long, long) {}
void option_error(const char *, const char *, const char *) { quon_exit(1); }
void print_usage(int status) { quon_exit(status); }
