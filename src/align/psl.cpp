// PSL blocks: the gap-free blocks of an MA's path, one PSL column per call.
#include <cstdio>

#include "align/align.h"
#include "align/walk.h"
#include "core/params.h"

namespace {

struct BlockWalk {
  int mode;
  int start1;
  int start2;
  int size;
  int count;
  FILE *out;
};

void write_block(const BlockWalk &w) {
  long value = w.mode == 3 ? w.size : w.mode == 1 ? w.start1 : w.start2;
  fprintf(w.out, "%ld,", value);
}

// Pairs grow the block; a gap run closes the block before it, however long
// the run is.
struct BlockAction {
  BlockWalk &w;
  void operator()(const MAColumn &c) const {
    if (c.kind == STEP_PAIR) {
      if (w.size == 0) {
        w.start1 = c.q1;
        w.start2 = c.q2;
      }
      ++w.size;
      return;
    }
    if (w.size > 0) {
      if (w.mode != 4) write_block(w);
      ++w.count;
      w.size = 0;
    }
  }
};

constexpr WalkNames PSL_NAMES = {
    {"left_alignment_SG_PSL_Border()", "alignment_SG_PSL_Border_noflush()", "right_alignment_SG_PSL_Border()"},
    {"left_alignment_SG_PSL_Border", "alignment_SG_PSL_Border", "right_alignment_SG_PSL_Border_noflush"}};

}  // namespace

void write_PSL_blocks(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, int mode) {
  BlockWalk w{mode, ma->left1, ma->left2, 0, 1, output_stream()};
  BlockAction action{w};
  WalkMA(s1, s2, offset1, ma, PSL_NAMES, action);
  if (mode == 4)
    fprintf(w.out, "%ld", static_cast<long>(w.count));
  else
    write_block(w);
}
