// Chain alignment driver: joining, dropping, overlap trimming, the -O limit,
// and the low-complexity measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/align.h"
#include "core/feature.h"
#include "core/params.h"
#include "tuples/pool.h"
#include "testutil.h"

namespace {

// Reproducible bases without long repeats.
std::string RandomBases(int n, uint32_t seed) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    s += "ACGT"[(seed >> 28) & 3];
  }
  return s;
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    gv.gv_delta = 6;
    gv.gv_rho = 40;
    gv.gv_rho_delta = 47;
    InitFeature(&f);
    f->diagonal_offset = 0;
    f->min_score = 0;
  }
  void TearDown() override {
    if (list) {
      ReleaseTupleList(list);
      list = nullptr;
    }
    FreeFeature(f);
  }

  // Appends a tuple covering [b1, b1 + size) on s1 and [b2, b2 + size) on s2.
  void Add(int b1, int b2, int size) {
    if (!list) list = PoolTupleList(TuplePoolOf(f));
    tuple *t = PoolTuple(TuplePoolOf(f), b2 + size, (b2 + size) - (b1 + size) + f->diagonal_offset, size);
    tuple **slot = &list->tuples;
    while (*slot) slot = &(*slot)->next;
    *slot = t;
  }

  void Align(const std::vector<unsigned char> &s1, const std::vector<unsigned char> &s2) {
    AlignTupleList(list, s1.data(), (int)s1.size(), s2.data(), (int)s2.size(), f);
  }

  std::vector<MA *> MAs() const {
    std::vector<MA *> out;
    for (MA *ma = f->MA_head; ma; ma = ma->next) out.push_back(ma);
    return out;
  }

  static int Count(const MA *ma) {
    int n = 0;
    for (tuple *t = ma->tuples; t; t = t->next) ++n;
    return n;
  }

  feature *f = nullptr;
  tuple_list *list = nullptr;
};

TEST_F(ChainTest, OneTupleBelowThresholdIsStillExtended) {
  const std::string text = RandomBases(60, 7);
  auto s1 = Codes(text), s2 = Codes(text);
  f->min_score = 100;
  f->reverse = 1;
  f->scan_chunk = 4;
  f->query_chunk = 2;
  Add(20, 20, 12);  // 60 on its own
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  const MA *ma = mas[0];
  // Both ends grow to the ends of the records: 20 bases left, 28 right.
  EXPECT_EQ(ma->left1, 0);
  EXPECT_EQ(ma->left2, 0);
  EXPECT_EQ(ma->right1, 60);
  EXPECT_EQ(ma->right2, 60);
  EXPECT_EQ(ma->score, 300);
  EXPECT_EQ(ma->reverse, 1);
  EXPECT_EQ(ma->chunk1, 2);
  EXPECT_EQ(ma->chunk2, 4);
  EXPECT_EQ(f->nb_align_detected, 1);
  EXPECT_EQ(list->tuples, nullptr);
}

TEST_F(ChainTest, ExtensionNeverPassesTheReach) {
  // 200 identical bases; the tuple in the middle can grow only R bases a side.
  const std::string text = RandomBases(200, 11);
  auto s1 = Codes(text), s2 = Codes(text);
  f->diagonal_offset = 200;  // every tuple's diagonal carries it; the MA's does not
  Add(90, 90, 20);
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(mas[0]->left1, 90 - 47);
  EXPECT_EQ(mas[0]->left2, 90 - 47);
  EXPECT_EQ(mas[0]->right1, 110 + 47);
  EXPECT_EQ(mas[0]->right2, 110 + 47);
  EXPECT_EQ(mas[0]->score, 5 * (20 + 2 * 47));
  EXPECT_EQ(mas[0]->tuples->diag, 0);
}

TEST_F(ChainTest, WeakSegmentClosedInsideTheWalkIsDropped) {
  // A (20 points) is followed by B across 30 transversions: no join. A is
  // weaker and at the threshold, so it is dropped although 30 identical bases
  // to its left would have lifted it far above.
  std::string t1 = RandomBases(200, 3);
  t1.replace(40, 30, std::string(30, 'A'));
  std::string t2 = t1;
  t2.replace(40, 30, std::string(30, 'C'));
  auto s1 = Codes(t1), s2 = Codes(t2);
  f->min_score = 20;
  Add(30, 30, 4);   // A: o = 20
  Add(80, 80, 12);  // B: J = 60
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  ASSERT_EQ(Count(mas[0]), 1);
  EXPECT_EQ(mas[0]->tuples->end2, 92);
  EXPECT_GE(mas[0]->left1, 60);
}

TEST_F(ChainTest, WeakTupleIsDroppedAndTheSegmentGoesOn) {
  // nxt sits on a far diagonal in a planted copy: closed alone it would pass
  // the threshold, but its own score does not, so it is dropped unextended;
  // A then joins C.
  std::string t1 = RandomBases(300, 5);
  std::string t2 = t1;
  for (int k = 0; k < 24; ++k) t2[50 + k] = t1[150 + k];
  auto s1 = Codes(t1), s2 = Codes(t2);
  f->min_score = 60;
  Add(20, 20, 20);    // A: 100
  Add(160, 60, 4);    // nxt: 20, diagonal -100
  Add(90, 90, 20);    // C: 100, out of reach of A for a skip (gap 50 > rho 40)
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  ASSERT_EQ(Count(mas[0]), 2);
  EXPECT_EQ(mas[0]->tuples->end2, 40);
  EXPECT_EQ(mas[0]->tuples->next->end2, 110);

  // The planted copy alone does make an alignment: the drop above was not
  // for want of similarity.
  TearDown();
  SetUp();
  f->min_score = 60;
  Add(160, 60, 4);
  Align(s1, s2);
  EXPECT_EQ(MAs().size(), 1u);
}

TEST_F(ChainTest, SameDiagonalTuplesJoinWithTheirBridge) {
  const std::string text = RandomBases(80, 9);
  auto s1 = Codes(text), s2 = Codes(text);
  Add(20, 20, 12);
  Add(40, 40, 12);
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  ASSERT_EQ(Count(mas[0]), 2);
  // 80 identical bases: both tuples, the 8-base bridge and both ends, which
  // reach the ends of the records (the last base has no successor to read).
  EXPECT_EQ(mas[0]->score, 5 * 80);
  EXPECT_EQ(mas[0]->left1, 0);
  EXPECT_EQ(mas[0]->right2, 80);
}

TEST_F(ChainTest, OverlappingTuplesLoseTheLargerOverlap) {
  // A on diagonal 0 over [20, 40); B on diagonal -2, starting at 38 on s1 and
  // 36 on s2: overlaps of 2 and 4. The periodic stretch lets both match.
  std::string t1 = RandomBases(100, 13);
  t1.replace(36, 6, "ACACAC");
  std::string t2 = t1.substr(0, 36) + t1.substr(38) + "GG";
  auto s1 = Codes(t1), s2 = Codes(t2);
  Add(20, 20, 20);
  Add(38, 36, 20);
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  ASSERT_EQ(Count(mas[0]), 2);
  const tuple *a = mas[0]->tuples, *b = a->next;
  EXPECT_EQ(a->end2, 36);
  EXPECT_EQ(a->size, 16);
  EXPECT_EQ(a->diag, 0);
  EXPECT_EQ(b->end2, 56);
  EXPECT_EQ(b->size, 16);
  EXPECT_EQ(b->diag, -2);
}

TEST_F(ChainTest, OLimitRaisesTheThresholdOnce) {
  // Blocks flanked by bases that mismatch on every diagonal: each alignment
  // scores exactly its block. A sixth, weaker one comes after the raise.
  gp.gp_nbO = 3;
  gp.gp_entropy = 0.0;
  const std::string block = "ACGTTGCAAGCT";
  ::testing::internal::CaptureStderr();
  for (int n : {8, 9, 10, 11, 12, 6}) {  // 40 .. 60: all with 6 significant bits; then 30
    auto s1 = Codes(std::string(20, 'A') + block.substr(0, n) + std::string(20, 'A'));
    auto s2 = Codes(std::string(20, 'C') + block.substr(0, n) + std::string(20, 'C'));
    Add(20, 20, n);
    Align(s1, s2);
    ReleaseTupleList(list);
    list = nullptr;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "the score threshold is now = 31\n");
  EXPECT_EQ(f->min_score, 31);
  EXPECT_EQ(f->MAcount[6], 5);
  // The full range itself is kept: its alignments are the best known.
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 5u);
  EXPECT_EQ(mas[4]->score, 60);
}

TEST_F(ChainTest, TupleEndingBeforeItsPredecessorIsReportedAndKept) {
  // With no loss charged over an overlap, B (ending on both sequences before A
  // begins) still joins; the pair is reported and left untouched.
  gp.gp_max_cost = 0;
  const std::string text = RandomBases(100, 17);
  auto s1 = Codes(text), s2 = Codes(text.substr(0, 25) + text.substr(20, 75));
  Add(50, 55, 20);  // A
  Add(20, 25, 10);  // B: same diagonal, ends at 30 and 35
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Align(s1, s2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n");
  EXPECT_EQ(out,
            "\t tuple : [(       50,       70),(       55,       75)] \t diag :         5 \t size :        20 \n"
            "\t tuple : [(       20,       30),(       25,       35)] \t diag :         5 \t size :        10 \n");
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  ASSERT_EQ(Count(mas[0]), 2);
  EXPECT_EQ(mas[0]->tuples->size, 20);
  EXPECT_EQ(mas[0]->tuples->next->size, 10);
}

TEST_F(ChainTest, CreateMATakesARunOutOfTheList) {
  f->diagonal_offset = 30;
  Add(0, 0, 5);
  Add(10, 10, 5);
  Add(20, 20, 5);
  tuple *t1 = list->tuples, *t2 = t1->next, *t3 = t2->next;
  MA *a = CreateMA(0, 0, 15, 15, list, nullptr, t1, t2, 50, f);
  EXPECT_EQ(list->tuples, t3);
  // The MA holds copies: the run went back to the pool.
  ASSERT_NE(a->tuples, nullptr);
  EXPECT_NE(a->tuples, t1);
  const tuple *c1 = a->tuples, *c2 = c1->next;
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->next, nullptr);
  EXPECT_EQ((std::vector<int>{c1->end2, c1->diag, c1->size, c2->end2, c2->diag, c2->size}),
            (std::vector<int>{5, 0, 5, 15, 0, 5}));  // the strand's offset is taken out
  EXPECT_EQ(f->MA_head, a);
  EXPECT_EQ(f->MA_tail, a);
  MA *b = CreateMA(20, 20, 25, 25, list, nullptr, t3, t3, 25, f);
  EXPECT_EQ(list->tuples, nullptr);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(f->MA_tail, b);
  EXPECT_EQ(f->nb_align_detected, 2);
  EXPECT_EQ(b->entropy, 0.0f);
  EXPECT_EQ(b->gaps, 0);
}

TEST(EntropyTest, Values) {
  FreshParameters();
  struct Case {
    const char *text;
    double expected;
  } cases[] = {
      {"AAAAAAAAAA", -(7.0 / 8) * std::log2(7.0 / 8)},
      {"NNNNNNNNNN", -(7.0 / 8) * std::log2(7.0 / 8)},  // ambiguous codes count as A
      {"AAA", 0.0},
      {"ACGT", 1.0 / 2 * 1.0},  // only CGT is counted, out of N = 2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto codes = Codes(std::string("G") + c.text);
    EXPECT_NEAR(Entropy(codes.data(), 1, (int)codes.size() - 1, 3), c.expected, 1e-12);
  }
  EXPECT_NEAR(Entropy(Codes("AAAAAAAAAA").data(), 0, 10, 3), 0.169, 5e-4);
}

// Scores beyond the int range: tuples of millions of bases at the largest
// match cost. Every sum the walk makes along such a chain is 64-bit.
class LongChainTest : public ChainTest {
 protected:
  void SetUp() override {
    ChainTest::SetUp();
    gp.gp_match = 1000;
    gp.gp_mismatch = gp.gp_transition = gp.gp_other = -1000;
    ComputeSubstitutionMatrix();
  }
};

// Two tuples that fit the int range each, joined across ten identical
// bases: the chain's score is their whole sum.
TEST_F(LongChainTest, JoinedTuplesSumBeyondTheIntRange) {
  const std::string text = RandomBases(2200000, 5);
  auto s1 = Codes(text), s2 = Codes(text);
  Add(0, 0, 1100000);
  Add(1100010, 1100010, 1099990);
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(Count(mas[0]), 2);
  EXPECT_EQ(mas[0]->score, INT64_C(2200000000));
  EXPECT_EQ(mas[0]->right2, 2200000);
}

// Tuples four diagonals apart overlapping over the whole record: the overlap
// estimate (the worst loss over 2.2 Mbp) forbids the join, and each tuple
// makes its own alignment.
TEST_F(LongChainTest, OverlapOfAWholeRecordIsChargedInFull) {
  gp.gp_entropy = 0.0;
  std::string text;
  for (int k = 0; k < 550000; ++k) text += "ACGT";
  auto s1 = Codes(text), s2 = Codes(text);
  Add(0, 0, 2199996);
  Add(4, 0, 2199996);
  Align(s1, s2);
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 2u);
  // the first grows over the last four bases, the second has no room left
  EXPECT_EQ(mas[0]->score, INT64_C(2200000000));
  EXPECT_EQ(mas[1]->score, INT64_C(2199996000));
}

// Scores of 32 significant bits have their own -O range: two of them pass a
// limit of 1 and raise the threshold to 2^31 - 1.
TEST_F(LongChainTest, OLimitRangeAboveTheIntRange) {
  gp.gp_nbO = 1;
  const std::string text = RandomBases(2150000, 9);
  auto s1 = Codes(text), s2 = Codes(text);
  ::testing::internal::CaptureStderr();
  for (int k = 0; k < 2; ++k) {
    Add(0, 0, 2150000);
    Align(s1, s2);
    ReleaseTupleList(list);
    list = nullptr;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "the score threshold is now = 2147483647\n");
  EXPECT_EQ(f->MAcount[32], 2);
  EXPECT_EQ(f->min_score, INT64_C(2147483647));
  auto mas = MAs();
  ASSERT_EQ(mas.size(), 2u);
  EXPECT_EQ(mas[1]->score, INT64_C(2150000000));
}

TEST(TupleScoreTest, RowIsTheSecondSequence) {
  FreshParameters();
  gp.gp_subst_matrix[0][2] = 7;   // s2 A against s1 G
  gp.gp_subst_matrix[2][0] = -9;  // s2 G against s1 A
  auto s1 = Codes("GGA"), s2 = Codes("AAA");
  EXPECT_EQ(TupleScore(s1.data(), 0, s2.data(), 0, 3), 7 + 7 + 5);
  EXPECT_EQ(TupleScore(s1.data(), 0, s2.data(), 0, 0), 0);
}

std::string Repeat(const std::string &unit, int length) {
  std::string s;
  while (static_cast<int>(s.size()) < length) s += unit;
  return s.substr(0, static_cast<size_t>(length));
}

// Over a stretch that repeats its unit the score and the trinucleotide
// counts are reckoned by the unit: the results are those base by base, for
// stretches that repeat in both sequences, with two periods, only in one,
// up to a change or a tail, and through the same record of the stretches met
// from call to call over the same codes. The matrix is asymmetric, so that a pair taken the
// wrong way round shows.
TEST(PeriodicStretchesTest, ScoresAndEntropiesAreThoseBaseByBase) {
  FreshParameters();
  gp.gp_subst_matrix[0][2] = 7;
  gp.gp_subst_matrix[2][0] = -9;
  gp.gp_subst_matrix[1][3] = 3;
  auto plain_score = [](const std::vector<unsigned char> &a, int b1, const std::vector<unsigned char> &b, int b2,
                        int n) {
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) sum += gp.gp_subst_matrix[b[static_cast<size_t>(b2 + k)]][a[static_cast<size_t>(b1 + k)]];
    return sum;
  };
  auto plain_entropy = [](const std::vector<unsigned char> &c, int begin, int n) {
    if (n < 4) return 0.0;
    int freq[64] = {};
    for (int o = 1; o <= n - 3; ++o) {
      const unsigned char *x = c.data() + begin + o;
      ++freq[16 * gp_code_base[x[0]] + 4 * gp_code_base[x[1]] + gp_code_base[x[2]]];
    }
    double h = 0;
    for (int k : freq)
      if (k > 0) h -= (k / (n - 2.0)) * log(k / (n - 2.0)) / log(2.0);
    return h;
  };
  const std::string flank = RandomBases(300, 17);
  std::string changed = Repeat("ACG", 3000);
  changed[1700] = 'T';
  struct Case {
    const char *what;
    std::string s1, s2;
    int b1, b2, length;
  };
  const Case cases[] = {
      {"one unit, one phase", Repeat("ACG", 4000), Repeat("ACG", 4000), 5, 8, 3900},
      {"one unit, two phases", Repeat("ACG", 4000), Repeat("ACG", 4000), 5, 6, 3900},
      {"periods 3 and 6", Repeat("ACG", 4000), Repeat("ACGACT", 4000), 0, 0, 4000},
      {"a unit of 64 against one of 48", Repeat(RandomBases(64, 3), 5000), Repeat(RandomBases(48, 4), 5000), 10, 20,
       4900},
      {"a change in one", changed, Repeat("ACG", 3000), 0, 0, 3000},
      {"into random bases", Repeat("CAGT", 2000) + flank, Repeat("CAGT", 2600), 100, 100, 2150},
      {"random against a unit", RandomBases(3000, 5), Repeat("TTAGGG", 3000), 0, 0, 3000},
      {"short", Repeat("ACG", 600), Repeat("ACG", 600), 0, 3, 500},
  };
  for (const Case &c : cases) {
    const std::vector<unsigned char> a = Codes(c.s1), b = Codes(c.s2);
    PeriodicStretches met;  // shared by the calls over these codes, as one list's tuples share it
    for (int n : {c.length, c.length / 2, c.length - 1}) {
      EXPECT_EQ(TupleScore(a.data(), c.b1, b.data(), c.b2, n), plain_score(a, c.b1, b, c.b2, n)) << c.what << " " << n;
      EXPECT_EQ(TupleScore(a.data(), c.b1, b.data(), c.b2, n, &met), plain_score(a, c.b1, b, c.b2, n))
          << c.what << " " << n;
      EXPECT_EQ(Entropy(a.data(), c.b1, n, 3), plain_entropy(a, c.b1, n)) << c.what << " " << n;
      EXPECT_EQ(Entropy(b.data(), c.b2, n, 3, &met), plain_entropy(b, c.b2, n)) << c.what << " " << n;
    }
  }
}

}  // namespace

// The walk lets a bridge stop once it surely stays at or below the bar of
// the test it serves. On generated chains (related stretches with point
// mutations and indels, unrelated ones, overlapping tuples, tuples on
// drifting diagonals) and thresholds set just below, at and just above the
// scores the full computation reaches, the alignments, their tuples, the
// -O counters and the threshold must be those of the full bridges.
TEST(SettledBridgesTest, ChainsAgreeWithFullBridges) {
  FreshParameters();
  ResetRunRecord();
  DefaultReach();
  gp.gp_entropy = 0.0;
  uint32_t seed = 4242;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };

  struct Placed {
    int b1, b2, size;
  };
  // Everything one run leaves behind, written out for comparison.
  auto run = [&](const std::vector<unsigned char> &s1, const std::vector<unsigned char> &s2,
                 const std::vector<Placed> &tuples, int threshold, bool settle) {
    feature *f;
    InitFeature(&f);
    f->diagonal_offset = 0;
    f->min_score = threshold;
    tuple_list *list = PoolTupleList(TuplePoolOf(f));
    tuple **slot = &list->tuples;
    for (const Placed &p : tuples) {
      *slot = PoolTuple(TuplePoolOf(f), p.b2 + p.size, p.b2 - p.b1, p.size);
      slot = &(*slot)->next;
    }
    settle_bridges = settle;
    AlignTupleList(list, s1.data(), (int)s1.size(), s2.data(), (int)s2.size(), f);
    settle_bridges = true;
    std::vector<int64_t> out;
    for (MA *ma = f->MA_head; ma; ma = ma->next) {
      out.insert(out.end(), {ma->left1, ma->left2, ma->right1, ma->right2, ma->score});
      for (tuple *t = ma->tuples; t; t = t->next) out.insert(out.end(), {t->end2, t->diag, t->size});
      out.push_back(-1);
    }
    out.insert(out.end(), f->MAcount, f->MAcount + SCORE_RANGES);
    out.push_back(f->min_score);
    std::vector<int64_t> scores;
    for (MA *ma = f->MA_head; ma; ma = ma->next) scores.push_back(ma->score);
    ReleaseTupleList(list);
    FreeFeature(f);
    return std::make_pair(out, scores);
  };

  int with_alignments = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // s2 is s1 with point mutations and indels, some stretches replaced
    std::string a, b;
    const int n = 600 + static_cast<int>(next() % 600);
    const uint32_t noise = next() >> 29;
    for (int k = 0; k < n; ++k) a += "ACGT"[next() >> 30];
    for (char c : a) {
      const uint32_t r = next() >> 26;  // 0 .. 63
      if (r == 0) continue;
      if (r == 1) b += "ACGT"[next() >> 30];
      b += r < 4 + 4 * noise ? "ACGT"[next() >> 30] : c;
    }
    auto s1 = Codes(a), s2 = Codes(b);
    const int len1 = (int)s1.size(), len2 = (int)s2.size();
    // tuples along the pair, as the scan finds them: increasing on s2,
    // on diagonals near the running one, some overlapping the one before
    std::vector<Placed> tuples;
    int p2 = static_cast<int>(next() % 40), drift = 0;
    const int count = 1 + static_cast<int>(next() % 9);
    for (int k = 0; k < count; ++k) {
      const int size = 6 + static_cast<int>(next() % 20);
      drift += static_cast<int>(next() % 5) - 2;
      const int p1 = p2 - drift;
      if (p1 < 0 || p1 + size > len1 || p2 + size > len2) break;
      tuples.push_back({p1, p2, size});
      p2 += size + static_cast<int>(next() % 60) - 8;
      if (p2 < 0) break;
    }
    if (tuples.empty()) continue;
    gp.gp_nbO = round % 4 == 0 ? 1 : 1000000;  // now and then the -O rule fires
    ::testing::internal::CaptureStderr();
    const auto full = run(s1, s2, tuples, 0, false);
    ::testing::internal::GetCapturedStderr();
    std::vector<int> thresholds = {0, 25, 60};
    for (int s : full.second)
      for (int d : {-1, 0, 1}) thresholds.push_back(s + d);
    for (int threshold : thresholds) {
      SCOPED_TRACE(threshold);
      ::testing::internal::CaptureStderr();
      const auto exact = run(s1, s2, tuples, threshold, false);
      const auto settled = run(s1, s2, tuples, threshold, true);
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(settled.first, exact.first);
    }
    with_alignments += !full.second.empty();
  }
  EXPECT_GT(with_alignments, 50);
}
