// The -O limit as a user meets it: a cut of the output is said once at the
// end of the run and counted in the report, without a byte of the output
// changing; a run without a cut reports as it always did; and -O auto, which
// the presets set, chooses the limit from the memory and keeps the
// best-scoring alignments of every record when it must cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Standard error without the lines that change from run to run.
std::string WithoutTimes(const std::string &err) {
  std::string kept;
  for (const std::string &line : Lines(err))
    if (line.find("time") == std::string::npos) kept += line + "\n";
  return kept;
}

std::string HeadLines(const std::string &text, size_t n) {
  std::string head;
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < n && i < lines.size(); ++i) head += lines[i] + "\n";
  return head;
}

// The example pair holds 7 alignments: 3 + 1 of query_1 and 2 + 1 of query_2
// (forward + reverse).
TEST(OutputLimit, ACutIsSaidOnceAndCountedWhileTheOutputStaysTheSame) {
  const std::string query = SourcePath("examples/query.fa"), target = SourcePath("examples/target.fa");
  const struct {
    const char *limit;
    std::vector<std::string> options;
    size_t written;
    const char *warning;  // none for no cut
    const char *report;
  } cases[] = {
      {"3", {}, 3, "-O 3 left 4 of 7 alignments unwritten, from 2 records of the first file (query_1, query_2)",
       "  # -O limit         =   f:        3   r:        1   total:        4 not written\n"},
      {"6", {}, 6, "-O 6 left 1 of 7 alignments unwritten, from 1 record of the first file (query_2)",
       "  # -O limit         =   f:        0   r:        1   total:        1 not written\n"},
      // on threads, and with the final list sorted again by blocks
      {"2", {"-P", "3", "-s", "40"}, 2,
       "-O 2 left 5 of 7 alignments unwritten, from 2 records of the first file (query_1, query_2)",
       "  # -O limit         =   f:        2   r:        3   total:        5 not written\n"},
      // a selection over the whole run, which keeps every alignment to the end
      {"1", {"--one-to-one"}, 1, "-O 1 left 4 of 5 alignments unwritten",
       "  # -O limit         =   f:        2   r:        2   total:        4 not written\n"},
      {"7", {}, 7, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("-O ") + c.limit + " " + testing::PrintToString(c.options));
    std::vector<std::string> args = {"-d", "3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {query, target});
    const RunResult whole = RunQuon(args);
    args.insert(args.begin(), {"-O", c.limit});
    const RunResult r = RunQuon(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, HeadLines(whole.out, 1 + c.written));
    EXPECT_EQ(Lines(r.out).size(), 1 + c.written);
    if (!c.warning) {
      // nothing new: standard error is the uncut run's
      EXPECT_EQ(WithoutTimes(r.err), WithoutTimes(whole.err));
      continue;
    }
    const std::string warning = std::string("* Warning : \"") + c.warning;
    ASSERT_TRUE(Contains(r.err, warning)) << r.err;
    EXPECT_TRUE(Contains(r.err, ": raise -O to write them\" \n")) << r.err;
    // once, at the end, before the report
    EXPECT_EQ(r.err.find(warning), r.err.rfind(warning));
    EXPECT_LT(r.err.find(warning), r.err.find("\n-------"));
    EXPECT_GT(r.err.find(warning), r.err.rfind("....")) << r.err;
    // in the report's group of what was taken out, after the selections
    EXPECT_TRUE(Contains(r.err, c.report)) << r.err;
    EXPECT_TRUE(Contains(r.err, "  -\n  # -O limit ") || Contains(r.err, " removed\n  # -O limit ")) << r.err;
  }
}

// A first file of eight records, each holding one piece of the second file,
// the later ones longer: each record has one alignment, the later ones
// scoring higher (two or three in each power-of-two range, so that an -O of
// 3 never raises a threshold).
struct Pieces {
  TempDir dir;
  std::string first, second;
  Pieces() {
    plant::Generator bases(43);
    const std::string genome = bases.Random(4000);
    const int lengths[] = {60, 70, 80, 120, 140, 160, 240, 280};
    std::vector<plant::Record> records;
    int at = 100;
    for (int i = 0; i < 8; ++i) {
      // the header's first word is the record's ID
      std::string name(1, 'r');
      name += std::to_string(i);
      name += " piece of ";
      name += std::to_string(lengths[i]);
      records.push_back({name, genome.substr(static_cast<size_t>(at), static_cast<size_t>(lengths[i]))});
      at += lengths[i] + 200;
    }
    first = dir.File("pieces.fa");
    second = dir.File("genome.fa");
    plant::WriteFasta(first, records);
    plant::WriteFasta(second, {{"genome", genome}});
  }
};

// The first-file records of the alignments written, in order (the first
// column of -d 2 is the whole header, its blanks as '_').
std::vector<std::string> RecordsWritten(const std::string &out) {
  std::vector<std::string> records;
  for (const std::string &line : Lines(out))
    if (!line.empty() && line[0] != '#') records.push_back(line.substr(0, line.find('_')));
  return records;
}

// Beyond five records the warning names the first five and counts the rest.
TEST(OutputLimit, TheWarningNamesTheFirstRecordsThatLostAlignments) {
  const Pieces p;
  const RunResult whole = RunQuon({"-d", "2", "-E", "1e-3", p.first, p.second});
  ASSERT_EQ(RecordsWritten(whole.out), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}))
      << whole.out << whole.err;
  const RunResult r = RunQuon({"-O", "1", "-d", "2", "-E", "1e-3", p.first, p.second});
  EXPECT_TRUE(Contains(r.err,
                       "* Warning : \"-O 1 left 7 of 8 alignments unwritten, from 7 records of the first file (r1, r2, "
                       "r3, r4, r5 and 2 more): raise -O to write them\" \n"))
      << r.err;
}

// -O auto under a memory that holds 3 alignments (QUON_ALIGNMENT_MEMORY: a
// quarter of the memory, twice the limit at 400 bytes each): the three
// best-scoring alignments, those of the last records, whatever their place
// in the output, and in the order of -s; the presets take it, an -O after
// them gives the first in the order of -s again. The same on any threads.
TEST(OutputLimit, AutoKeepsTheBestScoringAlignmentsOfEveryRecord) {
  const Pieces p;
  const std::vector<std::string> best = {"r5", "r6", "r7"}, first = {"r0", "r1", "r2"};
  const std::string warning =
      "* Warning : \"-O auto (3 alignments, as the memory holds) left the 5 lowest-scoring of 8 alignments unwritten, "
      "from 5 records of the first file (r0, r1, r2, r3, r4): raise -O to write them\" \n";
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> written;
    bool cut_by_score;
  } cases[] = {
      {{"-O", "auto"}, best, true},
      {{"-O", "auto", "-P", "4"}, best, true},
      {{"-O", "auto", "--one-to-one"}, best, true},
      {{"-O", "auto", "-s", "0"}, {"r7", "r6", "r5"}, true},
      {{"-x", "near"}, best, true},
      {{"-x", "far"}, best, true},
      {{"-x", "near", "-O", "3"}, first, false},
      {{"-O", "auto", "-O", "3"}, first, false},
  };
  ScopedEnvironment memory("QUON_ALIGNMENT_MEMORY", "2400");
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"-d", "2", "-E", "1e-3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {p.first, p.second});
    const RunResult r = RunQuon(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordsWritten(r.out), c.written) << r.out;
    EXPECT_EQ(Contains(r.err, warning), c.cut_by_score) << r.err;
    EXPECT_TRUE(Contains(r.err, "  # -O limit         =   f:        5   r:        0   total:        5 not written\n"))
        << r.err;
  }
}

// With the memory it has, -O auto cuts nothing here, and the run reports as
// without it.
TEST(OutputLimit, AutoCutsNothingWhileTheMemoryHoldsTheAlignments) {
  const Pieces p;
  ScopedEnvironment memory("QUON_ALIGNMENT_MEMORY", nullptr);
  const RunResult plain = RunQuon({"-d", "2", "-E", "1e-3", p.first, p.second});
  const RunResult autolimit = RunQuon({"-O", "auto", "-d", "2", "-E", "1e-3", p.first, p.second});
  ASSERT_EQ(autolimit.status, 0) << autolimit.err;
  EXPECT_EQ(autolimit.out, plain.out);
  EXPECT_EQ(WithoutTimes(autolimit.err), WithoutTimes(plain.err));
}

}  // namespace
