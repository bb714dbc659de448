// Filtering: the last say on which MAs of a strand stay, with the statistics
// that the output and the sort criteria read.
#include <algorithm>
#include <cstring>

#include "align/align.h"
#include "align/walk.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/params.h"
#include "stats/stats.h"

namespace {

inline int roll(int reg, int base) {
  return static_cast<int>(((static_cast<unsigned>(reg) << 2) | static_cast<unsigned>(base)) & 0xFC00003Fu);
}
inline bool valid(int reg) { return (static_cast<unsigned>(reg) & ~63u) == 0; }
// Folds case and takes U for T, so that identity ignores both.
inline int normalised(unsigned char code) {
  const int c = code & 15;
  return c == 7 ? 3 : c;
}

// The statistics of an MA, counted column by column along its path: the
// three rolling trinucleotide registers and the MA's and strand's counters.
struct StatsAction {
  int *reg1;
  int *reg2;
  int *reg_ident;
  MA *ma;
  feature *f;

  void pair(unsigned char a, unsigned char b, int q1, int q2) const {
    const int na = normalised(a), nb = normalised(b);
    if (na == nb) {
      *reg_ident = roll(*reg_ident, gp_code_base[a]);
      if (valid(*reg_ident)) ++f->triplets_match[*reg_ident];
    } else {
      *reg_ident = REGISTER_RESET;
      ++ma->mutations2[q2 % 3];
      ++ma->mutations1[q1 % 3];
      if ((na ^ nb) == 2)
        ++ma->transitions;
      else
        ++ma->transversions;
    }
    *reg1 = roll(*reg1, gp_code_base[a]);
    if (valid(*reg1)) ++f->triplets1[*reg1];
    *reg2 = roll(*reg2, gp_code_base[b]);
    if (valid(*reg2)) ++f->triplets2[*reg2];
    // AAA is left out of the joint table
    // and each cell met first is listed, for the measure and the clearing
    if (*reg1 >= 1 && *reg1 <= 63 && *reg2 >= 1 && *reg2 <= 63 && f->triplets_joint[*reg1][*reg2]++ == 0 &&
        f->joint_count < 64 * 64)
      f->joint_cells[f->joint_count++] = 64 * *reg1 + *reg2;
  }

  void operator()(const MAColumn &c) const {
    if (c.kind == STEP_PAIR) {
      pair(c.c1, c.c2, c.q1, c.q2);
      return;
    }
    // a base against a gap breaks identity runs but not the sequences' own
    // trinucleotides, which simply skip the gap
    *reg_ident = REGISTER_RESET;
    ++ma->gaps;
    if (c.kind == STEP_S1_GAP) {
      ++ma->q_base_insert;
      if (c.opening) ++ma->q_num_insert;
    } else {
      ++ma->t_base_insert;
      if (c.opening) ++ma->t_num_insert;
    }
  }
};

constexpr WalkNames STATS_NAMES = {
    {"left_alignment_SG_stats_Border()", "alignment_SG_stats_Border_noflush()", "right_alignment_SG_stats_Border()"},
    {"left_alignment_SG_stats_Border", "alignment_SG_stats_Border_noflush", "right_alignment_SG_stats_Border"}};

void stats_region(int kind, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2, int len2,
                  int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f) {
  StatsAction action{reg1, reg2, reg_ident, ma, f};
  WalkRegion(kind, STATS_NAMES.piece[kind], STATS_NAMES.bk_function[kind], s1, p1, len1, s2, p2, len2, action);
}

}  // namespace

void alignment_ungapped_stats(const unsigned char *s1, int p1, const unsigned char *s2, int p2, int n, int *reg1,
                              int *reg2, int *reg_ident, MA *ma, feature *f) {
  StatsAction action{reg1, reg2, reg_ident, ma, f};
  WalkPairs(s1, p1, s2, p2, n, action);
}

void alignment_SG_stats_Border_noflush(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                       int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f) {
  stats_region(REGION_BETWEEN, s1, p1, len1, s2, p2, len2, reg1, reg2, reg_ident, ma, f);
}

void right_alignment_SG_stats_Border(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                     int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f) {
  stats_region(REGION_RIGHT, s1, p1, len1, s2, p2, len2, reg1, reg2, reg_ident, ma, f);
}

void left_alignment_SG_stats_Border(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                    int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f) {
  stats_region(REGION_LEFT, s1, p1, len1, s2, p2, len2, reg1, reg2, reg_ident, ma, f);
}

void alignment_stats_MA(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, feature *f,
                        int full) {
  int reg1 = REGISTER_RESET, reg2 = REGISTER_RESET, reg_ident = REGISTER_RESET;
  StatsAction action{&reg1, &reg2, &reg_ident, ma, f};
  WalkMA(s1, s2, offset1, ma, STATS_NAMES, action, full != 0);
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
  // The joint table, one block of 64 x 64 cells behind its row pointers, is
  // left all 0 by the MA before: only the cells an MA meets are cleared.
  int *joint = f->triplets_joint[0];
  f->joint_count = 0;
  alignment_stats_MA(query, record2, 0, ma, f, 1);
  const double entropy =
      std::min({TripletEntropy(f->triplets1), TripletEntropy(f->triplets2), TripletEntropy(f->triplets_match)});
  ma->entropy = static_cast<float>(entropy);
  ma->mutual_information = static_cast<float>(TripletMutualInformationOfCells(joint, f->joint_cells, f->joint_count));
  for (int k = 0; k < f->joint_count; ++k) joint[f->joint_cells[k]] = 0;
  f->joint_count = 0;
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
