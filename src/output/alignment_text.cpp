// Placeholder: the alignment text.
#include "output/output.h"
#include "run/run.h"

void display_alignment_MA(const unsigned char *, const unsigned char *, MA *) {}
void display_column(char, long, char, char, long) {}
void display_flush() {}
void display_ungapped(int, int, const unsigned char *, int, const unsigned char *, int, int) {}
void display_left_alignment_SG_Border_noflush(int, int, const unsigned char *, int, int, const unsigned char *, int, int) {}
void display_alignment_SG_Border_noflush(int, int, const unsigned char *, int, int, const unsigned char *, int, int) {}
void display_right_alignment_SG_Border_noflush(int, int, const unsigned char *, int, int, const unsigned char *, int, int) {}
char pair_symbol(unsigned char, unsigned char) { return '.'; }
