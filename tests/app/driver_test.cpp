// Whole runs of the program: record selection, stage texts, the run report
// and errors met inside a strand thread.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "plant.h"
#include "testutil.h"
#include "usage_expected.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

TEST(Driver, SelectingAMissingRecordFails) {
  TempDir dir;
  std::string one = dir.Write("one.fa", ">only\nACGTTGCAACGTGGCCATTA\n");
  RunResult r = RunQuon({"-S", "2", one});
  EXPECT_EQ(r.status, 1);
  // The usage shows the values as the command line left them.
  std::string usage = ExpectedUsage();
  std::string from = "multi-fasta file (default 0)";
  usage.replace(usage.find(from), from.size(), "multi-fasta file (default 2)");
  EXPECT_EQ(r.err, "** ERROR:\n  selected fastachunk does not exist in\"" + one +
                       "\" file , please check your -S parameter\n" + usage);
}

// Selected with -S, a record too short for the seeds is an error (in a run
// over every record it is skipped: see BadInput.ShortAndManyTinyRecords).
TEST(Driver, SelectedRecordShorterThanTheSeedFails) {
  TempDir dir;
  std::string first = dir.Write("first.fa", ">long\nACGTTGCAACGTGGCCATTA\n>tiny\nACGTACG\n");
  RunResult r = RunQuon({"-S", "2", first, Example("target.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "** ERROR:\n  selected query chunk \"tiny\" is too small to be indexed, please change "
                              "the seed with the -p ##-# parameter\n"))
      << r.err;
}

TEST(Driver, EveryRecordRunIsAnnouncedAndShowsNoStageTexts) {
  RunResult r = RunQuon({"-d", "0", Example("query.fa"), Example("target.fa")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one "
                              "at a time : it can be slow !!\" \n"));
  EXPECT_FALSE(Contains(r.err, " grouping   ....  "));
}

TEST(Driver, OneSelectedRecordShowsEachStageOnce) {
  RunResult r = RunQuon({"-S", "1", "-r", "1", "-d", "0", Example("query.fa"), Example("target.fa")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "-S 0 parameter"));
  EXPECT_TRUE(Contains(r.err, "\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n"))
      << r.err;
}

TEST(Report, HeaderOfATwoFileRun) {
  RunResult r = RunQuon({"-d", "0", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex header(
      "\n-{79}\n  first DNA file : \"[^\"]*query.fa\", 2 chunk\\(s\\), \\(overall size : 10000 bp, GC: [0-9.]+%\\)\n"
      "  second DNA file : \"[^\"]*target.fa\"  3 chunk\\(s\\), \\(overall size : [0-9]+ bp,  GC: [0-9.]+%\\)\n\n"
      "\\* Parameters\n"
      "  seed\\[0\\]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
      "  seed\\[1\\]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n"
      " original substitution costs \\(match,mismatch,transition,other\\) = 5,-4,-3,-4\n"
      "\t 5,-4,-3,-4\n\t-4, 5,-4,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4, 5\n"
      "  gap costs \\(open,extend\\) = -16,-4\n  x-drop cost = 25\n  mutation rate = 25%\n  indels rate = 8%\n"
      "  tolerance  = 5%\n\\* Statistical parameters\n  lambda = [0-9.e-]+\n  K      = [0-9.e-]+\n"
      "  rho    = 135\n  delta  = 6\n");
  EXPECT_TRUE(std::regex_search(r.err, header)) << r.err;
}

TEST(Report, SelectedRecordOfAOneFileRun) {
  RunResult r = RunQuon({"-S", "2", "-d", "0", Example("query.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex header("  DNA file : \"[^\"]*query.fa\", 2 chunk\\(s\\), selected chunk: 2 \\(size : 4000 bp, GC: "
                    "[0-9.]+%\\)\n\\* Parameters\n");
  EXPECT_TRUE(std::regex_search(r.err, header)) << r.err;
}

TEST(Report, ForwardOnlyRunLeavesTheReverseColumnsAtZero) {
  RunResult r = RunQuon({"-r", "0", "-c", "1", "-d", "0", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *label : {"keys removed    ", "single hit      ", "single hit tests", "single hit ext.s",
                            "chains built    ", "align. tested   ", "align. detected ", "grouping tests  ",
                            "align. linked   ", "align. postpros "}) {
    std::regex line(std::string("  # ") + label + " =   f: *[0-9]+   r:        0   total: *[0-9]+ \n");
    EXPECT_TRUE(std::regex_search(r.err, line)) << label << "\n" << r.err;
  }
  for (const char *label : {"pre-proc.", "ch./hit. ", "align.   ", "post-pro."}) {
    std::regex line(std::string("  ") + label + " cpu-time =   f: *[0-9.]+s   r:    0.00s   total: *[0-9.]+s \\[[0-9]+%\\]\n");
    EXPECT_TRUE(std::regex_search(r.err, line)) << label << "\n" << r.err;
  }
  EXPECT_TRUE(std::regex_search(r.err, std::regex("     real-time spent = [0-9]+s\n$")));
}

TEST(Report, TwoHitCriterionHasNoSingleHitTestLines) {
  RunResult r = RunQuon({"-d", "0", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "single hit tests"));
  EXPECT_TRUE(Contains(r.err, "  chain.    cpu-time ="));
}

TEST(Report, GivenLambdaAndKArePrintedAsGiven) {
  RunResult r = RunQuon({"-L", "0.2,0.1", "-d", "0", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "  lambda = 0.2\n  K      = 0.1\n"));
}

// Counter lines of the run report.
std::string Counters(const std::string &err) {
  std::stringstream s(err);
  std::string line, counters;
  while (std::getline(s, line))
    if (line.rfind("  # ", 0) == 0) counters += line + "\n";
  return counters;
}

// The query record met among the other records of its own file follows the
// rules of a one-record run throughout: the same hits, the same single-hit
// tests (the -c 1 guard reaches back to the window's start), the same chains.
// The record holds two 12-base copies 140 bases apart on one diagonal: the
// second hit ends beyond rho (135) of the first but its window starts within
// it, which only the lone-record guard counts as already extended.
TEST(Driver, ARecordMeetingItselfAmongOthersFollowsTheLoneRecordRules) {
  std::mt19937 rng(5);
  std::string bases(3000, 'A');
  for (char &c : bases) c = "ACGT"[rng() & 3];
  bases.replace(1100, 12, bases.substr(100, 12));
  bases.replace(1240, 12, bases.substr(240, 12));
  TempDir dir;
  const std::string one = dir.Write("one.fa", ">r\n" + bases + "\n");
  const std::string two = dir.Write("two.fa", ">r\n" + bases + "\n>tiny\nACGT\n");
  for (const char *criterion : {"1", "2"}) {
    RunResult alone = RunQuon({"-c", criterion, "-E", "1e-30", "-d", "3", one});
    RunResult among = RunQuon({"-c", criterion, "-E", "1e-30", "-d", "3", "-S", "1", two});
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(among.status, 0) << among.err;
    EXPECT_NE(Counters(alone.err), "");
    EXPECT_EQ(Counters(among.err), Counters(alone.err)) << "-c " << criterion;
  }
}

// A message written after progress dots or a stage text starts a line of its
// own, and one written at the start of a line adds no blank line.
TEST(Driver, AnErrorAfterProgressOutputStartsALineOfItsOwn) {
  struct Case {
    const char *select;
    const char *before;  // what the line before the message ends with
  };
  for (const Case &k : {Case{"0", "....\n"}, Case{"1", "finished\n"}}) {
    RunResult r = RunQuon({"-S", k.select, "-o", "/dev/full", Example("query.fa"), Example("target.fa")});
    EXPECT_EQ(r.status, 1);
    const size_t at = r.err.find("* Error : unable to write the output file");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string before = r.err.substr(0, at), end = k.before;
    EXPECT_TRUE(before.size() >= end.size() && before.compare(before.size() - end.size(), end.size(), end) == 0)
        << "-S " << k.select << ":\n" << r.err;
  }
}

// An allocation that fails inside a strand thread, while the other strand is
// still running, ends the whole process with the message and status 1, not
// with an abort.
TEST(Driver, AllocationFailureInsideAStrandEndsTheProcessCleanly) {
  // the key tables of a record of 67 M windows, for this small one
  setenv("QUON_KEY_INDEX", "table", 1);
  RunResult r = RunQuonWithMemoryLimit({"-p", "##############", "-d", "0", Example("query.fa"), Example("target.fa")},
                                       700);
  unsetenv("QUON_KEY_INDEX");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Allocation Error :\"")) << r.err;
  EXPECT_TRUE(Contains(r.err, "function \"CreateKeyList()\"\n")) << r.err;
}

// Alignments that all score alike, which no -O threshold can tell apart:
// the run holds about twice -O of them, not every one (800 x 800 of them
// took about 115 MB), and writes the same first -O.
TEST(Driver, AlignmentsScoringAlikeAreHeldToAboutTheLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers cap single allocations, not the address space";
#endif
  TempDir dir;
  plant::Generator bases(36);
  const std::string record = bases.Random(100);
  std::string text;
  for (int i = 0; i < 800; ++i) text += ">r" + std::to_string(i) + "\n" + record + "\n";
  const std::string same = dir.Write("same.fa", text);
  RunResult r = RunQuonWithMemoryLimit({"-P", "1", "-O", "100", "-d", "0", same, same}, 130);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 100u);
}

// -q: standard error keeps the warnings and the errors, and nothing else
// (no dots, no stage texts, no report); the output is the run's own.
TEST(Quiet, LeavesWarningsAndErrorsAlone) {
  const std::string warning =
      "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow "
      "!!\" \n";
  const struct {
    const char *quiet;
    std::vector<std::string> options;
    std::string err;  // on standard error with -q
  } cases[] = {
      {"-q", {"-d", "2"}, warning},
      // no stage texts either; and the SAM header's command line leaves
      // out -q, which changes no other byte
      {"--quiet", {"-S", "1", "-d", "7"}, ""},
      // the -O limit is reached: its warning stays, on lines of their own
      {"-q", {"-O", "1", "-E", "1e10", "-d", "3"}, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {Example("query.fa"), Example("target.fa")});
    RunResult loud = RunQuon(args);
    args.insert(args.begin(), c.quiet);
    RunResult quiet = RunQuon(args);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, loud.out) << testing::PrintToString(c.options);
    EXPECT_TRUE(Contains(loud.err, "real-time spent")) << loud.err;
    if (!c.err.empty() || c.options[0] != "-O") {
      EXPECT_EQ(quiet.err, c.err) << testing::PrintToString(c.options);
      continue;
    }
    // every line of a warning, none other
    EXPECT_TRUE(Contains(quiet.err, "-O limit reached => increasing score threshold")) << quiet.err;
    for (const std::string &line : Lines(quiet.err))
      EXPECT_TRUE(line.rfind("* Warning : ", 0) == 0 || line.rfind("the score threshold is now = ", 0) == 0)
          << "[" << line << "]\n" << quiet.err;
  }
  RunResult error = RunQuon({"-q", "-S", "3", Example("query.fa"), Example("target.fa")});
  EXPECT_EQ(error.status, 1);
  EXPECT_TRUE(Contains(error.err, "** ERROR:\n  selected fastachunk does not exist in")) << error.err;
}

}  // namespace
