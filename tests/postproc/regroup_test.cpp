// Grouping of a strand's MAs in windows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "align/align.h"
#include "postproc/postproc.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "testutil.h"

namespace {

class RegroupTest : public ::testing::Test {
 protected:
  feature *f = nullptr;

  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    gp.gp_max_cost = 5;
    gv.gv_delta = 6;
    gv.gv_data[1].size = 100000;
    InitFeature(&f);
  }
  void TearDown() override {
    FreeFeature(f);
  }

  // Appends an MA made of one tuple covering its whole extent
  // (lengths on the two sequences must agree).
  MA *add(int left1, int left2, int length, int64_t score, int chunk2 = 0) {
    MA *m = quon_alloc_zero<MA>(1, "ma", "test");
    m->left1 = left1;
    m->left2 = left2;
    m->right1 = left1 + length;
    m->right2 = left2 + length;
    m->score = score;
    m->chunk2 = chunk2;
    m->tuples = CreateTuple(m->right2, m->right2 - m->right1, length);
    if (f->MA_tail)
      f->MA_tail->next = m;
    else
      f->MA_head = m;
    f->MA_tail = m;
    return m;
  }

  std::vector<MA *> list() const {
    std::vector<MA *> mas;
    for (MA *m = f->MA_head; m; m = m->next) mas.push_back(m);
    return mas;
  }

  void windows(double coefficient, int low, int high) {
    gp.gp_window = coefficient;
    gp.gp_window_min = low;
    gp.gp_window_max = high;
  }
};

struct TupleView {
  int start1, start2, size;
  bool operator==(const TupleView &) const = default;
};

std::vector<TupleView> tuples_of(const MA *m) {
  std::vector<TupleView> v;
  for (const tuple *t = m->tuples; t; t = t->next) v.push_back({t->end2 - t->diag - t->size, t->end2 - t->size, t->size});
  return v;
}

TEST_F(RegroupTest, WindowSizesFollowTheCoefficient) {
  const struct {
    double coefficient;
    int low, high;
    int passes, last_size;
  } cases[] = {
      {0, 64, 65536, 0, -1}, {1, 64, 65536, 0, -1}, {2, 10, 40, 2, 21}, {16, 64, 65536, 3, 16401}, {2, 50, 40, 0, -1},
  };
  MA *a = add(100, 100, 100, 100);
  MA *b = add(210, 210, 90, 80);  // would merge with a under any window
  for (const auto &c : cases) {
    SCOPED_TRACE(c.coefficient);
    windows(c.coefficient, c.low, c.high);
    f->window_size = -1;
    f->nb_align_postpros = 0;
    f->nb_align_linked = 0;
    regroup_windows(f);
    EXPECT_EQ(f->window_size, c.last_size);
    if (c.passes == 0) {
      EXPECT_EQ(list(), (std::vector<MA *>{a, b}));
      EXPECT_EQ(f->nb_align_postpros, 0);
    } else {
      // the first pass merges; later passes see the merged MA alone
      EXPECT_EQ(f->nb_align_postpros, 2 + (c.passes - 1));
      EXPECT_EQ(f->nb_align_linked, 1);
      break;  // the list has changed for the remaining cases
    }
  }
}

// Same diagonal, 10 bases apart on both sequences: 100 + 80 - 16 - 0 - 50.
TEST_F(RegroupTest, NearbyMAsMergeWithTheLinkScore) {
  windows(2, 64, 100);
  MA *a = add(100, 100, 100, 100);
  add(210, 210, 90, 80);
  regroup_windows(f);
  ASSERT_EQ(list(), (std::vector<MA *>{a}));
  EXPECT_EQ(f->MA_tail, a);
  EXPECT_EQ(a->score, 114);
  EXPECT_EQ(a->left1, 100);
  EXPECT_EQ(a->left2, 100);
  EXPECT_EQ(a->right1, 300);
  EXPECT_EQ(a->right2, 300);
  EXPECT_EQ(tuples_of(a), (std::vector<TupleView>{{100, 100, 100}, {210, 210, 90}}));
  EXPECT_EQ(f->nb_align_linked, 1);
  EXPECT_EQ(f->nb_align_postpros, 2);
  EXPECT_GE(f->nb_grouping_tests, 1);
}

// The joined MA scores the whole sum, beyond the int range.
TEST_F(RegroupTest, MergedScoreOfTwoLargeMAsIsTheirWholeSum) {
  windows(2, 64, 100);
  MA *a = add(100, 100, 100, 1500000000);
  add(210, 210, 90, 1200000000);
  regroup_windows(f);
  ASSERT_EQ(list(), (std::vector<MA *>{a}));
  EXPECT_EQ(a->score, INT64_C(2700000000) - 16 - 50);
  EXPECT_EQ(a->right2, 300);
}

TEST_F(RegroupTest, DistantMAsStayApart) {
  windows(2, 64, 100);
  MA *a = add(100, 100, 100, 100);
  MA *b = add(240, 240, 90, 80);  // link score -36
  MA *single = add(500, 500, 50, 70, 1);  // a run of its own
  regroup_windows(f);
  EXPECT_EQ(list(), (std::vector<MA *>{a, b, single}));
  EXPECT_EQ(f->MA_tail, single);
  EXPECT_EQ(a->score, 100);
  EXPECT_EQ(b->score, 80);
  EXPECT_EQ(single->right2, 550);
  EXPECT_EQ(f->nb_align_linked, 0);
}

// Only MAs of one second-file record are grouped together.
TEST_F(RegroupTest, RunsAreGroupedSeparately) {
  windows(2, 64, 100);
  MA *a = add(100, 100, 100, 100, 0);
  MA *b = add(210, 210, 90, 80, 1);
  regroup_windows(f);
  EXPECT_EQ(list(), (std::vector<MA *>{a, b}));
  EXPECT_EQ(f->nb_align_linked, 0);
}

// p1's best customer c1 prefers p2: p1 leaves unmerged although c2, its
// second customer, would have taken it; p2 and c1 then merge.
TEST_F(RegroupTest, OnlyMutualBestPartnersMerge) {
  windows(2, 64, 100);
  MA *p1 = add(100, 100, 100, 200);  // end diagonal 0
  MA *p2 = add(121, 101, 100, 200);  // end diagonal 20
  MA *c1 = add(230, 210, 90, 300);   // start diagonal 20
  MA *c2 = add(210, 210, 90, 200);   // start diagonal 0
  (void)c1;
  regroup_windows(f);
  EXPECT_EQ(list(), (std::vector<MA *>{p1, p2, c2}));
  EXPECT_EQ(f->nb_align_linked, 1);
  EXPECT_EQ(p1->score, 200);
  EXPECT_EQ(p1->right2, 200);
  EXPECT_EQ(c2->score, 200);
  EXPECT_EQ(p2->score, 200 + 300 - 16 - 45);
  EXPECT_EQ(p2->right1, 320);
  EXPECT_EQ(p2->right2, 300);
}

// A merged MA re-enters the window and can itself be absorbed, even when it
// is the first MA of its run: the list must still link the runs.
TEST_F(RegroupTest, AbsorbedFirstMAOfARunLeavesTheListConsistent) {
  windows(2, 64, 100);
  MA *z = add(10, 10, 20, 40, 0);
  add(100, 100, 100, 1000, 1);    // a
  MA *y = add(150, 150, 100, 1000, 1);
  add(210, 210, 90, 1000, 1);     // b
  testing::internal::CaptureStderr();
  regroup_windows(f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(list(), (std::vector<MA *>{z, y}));
  EXPECT_EQ(f->MA_tail, y);
  EXPECT_EQ(f->nb_align_linked, 2);
  // a and b joined first (1000 + 1000 - 16 - 50), then y took them
  EXPECT_EQ(y->score, 1000 + 1934 - 16 - 750);
  EXPECT_EQ(y->left2, 150);
  EXPECT_EQ(y->right2, 300);
  EXPECT_EQ(tuples_of(y), (std::vector<TupleView>{{150, 150, 100}, {250, 250, 50}}));
}

TEST_F(RegroupTest, RunsWithoutGapExtensionCostStillEnd) {
  windows(2, 64, 100);
  gp.gp_gap_extend = 0;
  MA *a = add(100, 100, 100, 100);
  add(210, 210, 90, 80);
  regroup_windows(f);
  EXPECT_EQ(list(), (std::vector<MA *>{a}));
  EXPECT_EQ(a->score, 114);
}


// The entering steps of a window pass, so that the tables can be examined
// before anything leaves the window.
list_MA *enter(feature *f, MA *m) {
  list_MA *e = window_enter(f, m);
  window_linker(e, f);
  return e;
}

TEST_F(RegroupTest, AProducerKeepsItsFourBestCustomers) {
  MA *p = add(100, 100, 100, 200);
  MA *c[6] = {};
  for (int k = 1; k <= 5; ++k) c[k] = add(200 + 2 * k, 200 + 2 * k, 50, 200);  // link 384 - 10k
  f->T = avltree{};
  f->Q = queue_MA{nullptr, nullptr};
  list_MA *ep = enter(f, p);
  list_MA *ec[6] = {};
  for (int k : {5, 4, 3, 2, 1}) ec[k] = enter(f, c[k]);
  const table_MA &best = *ep->customer;
  ASSERT_EQ(best.count, 4);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(best.partner[k - 1], ec[k]);
    EXPECT_EQ(best.score[k - 1], 384 - 10 * k);
    EXPECT_EQ(ec[k]->producer->count, 1);
    EXPECT_EQ(ec[k]->producer->partner[0], ep);
  }
  EXPECT_EQ(ec[5]->producer->count, 0);
  clear_tree(f);
  EXPECT_EQ(f->T.root, nullptr);
  EXPECT_EQ(f->Q.head, nullptr);
}

// Where a link is only just worth it: one point above the larger of the two
// scores it is proposed, at that score it is not, on the producer's end
// diagonal and beside it, apart and overlapping, the smaller score on either
// side. The linker looks only at the right ends it can reach: the edge of
// that reach must fall where the link score says, in both ways of walking.
TEST_F(RegroupTest, ALinkJustAboveTheLargerScoreIsProposedAndOneAtItIsNot) {
  // c ends at (20100, 20100) on diagonal 0; m starts g1 and g2 bases after
  // it. Link score less the larger score: smaller - 16 - 4 |g1 - g2| - 5
  // |min(g1, g2)|. Ends more than N - 1 = 131072 / 13 - 1 bases apart on
  // either sequence are never linked.
  const struct Case {
    const char *name;
    int g1, g2;
    int64_t producer, customer;
    int64_t link;  // the link score proposed, 0 for none
  } cases[] = {
      {"gap 17, the customer the smaller", 17, 17, 300, 102, 301},
      {"gap 17, the customer at the edge", 17, 17, 300, 101, 0},
      {"gap 17, the producer the smaller", 17, 17, 102, 300, 301},
      {"gap 17, the producer at the edge", 17, 17, 101, 300, 0},
      {"first gap 3 longer", 20, 17, 300, 114, 301},
      {"first gap 3 longer, at the edge", 20, 17, 300, 113, 0},
      {"second gap 3 longer", 17, 20, 114, 300, 301},
      {"second gap 3 longer, at the edge", 17, 20, 113, 300, 0},
      {"overlap of 17", -17, -17, 300, 102, 301},
      {"overlap of 17, at the edge", -17, -17, 300, 101, 0},
      {"overlap of 17 and 20", -17, -20, 129, 300, 301},
      {"overlap of 17 and 20, at the edge", -17, -20, 128, 300, 0},
      {"overlap of N - 1", -10081, -10081, 60000, 100000, 109579},
      {"overlap of N on the second sequence", -10081, -10082, 60000, 100000, 0},
      {"overlap of N on the first sequence", -10082, -10081, 60000, 100000, 0},
  };
  for (int scan : {0, 1}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(k.name) + (scan ? ", every MA" : ", within reach"));
      gp.gp_grouping_scan = scan;
      MA *c = add(20000, 20000, 100, k.producer);
      MA *m = add(20100 + k.g1, 20100 + k.g2, 60, k.customer);
      list_MA *ec = enter(f, c);
      list_MA *em = enter(f, m);
      EXPECT_EQ(em->producer->count, k.link ? 1 : 0);
      EXPECT_EQ(ec->customer->count, k.link ? 1 : 0);
      EXPECT_EQ(em->producer->score[0], k.link);
      EXPECT_EQ(f->nb_grouping_tests, 3);  // c meets itself; m meets itself and c
      clear_tree(f);
      FreeFeature(f);
      InitFeature(&f);
    }
  }
}

// The MA lists of a tandem repeat: many MAs ending on the same diagonals and
// at the same places, equal scores, equal distances from a start diagonal on
// both sides, the same MA twice. Grouped once by looking at every MA of every
// diagonal of the band and once by looking only at those within reach, they
// give the same MAs, the same counters and the same messages.
TEST_F(RegroupTest, BothWaysOfWalkingTheBandGroupAlike) {
  struct Result {
    std::vector<std::vector<int64_t>> mas;
    int64_t tests, linked, postpros;
    std::string messages;
    bool operator==(const Result &) const = default;
  };
  auto group = [&](int scan, uint32_t seed) {
    std::mt19937 rng(seed);
    gp.gp_grouping_scan = scan;
    const int period = 2 + static_cast<int>(rng() % 3);
    const int cost = 1 + static_cast<int>(rng() % 3);
    windows(rng() % 2 ? 16 : 3, rng() % 2 ? 64 : 20, 20000);
    for (int run = 0; run < 2; ++run) {
      const int n = 20 + static_cast<int>(rng() % 200);
      for (int k = 0; k < n; ++k) {
        // starts on a coarse grid, diagonals a few periods apart
        const int left2 = 10 * static_cast<int>(rng() % 60);
        const int left1 = left2 + period * (static_cast<int>(rng() % 9) - 4) + 300;
        const int length = 10 * (1 + static_cast<int>(rng() % 6));
        const int64_t score = length * cost + 10 * static_cast<int>(rng() % 3);
        const int copies = rng() % 8 == 0 ? 2 : 1;
        const bool shifted = rng() % 4 == 0;
        for (int copy = 0; copy < copies; ++copy) {
          MA *m = add(left1, left2, length, score, run);
          if (!shifted) continue;
          // the second half a period off the first half's diagonal
          const int half = length / 2;
          free(m->tuples);
          m->right1 += period;
          m->tuples = CreateTuple(left2 + half, left2 - left1, half);
          m->tuples->next = CreateTuple(left2 + length, left2 - left1 - period, length - half);
        }
      }
    }
    Result r;
    testing::internal::CaptureStderr();
    regroup_windows(f);
    r.messages = testing::internal::GetCapturedStderr();
    for (MA *m : list()) {
      std::vector<int64_t> v = {m->left1, m->left2, m->right1, m->right2, m->score, m->chunk2};
      for (const tuple *t = m->tuples; t; t = t->next) v.insert(v.end(), {t->end2, t->diag, t->size});
      r.mas.push_back(v);
    }
    r.tests = f->nb_grouping_tests;
    r.linked = f->nb_align_linked;
    r.postpros = f->nb_align_postpros;
    FreeFeature(f);
    InitFeature(&f);
    return r;
  };
  int64_t merges = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const Result every = group(1, seed);
    const Result within = group(0, seed);
    EXPECT_TRUE(every == within);
    EXPECT_EQ(every.messages, "");
    EXPECT_GT(every.tests, every.postpros);
    merges += every.linked;
  }
  EXPECT_GT(merges, 500) << merges;
}

// Many MAs of several runs, realistic and overscored ones mixed: whatever is
// merged, the list stays a list of sound MAs and every merge removes one MA.
TEST_F(RegroupTest, RandomListsStaySound) {
  std::mt19937 rng(7);
  long merges = 0;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 40; ++round) {
    windows(round % 2 ? 16 : 3, round % 3 ? 64 : 10, 20000);
    int count = 0;
    for (int run = 0; run < 3; ++run) {
      int n = 1 + static_cast<int>(rng() % 40);
      for (int k = 0; k < n; ++k) {
        int left2 = static_cast<int>(rng() % 3000);
        int left1 = left2 + static_cast<int>(rng() % 40) - 20 + 500;
        int length = 10 + static_cast<int>(rng() % 200);
        int score = round % 4 == 3 ? length * 20 : length / 2 + static_cast<int>(rng() % 50);
        MA *m = add(left1, left2, 0, score, run);
        // a chain of two or three tuples drifting along nearby diagonals
        m->right1 = left1, m->right2 = left2;
        tuple *last = nullptr;
        free(m->tuples);
        m->tuples = nullptr;
        int parts = 1 + static_cast<int>(rng() % 3);
        for (int t = 0; t < parts; ++t) {
          int gap1 = t ? static_cast<int>(rng() % 6) : 0, gap2 = t ? static_cast<int>(rng() % 6) : 0;
          int size = length / parts;
          m->right1 += gap1 + size;
          m->right2 += gap2 + size;
          tuple *x = CreateTuple(m->right2, m->right2 - m->right1, size);
          (last ? last->next : m->tuples) = x;
          last = x;
        }
        ++count;
      }
    }
    f->nb_align_linked = 0;
    regroup_windows(f);
    merges += f->nb_align_linked;
    std::vector<MA *> mas = list();
    ASSERT_FALSE(mas.empty());
    EXPECT_EQ(f->MA_tail, mas.back());
    EXPECT_EQ(static_cast<long>(mas.size()), count - f->nb_align_linked);
    int chunk = 0;
    for (MA *m : mas) {
      EXPECT_GE(m->chunk2, chunk);
      chunk = m->chunk2;
      ASSERT_NE(m->tuples, nullptr);
      int end1 = m->left1, end2 = m->left2;
      for (const tuple *t = m->tuples; t; t = t->next) {
        EXPECT_GE(t->size, 0);
        EXPECT_GE(t->end2 - t->diag - t->size, end1);
        EXPECT_GE(t->end2 - t->size, end2);
        end1 = t->end2 - t->diag;
        end2 = t->end2;
      }
      EXPECT_LE(end1, m->right1);
      EXPECT_LE(end2, m->right2);
    }
    for (MA *m : mas) FreeMA(m);
    f->MA_head = f->MA_tail = nullptr;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(merges, 100) << merges;
}

// The splice point of two tuple chains: the pair of tuples with the smallest
// gap area, an overlap trimmed from the customer's side.
TEST_F(RegroupTest, ChainsAreSplicedAtTheSmallestGap) {
  struct Piece {
    int start, size;
  };
  const struct Case {
    const char *name;
    std::vector<Piece> producer, customer;
    std::vector<TupleView> joined;
  } cases[] = {
      {"overlap trimmed",
       {{100, 50}, {160, 40}},
       {{170, 50}, {230, 30}},
       {{100, 100, 50}, {160, 160, 40}, {200, 200, 20}, {230, 230, 30}}},
      {"smaller later gap wins",
       {{100, 50}, {180, 10}},
       {{160, 10}, {195, 55}},
       {{100, 100, 50}, {180, 180, 10}, {195, 195, 55}}},
  };
  windows(2, 64, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MA *mas[2];
    const std::vector<Piece> *chains[2] = {&c.producer, &c.customer};
    for (int k = 0; k < 2; ++k) {
      const std::vector<Piece> &pieces = *chains[k];
      int start = pieces.front().start, end = pieces.back().start + pieces.back().size;
      mas[k] = add(start, start, end - start, 1000);
      free(mas[k]->tuples);
      tuple **slot = &mas[k]->tuples;
      for (const Piece &p : pieces) {
        *slot = CreateTuple(p.start + p.size, 0, p.size);
        slot = &(*slot)->next;
      }
    }
    regroup_windows(f);
    ASSERT_EQ(list(), (std::vector<MA *>{mas[0]}));
    EXPECT_EQ(tuples_of(mas[0]), c.joined);
    EXPECT_EQ(mas[0]->right2, c.customer.back().start + c.customer.back().size);
    FreeMA(mas[0]);
    f->MA_head = f->MA_tail = nullptr;
  }
}

}  // namespace
