// --shard I/N: the cut of the first file's records, and the promise that the
// N shards' outputs joined in order are the whole run's output byte for byte,
// in every format, with two files and with one; the options it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "plant.h"
#include "app/app.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------------------
// The cut.

std::vector<std::pair<int, int>> Cut(const std::vector<int> &lengths, int shards) {
  std::vector<std::pair<int, int>> ranges;
  for (int i = 1; i <= shards; ++i) {
    int begin, end;
    ShardRange(static_cast<int>(lengths.size()), lengths.data(), i, shards, &begin, &end);
    ranges.push_back({begin, end});
  }
  return ranges;
}

TEST(ShardRange, ContiguousCoveringAndWithinOneRecordOfAnEvenShare) {
  const std::vector<std::vector<int>> sets = {
      {1000},
      {10, 10, 10, 10},
      {5000, 12, 12, 12, 12, 12, 12},
      {12, 12, 12, 12, 12, 12, 5000},
      {300, 4000, 25, 25, 25, 2000, 800, 800, 13, 9000, 40, 40},
      {2147483000, 600, 15},
  };
  for (const auto &lengths : sets) {
    const long long total = std::accumulate(lengths.begin(), lengths.end(), 0LL);
    const long long longest = *std::max_element(lengths.begin(), lengths.end());
    for (int shards : {1, 2, 3, 7, 20, 2147483647}) {
      const auto ranges = Cut(lengths, std::min(shards, 40));
      int next = 0;
      for (const auto &[begin, end] : ranges) {
        EXPECT_EQ(begin, next);
        EXPECT_LE(begin, end);
        long long bases = 0;
        for (int j = begin; j < end; ++j) bases += lengths[static_cast<size_t>(j)];
        EXPECT_LE(bases, total / static_cast<long long>(ranges.size()) + longest);
        next = end;
      }
      EXPECT_EQ(next, static_cast<int>(lengths.size()));
      // The largest count of shards must not overflow the arithmetic.
      int begin, end;
      ShardRange(static_cast<int>(lengths.size()), lengths.data(), shards, shards, &begin, &end);
      EXPECT_EQ(end, static_cast<int>(lengths.size()));
    }
  }
}

TEST(ShardRange, EachRecordGoesWhereTheMiddleOfItsBasesFalls) {
  EXPECT_EQ(Cut({10, 10, 10, 10}, 2), (std::vector<std::pair<int, int>>{{0, 2}, {2, 4}}));
  EXPECT_EQ(Cut({100, 1, 1, 1}, 2), (std::vector<std::pair<int, int>>{{0, 1}, {1, 4}}));
  // A record of most of the set leaves the shards around it empty.
  EXPECT_EQ(Cut({5, 90, 5}, 3), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(Cut({90, 5, 5}, 3), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 3}}));
  EXPECT_EQ(Cut({7, 7}, 4), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}}));
  // Empty records count for nothing, wherever they stand.
  EXPECT_EQ(Cut({0, 10, 0, 10, 0}, 2), (std::vector<std::pair<int, int>>{{0, 2}, {2, 5}}));
}

// ---------------------------------------------------------------------------
// Whole runs against joined shards.

// A first file of many records of uneven lengths (one too short to be
// indexed, a few without any homology), in which pieces of a second set are
// planted, some pieces in several records so that a one-file run finds
// alignments between records too.
struct Fixture {
  TempDir dir;
  std::string first, second, few;

  Fixture() {
    plant::Generator g(23);
    std::vector<plant::Record> subjects;
    for (int j = 0; j < 3; ++j) subjects.push_back({"subject_" + std::to_string(j + 1), g.Random(3000 + 900 * j)});
    std::vector<plant::Record> records;
    const int lengths[] = {900, 60, 2500, 400, 8, 1800, 150, 3200, 700, 90, 2200, 1300, 40, 2600};
    // Seven pieces of the second set, each planted in several records.
    int k = 0;
    for (int length : lengths) {
      std::string bases = g.Random(length);
      for (int copies = length / 700; copies > 0; --copies, ++k) {
        const int piece_number = k % 7;
        const std::string &from = subjects[static_cast<size_t>(piece_number % 3)].bases;
        const int size = 120 + 40 * (piece_number % 5);
        const int begin = piece_number * 373;
        std::string piece = g.Mutate(from.substr(static_cast<size_t>(begin), static_cast<size_t>(size)),
                                     0.04 + 0.03 * (k % 4), true);
        if (k % 2) piece = plant::Generator::ReverseComplement(piece);
        const size_t at = static_cast<size_t>(g.Uniform(std::max(1, length - 100)));
        bases.insert(std::min(at, bases.size()), piece);
      }
      records.push_back({"record_" + std::to_string(records.size() + 1) + " of " + std::to_string(length), bases});
    }
    first = dir.File("first.fa");
    second = dir.File("second.fa");
    few = dir.File("few.fa");
    plant::WriteFasta(first, records);
    plant::WriteFasta(second, subjects);
    // Fewer records than shards: the shards past them are empty.
    plant::WriteFasta(few, {records[2], records[7], records[10]});
  }
};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// For each count of shards, the shards of `args` (options first, then the
// files) joined in order must be the whole run's output; each shard draws
// its own progress line.
void ExpectShardsJoinIntoTheWholeRun(std::vector<std::string> args, std::initializer_list<int> counts) {
  // Lighter seeds than the defaults find more and index each record faster,
  // and passes on the main thread cost the sanitizer builds less: neither
  // has anything to do with the cut.
  args.insert(args.begin(), {"-P", "1", "-p", "##-#@-#@##,##--#-#--#-##"});
  RunResult whole = RunQuon(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_FALSE(whole.out.empty());
  for (int shards : counts) {
    std::string joined;
    for (int i = 1; i <= shards; ++i) {
      const std::string shard = std::to_string(i) + "/" + std::to_string(shards);
      RunResult part = RunQuon(With({"--shard", shard}, args));
      ASSERT_EQ(part.status, 0) << "shard " << shard << "\n" << part.err;
      joined += part.out;
      const std::string own = "  shard " + shard + " : ";
      EXPECT_NE(part.err.find(own), std::string::npos) << part.err;
      // Each shard draws a whole progress line over its own records (less
      // the dots of a record too short to be searched).
      if (part.err.find(own + "no chunk") == std::string::npos) {
        const std::string progress = part.err.substr(0, part.err.find("\n---"));
        const long dots = std::count(progress.begin(), progress.end(), '.');
        EXPECT_GE(dots, 70) << "shard " << shard << ":\n" << part.err;
        EXPECT_LE(dots, 80) << "shard " << shard << ":\n" << part.err;
      }
    }
    EXPECT_EQ(joined, whole.out) << shards << " shards of: quon " << testing::PrintToString(args);
  }
}

class JoinedShards : public testing::TestWithParam<int> {};

TEST_P(JoinedShards, AreTheWholeRunByteForByte) {
  const std::string d = std::to_string(GetParam());
  Fixture f;
  ExpectShardsJoinIntoTheWholeRun({"-d", d, f.first, f.second}, {1, 2, 3, 7});
  ExpectShardsJoinIntoTheWholeRun({"-d", d, f.first}, {2, 3, 7});
  // Other orders that keep the first file's records in turn, one strand,
  // and fewer records than shards.
  ExpectShardsJoinIntoTheWholeRun({"-d", d, "-s", "14", "-r", "1", f.first, f.second}, {3});
  ExpectShardsJoinIntoTheWholeRun({"-d", d, "-s", "33", "-O", "2000", f.first, f.second}, {7});
  ExpectShardsJoinIntoTheWholeRun({"-d", d, "-s", "78", f.few}, {7});
}

// A record's selections are its own: each shard makes those of its records.
TEST(Shard, SelectionsOfEachRecordJoinIntoTheWholeRun) {
  Fixture f;
  const std::vector<std::string> best = {"--best-per-query", "1"};
  const std::vector<std::string> thresholds = {"--min-identity", "85", "--min-length", "60", "--min-query-cover",
                                               "4", "--best-per-query", "2", "-O", "3000", "--secondaries", "1",
                                               "--secondary-ratio", "0.5"};
  ExpectShardsJoinIntoTheWholeRun(With(best, {"-d", "6", f.first, f.second}), {2, 7});
  ExpectShardsJoinIntoTheWholeRun(With(thresholds, {"-d", "2", f.first}), {3});
  // and they do select
  const std::string all = RunQuon({"-d", "2", f.first}).out;
  EXPECT_LT(RunQuon(With(best, {"-d", "2", f.first})).out.size(), all.size());
  EXPECT_LT(RunQuon(With(thresholds, {"-d", "2", f.first})).out.size(), all.size());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, JoinedShards, testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
                         [](const testing::TestParamInfo<int> &p) { return std::string(1, 'd') += std::to_string(p.param); });

// The SAM and MAF headers carry the command line of the run they stand
// for: neither the shard nor the worker count (which changes no byte) is
// part of it.
TEST(Shard, HeadersNameTheSingleRun) {
  const std::string q = SourcePath("examples/query.fa"), t = SourcePath("examples/target.fa");
  for (const char *d : {"7", "8"}) {
    RunResult whole = RunQuon({"-d", d, q, t});
    RunResult first = RunQuon({"-d", d, "-P", "3", "--shard", "1/2", q, t});
    RunResult second = RunQuon({"--threads", "2", "-d", d, q, "--shard", "2/2", t});
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out + second.out, whole.out) << "-d " << d;
  }
}

// ---------------------------------------------------------------------------
// What a shard refuses.

std::string FirstErrorLine(const std::string &err) {
  const size_t at = err.find("** ERROR:\n  ");
  if (at == std::string::npos) return err;
  const size_t begin = at + 12;
  return err.substr(begin, err.find('\n', begin) - begin);
}

TEST(Shard, RefusesBadValuesAndOptionsThatMixTheRecords) {
  const std::string q = SourcePath("examples/query.fa"), t = SourcePath("examples/target.fa");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{q, "--shard"}, "\"--shard\" found without argument"},
      {{"--shard", "2", q}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "1/x", q}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "1/2/3", q}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "/4", q}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "1/99999999999", q}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "0/3", q}, "\"--shard\" is followed by integers outside the range 1 <= I <= N"},
      {{"--shard", "4/3", q}, "\"--shard\" is followed by integers outside the range 1 <= I <= N"},
      {{"--shard", "-1/-1", q}, "\"--shard\" is followed by integers outside the range 1 <= I <= N"},
      {{"--shard", "1/2", "-S", "1", q, t}, "\"--shard\" and \"-S\" cannot be used together"},
      {{"-S", "2", q, t, "--shard", "1/2"}, "\"--shard\" and \"-S\" cannot be used together"},
      {{"--shard", "1/2", "-D", "plot.svg", q, t}, "\"--shard\" and \"-D\" cannot be used together"},
      {{"--one-to-one", q, t, "--shard", "2/2"}, "\"--shard\" and \"--one-to-one\" cannot be used together"},
  };
  for (const auto &c : cases) {
    RunResult r = RunQuon(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(FirstErrorLine(r.err), c.message) << testing::PrintToString(c.args);
    EXPECT_NE(r.err.find("*  usage:\n"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // Orders that mix the records of the first file (by score over the whole
  // run, by second-file record, or by sorting the records themselves).
  for (int sort : {0, 8, 20, 28, 40, 55, 60, 80, 88}) {
    const std::string s = std::to_string(sort);
    RunResult r = RunQuon({"-s", s, "--shard", "1/2", q, t});
    EXPECT_EQ(r.status, 1) << s;
    EXPECT_EQ(FirstErrorLine(r.err), "\"--shard\" needs an -s order that keeps the first file's records in turn, "
                                     "and -s " + s + " mixes them (use a tens digit of 1, 3 or 7)");
  }
  for (int sort : {10, 18, 30, 36, 70, 75, 78}) {
    RunResult r = RunQuon({"-s", std::to_string(sort), "--shard", "2/2", "-S", "0", q, t});
    EXPECT_EQ(r.status, 0) << sort << "\n" << r.err;
  }
}

// The -O limit counts over the whole run. A shard that holds more than its
// share of it could be looking at alignments the whole run never wrote (or
// at a score threshold the whole run would have raised), and ends instead.
TEST(Shard, EndsWhenTheLimitOfOutputAlignmentsCouldActInTheWholeRun) {
  Fixture f;
  TempDir out;
  RunResult whole = RunQuon({"-d", "3", f.first, f.second});
  ASSERT_EQ(whole.status, 0);
  const long alignments = std::count(whole.out.begin(), whole.out.end(), '\n') - 1;
  ASSERT_GT(alignments, 12);
  // Three shards may hold a third of -O each, however the alignments fall.
  RunResult r = RunQuon({"-O", std::to_string(3 * alignments), "--shard", "1/3", "-d", "3", f.first, f.second});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunQuon({"-O", "6", "--shard", "2/3", "-d", "3", "-o", out.File("shard.out"), f.first, f.second});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("* Error : \"shard 2/3 counts "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" alignments (to write, or of one score range above the minimal score), more than its share "
                       "(2) of the -O limit (6): the whole run could be cut by the limit, so the shards would not "
                       "join into its output; give every shard a larger -O\" \n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out.File("shard.out")));
  // One shard is the whole run, limit and all.
  RunResult one = RunQuon({"-O", "6", "--shard", "1/1", "-d", "3", f.first, f.second});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, RunQuon({"-O", "6", "-d", "3", f.first, f.second}).out);
}

// ---------------------------------------------------------------------------
// The workflow of the source tree, and the GNU parallel line of the README.

TEST(Workflow, FourShardsOfTheExampleUnderSnakemakeJoinIntoTheSingleRun) {
  const std::string snakemake = FindProgram("snakemake");
  if (snakemake.empty()) GTEST_SKIP() << "snakemake is not installed (Debian snakemake): workflow/Snakefile was not run";
  const std::string q = SourcePath("examples/query.fa"), t = SourcePath("examples/target.fa");
  TempDir dir;
  RunResult r = RunProgram(snakemake, {"-s", SourcePath("workflow/Snakefile"), "-d", dir.path(), "-j", "4", "--quiet",
                                       "--config", std::string("quon=") + QUON_BINARY, "first=" + q, "second=" + t,
                                       "shards=4", "format=7", "output=joined.sam"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // SAM: the header of shard 1 names the single run, whose command line has
  // neither the shard nor the workers' -P.
  RunResult whole = RunQuon({"-d", "7", q, t});
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(ReadFile(dir.File("joined.sam")), whole.out);
  for (int i = 1; i <= 4; ++i) {
    const std::string log = ReadFile(dir.File("joined.sam.logs/" + std::to_string(i) + "-of-4.log"));
    EXPECT_NE(log.find("  shard " + std::to_string(i) + "/4 : "), std::string::npos) << log;
    EXPECT_NE(log.find("real-time spent"), std::string::npos) << log;
  }
}

TEST(Workflow, TheParallelLineOfTheReadmeJoinsTheShardsInOrder) {
  const std::string parallel = FindProgram("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed (Debian parallel): the README line was not run";
  TempDir dir;
  const std::string first = dir.Write("first.fa", ReadFile(SourcePath("examples/target.fa")));
  const std::string second = dir.Write("second.fa", ReadFile(SourcePath("examples/query.fa")));
  std::string program = QUON_BINARY;
  const std::string line =
      "seq 8 | parallel -k --halt now,fail=1 'quon -d 2 --shard {}/8 first.fa second.fa 2> shard{}.log' > all.tsv";
  RunResult r = RunProgram("/bin/sh", {"-c", "cd '" + dir.path() + "' && PATH='" +
                                                 program.substr(0, program.rfind('/')) + "':\"$PATH\" && " + line});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  RunResult whole = RunQuon({"-d", "2", first, second});
  EXPECT_EQ(ReadFile(dir.File("all.tsv")), whole.out);
  EXPECT_NE(ReadFile(dir.File("shard8.log")).find("  shard 8/8 : "), std::string::npos);
}

}  // namespace
