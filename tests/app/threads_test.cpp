// Runs with one worker, two and every processor write the same bytes and the
// same report counters, whatever the options; the -O limit, whose counts carry
// over from pass to pass on a strand, among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <string>

#include "plant.h"
#include "testutil.h"

namespace {

// The report without its times, which change from run to run.
std::string Counters(const std::string &err) {
  size_t at = err.find("\n-------");
  if (at == std::string::npos) return "";
  std::stringstream s(err.substr(at));
  std::string line, kept;
  while (std::getline(s, line))
    if (line.find("cpu-time") == std::string::npos && line.find("real-time") == std::string::npos) kept += line + "\n";
  return kept;
}

// The -O warnings and thresholds, in the order they were written, without
// the progress dots of other passes that may fall among them.
std::string Thresholds(const std::string &err) {
  std::string text = err;
  std::erase(text, '.');
  std::stringstream s(text);
  std::string line, kept;
  while (std::getline(s, line))
    if (line.find("threshold") != std::string::npos) kept += line + "\n";
  return kept;
}

// Standard error as its dots, of which every pass writes its own once (the
// time lines hold as many whatever their values), and the rest of the text
// without the time lines and empty lines: a warning starts on a line of its
// own, so dots of other passes falling before it can add one.
std::pair<size_t, std::string> DotsAndText(const std::string &err) {
  std::string text = err;
  const size_t dots = static_cast<size_t>(std::count(text.begin(), text.end(), '.'));
  std::erase(text, '.');
  std::stringstream s(text);
  std::string line, kept;
  while (std::getline(s, line))
    if (!line.empty() && line.find("cpu-time") == std::string::npos && line.find("real-time") == std::string::npos)
      kept += line + "\n";
  return {dots, kept};
}

// Runs the options with -P 1, -P 2, -P 5 and the default, and expects one
// result; returns the -P 1 run.
RunResult Same(const std::vector<std::string> &options, const std::vector<std::string> &files) {
  auto run = [&](const std::vector<std::string> &threads) {
    std::vector<std::string> args = threads;
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files.begin(), files.end());
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  RunResult one = run({"-P", "1"});
  EXPECT_FALSE(Counters(one.err).empty());
  for (const auto &threads : std::vector<std::vector<std::string>>{{"-P", "2"}, {"--threads", "5"}, {}}) {
    RunResult r = run(threads);
    std::string label = threads.empty() ? "default" : threads[1];
    EXPECT_EQ(r.out, one.out) << label;
    EXPECT_EQ(Counters(r.err), Counters(one.err)) << label;
    EXPECT_EQ(Thresholds(r.err), Thresholds(one.err)) << label;
    EXPECT_EQ(DotsAndText(r.err), DotsAndText(one.err)) << label;
  }
  return one;
}

class Threads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    // More records than workers, so that passes of one strand overlap and
    // some start before the ones ahead of them have been taken back. The
    // records grow longer down the file, as in an assembly sorted by length,
    // so that workers taking the longest first take them out of file order.
    plant::Pair pair = plant::MakePair(20261224, 9, 4000, 3, 4, 500, {0.02, 0.1, 0.2, 0.28});
    plant::Generator tails(7);
    for (size_t i = 0; i < pair.first.size(); ++i) pair.first[i].bases += tails.Random(static_cast<int>(700 * i));
    first = dir->File("first.fa");
    second = dir->File("second.fa");
    plant::WriteFasta(first, pair.first);
    plant::WriteFasta(second, pair.second);
  }
  static void TearDownTestSuite() { delete dir; }

  static inline TempDir *dir;
  static inline std::string first, second;
};

TEST_F(Threads, TwoFilesGiveTheSameResults) {
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "1"},
      {"-d", "5", "-c", "1"},
      {"-d", "2", "-r", "1"},
      {"-d", "3", "-r", "0", "-s", "45"},
      {"-d", "4", "-s", "4"},
      {"-d", "2", "-s", "82", "-w", "0"},
      {"-d", "0", "-S", "4"},
  };
  for (const auto &options : cases) Same(options, {first, second});
}

// The selections are made on the main thread as the passes are taken back;
// what they keep, and the counts of the report, must not depend on the
// workers.
TEST_F(Threads, SelectionsGiveTheSameResults) {
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "6", "--one-to-one"},
      {"-d", "2", "--best-per-query", "2", "--min-identity", "80"},
      {"-d", "5", "-s", "44", "--min-length", "300", "--min-query-cover", "8", "--one-to-one", "--best-per-query", "1"},
  };
  for (const auto &options : cases) {
    RunResult one = Same(options, {first, second});
    EXPECT_NE(one.err.find(" removed\n"), std::string::npos) << one.err;
  }
  Same({"-d", "3", "--one-to-one"}, {second});
}

TEST_F(Threads, OneFileOfSeveralRecordsGivesTheSameResults) {
  Same({"-d", "2"}, {first});
  Same({"-d", "1", "-c", "1"}, {second});
}

// A low -O limit is reached in one of the first passes: the raised
// threshold changes what the later passes of the strand keep, and a pass run
// ahead of that knowledge must not stand.
TEST_F(Threads, RaisedThresholdsGiveTheSameResults) {
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "2", "-O", "3"},
      {"-d", "2", "-O", "1", "-c", "1"},
      {"-d", "0", "-O", "2", "-E", "1000"},
      // reached late, after many lists were aligned on other workers
      {"-d", "2", "-O", "100", "-E", "1e10"},
  };
  for (const auto &options : cases) {
    RunResult r = Same(options, {first, second});
    EXPECT_NE(Thresholds(r.err), "") << options[3];
  }
  RunResult self = Same({"-d", "2", "-O", "1", "-c", "1"}, {first});
  EXPECT_NE(Thresholds(self.err), "");
}

// Thread counts far beyond the processors run as many threads as can run at
// once: the same bytes, without the seconds or the memory that thousands of
// workers and index builders would take (100000 could not allocate the
// shared counts of the index build).
TEST(ThreadsMany, ThousandsOfThreadsRunAsTheProcessorsAllow) {
  // a second file large enough next to the passes for its index to be built
  TempDir dir;
  plant::Pair pair = plant::MakePair(36, 8, 5000, 2, 20, 800, {0.02, 0.1, 0.2});
  const std::string first = dir.File("many1.fa"), second = dir.File("many2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  RunResult one = RunQuon({"-P", "1", "-d", "2", first, second});
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char *threads : {"3000", "100000"}) {
    RunResult many = RunQuon({"-P", threads, "-d", "2", first, second});
    EXPECT_EQ(many.status, 0) << threads << many.err;
    EXPECT_EQ(many.out, one.out) << threads;
    EXPECT_EQ(Counters(many.err), Counters(one.err)) << threads;
  }
}

// A budget that holds no pass makes every pass run alone, and one that
// holds a few makes the later ones wait for the earlier ones to end; a
// record whose strands run one after the other leaves its second strand to
// the next pass in order and to the jobs meanwhile: the bytes are the same,
// the passes run again for the -O limit among them.
TEST_F(Threads, PassesWaitingForMemoryGiveTheSameResults) {
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "1"},
      {"-d", "2", "-O", "3"},
      {"-d", "2", "-O", "100", "-E", "1e10"},
  };
  const std::pair<const char *, const char *> waits[] = {
      {"QUON_PASS_MEMORY", "1"},
      {"QUON_PASS_MEMORY", "20M"},
      {"QUON_STRANDS_APART", "0"},
  };
  for (const auto &[variable, value] : waits) {
    const char *old = getenv(variable);
    const std::string saved = old ? old : "";
    setenv(variable, value, 1);
    for (const auto &options : cases) Same(options, {first, second});
    if (old)
      setenv(variable, saved.c_str(), 1);
    else
      unsetenv(variable);
  }
}

// A light seed's chains grow with the hits: under a budget that admits a
// few passes' buffers at once, a pass whose chains take the budget beyond
// what it holds stops where it stands and runs again alone. Its dots are
// shown once, its counters and alignments are those of one thread.
TEST(ThreadsLightSeeds, PassesThatGiveWayGiveTheSameResults) {
  TempDir dir;
  plant::Pair pair = plant::MakePair(5, 4, 1500, 2, 2, 300, {0.02, 0.1, 0.2});
  const std::string first = dir.File("light1.fa"), second = dir.File("light2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  // a pass's buffers take some 5 MB here, its chains up to 14 MB
  for (const char *budget : {"12M", "24M"}) {
    setenv("QUON_PASS_MEMORY", budget, 1);
    Same({"-d", "2", "-p", "##"}, {first, second});
    Same({"-d", "2", "-p", "##", "-c", "1", "-O", "30", "-E", "1e4"}, {first, second});
    unsetenv("QUON_PASS_MEMORY");
  }
}

// With one record selected both strands run at once; each stage text is
// still written once, when the second strand reaches it.
TEST_F(Threads, StageTextsOfOneSelectedRecord) {
  RunResult r = RunQuon({"-P", "2", "-S", "3", "-d", "0", first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n"),
            std::string::npos)
      << r.err;
}

// An output long enough to be written in several runs of entries on the
// workers: the runs join in order, and what an entry takes from the others
// (the track line of a new record, SAM's flags and mapping qualities, the
// -O cut of the list) is the same as when one thread writes them all.
TEST(ThreadsLongOutput, EntriesWrittenOnWorkersJoinInOrder) {
  TempDir dir;
  plant::Pair pair = plant::MakePair(1224, 5, 30000, 8, 40, 600, {0.02, 0.08, 0.15}, false);
  const std::string first = dir.File("long1.fa"), second = dir.File("long2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "1"}, {"-d", "4"}, {"-d", "5"}, {"-d", "7"}, {"-d", "8"}, {"-d", "9"}, {"-d", "1", "-O", "250"},
  };
  for (const auto &options : cases) {
    RunResult one = Same(options, {first, second});
    if (options[1] != "4") continue;
    // several runs of 65536 aligned bases of the first file
    long bases = 0;
    std::stringstream lines(one.out);
    for (std::string line; std::getline(lines, line);) {
      std::stringstream fields(line);
      std::string name;
      long begin = 0, end = 0;
      if (line.rfind("track", 0) != 0 && fields >> name >> begin >> end) bases += end - begin;
    }
    EXPECT_GT(bases, 2 * 65536);
  }
}

// One record against one: two passes, so the alignments of each pass run
// on the other workers while its scan goes on; a low -O limit is reached
// with lists out.
TEST(ThreadsOneRecordEach, PipelinedAlignmentGivesTheSameResults) {
  TempDir dir;
  plant::Pair pair = plant::MakePair(7, 1, 80000, 1, 40, 400, {0.02, 0.1, 0.2, 0.28});
  const std::string first = dir.File("one1.fa"), second = dir.File("one2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  Same({"-d", "1"}, {first, second});
  Same({"-d", "5", "-c", "1"}, {first, second});
  RunResult raised = Same({"-d", "2", "-O", "200", "-E", "1e8"}, {first, second});
  EXPECT_NE(Thresholds(raised.err), "");
  Same({"-d", "2", "-O", "200", "-E", "1e8", "-c", "1"}, {first, second});
  // the record against itself and its reverse complement
  Same({"-d", "2"}, {second});
}

// One long record against many short ones: each short record hands on a few
// lists, which wait to be aligned with those of the records after it; a low
// -O limit is reached while some are kept back and others are out.
TEST(ThreadsOneRecordEach, ListsOfManyShortRecordsGiveTheSameResults) {
  TempDir dir;
  plant::Pair pair = plant::MakePair(11, 1, 80000, 150, 1, 120, {0.02, 0.1, 0.2});
  const std::string first = dir.File("long.fa"), second = dir.File("short.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  Same({"-d", "2"}, {first, second});
  for (const char *limit : {"5", "60"}) {
    RunResult raised = Same({"-d", "2", "-O", limit, "-E", "1e9"}, {first, second});
    EXPECT_NE(Thresholds(raised.err), "") << limit;
  }
}

// Long records take tens of bytes a base in each running pass's buffers:
// under an address-space limit that one pass at a time fits and four do
// not, four workers run the passes as the memory allows instead of failing.
// The sanitizers' allocators take the limit as one on each allocation: there
// the run shows nothing.
TEST(ThreadsUnderAMemoryLimit, PassesWaitForMemoryInsteadOfFailing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers cap each allocation, not the address space";
#endif
  TempDir dir;
  plant::Pair pair = plant::MakePair(36, 4, 4000000, 4, 10, 1000, {0.02, 0.1, 0.2});
  const std::string first = dir.File("long1.fa"), second = dir.File("long2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  const RunResult serial = RunQuon({"-P", "1", first, second});
  ASSERT_EQ(serial.status, 0) << serial.err;
  const RunResult capped = RunQuonWithMemoryLimit({"-P", "4", first, second}, 800);
  ASSERT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(capped.out, serial.out);
  EXPECT_EQ(Counters(capped.err), Counters(serial.err));
}

// A variable of the environment the runs of quon inherit, for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char *name, const std::string &value) : name_(name) {
    if (const char *old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  std::string old_;
  bool had_ = false;
};

// When the system refuses a thread (its stack no longer fits in the address
// space) the run goes on with the threads it has, the main thread alone at
// the least, and writes the bytes and counters of one thread, with one
// warning: refused from each thread creation of the run on in turn, the
// set index's team (whose members wait for each other: all or none), its
// patterns, the pass workers and the output workers each meet the refusal.
TEST(ThreadsRefused, TheRunGoesOnWithTheThreadsItHas) {
#ifndef QUON_THREAD_REFUSAL
  GTEST_SKIP() << "the refusing pthread_create is preloaded in the plain build only";
#else
  TempDir dir;
  plant::Pair pair = plant::MakePair(1224, 5, 30000, 8, 40, 600, {0.02, 0.08, 0.15}, false);
  const std::string first = dir.File("refused1.fa"), second = dir.File("refused2.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  const std::vector<std::string> args = {"-d", "1", first, second};
  std::vector<std::string> serial = {"-P", "1"}, parallel = {"-P", "4"};
  serial.insert(serial.end(), args.begin(), args.end());
  parallel.insert(parallel.end(), args.begin(), args.end());
  const RunResult one = RunQuon(serial);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string warning =
      "* Warning : \"a thread could not be started (Resource temporarily unavailable): the run goes on with the "
      "threads it has\" \n";
  ScopedVariable preload("LD_PRELOAD", QUON_THREAD_REFUSAL);
  long created = 0;
  {
    ScopedVariable count("QUON_COUNT_THREADS", dir.File("threads.txt"));
    ASSERT_EQ(RunQuon(parallel).status, 0);
    created = std::stol(ReadFile(dir.File("threads.txt")));
  }
  // 3 helpers of the index's team of 4, 1 of its patterns' team of 2, 4 pass
  // workers, and output workers for the runs of entries
  ASSERT_GE(created, 3 + 1 + 4 + 2);
  for (long allowed = 0; allowed <= created; ++allowed) {
    SCOPED_TRACE(allowed);
    ScopedVariable allow("QUON_ALLOW_THREADS", std::to_string(allowed));
    const RunResult r = RunQuon(parallel);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(Counters(r.err), Counters(one.err));
    const size_t at = r.err.find(warning);
    EXPECT_EQ(at != std::string::npos, allowed < created) << r.err;
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
    }
  }
#endif
}

// Under an address-space limit too tight for the threads asked for (each
// worker takes its stack and 32 MiB of alignment buffers), the run starts
// those the limit leaves room for instead of failing at the first one that
// finds none.
TEST(ThreadsRefused, AnAddressSpaceLimitLeavesRoomForFewerWorkers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers cap each allocation, not the address space";
#endif
  const std::vector<std::string> files = {SourcePath("examples/query.fa"), SourcePath("examples/target.fa")};
  std::vector<std::string> serial = {"-P", "1", "-d", "2"}, parallel = {"-P", "16", "-d", "2"};
  serial.insert(serial.end(), files.begin(), files.end());
  parallel.insert(parallel.end(), files.begin(), files.end());
  const RunResult one = RunQuon(serial);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const long megabytes : {300L, 500L}) {
    const RunResult r = RunQuonWithMemoryLimit(parallel, megabytes);
    ASSERT_EQ(r.status, 0) << megabytes << " MB\n" << r.err;
    EXPECT_EQ(r.out, one.out) << megabytes;
    EXPECT_EQ(Counters(r.err), Counters(one.err)) << megabytes;
  }
}

}  // namespace
