// The alignment text of -d 1: blocks of at most 80 columns, each of five lines
// (labels of the first sequence, the first sequence, match symbols, the second
// sequence, labels of the second sequence) and an empty line.
#include <cstdio>
#include <cstring>

#include "align/align.h"
#include "align/walk.h"
#include "output/output.h"
#include "core/params.h"

namespace {

constexpr int BLOCK = 80;

// The block under construction, one per thread that writes entries; one
// byte past the 80 columns keeps each line a terminated string.
struct Block {
  int column = 0;
  char label1[BLOCK + 1] = {};
  char line1[BLOCK + 1] = {};
  char symbols[BLOCK + 1] = {};
  char line2[BLOCK + 1] = {};
  char label2[BLOCK + 1] = {};
};
thread_local Block block;

void put_label(char *line, int c, char letter, long position) {
  if (letter != '-' && position % 10 == 0) {
    char text[24];
    const int n = snprintf(text, sizeof text, "|%ld", position);
    // the bar stands on the labelled base; a label that cannot end inside
    // the block is left out rather than split
    if (c + (n - 1) <= BLOCK - 1) {
      memcpy(line + c, text, static_cast<size_t>(n));
      return;
    }
  }
  if (line[c] == 0) line[c] = ' ';
}

// A label still running at the block's end would be cut in the middle of its
// number; drop it whole, with the space before it.
void cut_label(char *line, int c) {
  if (line[c] == 0) return;
  int k = c - 1;
  while (k >= 0 && line[k] != ' ') --k;
  if (k < 0)
    line[0] = 0;
  else
    line[k] = 0;
}

// Position label of a base of the first sequence: forward coordinates on
// both strands, so that a reverse MA counts down.
inline long label1_of(int chunk, int reverse, int i) {
  return reverse ? static_cast<long>(gv.gv_data[0].chunksize[chunk]) - i : static_cast<long>(i) + 1;
}

// Every column of the path becomes one column of the block.
struct DisplayAction {
  int chunk;
  int reverse;
  void operator()(const MAColumn &c) const {
    const long pos1 = label1_of(chunk, reverse, c.q1);
    const long pos2 = static_cast<long>(c.q2) + 1;
    switch (c.kind) {
      case STEP_PAIR:
        display_column(gp_alphabet[c.c1], pos1, pair_symbol(c.c1, c.c2), gp_alphabet[c.c2], pos2);
        break;
      case STEP_S1_GAP:
        display_column(gp_alphabet[c.c1], pos1, ' ', '-', pos2);
        break;
      default:
        display_column('-', pos1, ' ', gp_alphabet[c.c2], pos2);
        break;
    }
  }
};

constexpr WalkNames DISPLAY_NAMES = {
    {"display_left_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()",
     "display_right_alignment_SG_Border_noflush()"},
    {"display_left_alignment_SG_Border_noflush", "display_alignment_SG_Border_noflush",
     "display_right_alignment_SG_Border_noflush"}};

void display_region(int kind, int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                    const unsigned char *s2, int p2, int len2) {
  DisplayAction action{chunk, reverse};
  WalkRegion(kind, DISPLAY_NAMES.piece[kind], DISPLAY_NAMES.bk_function[kind], s1, p1, len1, s2, p2, len2, action);
}

}  // namespace

char pair_symbol(unsigned char a, unsigned char b) {
  int x = a & 15, y = b & 15;
  if (x == 7) x = 3;
  if (y == 7) y = 3;
  if (x == y) return '|';
  return (x ^ y) == 2 ? ':' : '.';
}

void display_column(char letter1, long position1, char symbol, char letter2, long position2) {
  const int c = block.column;
  put_label(block.label1, c, letter1, position1);
  put_label(block.label2, c, letter2, position2);
  block.line1[c] = letter1;
  block.symbols[c] = symbol;
  block.line2[c] = letter2;
  block.column = c + 1;
  if (block.column == BLOCK) display_flush();
}

void display_flush() {
  const int c = block.column;
  if (c == 0) return;
  cut_label(block.label1, c);
  cut_label(block.label2, c);
  char *lines[5] = {block.label1, block.line1, block.symbols, block.line2, block.label2};
  FILE *out = output_stream();
  for (char *line : lines) {
    line[c] = 0;
    fputs(line, out);
    fputc('\n', out);
  }
  fputc('\n', out);
  for (char *line : lines) memset(line, 0, BLOCK + 1);
  block.column = 0;
}

void display_ungapped(int chunk, int reverse, const unsigned char *s1, int start1, const unsigned char *s2,
                      int start2, int length) {
  DisplayAction action{chunk, reverse};
  WalkPairs(s1, start1, s2, start2, length, action);
}

void display_left_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                              const unsigned char *s2, int p2, int len2) {
  display_region(REGION_LEFT, chunk, reverse, s1, p1, len1, s2, p2, len2);
}

void display_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                         const unsigned char *s2, int p2, int len2) {
  display_region(REGION_BETWEEN, chunk, reverse, s1, p1, len1, s2, p2, len2);
}

void display_right_alignment_SG_Border_noflush(int chunk, int reverse, const unsigned char *s1, int p1, int len1,
                                               const unsigned char *s2, int p2, int len2) {
  display_region(REGION_RIGHT, chunk, reverse, s1, p1, len1, s2, p2, len2);
}

void display_alignment_MA(const unsigned char *s1, const unsigned char *s2, MA *ma) {
  DisplayAction action{ma->chunk1, ma->reverse};
  WalkMA(s1, s2, 0, ma, DISPLAY_NAMES, action);
  display_flush();
}
