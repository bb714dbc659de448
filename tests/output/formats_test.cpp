// The PAF, SAM and MAF lines of hand-made MAs, byte for byte, and a CIGAR
// that covers the MA's two ranges exactly even where the tuples do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "align/align.h"
#include "output/output.h"
#include "core/params.h"
#include "stats/stats.h"
#include "testutil.h"

namespace {

// q: GG ACGTACGA CC TTGCAGCA AAAAAAAAAA (30); t: ACGTACGA TTGCAGCA GGGG (20).
class FormatLines : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    gp.gp_K = 0.16214;
    gp.gp_lambda = 0.17758;
    codes1_ = Codes("GGACGTACGACCTTGCAGCAAAAAAAAAAA");
    rev1_.resize(codes1_.size());
    for (size_t i = 0; i < codes1_.size(); ++i) rev1_[i] = gp_complement[codes1_[codes1_.size() - 1 - i]];
    codes2_ = Codes("ACGTACGATTGCAGCAGGGG");
    data &first = gv.gv_data[0];
    first = data{};
    first.data = codes1_.data();
    first.size = 30;
    first.nbchunks = 1;
    first.chunkname = names1_;
    first.chunksize = sizes1_;
    first.chunkstart = starts_;
    data &second = gv.gv_data[1];
    second = data{};
    second.data = codes2_.data();
    second.size = 20;
    second.nbchunks = 1;
    second.chunkname = names2_;
    second.chunksize = sizes2_;
    second.chunkstart = starts_;
    gv.gv_data_rev = rev1_.data();
    gv.gv_argc = 3;
    gv.gv_argv = argv_;
    gp.gp_output = tmpfile();
    ASSERT_NE(gp.gp_output, nullptr);
  }
  void TearDown() override {
    fclose(gp.gp_output);
    gp.gp_output = nullptr;
    gv.gv_data[0] = data{};
    gv.gv_data[1] = data{};
    gv.gv_data_rev = nullptr;
    gv.gv_argc = 0;
    gv.gv_argv = nullptr;
    for (MA *ma : made_) FreeMA(ma);
  }

  MA *Make(int left1, int left2, int right1, int right2, int score, tuple *tuples, bool reverse = false) {
    MA *ma = NewMA(left1, left2, right1, right2, score, tuples);
    ma->reverse = reverse;
    if (!made_.empty()) made_.back()->next = ma;
    made_.push_back(ma);
    return ma;
  }

  std::string Display(int format) {
    gp.gp_display = format;
    display_MA_list(made_.empty() ? nullptr : made_.front());
    FILE *out = gp.gp_output;
    fflush(out);
    rewind(out);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    fclose(out);
    gp.gp_output = tmpfile();
    return text;
  }

  // The two score tags as the program prints them.
  static std::string Scores(int score) {
    char text[80];
    snprintf(text, sizeof text, "ZE:f:%g\tZB:f:%g", Evalue(gp.gp_K, gp.gp_lambda, 30, 20, score),
             BitScore(gp.gp_K, gp.gp_lambda, score));
    return text;
  }

  std::vector<unsigned char> codes1_, rev1_, codes2_;
  char name1_[2] = "q", name2_[2] = "t";
  char *names1_[1] = {name1_};
  char *names2_[1] = {name2_};
  int sizes1_[1] = {30};
  int sizes2_[1] = {20};
  int starts_[1] = {0};
  char word0_[5] = "quon", word1_[3] = "-d", word2_[9] = "two word";
  char *argv_[3] = {word0_, word1_, word2_};
  std::vector<MA *> made_;
};

// A forward MA with two bases of q against a gap between its tuples, then a
// reverse MA of the same record with mismatches, over q's bases 0..10 of
// which 8 are the forward one's: in SAM the forward MA is the primary line,
// which holds the whole record, with a mapping quality of 10 lambda (60 -
// 12) / ln 10 = 37 cut to the 26 of its E-value of 0.0023 (-10 log10 (1 -
// e^-E)), and the reverse one is secondary. Each line ends with the share
// of q it spans.
TEST_F(FormatLines, ForwardAndReverse) {
  Make(2, 0, 20, 16, 60, Tuple(2, 0, 8, Tuple(12, 8, 8)));
  Make(20, 0, 30, 10, 12, Tuple(20, 0, 10), true);
  EXPECT_EQ(Display(6),
            "q\t30\t2\t20\t+\tt\t20\t0\t16\t16\t18\t255\ttp:A:P\tcg:Z:8=2I8=\tNM:i:2\tAS:i:60\t" + Scores(60) +
                "\n"
                "q\t30\t0\t10\t-\tt\t20\t0\t10\t6\t10\t255\ttp:A:P\tcg:Z:1X6=3X\tNM:i:4\tAS:i:12\t" +
                Scores(12) + "\n");
  EXPECT_EQ(Display(7),
            "@HD\tVN:1.6\n@SQ\tSN:t\tLN:20\n@PG\tID:quon\tPN:quon\tVN:1.14\tCL:quon -d 'two word'\n"
            "q\t0\tt\t1\t26\t2S8=2I8=10S\t*\t0\t0\tGGACGTACGACCTTGCAGCAAAAAAAAAAA\t*\tNM:i:2\tAS:i:60\t" +
                Scores(60) +
                "\tZC:f:60\n"
                "q\t272\tt\t1\t0\t20H1X6=3X\t*\t0\t0\tTCGTACGTCC\t*\tNM:i:4\tAS:i:12\t" +
                Scores(12) + "\tZC:f:33.3333\n");
  // blastn's table: the gap of two columns is one opening; the reverse MA
  // runs from high to low on t
  EXPECT_EQ(Display(9),
            "q\tt\t88.889\t18\t0\t1\t3\t20\t1\t16\t0.002\t18.0\n"
            "q\tt\t60.000\t10\t4\t0\t1\t10\t10\t1\t12\t5.7\n");
  const int more[] = {12, 13, 14, 15, 16, 17, 0};  // qlen slen qcovhsp score nident gaps qseqid
  std::copy(std::begin(more), std::end(more), gp.gp_columns);
  gp.gp_column_count = 7;
  EXPECT_EQ(Display(9), "30\t20\t60\t60\t16\t2\tq\n30\t20\t33\t12\t6\t0\tq\n");
  gp.gp_column_count = 0;
  EXPECT_EQ(Display(8),
            "##maf version=1 scoring=quon\n# quon -d 'two word'\n\n"
            "a score=60\n"
            "s t 0 16 + 20 ACGTACGA--TTGCAGCA\n"
            "s q 2 18 + 30 ACGTACGACCTTGCAGCA\n"
            "\n"
            "a score=12\n"
            "s t  0 10 + 20 ACGTACGATT\n"
            "s q 20 10 - 30 TCGTACGTCC\n"
            "\n");
}

// A record of the run with no alignment written is an unmapped SAM line
// holding its bases as in its file; the other formats write nothing of it.
TEST_F(FormatLines, UnmappedRecordInSamAlone) {
  codes1_ = Codes("GGACGTACGACCTTGCAGCAaaaaaaaaaa");
  gv.gv_data[0].data = codes1_.data();
  const std::string header = "@HD\tVN:1.6\n@SQ\tSN:t\tLN:20\n@PG\tID:quon\tPN:quon\tVN:1.14\tCL:quon -d 'two word'\n";
  EXPECT_EQ(Display(7), header + "q\t4\t*\t0\t0\t*\t*\t0\t0\tGGACGTACGACCTTGCAGCAaaaaaaaaaa\t*\n");
  EXPECT_EQ(Display(6), "");
  // outside the records the run searches (another's shard, or -S of another)
  gv.gv_chunk_first = gv.gv_chunk_end = 1;
  EXPECT_EQ(Display(7), header);
  gv.gv_chunk_first = 0;
}

// Whatever the tuples leave out or cover twice, each base of the two ranges
// is in exactly one column, or samtools would refuse the record.
TEST_F(FormatLines, CigarCoversTheRangesOnce) {
  struct Case {
    const char *what;
    int left1, left2, right1, right2;
    tuple *tuples;
    const char *cigar;
  };
  const Case cases[] = {
      // the first tuple starts on the MA's start on t only: no left border
      // region is walked, the two bases before it are still there
      {"unwalked left border", 0, 0, 10, 8, Tuple(2, 0, 8), "2I8="},
      {"unwalked right border", 2, 0, 12, 8, Tuple(2, 0, 8), "8=2I"},
      {"overlapping tuples", 2, 0, 10, 8, Tuple(2, 0, 6, Tuple(4, 2, 6)), "8="},
      {"no tuple", 2, 0, 4, 1, nullptr, "2I1D"},
  };
  for (const Case &c : cases) {
    for (MA *ma : made_) FreeMA(ma);
    made_.clear();
    Make(c.left1, c.left2, c.right1, c.right2, 30, c.tuples);
    std::string line = Display(6);
    const size_t at = line.find("cg:Z:");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at + 5, line.find('\t', at) - at - 5), c.cigar) << c.what;
  }
}

// E-values and bit scores in the forms blastn writes. With m n = 600 the
// E-value is 600 / 2^bits: lambda and K are chosen for each bit score.
TEST_F(FormatLines, BlastNumbersInTheFormsOfBlastn) {
  const struct {
    double bits;
    const char *evalue, *bitscore;
  } cases[] = {
      {700, "0.0", "700"},         // below 1e-180
      {123.4, "4.28e-35", "123"},  // above 99.9: a whole number
      {99.8, "5.44e-28", "99.8"},
      {30, "5.59e-07", "30.0"},
      {15, "0.018", "15.0"},
      {10, "0.59", "10.0"},
      {8, "2.3", "8.0"},
      {5, "19", "5.0"},
  };
  Make(2, 0, 20, 16, 60, Tuple(2, 0, 8, Tuple(12, 8, 8)));
  const int columns[] = {10, 11};
  std::copy(std::begin(columns), std::end(columns), gp.gp_columns);
  gp.gp_column_count = 2;
  for (const auto &c : cases) {
    gp.gp_lambda = 0.1;
    gp.gp_K = std::exp(6 - c.bits * std::log(2.0));
    EXPECT_EQ(Display(9), std::string(c.evalue) + "\t" + c.bitscore + "\n") << c.bits << " bits";
  }
  gp.gp_column_count = 0;
}

}  // namespace
