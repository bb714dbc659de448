/*
 * Checks how seed patterns become the motif table and how a window of bases becomes a key. Setting
 * patterns normalises them, works out span and bit weight, and sorts by span; the key and dump
 * tests then read that table, so each test starts by resetting the parameters.
 */
#include "seed_fixture.h"

#include <cstring>

TEST(Motifs, DefaultsAreAnalysedAndOrdered) {
  FreshParameters();
  InitMotifs();
  EXPECT_STREQ(gp.gp_motif[0], "###-#@-##@##");
  EXPECT_STREQ(gp.gp_motif[1], "###--#-#--#-###");
  EXPECT_EQ(gp.span[0], 12);
  EXPECT_EQ(gp.span[1], 15);
  // Eight '#' at two bits and two '@' at one bit make 18; jokers add none.
  EXPECT_EQ(gp.bitweight[0], 18);
  EXPECT_EQ(gp.bitweight[1], 18);
  EXPECT_EQ(gp.min_span, 12);
}

TEST(Motifs, AnalysisAndExchangeSort) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
    std::vector<int> spans, weights;
  };
  const Case cases[] = {
      {{"##-#"}, {"##-#"}, {4}, {6}},
      {{"#@#", "##"}, {"##", "#@#"}, {2, 3}, {4, 5}},
      {{"#x_#"}, {"#--#"}, {4}, {4}},
      // equal spans do not keep their order: a, b, c end as c, b, a
      {{"############", "@@@@@@@@@@@@", "##########"},
       {"##########", "@@@@@@@@@@@@", "############"},
       {10, 12, 12},
       {20, 12, 24}},
      {{"##", "--"}, {"##", "--"}, {2, 2}, {4, 0}},
  };
  for (const Case &c : cases) {
    FreshParameters();
    SetPatterns(c.in);
    ASSERT_EQ(gp.nb_motifs, static_cast<int>(c.out.size()));
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_STREQ(gp.gp_motif[i], c.out[i].c_str()) << c.in[0] << " entry " << i;
      EXPECT_EQ(gp.span[i], c.spans[i]) << c.in[0] << " entry " << i;
      EXPECT_EQ(gp.bitweight[i], c.weights[i]) << c.in[0] << " entry " << i;
    }
    EXPECT_EQ(gp.min_span, c.spans[0]);
  }
}

TEST(SeedKey, KeysOfWindows) {
  struct Case {
    const char *pattern;
    const char *window;
    int key;
  };
  // A '#' adds two bits (A 0, C 1, G 2, T 3) and a '@' only the low one, first base highest: GCAT
  // under #@#@ is 10 1 00 1, or 41.
  const Case cases[] = {
      {"####", "ACGT", 27},
      {"#@#@", "ACGT", 13},
      {"#@#@", "ATGC", 13},  // C and T share the '@' bit
      {"#@#@", "GCAT", 41},
      {"####", "RYUA", 0 * 64 + 1 * 16 + 3 * 4 + 0},
      {"####", "acgt", 27},
      {"#--#", "ANNT", -1},  // masked under a joker too
      {"####", "ACGN", -1},
      {"####", "WCGT", -1},
      {"--", "AC", 0},
  };
  for (const Case &c : cases) {
    FreshParameters();
    SetPatterns({c.pattern});
    EXPECT_EQ(SeedKey(0, Codes(c.window).data(), 0), c.key) << c.pattern << " on " << c.window;
  }
}

TEST(SeedKey, LowercaseMaskedUnderL) {
  FreshParameters();
  SetPatterns({"####"});
  for (int c = 16; c < 32; ++c) gp_masked[c] = 1;
  EXPECT_EQ(SeedKey(0, Codes("ACgT").data(), 0), -1);
  // The lowercase base is the fifth, past the span of 4, so it masks nothing.
  EXPECT_EQ(SeedKey(0, Codes("ACGTa").data(), 0), 27);
}

TEST(SeedKey, DumpOfTheTable) {
  FreshParameters();
  // Given longest first, so the dump shows the table after sorting.
  SetPatterns({"#@#", "##"});
  ::testing::internal::CaptureStderr();
  DisplayMotifs();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "- gp_motif[0] = \"##\", span =   2 , bitweight =   4\n"
            "- gp_motif[1] = \"#@#\", span =   3 , bitweight =   5\n");
}
