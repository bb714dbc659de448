// Filtering: the last say on which MAs of a strand stay, with the statistics
// that the output and the sort criteria read.
#include <algorithm>
#include <cstring>

#include "align/align.h"
#include "postproc/postproc.h"
#include "run/feature.h"
#include "run/records.h"
#include "stats/stats.h"

void alignment_stats_MA(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, feature *f,
                        int full) {
  int reg1 = REGISTER_RESET, reg2 = REGISTER_RESET, reg_ident = REGISTER_RESET;
  tuple *t = ma->tuples;
  if (full && t) {
    const int start1 = t->end2 - t->diag - t->size + offset1;
    const int start2 = t->end2 - t->size;
    if (start1 > ma->left1 && start2 > ma->left2)
      left_alignment_SG_stats_Border(s1, start1, start1 - ma->left1, s2, start2, start2 - ma->left2, &reg1, &reg2,
                                     &reg_ident, ma, f);
  }
  for (; t; t = t->next) {
    const int end1 = t->end2 - t->diag + offset1;
    const int end2 = t->end2;
    alignment_ungapped_stats(s1, end1 - t->size, s2, end2 - t->size, t->size, &reg1, &reg2, &reg_ident, ma, f);
    if (!full) continue;
    if (tuple *n = t->next) {
      const int next1 = n->end2 - n->diag - n->size + offset1;
      const int next2 = n->end2 - n->size;
      alignment_SG_stats_Border_noflush(s1, end1, next1 - end1, s2, end2, next2 - end2, &reg1, &reg2, &reg_ident,
                                        ma, f);
    } else if (ma->right1 > end1 && ma->right2 > end2) {
      right_alignment_SG_stats_Border(s1, end1, ma->right1 - end1, s2, end2, ma->right2 - end2, &reg1, &reg2,
                                      &reg_ident, ma, f);
    }
  }
}

int filter_MA(feature *f, MA *ma, const unsigned char *query, const unsigned char *record2) {
  if (ma->score <= f->min_score) return 1;
  std::fill(ma->mutations1, ma->mutations1 + 3, 0);
  ma->transitions = ma->transversions = ma->gaps = 0;
  ma->q_base_insert = ma->t_base_insert = ma->q_num_insert = ma->t_num_insert = 0;
  std::fill(ma->mutations2, ma->mutations2 + 3, 0);
  memset(f->triplets1, 0, sizeof f->triplets1);
  memset(f->triplets2, 0, sizeof f->triplets2);
  memset(f->triplets_match, 0, sizeof f->triplets_match);
  // the joint table is one block of 64 x 64 cells behind its row pointers
  memset(f->triplets_joint[0], 0, 64 * 64 * sizeof(int));
  alignment_stats_MA(query, record2, 0, ma, f, 1);
  const double entropy =
      std::min({TripletEntropy(f->triplets1), TripletEntropy(f->triplets2), TripletEntropy(f->triplets_match)});
  ma->entropy = static_cast<float>(entropy);
  ma->mutual_information = static_cast<float>(TripletMutualInformation(f->triplets_joint[0]));
  return static_cast<double>(ma->entropy) < gp.gp_entropy ? 1 : 0;
}

void filter_MA_list(feature *f, const unsigned char *query, const unsigned char *codes2, const int *chunkstart) {
  auto must_go = [&](MA *ma) { return filter_MA(f, ma, query, codes2 + chunkstart[ma->chunk2]) != 0; };
  MA *head = f->MA_head;
  while (head && must_go(head)) {
    MA *next = head->next;
    FreeMA(head);
    head = next;
  }
  f->MA_head = head;
  if (!head) {
    f->MA_tail = nullptr;
    return;
  }
  MA *kept = head;
  for (MA *ma = head->next; ma;) {
    MA *next = ma->next;
    if (must_go(ma)) {
      FreeMA(ma);
    } else {
      kept->next = ma;
      kept = ma;
    }
    ma = next;
  }
  kept->next = nullptr;
  f->MA_tail = kept;
}
