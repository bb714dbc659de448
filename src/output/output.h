// Output: the output driver with the line formats of every -d value, and the
// alignment text of -d 1.
#pragma once

#include <cstddef>
#include <string>

struct MA;

void display_MA_list(MA *head);

// The columns -d 9 can write, by the names blastn gives them in -outfmt 6;
// the first kBlastStandardColumns are its standard table, written unless
// --columns chooses others.
extern const char *const kBlastColumns[];
extern const int kBlastColumnCount;
inline constexpr int kBlastStandardColumns = 12;
// The number of the column named by the `length` bytes at `name`, -1 for
// none.
int BlastColumn(const char *name, size_t length);

// Flushes the output stream and checks that every write reached it; a failed
// write ends the process with a message naming the file.
void CheckOutputStream();

// Alignment text.
void display_alignment_MA(const unsigned char *s1, const unsigned char *s2, MA *ma);
void display_column(char letter1, long position1, char symbol, char letter2, long position2);
void display_flush();
void display_ungapped(int chunk, int reverse, const unsigned char *s1, int start1, const unsigned char *s2,
                      int start2, int length);
void display_left_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                              const unsigned char *s2, int p2, int len2);
void display_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                         const unsigned char *s2, int p2, int len2);
void display_right_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                               const unsigned char *s2, int p2, int len2);
// Pair symbol of two codes: '|', ':' or '.'.
char pair_symbol(unsigned char a, unsigned char b);

// Dot plot (-D): the alignments the output driver writes (the same list, the
// same -O cut) drawn in an SVG picture.
std::string DotplotSVG(const MA *head);
// Writes DotplotSVG, complete and on disk, to a pending file of the -D name
// (or straight into a -D that is no regular file, or through the descriptor
// it names), which takes its name with the -o file once the run has
// succeeded (a run that ends otherwise removes it); nothing without -D. A
// failure ends the process with DotplotWriteError: a message naming the
// file and status 1.
void WriteDotplot(const MA *head);
[[noreturn]] void DotplotWriteError(int error);
