// Light seeds meet hits by chance in proportion to the product of the
// lengths, and their chains never close: a pass whose chains would take
// more memory than the run has ends the run with a message naming the seed
// and the figures, as soon as they get there and on every thread count,
// instead of taking the machine's memory and failing in an allocation (or
// being killed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

// The error line of a run's standard error, or "".
std::string ErrorLine(const std::string &err) {
  for (const std::string &line : Lines(err))
    if (line.rfind("* Error : ", 0) == 0) return line;
  return "";
}

class LightSeeds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    plant::Generator g(42);
    one = dir->Write("one.fa", ">r\n" + g.Random(6000) + "\n");
    other = dir->Write("other.fa", ">t\n" + g.Random(8000) + "\n");
    // several records: their passes meet the second file through its index
    std::string text;
    for (int i = 0; i < 3; ++i) text += ">q" + std::to_string(i + 1) + "\n" + g.Random(3000) + "\n";
    several = dir->Write("several.fa", text);
  }
  static void TearDownTestSuite() { delete dir; }
  static inline TempDir *dir;
  static inline std::string one, other, several;
};

// Each scan (a record against itself and its reverse complement, against a
// second file, through the second file's index, with lone hits tested)
// stops at the same hit on one thread and on several, and says so in the
// same words.
TEST_F(LightSeeds, ChainsBeyondTheMemoryEndTheRunWithTheirFigures) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string names;  // what the message must name
  };
  const Case cases[] = {
      {"one record", {"-p", "#", one}, "seed \"#\" (2 bits): the chains of hits of record \"r\" (forward strand)"},
      {"two files", {"-p", "##", one, other}, "seed \"##\" (4 bits): the chains of hits of record \"r\""},
      {"the second file's index", {"-p", "##", several, other}, "of record \"q1\" (forward strand)"},
      {"lone hits tested", {"-p", "#", "-c", "1", one}, "seed \"#\" (2 bits)"},
      {"two seeds", {"-p", "#,###", one}, "seeds \"#,###\" (2, 6 bits)"},
      {"the reverse strand alone", {"-p", "##", "-r", "1", one, other}, "(reverse strand)"},
  };
  setenv("QUON_CHAIN_MEMORY", "3M", 1);
  const std::regex figures(
      R"(grew past the [0-9]+ MB left to the run after [0-9]+ of its about [0-9]+ hits by chance \(about [0-9]+ MB at that rate\); a heavier seed \(-p\) meets fewer hits$)");
  for (const Case &c : cases) {
    std::string first;
    for (const char *threads : {"1", "2", "4"}) {
      std::vector<std::string> args = {"-P", threads, "-d", "3"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = RunQuon(args);
      EXPECT_EQ(r.status, 1) << c.what << " -P " << threads << "\n" << r.err;
      EXPECT_EQ(r.out, "") << c.what;
      const std::string line = ErrorLine(r.err);
      EXPECT_TRUE(Contains(line, c.names)) << c.what << "\n" << r.err;
      EXPECT_TRUE(std::regex_search(line, figures)) << c.what << "\n" << line;
      if (first.empty())
        first = line;
      else
        EXPECT_EQ(line, first) << c.what << " -P " << threads;
    }
  }
  unsetenv("QUON_CHAIN_MEMORY");
}

// Chains that fit leave the run as it was: the same bytes as without the
// watch (a limit far above them).
TEST_F(LightSeeds, ChainsWithinTheMemoryChangeNothing) {
  const std::vector<std::string> args = {"-d", "3", "-p", "##", one, other};
  const RunResult free_run = RunQuon(args);
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  setenv("QUON_CHAIN_MEMORY", "64M", 1);
  for (const char *threads : {"1", "3"}) {
    std::vector<std::string> with = {"-P", threads};
    with.insert(with.end(), args.begin(), args.end());
    const RunResult r = RunQuon(with);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, free_run.out) << threads;
  }
  unsetenv("QUON_CHAIN_MEMORY");
}

// Under a real limit on the address space the run stops with the message,
// not with a failed allocation: 600 MB leave three workers their stacks,
// arenas and buffers and some 190 MB for the chains (one thread some
// 460 MB), of the 600 MB a strand of 20 kbp takes with -p '#'.
TEST_F(LightSeeds, AnAddressSpaceLimitStopsTheRunWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers cap each allocation, not the address space";
#endif
  plant::Generator g(7);
  const std::string record = dir->Write("r20k.fa", ">r20k\n" + g.Random(20000) + "\n");
  for (const char *threads : {"1", "3"}) {
    const RunResult r = RunQuonWithMemoryLimit({"-P", threads, "-d", "3", "-p", "#", record}, 600);
    EXPECT_EQ(r.status, 1) << threads << "\n" << r.err;
    EXPECT_TRUE(Contains(ErrorLine(r.err), "seed \"#\" (2 bits): the chains of hits of record \"r20k\""))
        << threads << "\n" << r.err;
  }
}

}  // namespace
