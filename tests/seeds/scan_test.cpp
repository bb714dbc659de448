#include "seed_fixture.h"

namespace {

struct ScanTest : SeedTest {
  void TearDown() override {
    dots = ::testing::internal::GetCapturedStderr();
    SeedTest::TearDown();
  }
  std::string dots;
  void SetUp() override {
    SeedTest::SetUp();
    f->dots_printed = 0;  // as the run driver leaves it before a pass
    ::testing::internal::CaptureStderr();
    gp.gp_trim = 0;
    gp.gp_nbs = 1;  // one record selected: the progress limit needs no dots table
    // Light patterns (no low-complexity masking) so that random sequences
    // give many hits, one of them longer than the key register.
    SetPatterns({"#@#-##@", "##-#--#-#", "#" + std::string(33, '-') + "#@"});
  }
  // Pairs (R, off) of equal keys between every window of `indexed` and every
  // window of `scanned` that `keep` accepts.
  template <class Keep>
  long BruteForcePairs(const std::vector<unsigned char> &indexed, const std::vector<unsigned char> &scanned,
                       Keep keep) {
    long pairs = 0;
    for (int k = 0; k < gp.nb_motifs; ++k) {
      const int s = gp.span[k];
      const auto k1 = AllKeys(k, indexed), k2 = AllKeys(k, scanned);
      for (size_t y2 = 0; y2 < k2.size(); ++y2)
        for (size_t y1 = 0; y1 < k1.size(); ++y1)
          if (k2[y2] >= 0 && k1[y1] == k2[y2] && keep(static_cast<int>(y1) + s, static_cast<int>(y2) + s)) ++pairs;
    }
    return pairs;
  }
  void ExpectEveryListHandedOn() {
    EXPECT_EQ(f->nb_align_tested, f->nb_chains_built);
    EXPECT_GT(f->nb_chains_built, 0);
    EXPECT_EQ(f->tl_head, nullptr);
  }
};

}  // namespace

// Every record of the set is scanned, each against a clean diagonal table:
// the hit count is that of the pairs, and every chain is handed on.
TEST_F(ScanTest, AssembleMeetsEveryPairOfEveryRecord) {
  const std::string query = RandomDNA(1500, 11, 0.01);
  const std::string a = RandomDNA(700, 12, 0.01), b = query.substr(200, 600), c = RandomDNA(40, 13);
  const auto s1 = Codes(query), s2 = Codes(a + b + c);
  const int sizes[] = {700, 600, 40}, starts[] = {0, 700, 1300};
  Assemble(s1.data(), 1500, s2.data(), 1340, 3, nullptr, sizes, starts, f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(40, '.'));
  ::testing::internal::CaptureStderr();
  long expected = 0;
  for (int r = 0; r < 3; ++r) {
    const std::vector<unsigned char> rec(s2.begin() + starts[r], s2.begin() + starts[r] + sizes[r]);
    expected += BruteForcePairs(s1, rec, [](int, int) { return true; });
  }
  EXPECT_EQ(f->nb_single_hit, expected);
  EXPECT_EQ(f->scan_chunk, 3);  // counted on past the last record
  EXPECT_EQ(f->diagonal_offset, 1500);
  ExpectEveryListHandedOn();
}

// A record meets itself only with the later window scanned, and never
// closer than T + 1 bases.
TEST_F(ScanTest, AssembleSelfPairsWindowsOnceBeyondTandemDistance) {
  const std::string unit = RandomDNA(300, 21);
  const auto s = Codes(unit + RandomDNA(100, 22) + unit + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  const int len = static_cast<int>(s.size());
  for (int T : {0, 16, 1000}) {
    TearDown();
    SetUp();
    gp.gp_tandems = T;
    AssembleSelf(s.data(), len, f);
    EXPECT_EQ(f->nb_single_hit, BruteForcePairs(s, s, [T](int R, int off) { return R < off - T; })) << T;
    EXPECT_EQ(f->diagonal_offset, 0);
    if (T < 1000) ExpectEveryListHandedOn();
  }
}

TEST_F(ScanTest, TandemDistanceOfSixteen) {
  // A word ending at 14 and its copy ending at 30 are 16 apart: not paired;
  // at 17 apart they are.
  for (int gap : {16, 17}) {
    TearDown();
    SetUp();
    SetPatterns({"####"});
    ASSERT_EQ(gp.gp_tandems, 16);
    std::string seq(40, 'N');
    seq.replace(10, 4, "ACGT");
    seq.replace(10 + gap, 4, "ACGT");
    const auto s = Codes(seq);
    AssembleSelf(s.data(), 40, f);
    EXPECT_EQ(f->nb_single_hit, gap == 17 ? 1 : 0) << gap;
  }
}

// The reverse complement is indexed and the record scanned; a pair of
// inverted windows is met once, when the indexed window ends before L - off.
TEST_F(ScanTest, AssembleSelfReverseMeetsInvertedPairsOnce) {
  const std::string arm = RandomDNA(250, 31);
  const std::string fwd = arm + RandomDNA(80, 32, 0.02) + ReverseComplement(arm) + RandomDNA(50, 33);
  const auto s = Codes(fwd), rev = Codes(ReverseComplement(fwd));
  const int L = static_cast<int>(s.size());
  AssembleSelfReverse(rev.data(), s.data(), L, f);
  EXPECT_EQ(f->nb_single_hit, BruteForcePairs(rev, s, [L](int R, int off) { return R < L - off; }));
  EXPECT_EQ(f->diagonal_offset, L);
  ExpectEveryListHandedOn();
}

TEST_F(ScanTest, CriterionOneExtendsLoneHits) {
  gp.gp_hitcriterion = 1;
  f->min_score = 40;
  const std::string query = RandomDNA(3000, 41);
  const auto s1 = Codes(query), s2 = Codes(RandomDNA(2000, 42) + query.substr(1000, 30) + RandomDNA(500, 43));
  const int sizes[] = {2530}, starts[] = {0};
  Assemble(s1.data(), 3000, s2.data(), 2530, 1, nullptr, sizes, starts, f);
  EXPECT_GT(f->nb_single_hit_tests, 0);
  EXPECT_GE(f->nb_single_hit_ext, 1);
  EXPECT_LE(f->nb_single_hit_ext, f->nb_single_hit_tests);
  ExpectEveryListHandedOn();
}

TEST_F(ScanTest, ShortRecordsGiveNoHits) {
  const auto s1 = Codes(RandomDNA(100, 51)), s2 = Codes("ACG");
  const int sizes[] = {3}, starts[] = {0};
  Assemble(s1.data(), 100, s2.data(), 3, 1, nullptr, sizes, starts, f);
  EXPECT_EQ(f->nb_single_hit, 0);
  AssembleSelf(s2.data(), 3, f);
  EXPECT_EQ(f->nb_single_hit, 0);
}

TEST_F(ScanTest, ProgressDotsFollowTheLimit) {
  struct Case {
    int nbs, reverse, dots_table;
    long position, total;
    int dots;
  };
  const Case cases[] = {
      {1, 2, 0, 50, 100, 20},    // single record, both strands: 40 in all
      {1, 0, 0, 50, 100, 40},    // single record, one strand: 80
      {1, 2, 0, 100, 100, 40},
      {0, 2, 7, 100, 100, 7},    // every record: the dots table's entry
      {0, 2, 7, 10, 100, 1},     // dots start at 0: one dot at once
  };
  ::testing::internal::GetCapturedStderr();
  for (const Case &c : cases) {
    gp.gp_nbs = c.nbs;
    gp.gp_reverse = c.reverse;
    int table[2] = {0, c.dots_table};
    gv.gv_dots = table;
    f->query_chunk = 1;
    f->dots_printed = 0;
    ::testing::internal::CaptureStderr();
    ShowProgress(c.position, c.total, f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.dots, '.')) << c.nbs << c.reverse << c.position;
    EXPECT_EQ(f->dots_printed, c.dots);
    gv.gv_dots = nullptr;
  }
  ::testing::internal::CaptureStderr();
}

// A hit at the end of one record and one on the same diagonal at the start
// of the next would chain if the diagonal tables kept what the first record
// wrote; both the listed-diagonal reset and the whole clear must forget it.
TEST_F(ScanTest, DiagonalTablesAreResetBetweenRecords) {
  SetPatterns({"#####@"});
  const std::string word = "ACGTTG";
  const std::string query = std::string(300, 'N') + word + std::string(300, 'N') + RandomDNA(2000, 71);
  for (int filler : {0, 90000}) {  // 90000 random bases record far more than 65535 diagonals
    TearDown();
    SetUp();
    SetPatterns({"#####@"});
    const std::string first = RandomDNA(filler, 72) + "N" + word, second = word;
    const auto s1 = Codes(query), s2 = Codes(first + second);
    const int sizes[] = {static_cast<int>(first.size()), 6}, starts[] = {0, static_cast<int>(first.size())};
    // Count the chains of the first record alone, then of both.
    Assemble(s1.data(), static_cast<int>(s1.size()), s2.data(), sizes[0], 1, nullptr, sizes, starts, f);
    const int64_t alone = f->nb_chains_built;
    f->nb_chains_built = 0;
    Assemble(s1.data(), static_cast<int>(s1.size()), s2.data(), sizes[0] + 6, 2, nullptr, sizes, starts, f);
    EXPECT_EQ(f->nb_chains_built, alone) << "filler " << filler;
  }
}
