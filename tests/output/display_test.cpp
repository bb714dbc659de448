// The output driver: headers, the line of every -d format, the -O cap, the
// track lines, forward-strand coordinates of reverse MAs, and the check that
// the output reached its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "align/align.h"
#include "output/output.h"
#include "core/process.h"
#include "core/params.h"
#include "testutil.h"

namespace {

// First file: chrA (100 bases), chrB (40 bases); second file: target (60).
// chrA holds lowercase and N codes inside the forward MA and one lowercase
// base inside the reverse MA.
class DisplayTest : public ::testing::Test {
 protected:
  // The values set here come after the two resets, since gp and gv are globals shared by every
  // test in the process. The output stream comes last.
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    // These two fix every bit score and E-value expected below. Score 60 gives (0.17758 * 60 - ln
    // 0.16214) / ln 2 = 17.9963 bits, and 140 * 60 / 2^17.9963 = 0.0321254.
    gp.gp_K = 0.16214;
    gp.gp_lambda = 0.17758;
    // With no record selected, the search space on the first file is all 140 bases.
    gp.gp_nbs = 0;

    codes1_.assign(140, 0);
    codes1_[10] = codes1_[11] = 17;  // c c
    codes1_[12] = 6;                 // N
    codes1_[13] = 22;                // n
    codes1_[95] = 18;                // g, a lowercase c on the reverse strand
    rev1_.resize(140);
    // Each record is reversed within its own span, so a record starts at the same offset on both
    // strands. Base 95 of chrA lands at 99 - 95 = 4, inside the 0..10 of rev_.
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < sizes1_[r]; ++i)
        rev1_[starts1_[r] + i] = gp_complement[codes1_[starts1_[r] + sizes1_[r] - 1 - i]];
    // The second file is all code 1 against a first file of mostly code 0, yet other_ is expected
    // at 100% identity: identity follows the counts stored in the MA, not the bases.
    codes2_.assign(60, 1);

    data &first = gv.gv_data[0];
    first = data{};
    first.data = codes1_.data();
    first.size = 140;
    first.nbchunks = 2;
    first.chunkname = names1_;
    first.chunksize = sizes1_;
    first.chunkstart = starts1_;
    data &second = gv.gv_data[1];
    second = data{};
    second.data = codes2_.data();
    second.size = 60;
    second.nbchunks = 1;
    second.chunkname = names2_;
    second.chunksize = sizes2_;
    second.chunkstart = starts2_;
    gv.gv_data_rev = rev1_.data();

    // Bounds are 0-based with the end excluded, so 9..30 is printed as 10-30. The spans are 21 and
    // 20 bases long, and the one inserted base makes up the difference. Identity is (21 - 2 - 1) /
    // 21 = 85.71%.
    fwd_ = MA{};
    fwd_.left1 = 9;
    fwd_.right1 = 30;
    fwd_.left2 = 4;
    fwd_.right2 = 24;
    fwd_.score = 60;
    fwd_.entropy = 1.95f;
    fwd_.mutations1[0] = 1;
    fwd_.mutations1[2] = 1;
    fwd_.transitions = 1;
    fwd_.transversions = 1;
    fwd_.gaps = 1;
    fwd_.q_base_insert = 1;
    fwd_.q_num_insert = 1;

    other_ = MA{};
    // Bounds count from the start of the record, not of the file: 0..12 is printed as 1-12
    // although chrB starts at offset 100.
    other_.chunk1 = 1;
    other_.left1 = 0;
    other_.right1 = 12;
    other_.left2 = 40;
    other_.right2 = 52;
    other_.score = 50;

    // On the first file a reverse MA is placed on the reverse strand. 0..10 of the 100 bases is
    // 90..100 on the forward strand.
    rev_ = MA{};
    rev_.reverse = 1;
    rev_.left1 = 0;
    rev_.right1 = 10;
    rev_.left2 = 30;
    rev_.right2 = 40;
    rev_.score = 40;
    rev_.entropy = 1.5f;

    // chrA, chrB, then chrA again
    fwd_.next = &other_;
    // A track line is expected at each change of record, so the return to chrA must write its line
    // a second time.
    other_.next = &rev_;
    rev_.next = nullptr;

    gp.gp_output = tmpfile();
    ASSERT_NE(gp.gp_output, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion on tmpfile() fails in SetUp, hence the null check.
    if (gp.gp_output) fclose(gp.gp_output);
    gp.gp_output = nullptr;
    // The globals point into members of the fixture, which is destroyed after each test.
    gv.gv_data[0] = data{};
    gv.gv_data[1] = data{};
    gv.gv_data_rev = nullptr;
  }

  // Returns what was written since the last call, then puts an empty stream in place, so that
  // successive cases of one test don't see each other's text.
  std::string Output() {
    FILE *out = gp.gp_output;
    fflush(out);
    std::string text;
    rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    fclose(out);
    gp.gp_output = tmpfile();
    return text;
  }

  std::string Display(int format, MA *head) {
    gp.gp_display = format;
    display_MA_list(head);
    return Output();
  }

  // gv holds raw pointers into these vectors, so they must not be resized once SetUp has stored
  // them.
  std::vector<unsigned char> codes1_, rev1_, codes2_;
  char name_a_[5] = "chrA", name_b_[5] = "chrB", name_t_[7] = "target";
  char *names1_[2] = {name_a_, name_b_};
  char *names2_[1] = {name_t_};
  int sizes1_[2] = {100, 40};
  int starts1_[2] = {0, 100};
  int sizes2_[1] = {60};
  int starts2_[1] = {0};
  // The list is linked through members, not heap blocks, so nothing may free it. Tests shorten it
  // by clearing `next`.
  MA fwd_, other_, rev_;
};

const char kHeader2[] =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
    "s. start, s. end, e-value, bit score\n";
const char kHeader3[] = "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
const char kHeader4[] = "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";

TEST_F(DisplayTest, LineFormats) {
  struct Case {
    int format;
    std::string expected;
  };
  // The formats differ on the reverse MA: -d 0 runs the first file's span downwards (100-91), -d 2
  // the second's (40 31), -d 3 keeps both ascending and marks r, and -d 4 keeps 0-based starts.
  const Case cases[] = {
      {0,
       "*(10-30)(5-24) Ev: 0.0321254 s: 21/20 f\n"
       "*(1-12)(41-52) Ev: 0.189701 s: 12/12 f\n"
       "*(100-91)(31-40) Ev: 1.12018 s: 10/10 r\n"},
      {2, std::string(kHeader2) +
              "chrA\ttarget\t85.71\t21\t2\t1\t10\t30\t5\t24\t0.032\t18\n"
              "chrB\ttarget\t100.00\t12\t0\t0\t1\t12\t41\t52\t0.19\t15.4\n"
              "chrA\ttarget\t100.00\t10\t0\t0\t91\t100\t40\t31\t1.1\t12.9\n"},
      {3, std::string(kHeader3) +
              "10\t30\t5\t24\t21\t20\tf\t17.9963\t0.0321254\n"
              "1\t12\t41\t52\t12\t12\tf\t15.4344\t0.189701\n"
              "91\t100\t31\t40\t10\t10\tr\t12.8724\t1.12018\n"},
      {4, std::string(kHeader4) +
              "track name=\"chrA\" description=\"empty\"\n"
              "chrA\t9\t30\t+\t4\t24\t18\t0.032\t85.71\n"
              "track name=\"chrB\" description=\"empty\"\n"
              "chrB\t0\t12\t+\t40\t52\t15.4\t0.19\t100.00\n"
              "track name=\"chrA\" description=\"empty\"\n"
              "chrA\t90\t100\t-\t30\t40\t12.9\t1.1\t100.00\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("-d " + std::to_string(c.format));
    EXPECT_EQ(Display(c.format, &fwd_), c.expected);
  }
}

// The last four PSL columns come from the block writer; only the first
// seventeen belong to this driver.
TEST_F(DisplayTest, PslColumnsAndTrackLines) {
  std::istringstream lines(Display(5, &fwd_));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("track ", 0) == 0) {
      got.push_back(line);
      continue;
    }
    std::string columns;
    size_t at = 0;
    for (int k = 0; k < 17; ++k) {
      size_t tab = line.find('\t', at);
      // Requiring a tab after the 17th column too shows that more columns follow, and stops the
      // test before a missing tab is used as a position.
      ASSERT_NE(tab, std::string::npos) << line;
      columns += line.substr(at, tab - at) + (k < 16 ? "|" : "");
      at = tab + 1;
    }
    got.push_back(columns);
  }
  // In the first MA, codes 17, 17 and 22 make 3 lowercase bases and codes 6 and 22 make 2 Ns. The
  // n counts in both columns.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "track name=\"chrA\" description=\"empty\"",
                     "18|2|3|2|1|1|0|0|+|chrA|100|9|30|target|60|4|24",
                     "track name=\"chrB\" description=\"empty\"",
                     "12|0|0|0|0|0|0|0|+|chrB|40|0|12|target|60|40|52",
                     "track name=\"chrA\" description=\"empty\"",
                     "10|0|1|0|0|0|0|0|-|chrA|100|90|100|target|60|30|40",
                 }));
}

// Only the lines before the alignment text are this driver's.
TEST_F(DisplayTest, AlignmentHeaderLines) {
  struct Case {
    MA *ma;
    std::string expected;
  };
  const Case cases[] = {
      {&fwd_,
       "*(10-30)(5-24) Ev: 0.0321254 s: 21/20 f\n"
       "* \"chrA\" (100 bp) / \"target\" (60 bp)\n"
       "* score = 60 : bitscore = 18.00\n"
       "* mutations per triplet 1, 0, 1 (2.22e-01) | ts : 1 tv : 1 | entropy : 1.95\n\n"},
      {&rev_,
       "*(100-91)(31-40) Ev: 1.12018 s: 10/10 r\n"
       "* \"chrA\" (100 bp) / \"target\" (60 bp)\n"
       "* score = 40 : bitscore = 12.87\n"
       "* mutations per triplet 0, 0, 0 (1.00e+00) | ts : 0 tv : 0 | entropy : 1.5\n\n"},
  };
  for (const Case &c : cases) {
    // Cutting the list leaves one MA per case. Only the start of the text is compared, because the
    // alignment follows it.
    c.ma->next = nullptr;
    std::string text = Display(1, c.ma);
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
  }
}

TEST_F(DisplayTest, EmptyListWritesTheHeaderAlone) {
  struct Case {
    int format;
    std::string expected;
  };
  // Track lines belong to the MAs, so an empty list leaves -d 4 with its field header and -d 5
  // with nothing.
  const Case cases[] = {{0, ""}, {1, ""}, {2, kHeader2}, {3, kHeader3}, {4, kHeader4}, {5, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE("-d " + std::to_string(c.format));
    EXPECT_EQ(Display(c.format, nullptr), c.expected);
  }
  EXPECT_EQ(std::strlen(kHeader3), 81u);
}

TEST_F(DisplayTest, OptionOCapsTheNumberOfMAs) {
  for (int cap : {1, 2, 3, 1000000}) {
    SCOPED_TRACE("-O " + std::to_string(cap));
    gp.gp_nbO = cap;
    // In -d 0 each MA is one line, so newlines count MAs. The cap keeps the head of the list, and
    // a cap above 3 changes nothing.
    std::string text = Display(0, &fwd_);
    long lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(lines, std::min(cap, 3));
    EXPECT_EQ(text.rfind("*(10-30)", 0), 0u);
  }
}

// With one record selected the search space on the first file is that
// record, so the same MA is more significant.
TEST_F(DisplayTest, EvalueUsesTheSelectedRecordLength) {
  fwd_.next = nullptr;
  // The space shrinks from 140 * 60 to 100 * 60, and 0.0321254 * 100 / 140 = 0.0229467.
  gp.gp_nbs = 1;
  EXPECT_EQ(Display(0, &fwd_), "*(10-30)(5-24) Ev: 0.0229467 s: 21/20 f\n");
}

TEST(CheckOutputStreamTest, PassesWhenEverythingWasWritten) {
  FreshParameters();
  gp.gp_output = tmpfile();
  ASSERT_NE(gp.gp_output, nullptr);
  fputs("line\n", gp.gp_output);
  // The check is that this call returns instead of ending the process.
  CheckOutputStream();
  fclose(gp.gp_output);
  gp.gp_output = nullptr;
}

TEST(CheckOutputStreamDeathTest, FailedWriteEndsWithStatusOne) {
  // The statement runs in a child process, so the parent's globals stay as they were. /dev/full
  // opens normally but refuses data with ENOSPC, and the short line may sit in the stdio buffer
  // until it is flushed. A failure that goes unnoticed would end with status 0, not 1.
  EXPECT_EXIT(
      {
        FreshParameters();
        gp.gp_output = fopen("/dev/full", "w");
        snprintf(gp_output_name, sizeof gp_output_name, "%s", "/dev/full");
        fputs("*(1-10)(1-10) Ev: 1 s: 10/10 f\n", gp.gp_output);
        CheckOutputStream();
        quon_exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^\\* Error : unable to write the output file \"/dev/full\": No space left on device \n$");
  // With no output stream set, the check falls on stdout, redirected in the child alone. Status 2
  // keeps a failed redirection apart from the expected 1.
  EXPECT_EXIT(
      {
        FreshParameters();
        gp.gp_output = nullptr;
        gp_output_name[0] = '\0';
        if (!freopen("/dev/full", "w", stdout)) quon_exit(2);
        fputs("*(1-10)(1-10) Ev: 1 s: 10/10 f\n", stdout);
        CheckOutputStream();
        quon_exit(0);
      },
      ::testing::ExitedWithCode(1), "unable to write the output file \"standard output\": No space left on device");
}

}  // namespace
