// PSL blocks: the gap-free blocks of an MA's path, one PSL column per call.
#include <cstdio>

#include "align/align.h"
#include "run/records.h"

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

void pair_column(BlockWalk &w, int q1, int q2) {
  if (w.size == 0) {
    w.start1 = q1;
    w.start2 = q2;
  }
  ++w.size;
}

void psl_column(void *context, int step, int q1, int q2, bool) {
  BlockWalk &w = *static_cast<BlockWalk *>(context);
  if (step == STEP_PAIR) {
    pair_column(w, q1, q2);
    return;
  }
  // a gap run closes the block before it, however long the run is
  if (w.size > 0) {
    if (w.mode != 4) write_block(w);
    ++w.count;
    w.size = 0;
  }
}

}  // namespace

void write_PSL_blocks(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, int mode) {
  BlockWalk w{mode, ma->left1, ma->left2, 0, 1, output_stream()};
  tuple *t = ma->tuples;
  if (t) {
    const int start1 = t->end2 - t->diag - t->size + offset1;
    const int start2 = t->end2 - t->size;
    if (start1 > ma->left1 && start2 > ma->left2)
      RegionPath(REGION_LEFT, "left_alignment_SG_PSL_Border()", "left_alignment_SG_PSL_Border", s1, start1,
                 start1 - ma->left1, s2, start2, start2 - ma->left2, psl_column, &w);
  }
  for (; t; t = t->next) {
    const int end1 = t->end2 - t->diag + offset1;
    const int end2 = t->end2;
    for (int k = t->size; k > 0; --k) pair_column(w, end1 - k, end2 - k);
    if (tuple *n = t->next) {
      const int next1 = n->end2 - n->diag - n->size + offset1;
      const int next2 = n->end2 - n->size;
      RegionPath(REGION_BETWEEN, "alignment_SG_PSL_Border_noflush()", "alignment_SG_PSL_Border", s1, end1,
                 next1 - end1, s2, end2, next2 - end2, psl_column, &w);
    } else if (ma->right1 > end1 && ma->right2 > end2) {
      RegionPath(REGION_RIGHT, "right_alignment_SG_PSL_Border()", "right_alignment_SG_PSL_Border_noflush", s1, end1,
                 ma->right1 - end1, s2, end2, ma->right2 - end2, psl_column, &w);
    }
  }
  if (mode == 4)
    fprintf(w.out, "%ld", static_cast<long>(w.count));
  else
    write_block(w);
}
