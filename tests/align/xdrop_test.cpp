// Banded x-drop extension, bridges and the quick estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "align/align.h"
#include "align/bridge.h"
#include "core/feature.h"
#include "core/params.h"
#include "testutil.h"

namespace {

std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

class XdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    DefaultReach();
    InitFeature(&f);
    // Stale values from an earlier call must never take part: fill the rows
    // with large positive numbers that would win any maximum they entered.
    std::fill(f->buffer01, f->buffer01 + ALIGNMENT_BUFFER_SIZE + 1, 0x3F000000);
  }
  void TearDown() override {
    FreeFeature(f);
  }
  feature *f = nullptr;
};

const std::string kTwenty = "ACGTTGCAAGCTTCGATCCA";

struct ExtendCase {
  const char *name;
  std::string s1, s2;
  int X;
  int best;   // expected best score
  int reach;  // expected number of bases consumed on each sequence (0: positions unchanged)
};

// Transversions of every base (A<->C, G<->T).
std::string Transverse(const std::string &s) {
  std::string t = s;
  for (char &c : t) c = c == 'A' ? 'C' : c == 'C' ? 'A' : c == 'G' ? 'T' : 'G';
  return t;
}

std::vector<ExtendCase> ExtendCases() {
  // every cell of this stretch, on any diagonal, is a transversion
  const std::string ten(10, 'A');
  const std::string twelve = "CGATGATCAGTT";
  return {
      {"identical20", kTwenty, kTwenty, 25, 100, 20},
      // the floor is -X from 0, not from the best: the run survives 10 losses
      {"through10transversions", kTwenty + ten + kTwenty, kTwenty + Transverse(ten) + kTwenty, 25, 160, 50},
      {"tenMismatches", ten + kTwenty, Transverse(ten) + kTwenty, 25, 0, 0},
      // side cells cost -4 - 16 = -20: below -19 they die at once, at -20 they live
      {"x19", twelve, twelve, 19, 5, 1},
      {"x20", twelve, twelve, 20, 60, 12},
  };
}

TEST_F(XdropTest, ExtensionsBothDirections) {
  for (const ExtendCase &c : ExtendCases()) {
    SCOPED_TRACE(c.name);
    // Right: the stretches follow a prefix that must not be read.
    {
      auto s1 = Codes("GGG" + c.s1), s2 = Codes("TT" + c.s2);
      int best = 0, e1 = 3, e2 = 2;
      ExtendRight(s1.data(), 3, (int)c.s1.size(), s2.data(), 2, (int)c.s2.size(), c.X, &best, &e1, &e2, f);
      EXPECT_EQ(best, c.best);
      EXPECT_EQ(e1, 3 + c.reach);
      EXPECT_EQ(e2, 2 + c.reach);
    }
    // Left: the same stretches read backwards from their ends.
    {
      auto s1 = Codes(Reversed(c.s1) + "GG"), s2 = Codes(Reversed(c.s2) + "TTTT");
      const int p1 = (int)c.s1.size(), p2 = (int)c.s2.size();
      int best = 0, b1 = p1, b2 = p2;
      ExtendLeft(s1.data(), p1, p1, s2.data(), p2, p2, c.X, &best, &b1, &b2, f);
      EXPECT_EQ(best, c.best);
      EXPECT_EQ(b1, p1 - c.reach);
      EXPECT_EQ(b2, p2 - c.reach);
    }
  }
}

TEST_F(XdropTest, ExtensionKeepsBestAheadOfIncomingValue) {
  // An incoming best that no cell beats leaves every output alone.
  auto s = Codes(kTwenty);
  int best = 1000, e1 = -7, e2 = -8;
  ExtendRight(s.data(), 0, 20, Codes(kTwenty).data(), 0, 20, 25, &best, &e1, &e2, f);
  EXPECT_EQ(best, 1000);
  EXPECT_EQ(e1, -7);
  EXPECT_EQ(e2, -8);
}

TEST_F(XdropTest, BridgeCases) {
  const std::string s1 = "ACGTTGCAAGCTTCGATCCAGGTACC";
  auto a = Codes(s1);
  auto b = Codes(s1);
  struct Case {
    const char *name;
    int p1, len1, p2, len2, c, expected;
  } cases[] = {
      {"empty", 0, 0, 0, 0, 25, 0},
      {"gapOnly", 2, 0, 2, 3, 25, -16 - 2 * 4},
      {"gapOnlyOtherSide", 2, 4, 2, 0, 25, -16 - 3 * 4},
      {"identical", 3, 12, 3, 12, 25, 60},
      {"onePairTransition", 0, 1, 2, 1, 25, -3},  // A against G
      {"onePairMatch", 1, 1, 1, 1, 25, 5},
      // one base more on s2: ten matches, then the extra base against a gap
      {"insertion", 0, 10, 0, 11, 40, 10 * 5 - 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BridgeTuples(a.data(), c.p1, c.len1, b.data(), c.p2, c.len2, c.c, f), c.expected);
  }
}

TEST_F(XdropTest, BridgeFailures) {
  // Every side diagonal drops below -c after one layer: the band collapses.
  auto as = Codes("AAAAAAAAAA"), cs = Codes("CCCCCCCCCCCC");
  gv.gv_delta = 1;
  EXPECT_EQ(BridgeTuples(as.data(), 0, 5, cs.data(), 0, 6, 5, f), -5);

  // The end diagonal 2 dies while diagonal -1 lives on: the result is near
  // minus infinity rather than -c.
  auto s1 = Codes("AGTCAGGTCA"), s2 = Codes("GTCAGGTCATTT");
  int got = BridgeTuples(s1.data(), 0, 9, s2.data(), 0, 11, 12, f);
  EXPECT_LT(got, MINUS_INFINITY / 2);

  // A band wider than the work buffer is refused as a failed bridge.
  std::vector<unsigned char> longer(1100000, 0);
  EXPECT_EQ(BridgeTuples(longer.data(), 0, 0, longer.data(), 5, 1100000 - 5, 7, f), -7);
}

// The allowance of a bridge comes from a tuple score, which may pass the
// int range. Beyond it the bridge gives what any allowance beyond the
// bridge's reach gives, and a band that gives up returns the whole -c. A
// bridge whose scores could leave the int range is not run at all.
TEST_F(XdropTest, BridgeAllowancesBeyondTheIntRange) {
  const int64_t huge = INT64_C(5000000000);
  auto x = Codes(kTwenty + kTwenty), y = Codes(kTwenty + "T" + kTwenty);
  const int64_t within = BridgeTuples(x.data(), 0, 40, y.data(), 0, 41, 1000000, f);
  EXPECT_EQ(within, 5 * 40 - 16);
  EXPECT_EQ(BridgeTuples(x.data(), 0, 40, y.data(), 0, 41, huge, f), within);
  EXPECT_EQ(BridgeTuplesAbove(x.data(), 0, 40, y.data(), 0, 41, huge, huge, f), within);

  // collapse at once: every pair mismatches under an allowance of -c
  auto as = Codes("AAAAAAAAAA"), cs = Codes("CCCCCCCCCCCC");
  gv.gv_delta = 1;
  EXPECT_EQ(BridgeTuples(as.data(), 0, 5, cs.data(), 0, 6, -huge, f), huge);

  // 2 x 180000 bases at the largest costs reach past 2^30
  gp.gp_gap_open = gp.gp_gap_extend = -1000;
  gp.gp_max_cost = 1000;
  std::vector<unsigned char> a(180000, 0), b(180000, 0);
  EXPECT_EQ(BridgeTuples(a.data(), 0, 180000, b.data(), 0, 180000, huge, f), -huge);
  EXPECT_EQ(BridgeTuples(a.data(), 0, 170000, b.data(), 0, 170000, huge, f), 170000 * 5);
}

TEST_F(XdropTest, SelfComparisonNeverPairsABaseWithItself) {
  // s2 starts two bases after s1 inside the same array: the diagonal that
  // would pair each base with itself scores nothing, while a copy of the same
  // codes in another array lets it win.
  const std::string text = "TTTTTTTTTT" + kTwenty + kTwenty + "GGGGGGGGGG";
  auto same = Codes(text);
  auto copy = Codes(text);
  const int n = 30;
  struct Op {
    const char *name;
    bool left;
    bool quick;
  } ops[] = {{"right", false, false}, {"left", true, false}, {"quickRight", false, true}, {"quickLeft", true, true}};
  for (const Op &op : ops) {
    SCOPED_TRACE(op.name);
    const int p1 = op.left ? 40 : 10, p2 = op.left ? 42 : 12;
    auto run = [&](const unsigned char *s2) {
      int best = 0, q1 = p1, q2 = p2;
      if (op.left && op.quick)
        QuickExtendLeft(same.data(), p1, n, s2, p2, n, 25, &best, &q1, &q2, f);
      else if (op.left)
        ExtendLeft(same.data(), p1, n, s2, p2, n, 25, &best, &q1, &q2, f);
      else if (op.quick)
        QuickExtendRight(same.data(), p1, n, s2, p2, n, 25, &best, &q1, &q2, f);
      else
        ExtendRight(same.data(), p1, n, s2, p2, n, 25, &best, &q1, &q2, f);
      return best;
    };
    EXPECT_GT(run(copy.data()), 60);
    EXPECT_LT(run(same.data()), 30);
  }
}

TEST_F(XdropTest, QuickRestartIndexes) {
  // Diagonal 0 matches once and then only loses; diagonal 1 matches all the
  // way. The right walk retries diagonal 1 from the index of the best (0),
  // the left walk from one index after it.
  // The side diagonals reach delta bases behind the start on s2, which the
  // segment before an extension always provides: here a few G stand for it.
  std::string s1;
  for (int k = 0; k < 20; ++k) s1 += "AC";
  const std::string s2 = "A" + s1;
  const std::string pad(8, 'G');
  {
    auto a = Codes(s1), b = Codes(pad + s2);
    int best = 0, e1 = 0, e2 = 8;
    QuickExtendRight(a.data(), 0, 40, b.data(), 8, 40, 25, &best, &e1, &e2, f);
    EXPECT_EQ(best, 5 - 16 - 4 + 34 * 5);
    EXPECT_EQ(e1, 34);
    EXPECT_EQ(e2, 8 + 35);
  }
  {
    auto a = Codes(Reversed(s1)), b = Codes(Reversed(s2) + pad);
    int best = 0, b1 = 40, b2 = 41;
    QuickExtendLeft(a.data(), 40, 40, b.data(), 41, 40, 25, &best, &b1, &b2, f);
    EXPECT_EQ(best, 5 - 16 - 4 + 32 * 5);
    EXPECT_EQ(b1, 40 - 1 - 32);
    EXPECT_EQ(b2, 41 - 2 - 32);
  }
}

TEST_F(XdropTest, QuickExtensionNeedsMoreRoomThanTheBand) {
  // min(len1, len2) <= delta: nothing happens.
  auto s = Codes(kTwenty), t = Codes(kTwenty);
  int best = 0, e1 = 4, e2 = 4;
  QuickExtendRight(s.data(), 4, 6, t.data(), 4, 10, 25, &best, &e1, &e2, f);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(e1, 4);
  // With room the walk on diagonal 0 runs to the end of its range.
  QuickExtendRight(s.data(), 0, 20, t.data(), 0, 20, 25, &best, &e1, &e2, f);
  EXPECT_EQ(best, 5 * 14);
  EXPECT_EQ(e1, 14);
  EXPECT_EQ(e2, 14);
}

// The same recurrence over the whole band, cell by cell, without trimming.
struct Reference {
  int len1, len2, lo, hi;
  std::vector<int> M, I;
  int &m(int i, int j) { return M[i * (len2 + 1) + j]; }
  int &g(int i, int j) { return I[i * (len2 + 1) + j]; }
  bool in(int i, int j) const { return i >= 0 && j >= 0 && i <= len1 && j <= len2 && j - i >= lo && j - i <= hi; }

  Reference(const std::vector<unsigned char> &x, const std::vector<unsigned char> &y, int lo_, int hi_)
      : len1((int)x.size()), len2((int)y.size()), lo(lo_), hi(hi_),
        M((len1 + 1) * (len2 + 1), MINUS_INFINITY), I((len1 + 1) * (len2 + 1), MINUS_INFINITY) {
    const int open = gp.gp_gap_open, ext = gp.gp_gap_extend;
    for (int i = 0; i <= len1; ++i)
      for (int j = 0; j <= len2; ++j) {
        if (!in(i, j)) continue;
        if (i == 0 || j == 0) {
          const int k = i + j;
          if (k == 0) m(i, j) = 0;
          else g(i, j) = open + (k - 1) * ext;
          continue;
        }
        if (in(i - 1, j - 1)) m(i, j) = gp.gp_subst_matrix[x[i - 1]][y[j - 1]] + std::max(m(i - 1, j - 1), g(i - 1, j - 1));
        int v = MINUS_INFINITY;
        if (in(i - 1, j)) v = std::max({v, m(i - 1, j) + open, g(i - 1, j) + ext});
        if (in(i, j - 1)) v = std::max({v, m(i, j - 1) + open, g(i, j - 1) + ext});
        g(i, j) = v;
      }
  }
};

TEST_F(XdropTest, UntrimmedBandMatchesCellByCellProgramming) {
  gv.gv_delta = 3;
  const int D = 4;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // A mutated copy with indels keeps real signal across the band.
    std::string a, b;
    const int n = (int)(next() >> 27);
    for (int k = 0; k < n; ++k) a += "ACGT"[next() >> 30];
    for (char c : a) {
      const uint32_t r = next() >> 28;
      if (r == 0) continue;                       // deletion
      if (r == 1) b += "ACGT"[next() >> 30];      // insertion before
      b += (r == 2) ? "ACGT"[next() >> 30] : c;  // substitution or copy
    }
    auto x = Codes(a), y = Codes(b);
    const int len1 = (int)x.size(), len2 = (int)y.size();

    Reference ref(x, y, -D, D);
    int want = 0, w1 = 0, w2 = 0;
    for (int t = 1; t <= std::min(len1, len2); ++t)
      for (int d = D; d >= -D; --d) {
        const int i = t + std::max(0, -d), j = t + std::max(0, d);
        if (ref.in(i, j) && ref.m(i, j) > want) want = ref.m(i, j), w1 = i, w2 = j;
      }
    int best = 0, e1 = 0, e2 = 0;
    ExtendRight(x.data(), 0, len1, y.data(), 0, len2, 100000, &best, &e1, &e2, f);
    EXPECT_EQ(best, want);
    EXPECT_EQ(e1, w1);
    EXPECT_EQ(e2, w2);

    const int delta_end = len2 - len1;
    Reference bridge(x, y, std::min(0, delta_end) - D, std::max(0, delta_end) + D);
    const int end = std::max(bridge.m(len1, len2), bridge.g(len1, len2));
    EXPECT_EQ(BridgeTuples(x.data(), 0, len1, y.data(), 0, len2, 1000000, f), end);
  }
}

// Bridges run in vector registers when the machine has them and the values
// stay far from the sentinel, in the serial walk otherwise. Trimmed sides, a
#if defined(__x86_64__)
// The scoring as a run hands it to the kernels: with byte copies of its
// matrix, made once (without them each narrow walk makes its own).
struct RunLikeScoring {
  ScoreBytes bytes;
  Scoring scoring;
  explicit RunLikeScoring(const Scoring &plain) : scoring(plain) {
    MakeScoreBytes(plain.matrix, &bytes);
    scoring.bytes = &bytes;
  }
};

// Which narrow walks took a bridge.
struct Taken {
  bool in_8_bits = false, in_16_bits = false;
};

// Every register walk on one bridge against `expected` (the serial walk's
// result): the 8-bit and 16-bit walks where they take it, with the byte
// copies and (unless `without_copies` is false) without, the 32-bit walk,
// and the dispatch that tries them in turn. Empty when all agree, else what
// differed.
std::string KernelsDisagree(const RunLikeScoring &run, const unsigned char *x, int len1, const unsigned char *y,
                            int len2, int lo, int hi, int floor, bool settle, int expected, Taken *taken = nullptr,
                            bool without_copies = true) {
  Scoring plain_only = run.scoring;
  plain_only.bytes = nullptr;
  std::string out;
  auto check = [&](const char *name, int got) {
    if (got != expected) out += std::string(name) + " " + std::to_string(got) + " ";
  };
  check("32", VectorBridge32(plain_only, x, len1, y, len2, lo, hi, floor, settle));
  check("dispatch", VectorBridge(run.scoring, x, len1, y, len2, lo, hi, floor, settle));
  if (without_copies)
    check("dispatch without copies", VectorBridge(plain_only, x, len1, y, len2, lo, hi, floor, settle));
  int score = 0;
  const bool in_8_bits = VectorBridge8(run.scoring, x, len1, y, len2, lo, hi, floor, settle, &score);
  if (in_8_bits) check("8", score);
  if (without_copies && VectorBridge8(plain_only, x, len1, y, len2, lo, hi, floor, settle, &score) != in_8_bits)
    out += "8 takes without copies what it does not with them ";
  else if (without_copies && in_8_bits)
    check("8 without copies", score);
  const bool in_16_bits = VectorBridge16(run.scoring, x, len1, y, len2, lo, hi, floor, settle, &score);
  if (in_16_bits) check("16", score);
  if (without_copies && VectorBridge16(plain_only, x, len1, y, len2, lo, hi, floor, settle, &score) != in_16_bits)
    out += "16 takes without copies what it does not with them ";
  else if (without_copies && in_16_bits)
    check("16 without copies", score);
  if (taken) *taken = {in_8_bits, in_16_bits};
  return out;
}
#endif

// trimmed end diagonal, a collapse, sides longer than one register and
// diagonals that run out before the last layer must all give the serial
// walk's result, and BridgeTuples must give it too whichever kernel it picks.
TEST_F(XdropTest, BridgeAgreesWithSerialWalk) {
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int collapsed = 0, trimmed_end = 0, reached = 0, vector = 0, in_16_bits = 0, in_8_bits = 0;
  // BridgeTuples takes the run's scoring, byte copies and all
  MakeRunScoreBytes();
  for (int round = 0; round < 8000; ++round) {
    SCOPED_TRACE(round);
    gv.gv_delta = static_cast<int>(next() >> 28) + (round % 3 == 0 ? 12 : 0);
    std::string a, b;
    const int n = static_cast<int>(next() >> 25);
    const uint32_t noise = 1 + (next() >> 29);  // from near copies to unrelated
    for (int k = 0; k < n; ++k) a += "ACGT"[next() >> 30];
    for (char c : a) {
      const uint32_t r = next() >> 28;
      if (r == 0) continue;
      if (r == 1) b += "ACGT"[next() >> 30];
      b += (r < 2 + noise) ? "ACGT"[next() >> 30] : c;
    }
    const int cut = static_cast<int>(next() % 9);  // uneven ends
    if (static_cast<int>(b.size()) > cut) b.resize(b.size() - cut);
    auto x = Codes(a), y = Codes(b);
    const int len1 = static_cast<int>(x.size()), len2 = static_cast<int>(y.size());
    const int c = 10 + static_cast<int>(next() % 120);

    const int D = gv.gv_delta + 1;
    const int lo = std::min(0, len2 - len1) - D, hi = std::max(0, len2 - len1) + D;
    const Scoring scoring = RunScoring();
    const RunLikeScoring run(scoring);
    const int serial = SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi, -c, f);
    EXPECT_EQ(BridgeTuples(x.data(), 0, len1, y.data(), 0, len2, c, f), serial);
#if defined(__x86_64__)
    if (VectorBridgeSupported() && VectorBridgeTakes(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi)) {
      Taken taken;
      EXPECT_EQ(KernelsDisagree(run, x.data(), len1, y.data(), len2, lo, hi, -c, false, serial, &taken), "");
      in_16_bits += taken.in_16_bits;
      in_8_bits += taken.in_8_bits;
      ++vector;
    }
#endif
    collapsed += serial == -c;
    trimmed_end += serial < MINUS_INFINITY / 2;
    reached += serial > MINUS_INFINITY / 2 && serial != -c;
  }
  // the rounds cover every kind of ending
  EXPECT_GT(collapsed, 20);
  EXPECT_GT(trimmed_end, 20);
  EXPECT_GT(reached, 20);
  // and most of them fit in the registers, many of them in 16-bit and in
  // 8-bit lanes
  if (VectorBridgeSupported()) {
    EXPECT_GT(vector, 4000);
    EXPECT_GT(in_16_bits, 2000);
    EXPECT_GT(in_8_bits, 2000);
  }
}

// The register walk reads its scores from byte copies of the matrix, and
// must fall back to single loads when an entry does not fit a byte: entries
// at and just past the byte's ends, in a row (s1 code) and in a column (s2
// code), against the serial walk.
TEST_F(XdropTest, BridgeScoresBeyondAByteAgreeWithSerialWalk) {
#if defined(__x86_64__)
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  struct Entry {
    int x, y, value;
  };
  const Entry entries[] = {{2, 2, 127}, {2, 2, 128}, {0, 3, -128}, {0, 3, -129}, {1, 1, 1000}, {3, 0, -1000}};
  uint32_t seed = 31337;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.value);
    const int saved = gp.gp_subst_matrix[e.x][e.y];
    gp.gp_subst_matrix[e.x][e.y] = e.value;
    const Scoring scoring = RunScoring();
    const RunLikeScoring run(scoring);
    int checked = 0, taken_wide = 0, taken_8_bits = 0;
    for (int round = 0; round < 300; ++round) {
      std::string a, b;
      const int n = 1 + static_cast<int>(next() >> 26);
      for (int k = 0; k < n; ++k) a += "ACGT"[next() >> 30];
      for (char c : a) b += (next() >> 29) == 0 ? "ACGT"[next() >> 30] : c;
      auto x = Codes(a), y = Codes(b);
      const int len1 = static_cast<int>(x.size()), len2 = static_cast<int>(y.size());
      const int c = 10 + static_cast<int>(next() % 2000);
      const int D = gv.gv_delta + 1;
      const int lo = std::min(0, len2 - len1) - D, hi = std::max(0, len2 - len1) + D;
      if (!VectorBridgeTakes(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi)) continue;
      const int serial = SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi, -c, f);
      Taken taken;
      EXPECT_EQ(KernelsDisagree(run, x.data(), len1, y.data(), len2, lo, hi, -c, false, serial, &taken), "");
      // an entry beyond a byte leaves every bridge of codes below 16 to the
      // 32-bit walk, and the 8-bit walk takes no entry that a gap cost could
      // push past a byte
      if (e.value > 127 || e.value < -128) taken_wide += taken.in_16_bits;
      taken_8_bits += taken.in_8_bits;
      ++checked;
    }
    EXPECT_GT(checked, 200);
    EXPECT_EQ(taken_wide, 0);
    EXPECT_EQ(taken_8_bits, 0);
    gp.gp_subst_matrix[e.x][e.y] = saved;
  }
#endif
}

// The four kernels against each other where the 8-bit and 16-bit walks must
// be exact or step aside: every floor from one that keeps the whole band to
// one that trims it at once (so floors that just trim and just keep the end
// diagonal are among them, and the 8-bit walk's bias moves with them), with
// and without settling, on bands of every width around the one and two
// registers a side (sides of 7, 8, 15 and 16 diagonals), on near copies and
// unrelated stretches, and with costs and entries scaled up until the values
// come near the 16-bit limit, or, within the 8-bit walk's costs, spread past
// a byte.
TEST_F(XdropTest, BridgeKernelsAgreeOnEveryFloor) {
#if defined(__x86_64__)
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  uint32_t seed = 4242;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  struct Costs {
    int scale, gap_scale;  // of the matrix entries and of the gap costs
    int least, n;          // fewest and most bases of a stretch
    int open_add = 0;      // to the scaled gap open
  };
  // At scale 1 every bridge fits; at scale 20 the longer ones do not; with
  // matches of 125 the near copies reach scores beyond the 16-bit range,
  // which a walk taking them would get wrong. Scales 2 and 3 stay within the
  // 8-bit walk's costs (an extension of -8 at scale 2), and their copies
  // climb out of a byte within a few dozen bases. A free gap opening puts the
  // missing M values of layer 0 close to the real terms of layer 1.
  const Costs costs[] = {{1, 1, 1, 140},      {2, 2, 1, 140},       {3, 1, 1, 140},     {1, 1, 1, 140, 16},
                         {4, 4, 1, 160},      {20, 20, 1, 150},     {25, 1, 260, 300}};
  int taken = 0, declined = 0, settled = 0, taken_8 = 0, declined_8 = 0;
  for (const Costs &k : costs) {
    SCOPED_TRACE(k.scale);
    FreshParameters();
    DefaultReach();
    gp.gp_match *= k.scale;
    gp.gp_mismatch *= k.scale;
    gp.gp_transition *= k.scale;
    gp.gp_other *= k.scale;
    gp.gp_gap_open = gp.gp_gap_open * k.gap_scale + k.open_add;
    gp.gp_gap_extend *= k.gap_scale;
    ComputeSubstitutionMatrix();
    // lowercase codes score a little apart, so that a look-up of the wrong
    // half of a table shows
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y) gp.gp_subst_matrix[x][y] -= (x >= 16) + 2 * (y >= 16);
    const Scoring scoring = RunScoring();
    const RunLikeScoring run(scoring);
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(round);
      std::string a, b;
      const int n = k.least + static_cast<int>(next() % (k.n - k.least + 1));
      const uint32_t noise = next() % 5;  // 0: copies .. 4: unrelated
      // lowercase codes (16 and up) take the full byte tables
      const char *const letters = round % 3 == 0 ? "AcgT" : "ACGT";
      for (int i = 0; i < n; ++i) a += letters[next() >> 30];
      for (char ch : a) {
        const uint32_t r = next() % 32;
        if (r == 0) continue;
        if (r == 1) b += letters[next() >> 30];
        b += (r < 2 + 4 * noise) ? letters[next() >> 30] : ch;
      }
      auto x = Codes(a), y = Codes(b);
      const int len1 = static_cast<int>(x.size()), len2 = static_cast<int>(y.size());
      // half-widths making sides of 7, 8, 15 and 16 diagonals with the shift
      // between the ends, and a few others
      const int shift = std::abs(len2 - len1);
      const int sides[] = {7, 8, 15, 16, 3 + static_cast<int>(next() % 12)};
      const int side = sides[round % 5];
      const int D = side - shift;
      if (D < 1) continue;
      const int lo = std::min(0, len2 - len1) - D, hi = std::max(0, len2 - len1) + D;
      for (int c = 1; c <= 60 * k.scale; c += k.scale) {
        for (bool settle : {false, true}) {
          const int serial = SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi, -c, f, settle);
          if (!VectorBridgeTakes(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi)) continue;
          Taken narrow;
          // the walks without byte copies on the first floor of each bridge
          ASSERT_EQ(KernelsDisagree(run, x.data(), len1, y.data(), len2, lo, hi, -c, settle, serial, &narrow,
                                    c <= k.scale),
                    "")
              << c << " " << settle;
          if (narrow.in_16_bits || narrow.in_8_bits) {
            EXPECT_LE(std::max(hi, -lo), 15);
          }
          taken += narrow.in_16_bits;
          declined += !narrow.in_16_bits;
          taken_8 += narrow.in_8_bits;
          declined_8 += !narrow.in_8_bits && narrow.in_16_bits;
          settled += settle && serial == MINUS_INFINITY &&
                     SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi, -c, f) != MINUS_INFINITY;
        }
      }
    }
  }
  EXPECT_GT(taken, 5000);
  EXPECT_GT(declined, 1000);
  EXPECT_GT(taken_8, 5000);
  EXPECT_GT(declined_8, 1000);
  EXPECT_GT(settled, 100);
#endif
}

// The 16-bit walk takes a bridge exactly while its bound holds: identical
// stretches whose last base brings the bound to the limit are taken and give
// the serial walk's result, one base more is left to the 32-bit walk; floors
// beyond 30000 from 0 are left to it too.
TEST_F(XdropTest, BridgeIn16BitsStopsAtItsBound) {
#if defined(__x86_64__)
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  gp.gp_match = 100;
  gp.gp_mismatch = -100;
  gp.gp_transition = -100;
  gp.gp_other = -100;
  gp.gp_gap_open = -10;
  gp.gp_gap_extend = -10;
  ComputeSubstitutionMatrix();
  const Scoring scoring = RunScoring();
  // (2 n + 2) (10 + 10 + 100) + 32 * 10 <= 30000: n <= 122
  std::string a;
  for (int i = 0; i < 124; ++i) a += "ACGT"[(i * 7 + i / 3) % 4];
  const auto x = Codes(a), y = Codes(a);
  for (int n : {121, 122, 123}) {
    SCOPED_TRACE(n);
    int narrow = 0;
    const bool taken = VectorBridge16(scoring, x.data(), n, y.data(), n, -7, 7, -1000, false, &narrow);
    const int serial = SerialBridge(scoring, x.data(), 0, n, y.data(), 0, n, -7, 7, -1000, f);
    EXPECT_EQ(serial, 100 * n);
    EXPECT_EQ(taken, n <= 122);
    if (taken) {
      EXPECT_EQ(narrow, serial);
    }
    EXPECT_EQ(VectorBridge(scoring, x.data(), n, y.data(), n, -7, 7, -1000), serial);
  }
  for (int floor : {-30001, -30000, 30000, 30001}) {
    SCOPED_TRACE(floor);
    int narrow = 0;
    const bool taken = VectorBridge16(scoring, x.data(), 20, y.data(), 20, -7, 7, floor, false, &narrow);
    EXPECT_EQ(taken, floor >= -30000 && floor <= 30000);
    const int serial = SerialBridge(scoring, x.data(), 0, 20, y.data(), 0, 20, -7, 7, floor, f);
    if (taken) {
      EXPECT_EQ(narrow, serial);
    }
    EXPECT_EQ(VectorBridge(scoring, x.data(), 20, y.data(), 20, -7, 7, floor), serial);
  }
#endif
}

// The 8-bit walk takes a bridge while every live value, less the bias, stays
// inside the byte: the bridges below put their highest M, their lowest
// value, or the gap run's running maximum (which holds I + u |ext|) at the
// byte's last value inside and at the first one past it. Taken or not, every
// kernel gives the serial walk's result.
TEST_F(XdropTest, BridgeIn8BitsStopsAtTheByteEnds) {
#if defined(__x86_64__)
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  static_assert(VECTOR_BRIDGE8_FLOOR_AT == -73 && VECTOR_BRIDGE8_LOWEST_BIAS == -40,
                "the cases place their values for this bias: max(floor + 73, -40)");
  const std::string A20(20, 'A'), A23(23, 'A'), A24(24, 'A'), A37(37, 'A'), C14(14, 'C'), C37(37, 'C');
  struct Case {
    const char *name;
    std::string a, b;
    int lo, hi, open, floor;
    bool taken;
  };
  const Case cases[] = {
      // identical bases: the highest value is the end's 5 n on diagonal 0,
      // 100 - bias
      {"highest M at 126", A20, A20, -1, 1, -16, -99, true},
      {"highest M at 127", A20, A20, -1, 1, -16, -100, false},
      // transversions (-4) throughout, the floor far below: the lowest value
      // is -4 n + open, on diagonals 1 and -1, at bias -40
      {"lowest value at -127", A37, C37, -1, 1, -19, -1000, true},
      {"lowest value at -128", A37, C37, -1, 1, -20, -1000, false},
      // a copy 14 diagonals up behind 14 transversions: M(t, 14) = 5 t - 68,
      // and the gap run of diagonal 15 (which keeps its cells to the last
      // layer) holds M(t, 14) + open - 15 ext = 5 t - 24 before 15 ext is
      // added back, 44 above any M
      {"gap run at 126", A23, C14 + A24, -1, 15, -16, -108, true},
      {"gap run at 127", A23, C14 + A24, -1, 15, -16, -109, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    gp.gp_gap_open = k.open;
    const Scoring scoring = RunScoring();
    const RunLikeScoring run(scoring);
    const auto x = Codes(k.a), y = Codes(k.b);
    const int len1 = static_cast<int>(x.size()), len2 = static_cast<int>(y.size());
    const int serial = SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, k.lo, k.hi, k.floor, f);
    Taken taken;
    EXPECT_EQ(KernelsDisagree(run, x.data(), len1, y.data(), len2, k.lo, k.hi, k.floor, false, serial, &taken), "");
    EXPECT_EQ(taken.in_8_bits, k.taken);
    EXPECT_TRUE(taken.in_16_bits);
  }
#endif
}

// The quick estimates walk their side diagonals in registers when none of
// them beats the best, and serially otherwise: on near copies with indels
// (side diagonals that win), unrelated stretches, walks that run to the end
// of the room, self comparisons and every delta the registers take and a
// few they do not, both ways must give the same best and positions.
// A copy of `a` with substitutions and single-base indels drawn from
// `next`, the more the larger `noise` (0: nearly a copy .. 7: unrelated).
template <class Next>
std::string NoisyCopy(const std::string &a, uint32_t noise, Next &next) {
  std::string b;
  for (char c : a) {
    const uint32_t r = next() >> 27;
    if (r == 0) continue;
    if (r == 1) b += "ACGT"[next() >> 30];
    b += (r < 2 + 4 * noise) ? "ACGT"[next() >> 30] : c;
  }
  return b;
}

TEST_F(XdropTest, QuickSidesInRegistersAgreeWithSerialWalk) {
  uint32_t seed = 2718;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int differ_from_start = 0;
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    gv.gv_delta = 2 + static_cast<int>(next() % 8);
    std::string a, b;
    const int n = 20 + static_cast<int>(next() % 200);
    const uint32_t noise = next() >> 29;  // 0: copies .. 7: unrelated
    for (int k = 0; k < n + 40; ++k) a += "ACGT"[next() >> 30];
    b = NoisyCopy(a, noise, next);
    auto x = Codes(a), y = Codes(b);
    const bool self = round % 5 == 0;
    const unsigned char *s1 = x.data(), *s2 = self ? x.data() : y.data();
    const int size2 = self ? static_cast<int>(x.size()) : static_cast<int>(y.size());
    const int p1 = 20 + static_cast<int>(next() % 10);
    const int p2 = self ? p1 + 1 + static_cast<int>(next() % 12) : 20 + static_cast<int>(next() % 10);
    const int room1 = std::min(n, static_cast<int>(x.size()) - p1 - 10);
    const int room2 = std::min(n, size2 - p2 - 10);
    if (room1 < 1 || room2 < 1) continue;
    const int X = 10 + static_cast<int>(next() % 30);
    for (bool left : {false, true}) {
      SCOPED_TRACE(left);
      // serially, the side diagonals in registers, and diagonal 0 as well
      int got[3][3];
      for (int registers = 0; registers < 3; ++registers) {
        quick_sides_in_registers = registers >= 1;
        quick_main_in_registers = registers == 2;
        int best = 0, q1 = p1, q2 = p2;
        if (left)
          QuickExtendLeft(s1, p1, std::min(room1, p1), s2, p2, std::min(room2, p2), X, &best, &q1, &q2, f);
        else
          QuickExtendRight(s1, p1, room1, s2, p2, room2, X, &best, &q1, &q2, f);
        got[registers][0] = best;
        got[registers][1] = q1;
        got[registers][2] = q2;
      }
      quick_sides_in_registers = quick_main_in_registers = true;
      for (int registers = 1; registers < 3; ++registers) {
        EXPECT_EQ(got[registers][0], got[0][0]) << registers;
        EXPECT_EQ(got[registers][1], got[0][1]) << registers;
        EXPECT_EQ(got[registers][2], got[0][2]) << registers;
      }
      differ_from_start += got[0][1] - p1 != got[0][2] - p2;  // the best lies on a side diagonal
    }
  }
  EXPECT_GT(differ_from_start, 100);
}

// The gapped extensions in registers against the serial walk: homologous
// and unrelated stretches, lowercase and ambiguous bases, bands from 1 to
// past what the registers hold, rooms past their stretches, gap costs and X
// of several sizes, incoming bests, self comparisons in and out of the band,
// and copies long enough to pass what a byte holds (where the registers
// give the extension back to the serial walk).
TEST_F(XdropTest, ExtensionsInRegistersAgreeWithSerialWalk) {
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  uint32_t seed = 1618;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int taken = 0, declined = 0, moved = 0;
  const int opens[] = {-16, -8, -30}, extends[] = {-4, -2, -6};
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    gv.gv_delta = static_cast<int>(next() % 17);
    gp.gp_gap_open = opens[next() % 3];
    gp.gp_gap_extend = extends[next() % 3];
    std::string a, b;
    const int n = 5 + static_cast<int>(next() % (round % 10 == 0 ? 700 : 160));
    const uint32_t noise = next() >> 29;  // 0: copies .. 7: unrelated
    const bool odd_bases = round % 7 == 0;
    for (int k = 0; k < n + 40; ++k) a += odd_bases && next() % 9 == 0 ? "acgtN"[next() % 5] : "ACGT"[next() >> 30];
    b = NoisyCopy(a, noise, next);
    auto x = Codes(a), y = Codes(b);
    const bool self = round % 6 == 0;
    const unsigned char *s1 = x.data(), *s2 = self ? x.data() : y.data();
    const int size2 = self ? static_cast<int>(x.size()) : static_cast<int>(y.size());
    const int p1 = 20 + static_cast<int>(next() % 10);
    const int p2 = self ? p1 + static_cast<int>(next() % 24) - 12 : 20 + static_cast<int>(next() % 10);
    const int room1 = std::min(n, static_cast<int>(x.size()) - p1 - 10);
    const int room2 = std::min(n, size2 - p2 - 10);
    if (room1 < 0 || room2 < 0) continue;
    const int X = 5 + static_cast<int>(next() % 80);
    const int incoming = next() % 4 == 0 ? static_cast<int>(next() % 60) : 0;
    for (bool left : {false, true}) {
      SCOPED_TRACE(left);
      const int len1 = left ? std::min(room1, p1) : room1, len2 = left ? std::min(room2, p2) : room2;
      int got[2][3];
      for (int registers = 0; registers < 2; ++registers) {
        extensions_in_registers = registers == 1;
        int best = incoming, q1 = -1, q2 = -1;
        if (left)
          ExtendLeft(s1, p1, len1, s2, p2, len2, X, &best, &q1, &q2, f);
        else
          ExtendRight(s1, p1, len1, s2, p2, len2, X, &best, &q1, &q2, f);
        got[registers][0] = best;
        got[registers][1] = q1;
        got[registers][2] = q2;
      }
      extensions_in_registers = true;
      EXPECT_EQ(got[1][0], got[0][0]);
      EXPECT_EQ(got[1][1], got[0][1]);
      EXPECT_EQ(got[1][2], got[0][2]);
      moved += got[0][1] >= 0 && got[0][1] - p1 != got[0][2] - p2;  // the best lies off diagonal 0
#if defined(__x86_64__)
      int best = incoming, q1 = -1, q2 = -1;
      const int D = gv.gv_delta + 1;
      if (VectorExtend(RunScoring(), s1, p1, len1, s2, p2, len2, left, D, -X, &best, &q1, &q2))
        ++taken;
      else
        ++declined;
#endif
    }
  }
  gv.gv_delta = 6;
  EXPECT_GT(taken, 3000);
  EXPECT_GT(declined, 100);
  EXPECT_GT(moved, 300);
}

// Scores and walks at the edges of the register walk of the side diagonals:
// lowercase and ambiguous bases (which leave its four-base table), tandem
// repeats (side diagonals that tie or win), matrix entries at and just past
// a byte, a best and an X around its 16-bit limit with walks that run to the
// end of the room. The estimates must be those of the serial walk.
TEST_F(XdropTest, QuickSidesInRegistersAgreeAtTheirEdges) {
  struct Case {
    const char *name;
    int match, transition, transversion;
    int X;
    const char *letters;  // drawn from
    int period;           // > 0: a tandem repeat of a unit this long
    int identical;        // bases of the start copied on both sides
    int length;           // room, besides those: length .. length + 199
    bool wins;            // whether some side diagonals must win
  } cases[] = {
      {"default scores", 5, -3, -4, 25, "ACGT", 0, 0, 20, true},
      {"lowercase and ambiguous bases", 5, -3, -4, 25, "ACGTACGTacgtNRY", 0, 0, 20, true},
      {"lowercase only", 5, -3, -4, 25, "acgt", 0, 0, 20, true},
      {"tandem repeats", 5, -3, -4, 25, "ACGT", 3, 0, 20, true},
      // every diagonal ties with diagonal 0 after its gap
      {"a run of one base", 5, -3, -4, 40, "ACGT", 1, 0, 20, false},
      {"entries at a byte", 127, -128, -128, 300, "ACGT", 0, 0, 20, true},
      {"entries past a byte", 128, -129, -129, 300, "ACGT", 0, 0, 20, true},
      {"entries past a byte, ambiguous bases", 5, -3, -200, 25, "ACGTN", 0, 0, 20, true},
      {"best just inside 16 bits", 127, -100, -128, 300, "ACGT", 0, 251, 20, true},
      {"best just past 16 bits", 127, -100, -128, 300, "ACGT", 0, 252, 20, true},
      // diagonal 0 falls by 64 a cell on average: below -32000 in some 500
      {"X at the 16-bit limit", 127, -128, -128, 32000, "ACGT", 0, 0, 600, true},
      {"X past the 16-bit limit", 127, -128, -128, 32001, "ACGT", 0, 0, 600, true},
  };
  uint32_t seed = 4242;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    gp.gp_match = cs.match;
    gp.gp_transition = cs.transition;
    gp.gp_mismatch = cs.transversion;
    gp.gp_other = cs.transversion;
    ComputeSubstitutionMatrix();
    const int kinds = static_cast<int>(strlen(cs.letters));
    int differ_from_start = 0;
    for (int round = 0; round < 600; ++round) {
      SCOPED_TRACE(round);
      gv.gv_delta = 4 + static_cast<int>(next() % 4);
      const int n = cs.identical + cs.length + static_cast<int>(next() % 200);
      std::string unit;
      for (int k = 0; k < std::max(cs.period, 1); ++k) unit += cs.letters[next() % kinds];
      std::string a;
      for (int k = 0; k < n + 40; ++k) a += cs.period > 0 ? unit[k % cs.period] : cs.letters[next() % kinds];
      const uint32_t noise = next() >> 29;  // 0: copies .. 7: unrelated
      std::string b;
      for (size_t k = 0; k < a.size(); ++k) {
        const uint32_t r = next() >> 27;
        const bool copy = k >= 20 && k < 20 + static_cast<size_t>(cs.identical) + 12;
        if (!copy && r == 0) continue;
        if (!copy && r == 1) b += cs.letters[next() % kinds];
        b += (!copy && r < 2 + 4 * noise) ? cs.letters[next() % kinds] : a[k];
      }
      auto x = Codes(a), y = Codes(b);
      const int p1 = 20, p2 = 20;
      const int room1 = std::min(n, static_cast<int>(x.size()) - p1 - 10);
      const int room2 = std::min(n, static_cast<int>(y.size()) - p2 - 10);
      if (room1 < 1 || room2 < 1) continue;
      for (bool left : {false, true}) {
        SCOPED_TRACE(left);
        // The left walk reads the same stretch backwards.
        std::vector<unsigned char> xr(x.rbegin(), x.rend()), yr(y.rbegin(), y.rend());
        const unsigned char *s1 = left ? xr.data() : x.data(), *s2 = left ? yr.data() : y.data();
        const int q1 = left ? static_cast<int>(x.size()) - p1 : p1;
        const int q2 = left ? static_cast<int>(y.size()) - p2 : p2;
        int got[3][3];
        for (int registers = 0; registers < 3; ++registers) {
          quick_sides_in_registers = registers >= 1;
          quick_main_in_registers = registers == 2;
          int best = 0, e1 = q1, e2 = q2;
          if (left)
            QuickExtendLeft(s1, q1, room1, s2, q2, room2, cs.X, &best, &e1, &e2, f);
          else
            QuickExtendRight(s1, q1, room1, s2, q2, room2, cs.X, &best, &e1, &e2, f);
          got[registers][0] = best;
          got[registers][1] = e1;
          got[registers][2] = e2;
        }
        quick_sides_in_registers = quick_main_in_registers = true;
        for (int registers = 1; registers < 3; ++registers) {
          EXPECT_EQ(got[registers][0], got[0][0]) << registers;
          EXPECT_EQ(got[registers][1], got[0][1]) << registers;
          EXPECT_EQ(got[registers][2], got[0][2]) << registers;
        }
        differ_from_start += got[0][1] - q1 != got[0][2] - q2;
      }
    }
    if (cs.wins) {
      EXPECT_GT(differ_from_start, 10);
    }
  }
}

#if defined(__x86_64__)
// Whether a side diagonal, walked alone from k0 as the serial walk would
// walk it first, beats top before falling below -X.
bool SomeSideBeats(const Scoring &sc, const unsigned char *a, const unsigned char *c, bool left, int delta, int k0,
                   int limit, int top, int e, int X) {
  for (int i = 0; i < 2 * delta; ++i) {
    const int t = (i & 1) ? -(i / 2 + 1) : i / 2 + 1;
    int64_t sum = int64_t{top} + sc.gap_open + int64_t{sc.gap_extend} * std::abs(t - e);
    for (int k = k0; k < limit; ++k) {
      sum += left ? sc.matrix[a[-k]][c[-t - k]] : sc.matrix[a[k]][c[t + k]];
      if (sum < -X) break;
      if (sum > top) return true;
    }
  }
  return false;
}
#endif

// The register walk of the side diagonals settles a walk exactly when no
// side diagonal beats the best (which is what leaves the serial walk's
// state as it was), and hands over whatever it cannot hold: a best or an X
// past its 16-bit lanes, entries past a byte, a cell that pairs a base with
// itself. Start values far below the floor saturate, and must still end
// their lanes at once.
TEST_F(XdropTest, QuickSidesInRegistersSettleExactlyWhenNoSideWins) {
#if defined(__x86_64__)
  if (!VectorBridgeSupported()) GTEST_SKIP() << "no AVX2";
  constexpr int L = QUICK_SIDES_LANE_LIMIT;
  struct Case {
    const char *name;
    int match, transversion, open, ext;
    int top_lo, top_hi, X;  // top drawn from [top_lo, top_hi]
    const char *letters;
    bool takes;  // whether the registers may settle the case at all
    bool wins;   // whether some side must beat the best
  } cases[] = {
      {"default", 5, -4, -16, -4, 0, 40, 25, "ACGT", true, true},
      {"lowercase and ambiguous bases", 5, -4, -16, -4, 0, 40, 25, "ACGTacgtNN", true, true},
      {"best at the limit", 127, -128, -16, -4, L - 20, L, 200, "ACGT", true, true},
      {"best past the limit", 127, -128, -16, -4, L + 1, L + 1, 200, "ACGT", false, true},
      {"best at minus the limit", 127, -128, -16, -4, -L, -L, L, "ACGT", true, true},
      {"X at the limit", 5, -4, -16, -4, 0, 40, L, "ACGT", true, true},
      {"X past the limit", 5, -4, -16, -4, 0, 40, L + 1, "ACGT", false, true},
      // starts below -33000: no lane may live past its first cell
      {"start values that saturate", 127, -128, -1000, -200, -L, -L + 30, L, "ACGT", true, false},
      {"entries at a byte", 127, -128, -16, -4, 0, 400, 300, "ACGTac", true, true},
      {"entries past a byte", 5, -129, -16, -4, 0, 40, 25, "ACGT", false, true},
  };
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    gp.gp_match = cs.match;
    gp.gp_transition = cs.transversion;
    gp.gp_mismatch = cs.transversion;
    gp.gp_other = cs.transversion;
    ComputeSubstitutionMatrix();
    const Scoring sc{gp.gp_subst_matrix, cs.open, cs.ext, 0};
    const int kinds = static_cast<int>(strlen(cs.letters));
    int settled = 0, wins = 0;
    for (int round = 0; round < 3000; ++round) {
      SCOPED_TRACE(round);
      const int delta = 4 + static_cast<int>(next() % 4);
      const int limit = 1 + static_cast<int>(next() % 60);
      const int k0 = static_cast<int>(next() % (limit + 1));
      const int e = static_cast<int>(next() % 3) - 1;
      const int top = cs.top_lo + static_cast<int>(next() % (cs.top_hi - cs.top_lo + 1));
      const bool left = next() & 1;
      // s2 copies s1 shifted onto a side diagonal, with some noise.
      const int shift = static_cast<int>(next() % (2 * delta + 1)) - delta;
      const uint32_t noise = next() >> 29;
      const int pad = 16, size = limit + 2 * pad;
      std::vector<unsigned char> s1(size), s2(size);
      for (auto &v : s1) v = static_cast<unsigned char>(gp_letter_code[static_cast<unsigned char>(cs.letters[next() % kinds])]);
      for (int j = 0; j < size; ++j) {
        const int from = left ? j + shift : j - shift;
        s2[j] = (from >= 0 && from < size && (next() >> 29) >= noise)
                    ? s1[from]
                    : static_cast<unsigned char>(gp_letter_code[static_cast<unsigned char>(cs.letters[next() % kinds])]);
      }
      const unsigned char *a = left ? s1.data() + size - pad : s1.data() + pad;
      const unsigned char *c = left ? s2.data() + size - pad : s2.data() + pad;
      const bool got = VectorQuickSides(sc, a, c, left, delta, k0, limit, top, e, cs.X);
      const bool beats = SomeSideBeats(sc, a, c, left, delta, k0, limit, top, e, cs.X);
      if (cs.takes && k0 < limit)
        EXPECT_EQ(got, !beats);
      else
        EXPECT_FALSE(got);
      settled += got;
      wins += beats;
      // A cell that would pair a base with itself is left to the serial walk.
      if (round % 50 == 0 && k0 < limit) {
        EXPECT_FALSE(VectorQuickSides(sc, a, a + (left ? -1 : 1) * (1 + round % delta), left, delta, k0, limit,
                                      top, e, cs.X));
      }
    }
    if (cs.takes) {
      EXPECT_GT(settled, 50);
    }
    if (cs.wins) {
      EXPECT_GT(wins, 50);
    } else {
      EXPECT_EQ(wins, 0);
    }
  }
#else
  GTEST_SKIP() << "no register walk on this processor";
#endif
}

// A bridge asked only whether it beats a bar gives its score whenever it
// does, and otherwise a value no greater than the bar, in both kernels: bars
// just below, at and just above the score, at and below -c. The early stop
// must actually happen on some of them.
TEST_F(XdropTest, SettledBridgeAnswersTheSameTest) {
  uint32_t seed = 991;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int stopped = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    gv.gv_delta = static_cast<int>(next() >> 29);
    std::string a, b;
    const int n = static_cast<int>(next() >> 25);
    const uint32_t noise = 1 + (next() >> 29);
    for (int k = 0; k < n; ++k) a += "ACGT"[next() >> 30];
    for (char c : a) {
      const uint32_t r = next() >> 28;
      if (r == 0) continue;
      if (r == 1) b += "ACGT"[next() >> 30];
      b += (r < 2 + noise) ? "ACGT"[next() >> 30] : c;
    }
    auto x = Codes(a), y = Codes(b);
    const int len1 = static_cast<int>(x.size()), len2 = static_cast<int>(y.size());
    const int c = 10 + static_cast<int>(next() % 120);
    const int exact = BridgeTuples(x.data(), 0, len1, y.data(), 0, len2, c, f);
    const int D = gv.gv_delta + 1;
    const int lo = std::min(0, len2 - len1) - D, hi = std::max(0, len2 - len1) + D;
    const Scoring scoring = RunScoring();
    const RunLikeScoring run(scoring);
    for (int bar : {exact - 1, exact, exact + 1, -c, -c - 1, -c + 7}) {
      SCOPED_TRACE(bar);
      const int got = BridgeTuplesAbove(x.data(), 0, len1, y.data(), 0, len2, c, bar, f);
      if (exact > bar) {
        EXPECT_EQ(got, exact);
      } else {
        EXPECT_LE(got, bar);
      }
      stopped += got != exact;
      if (bar >= -c) {  // the serial walk settles the same way, and the register walks stop where it does
        const int serial = SerialBridge(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi, -c, f, true);
        if (exact > bar) {
          EXPECT_EQ(serial, exact);
        } else {
          EXPECT_LE(serial, bar);
        }
#if defined(__x86_64__)
        if (VectorBridgeSupported() && VectorBridgeTakes(scoring, x.data(), 0, len1, y.data(), 0, len2, lo, hi)) {
          EXPECT_EQ(KernelsDisagree(run, x.data(), len1, y.data(), len2, lo, hi, -c, true, serial), "");
        }
#endif
      }
    }
  }
  EXPECT_GT(stopped, 50);
}

}  // namespace
