// Tandem arrays: the runs of hits settled a diagonal at a time give the bytes
// and the report of the hit-by-hit search, and --mask-low-complexity keeps
// short-unit arrays out of the seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

std::string Repeat(const std::string &unit, int length) {
  std::string s;
  while (static_cast<int>(s.size()) < length) s += unit;
  return s.substr(0, static_cast<size_t>(length));
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Records made of arrays meeting each other in every way a scan meets them:
// one array against itself and against copies in other phases, with a
// change in one copy, arrays of units that are their own reverse complement
// (ACGT), one lowercase, arrays shorter than a run needs, and between them
// random bases and copies of them.
class TandemArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    plant::Generator g(42);
    std::string changed = Repeat("GAC", 1500);
    changed[700] = 'T';
    const std::string shared = g.Random(400);
    const std::string one = g.Random(700) + Repeat("ACG", 2400) + g.Random(300) + Repeat("ACGT", 1600) + shared +
                            changed + Lower(Repeat("TTAGGG", 1200)) + Repeat("CCTAG", 200) + g.Random(200);
    first = dir.Write("one.fa", ">one\n" + one + "\n");
    many = dir.Write("many.fa", ">a\n" + one.substr(0, 5000) + "\n>b\n" + one.substr(5000) + "\n>c\n" +
                                    g.Random(900) + Repeat("CGA", 1000) + "\n");
    second = dir.Write("two.fa", ">x\n" + g.Random(500) + Repeat("CGA", 1800) + g.Random(300) + shared + "\n>y\n" +
                                     Repeat("ACGT", 1000) + Repeat("TTAGGG", 900) + g.Mutate(Repeat("CGA", 900), 0.01, false) +
                                     "\n");
  }
  TempDir dir;
  std::string first, many, second;
};

RunResult RunHitByHit(const std::vector<std::string> &args) {
  setenv("QUON_TANDEM_RUNS", "0", 1);
  RunResult r = RunQuon(args);
  unsetenv("QUON_TANDEM_RUNS");
  return r;
}

// The same output and report, every counter included, as the search that
// handles every hit (QUON_TANDEM_RUNS=0), on one thread and on several: one
// record against itself, against a second file, several records of one file
// among themselves (each array meeting the others') and against the second
// file's, alignments kept at -e 0, the -O rule counting them, lone hits
// tested (-c 1), a light seed, lowercase masked, part of the arrays masked.
TEST_F(TandemArrays, GiveTheResultsOfTheHitByHitSearch) {
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "3", first},
      {"-d", "2", "-e", "0", first},
      {"-d", "1", "-e", "0", "-c", "1", first, second},
      {"-d", "3", "-e", "0", "-O", "3", first, second},
      {"-d", "3", "-e", "0", "-l", first, second},
      {"-d", "2", "-e", "1", many},
      {"-d", "3", "-e", "0", "--mask-low-complexity", "60", many, second},
      {"-d", "3", "-e", "0", "-p", "#@#-##-#@#", many, second},
  };
  for (const auto &options : cases) {
    const std::string label = testing::PrintToString(options);
    std::vector<std::string> args = {"-P", "1"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult old = RunHitByHit(args);
    ASSERT_EQ(old.status, 0) << label << old.err;
    ASSERT_FALSE(ReportWithoutTimes(old.err).empty()) << label;
    for (const char *threads : {"1", "3"}) {
      args[1] = threads;
      const RunResult r = RunQuon(args);
      EXPECT_EQ(r.status, 0) << label;
      EXPECT_EQ(r.out, old.out) << label << " -P " << threads;
      EXPECT_EQ(ReportWithoutTimes(r.err), ReportWithoutTimes(old.err)) << label << " -P " << threads;
    }
  }
}

// A record of an array and a copy of random bases: masked, the array seeds
// nothing and the copy is still found; the report gives the bases masked.
TEST(MaskLowComplexity, LeavesTheArrayOutOfTheSeedsAndFindsTheRest) {
  TempDir dir;
  plant::Generator g(7);
  const std::string unique = g.Random(600);
  const std::string record = g.Random(300) + unique + g.Random(300) + Repeat("ACG", 1500) + g.Random(300) + unique;
  const std::string file = dir.Write("r.fa", ">r\n" + record + "\n");
  const RunResult plain = RunQuon({"-d", "3", "-e", "0", file});
  const RunResult masked = RunQuon({"-d", "3", "-e", "0", "--mask-low-complexity", "20", file});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(masked.status, 0) << masked.err;
  // the copy of `unique`, found either way
  for (const RunResult *r : {&plain, &masked}) EXPECT_TRUE(Contains(r->out, "\n301\t900\t3001\t3600\t")) << r->out;
  // the array's alignments with itself, at -e 0, only without the mask
  EXPECT_GT(Lines(plain.out).size(), Lines(masked.out).size() + 100);
  EXPECT_TRUE(Contains(masked.err, "  low-complexity mask = score above 20 in windows of 64 bases: ")) << masked.err;
  const size_t at = masked.err.find("windows of 64 bases: ");
  ASSERT_NE(at, std::string::npos);
  const long bases = std::atol(masked.err.c_str() + at + 21);
  EXPECT_GE(bases, 1500);
  EXPECT_LE(bases, 1500 + 2 * 64);
  EXPECT_FALSE(Contains(plain.err, "low-complexity mask"));
}

}  // namespace
