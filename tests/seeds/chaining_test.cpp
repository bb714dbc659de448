#include "seed_fixture.h"

#include <algorithm>
#include <array>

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

namespace {

// Everything a run of hits leaves behind: the tables, the listed diagonals,
// the counters and the chain, with each diagonal's tuple as its triple.
struct HitTrace {
  std::vector<int> lastpos, recent, used;
  std::vector<std::array<int, 4>> tuples;  // entry, end2, diag, size
  int64_t hits, chains;
  Lists chain;
  bool operator==(const HitTrace &) const = default;
};

// A window of the scan and the stored positions it meets.
struct ScanWindow {
  int pos, s;
  std::vector<int> run;
};

struct WindowHitsTest : ChainTest {
  // Windows of spans 12 and 15 over a record of len2 bases. Most stored
  // positions are drawn anywhere, so that their hits stand alone; the others
  // follow short stretches of a few diagonals (a copy with indels), broken
  // by gaps longer and shorter than rho, so that hits chain, now and then on
  // a diagonal of the next block of bounds. Some are the first and last
  // stored positions, whose candidates leave the window's diagonals.
  std::vector<ScanWindow> Windows(unsigned seed, int len1, int len2, int L) {
    std::mt19937 rng(seed);
    struct Stretch {
      int S, from, to;
    };
    std::vector<Stretch> stretches;
    for (int k = 0; k < len2 / 10; ++k) {
      const int from = static_cast<int>(rng() % static_cast<unsigned>(len2));
      const int to = from + 20 + static_cast<int>(rng() % 200);
      // S = L + off - R with R in [15, len1] over the whole stretch
      const int lo = L + to - len1, hi = L + from - 15;
      if (hi > lo) stretches.push_back({lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo)), from, to});
    }
    std::vector<ScanWindow> windows;
    for (int pos = 0; pos + 15 <= len2; pos += static_cast<int>(rng() % 3)) {
      for (int s : {12, 15}) {
        const int off = pos + s;
        std::vector<int> run;
        const int n = static_cast<int>(rng() % 3);
        for (int j = 0; j < n; ++j) run.push_back(static_cast<int>(rng() % static_cast<unsigned>(len1 + 1)));
        for (const Stretch &t : stretches)
          if (off >= t.from && off < t.to && rng() % 3 == 0)
            run.push_back(L + off - t.S - static_cast<int>(rng() % 9) + 4);
        if (rng() % 20 == 0) run.push_back(s);
        if (rng() % 20 == 0) run.push_back(len1);
        std::erase_if(run, [&](int R) { return R < s || R > len1; });
        std::sort(run.begin(), run.end());
        run.erase(std::unique(run.begin(), run.end()), run.end());
        windows.push_back({pos, s, run});
      }
    }
    return windows;
  }
  HitTrace Trace() const {
    HitTrace t;
    const int entries = c.mask + 1;
    t.lastpos.assign(c.lastpos, c.lastpos + entries);
    t.recent.assign(c.recent, c.recent + (entries >> RECENT_SHIFT));
    if (c.used) t.used.assign(c.used, c.used + (c.nused < USED_DIAGONALS ? c.nused : USED_DIAGONALS));
    t.used.push_back(c.nused);
    for (int i = 0; i < entries; ++i)
      if (const tuple *u = LastTuple(&c, i)) t.tuples.push_back({i, u->end2, u->diag, u->size});
    t.hits = f->nb_single_hit;
    t.chains = f->nb_chains_built;
    t.chain = Chain();
    return t;
  }
  template <ScanKind pairing>
  HitTrace Run(const std::vector<ScanWindow> &windows, int T, bool whole_windows) {
    const int rho = gv.gv_rho, delta = gv.gv_delta;
    for (const ScanWindow &w : windows) {
      const int off = w.pos + w.s;
      const int *run = w.run.data(), *stop = run + w.run.size();
      if (whole_windows) {
        WindowHits<pairing>(&c, run, stop, off, w.pos, w.s, T, rho, delta, gp.gp_hitcriterion == 1);
        continue;
      }
      for (; run < stop && PairsWith<pairing>(*run, off, c.L, T); ++run) ChainHit(&c, *run, off, w.pos, w.s);
    }
    return Trace();
  }
};

}  // namespace

// The scan settles the lone hits of a window in one pass and hands the
// others to ChainHit; hit by hit, ChainHit alone must leave the same tables,
// counts and chain, for every kind of scan, both hit criteria, and a record
// long enough for the diagonals to wrap around the table.
TEST_F(WindowHitsTest, SameAsEveryHitThroughChainHit) {
  struct Case {
    const char *name;
    ScanKind kind;
    int pairing;  // 0 set, 1 self, 2 self reverse
    int len1, len2;
    int criterion;
    int delta;
  };
  const Case cases[] = {
      {"set", SCAN_SET, 0, 20000, 70000, 2, 6},
      {"set -c 1", SCAN_SET, 0, 6000, 6000, 1, 6},
      {"set, own record", SCAN_SET, 1, 6000, 6000, 2, 6},
      {"set, own record reversed", SCAN_SET, 2, 6000, 6000, 2, 6},
      {"self", SCAN_SELF, 1, 6000, 6000, 2, 6},
      {"self -c 1", SCAN_SELF, 1, 6000, 6000, 1, 6},
      {"self reverse", SCAN_SELF_REVERSE, 2, 6000, 6000, 2, 6},
      {"candidates over three blocks", SCAN_SET, 0, 6000, 6000, 2, 20},
  };
  for (const Case &k : cases) {
    const int len1 = k.len1, L = k.kind == SCAN_SELF ? 0 : len1;
    s1 = Codes(RandomDNA(len1, 1));
    s2 = Codes(RandomDNA(k.len2, 2));
    // a copy of the indexed sequence in the record, for extensions to find
    std::copy(s1.begin(), s1.begin() + 600, s2.begin() + 300);
    const auto windows = Windows(7, len1, k.len2, L);
    auto run = [&](bool whole) {
      TearDown();
      SeedTest::SetUp();
      if (k.delta != 6) {
        ResetRunRecord();
        DefaultReach();
        gv.gv_delta = k.delta;
        initialise_deltashift();
      }
      gp.gp_hitcriterion = k.criterion;
      f->min_score = k.criterion == 1 ? 40 : 1 << 30;
      Open(k.kind, L);
      c.own_record = k.pairing != 0;
      switch (k.pairing) {
        case 0: return Run<SCAN_SET>(windows, 16, whole);
        case 1: return Run<SCAN_SELF>(windows, 16, whole);
        default: return Run<SCAN_SELF_REVERSE>(windows, 16, whole);
      }
    };
    const HitTrace reference = run(false);
    const HitTrace windowed = run(true);
    EXPECT_GT(reference.chains, 100) << k.name;
    EXPECT_GT(reference.hits, 10 * reference.chains) << k.name;
    EXPECT_TRUE(windowed == reference) << k.name << ": hits " << windowed.hits << " against " << reference.hits
                                       << ", chains " << windowed.chains << " against " << reference.chains;
  }
}
