// The alignment text of -d 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "align/align.h"
#include "output/output.h"
#include "core/params.h"
#include "testutil.h"

namespace {

std::string Repeat(const std::string &unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  return s.substr(0, length);
}

class AlignmentTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    gv.gv_delta = 6;
    gv.gv_data[0].chunksize = chunksize;
    out = tmpfile();
    ASSERT_NE(out, nullptr);
    gp.gp_output = out;
  }
  void TearDown() override {
    gp.gp_output = nullptr;
    fclose(out);
    gv.gv_data[0].chunksize = nullptr;
  }
  // Writes the MA's text and returns it as lines.
  std::vector<std::string> Display(const std::string &a, const std::string &b, MA *ma) {
    std::vector<unsigned char> s1 = Codes(a), s2 = Codes(b);
    display_alignment_MA(s1.data(), s2.data(), ma);
    fflush(out);
    rewind(out);
    std::string text;
    for (int ch; (ch = fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  MA *Ungapped(int length, int reverse) {
    MA *ma = static_cast<MA *>(calloc(1, sizeof(MA)));
    ma->right1 = ma->right2 = length;
    ma->reverse = static_cast<char>(reverse);
    ma->tuples = Tuple(0, 0, length);
    return ma;
  }
  int chunksize[1] = {100};
  FILE *out = nullptr;
};

// Labels every ten bases, the bar on the labelled base: |10 at column 9.
std::string ForwardLabels(int first, int columns) {
  std::string line;
  for (int c = 0; c < columns; ++c) {
    const int position = first + c;
    if (position % 10 == 0) {
      std::string label(1, '|');
      label.append(std::to_string(position));
      if (c + static_cast<int>(label.size()) - 1 <= 79) {
        line.resize(c, ' ');
        line += label;
        continue;
      }
    }
    if (static_cast<int>(line.size()) <= c) line += ' ';
  }
  return line;
}

TEST_F(AlignmentTextTest, HundredColumnsMakeBlocksOf80And20) {
  const std::string seq = Repeat("ACGTTGCA", 100);
  MA *ma = Ungapped(100, 0);
  std::vector<std::string> lines = Display(seq, seq, ma);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], seq.substr(0, 80));
  EXPECT_EQ(lines[2], std::string(80, '|'));
  EXPECT_EQ(lines[3], seq.substr(0, 80));
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[7], seq.substr(80));
  EXPECT_EQ(lines[11], "");
  // |80 would end past the block, so the first block's last label is |70
  EXPECT_EQ(lines[0], ForwardLabels(1, 80));
  EXPECT_EQ(lines[0].substr(69), "|70        ");
  EXPECT_EQ(lines[4], lines[0]);
  // |100 starts at the last column of the short block and is dropped with the
  // space before it
  EXPECT_EQ(lines[6], std::string(9, ' ') + "|90" + std::string(6, ' '));
  EXPECT_EQ(lines[10], lines[6]);
  FreeMA(ma);
}

TEST_F(AlignmentTextTest, Exactly80ColumnsMakeOneBlock) {
  const std::string seq = Repeat("ACGTTGCA", 80);
  MA *ma = Ungapped(80, 0);
  std::vector<std::string> lines = Display(seq, seq, ma);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], seq);
  FreeMA(ma);
}

TEST_F(AlignmentTextTest, ReverseLabelsCountDown) {
  const std::string seq = Repeat("ACGTTGCA", 25);
  MA *ma = Ungapped(25, 1);
  std::vector<std::string> lines = Display(seq, seq, ma);
  ASSERT_EQ(lines.size(), 6u);
  // base 0 of the reverse complement is base 100 of the record
  EXPECT_EQ(lines[0], "|100      |90       |80  ");
  EXPECT_EQ(lines[4], std::string(9, ' ') + "|10       |20   ");
  FreeMA(ma);
}

// ACGTACGTA AA CGTA against ACGTACGTA A CGTA: equal scores put the gap first.
TEST_F(AlignmentTextTest, GapColumnHasDashSpaceAndNoLabel) {
  MA *ma = static_cast<MA *>(calloc(1, sizeof(MA)));
  ma->right1 = 15;
  ma->right2 = 14;
  ma->tuples = Tuple(0, 0, 9, Tuple(11, 10, 4));
  std::vector<std::string> lines = Display("ACGTACGTAAACGTA", "ACGTACGTAACGTA", ma);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "         |10   ");
  EXPECT_EQ(lines[1], "ACGTACGTAAACGTA");
  EXPECT_EQ(lines[2], "||||||||| |||||");
  EXPECT_EQ(lines[3], "ACGTACGTA-ACGTA");
  // the gap column faces s2 base 10 but carries no label; the base itself does
  EXPECT_EQ(lines[4], "          |10  ");
  FreeMA(ma);
}

TEST_F(AlignmentTextTest, BordersShowTheirColumns) {
  MA *ma = static_cast<MA *>(calloc(1, sizeof(MA)));
  ma->left2 = 1;
  ma->right1 = 10;
  ma->right2 = 11;
  ma->tuples = Tuple(3, 4, 4);
  std::vector<std::string> lines = Display("ACGTACGTAC", "GATGTACGTCC", ma);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "ACGTACGTAC");
  EXPECT_EQ(lines[2], "|:||||||.|");
  EXPECT_EQ(lines[3], "ATGTACGTCC");
  // both labels of base 10 run past the last column and go with their space
  EXPECT_EQ(lines[0], std::string(8, ' '));
  EXPECT_EQ(lines[4], std::string(7, ' '));
  FreeMA(ma);
}

TEST(PairSymbol, Classes) {
  struct Case {
    char a, b, symbol;
  } cases[] = {
      {'A', 'G', ':'}, {'C', 'T', ':'}, {'A', 'C', '.'}, {'a', 'A', '|'}, {'U', 'T', '|'},
      {'u', 't', '|'}, {'G', 'T', '.'}, {'R', 'N', ':'}, {'A', 'N', '.'},
  };
  for (const Case &c : cases) {
    unsigned char x = static_cast<unsigned char>(gp_letter_code[static_cast<unsigned char>(c.a)]);
    unsigned char y = static_cast<unsigned char>(gp_letter_code[static_cast<unsigned char>(c.b)]);
    EXPECT_EQ(pair_symbol(x, y), c.symbol) << c.a << "/" << c.b;
  }
}

}  // namespace
