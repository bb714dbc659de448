#include "seed_fixture.h"

#include "seeds/chaining.h"

namespace {

using Lists = std::vector<std::vector<std::array<int, 3>>>;

// Hits placed by hand on an indexed sequence of length L = 1000 (the
// diagonal offset of a set scan) and a scanned record of length 5000.
struct ChainTest : SeedTest {
  HitContext c{};
  std::vector<unsigned char> s1, s2;
  void SetUp() override {
    SeedTest::SetUp();
    s1 = Codes(RandomDNA(1000, 1));
    s2 = Codes(RandomDNA(5000, 2));
    Open(SCAN_SET, 1000);
  }
  void Open(ScanKind kind, int L) {
    c.kind = kind;
    c.own_record = kind != SCAN_SET;
    c.f = f;
    c.s1 = s1.data();
    c.len1 = static_cast<int>(s1.size());
    c.s2 = s2.data();
    c.len2 = static_cast<int>(s2.size());
    c.L = L;
    OpenTupleChain(f);
    CreateDiagonalTables(&c, c.len1);
  }
  void TearDown() override {
    while (f->tl_head->next) {
      tuple_list *current = f->tl_head->next;
      DeleteTupleList(&current, f->tl_head, &f->tl_tail);
    }
    CloseTupleChain(f);
    DeleteDiagonalTables(&c);
    SeedTest::TearDown();
  }
  // A hit of a span-12 window ending at R and off.
  void Hit(int R, int off, int s = 12) { ChainHit(&c, R, off, off - s, s); }
  // The chain as (end2, diag, size) triples, one vector per list.
  Lists Chain() const {
    Lists lists;
    for (tuple_list *tl = f->tl_head->next; tl; tl = tl->next) {
      lists.emplace_back();
      for (tuple *t = tl->tuples; t; t = t->next) lists.back().push_back({t->end2, t->diag, t->size});
    }
    return lists;
  }
};



}  // namespace

TEST_F(ChainTest, DeltaShiftOrderIsBuiltOnce) {
  const std::vector<int> expected = {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6};
  EXPECT_EQ(std::vector<int>(gv.gv_delta_shift, gv.gv_delta_shift + 13), expected);
  gv.gv_delta = 2;
  initialise_deltashift();
  EXPECT_EQ(std::vector<int>(gv.gv_delta_shift, gv.gv_delta_shift + 13), expected);
}

// Fixtures that set delta by hand start from ResetRunRecord: the shifts of an
// earlier delta must not survive it.
TEST_F(ChainTest, ResetRunRecordDropsTheShiftsOfTheEarlierDelta) {
  ResetRunRecord();
  EXPECT_EQ(gv.gv_delta_shift, nullptr);
  EXPECT_EQ(gv.gv_chunk_end, 1);
  gv.gv_delta = 2;
  initialise_deltashift();
  EXPECT_EQ(std::vector<int>(gv.gv_delta_shift, gv.gv_delta_shift + 5), (std::vector<int>{0, -1, 1, -2, 2}));
}

TEST_F(ChainTest, LoneHitIsOnlyRemembered) {
  Hit(100, 500);
  EXPECT_TRUE(Chain().empty());
  EXPECT_EQ(f->nb_single_hit, 1);
  EXPECT_EQ(f->nb_chains_built, 0);
  EXPECT_EQ(LastPos(&c, (1000 + 400)), 500);
}

// Two hits on the same diagonal: the first becomes a tuple of min_span when
// the second chains to it; within s + 1 the second merges, farther it starts
// a new tuple in the same list.
TEST_F(ChainTest, SecondHitMergesWithinSpanPlusOne) {
  const int S = 1000 + 400;
  struct Case {
    int distance;
    Lists chain;
  };
  const Case cases[] = {
      {1, {{{501, S, 13}}}},
      {12, {{{512, S, 24}}}},
      {13, {{{513, S, 25}}}},
      {14, {{{500, S, 12}, {514, S, 12}}}},
      {135, {{{500, S, 12}, {635, S, 12}}}},
      {136, {}},  // beyond rho
  };
  for (const Case &k : cases) {
    TearDown();
    SetUp();
    Hit(100, 500);
    Hit(100 + k.distance, 500 + k.distance);
    EXPECT_EQ(Chain(), k.chain) << "distance " << k.distance;
    EXPECT_EQ(f->nb_chains_built, k.chain.empty() ? 0 : 1);
    EXPECT_EQ(f->nb_single_hit, 2);
  }
}

TEST_F(ChainTest, HitInsideATupleIsDropped) {
  const int S = 1400;
  Hit(100, 500);
  Hit(105, 505);
  ASSERT_EQ(Chain(), (Lists{{{505, S, 17}}}));
  Hit(103, 503);
  EXPECT_EQ(Chain(), (Lists{{{505, S, 17}}}));
  EXPECT_EQ(LastPos(&c, S), 505);
  EXPECT_EQ(f->nb_single_hit, 3);
}

// A hit that chains to nothing leaves its diagonal without a tuple, even one
// that an older hit there made: the next hit that chains to it opens a list
// of its own instead of joining the older tuple's.
TEST_F(ChainTest, LoneHitEmptiesTheTupleOfItsDiagonal) {
  const int S = 1400;
  Hit(100, 500);
  Hit(105, 505);
  Hit(400, 800);  // more than rho after the tuple's end
  EXPECT_EQ(Chain(), (Lists{{{505, S, 17}}}));
  Hit(410, 810);
  EXPECT_EQ(Chain(), (Lists{{{505, S, 17}}, {{810, S, 22}}}));
  EXPECT_EQ(LastPos(&c, S), 810);
  EXPECT_EQ(f->nb_chains_built, 2);
}

// With delta 6 the chain search tries S and the twelve diagonals around it;
// the earlier hit must also lie within rho on the indexed sequence.
TEST_F(ChainTest, ThirteenCandidateDiagonals) {
  struct Case {
    int shift;   // diagonal of the earlier hit minus that of the later
    int back2;   // how far the earlier hit ends before on the scanned record
                 // (before on the indexed sequence: back2 + shift)
    bool chains;
  };
  const Case cases[] = {{6, 50, true},    {-6, 50, true},  {7, 50, false},  {-7, 50, false},
                        {3, 132, true},   {3, 133, false}, {-3, 135, true}, {-3, 136, false},
                        {6, 129, true},   {6, 130, false}};
  for (const Case &k : cases) {
    TearDown();
    SetUp();
    const int off = 2000, R = 600, S = 1000 + off - R;
    const int off0 = off - k.back2, R0 = off0 + 1000 - (S + k.shift);
    Hit(R0, off0);
    Hit(R, off);
    const Lists chain = Chain();
    if (k.chains) {
      ASSERT_EQ(chain.size(), 1u) << k.shift << " " << k.back2;
      EXPECT_EQ(chain[0], (std::vector<std::array<int, 3>>{{off0, S + k.shift, 12}, {off, S, 12}}));
    } else {
      EXPECT_TRUE(chain.empty()) << k.shift << " " << k.back2;
    }
  }
}

// Tried diagonals are clamped into [off, L + pos]: an earlier hit on a
// diagonal below off is reached only through the clamp, on off itself.
TEST_F(ChainTest, CandidatesAreClampedToPossibleDiagonals) {
  const int off = 2000, R = 999, S = 1000 + off - R;  // S = off + 1
  for (int R0 : {998, 995}) {                          // diagonals off - 3, off
    TearDown();
    SetUp();
    Hit(R0, off - 5);
    Hit(R, off);
    const int g = 1000 + off - 5 - R0;
    if (g == off)
      EXPECT_EQ(Chain(), (Lists{{{off - 5, g, 12}, {off, S, 12}}}));
    else
      EXPECT_TRUE(Chain().empty()) << "diagonal " << g;
  }
}

// Criterion 1: a lone hit opens a chain when its gapless extension scores
// above the minimal score. Identical sequences of 20 bases hit at 12 extend
// over all 20 bases: 100 points.
TEST_F(ChainTest, SingleHitExtension) {
  for (int min_score : {99, 100}) {
    TearDown();
    SeedTest::SetUp();
    s1 = Codes("ACGTTGCAAGCTGATCCGTA");
    s2 = s1;
    Open(SCAN_SET, 20);
    gp.gp_hitcriterion = 1;
    f->min_score = min_score;
    Hit(12, 12);
    EXPECT_EQ(f->nb_single_hit_tests, 1);
    EXPECT_EQ(f->nb_single_hit, 1);
    if (min_score == 99) {
      EXPECT_EQ(Chain(), (Lists{{{20, 20, 20}}}));
      EXPECT_EQ(f->nb_single_hit_ext, 1);
      EXPECT_EQ(LastPos(&c, 20), 20);
    } else {
      EXPECT_TRUE(Chain().empty());
      EXPECT_EQ(f->nb_single_hit_ext, 0);
      EXPECT_EQ(LastPos(&c, 20), 12);
    }
  }
}

// The right part runs until the sum falls below -X - best (X 25): after four
// matches (best 20) ten mismatches (-40) do not stop it, seventeen do.
TEST_F(ChainTest, SingleHitExtensionStopsOnTheDrop) {
  const std::string seed = "ACGTTGCAAGCT", tail = "GATCCGTAGGCTTACGATCA";
  for (int mismatches : {10, 17}) {
    TearDown();
    SeedTest::SetUp();
    s1 = Codes(seed + "ACGT" + std::string(mismatches, 'A') + tail);
    s2 = Codes(seed + "ACGT" + std::string(mismatches, 'C') + tail);
    Open(SCAN_SET, static_cast<int>(s1.size()));
    gp.gp_hitcriterion = 1;
    f->min_score = 59;
    Hit(12, 12);
    const int K = mismatches == 10 ? 12 + 4 + 10 + 20 : 16;
    EXPECT_EQ(Chain(), (Lists{{{K, c.L, K}}})) << mismatches;
  }
}

// When the scanned record is the indexed one the guard reaches back to
// pos - rho: a hit on S ending in [pos - rho, off - rho) fails the chain
// search but blocks the test. That holds for the query record met among the
// others of its own file as for a self scan.
TEST_F(ChainTest, SingleHitGuard) {
  struct Case {
    ScanKind kind;
    bool own_record;
    int tests;
  };
  for (const Case &k : {Case{SCAN_SET, false, 1}, Case{SCAN_SET, true, 0}, Case{SCAN_SELF, true, 0}}) {
    TearDown();
    SeedTest::SetUp();
    Open(k.kind, k.kind == SCAN_SET ? 1000 : 0);
    c.own_record = k.own_record;
    gp.gp_hitcriterion = 1;
    f->min_score = 1 << 30;
    const int R = 100, off = 500, S = c.L + off - R;
    c.lastpos[S & c.mask] = off - 135 - 1;
    Hit(R, off);
    EXPECT_EQ(f->nb_single_hit_tests, k.tests) << k.kind << " " << k.own_record;
    EXPECT_EQ(LastPos(&c, S), off);
    EXPECT_TRUE(Chain().empty());
  }
}

// The scan skips the candidate search when the block bounds of the diagonals
// around a hit are old; a bound below one of its entries would lose a chain.
TEST_F(ChainTest, BlockBoundsStayAboveEveryRecordedEnd) {
  std::mt19937 rng(11);
  const int entries = c.mask + 1;
  auto bounds_hold = [&] {
    for (int i = 0; i < entries; ++i)
      if (LastPos(&c, i) > c.recent[i >> RECENT_SHIFT]) return false;
    return true;
  };
  for (int record = 0; record < 4; ++record) {
    ResetDiagonalTables(&c);
    ASSERT_TRUE(bounds_hold()) << "after reset " << record;
    // hits bunched on a few hundred diagonals, so that many chain
    for (int off = 12; off < 5000; off += 1 + static_cast<int>(rng() % 3)) {
      const int R = 12 + static_cast<int>((off + rng() % 300) % 988);
      Hit(R, off);
    }
    ASSERT_TRUE(bounds_hold()) << "record " << record;
    EXPECT_GT(c.nused, 0);
  }
}
