// Whole runs on the example pair: what the formats write holds together, and
// lost output is never reported as success.
#include <gtest/gtest.h>

#include <sstream>

#include "plant.h"
#include "testutil.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream s(text);
  std::string part;
  while (std::getline(s, part, separator)) parts.push_back(part);
  return parts;
}

long SumList(const std::string &list) {
  long sum = 0;
  for (const std::string &v : Split(list, ',')) sum += std::stol(v);
  return sum;
}

TEST(Output, FullDiskEndsWithStatusOne) {
  for (const char *format : {"1", "6", "7", "8"}) {
    RunResult r = RunQuon({"-d", format, "-o", "/dev/full", Example("query.fa"), Example("target.fa")});
    EXPECT_EQ(r.status, 1) << "-d " << format;
    EXPECT_NE(r.err.find("* Error : unable to write the output file \"/dev/full\""), std::string::npos) << r.err;
  }
}

TEST(Output, ExamplePairFindsAndCountsAlignments) {
  RunResult r = RunQuon({"-d", "3", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(Split(r.out, '\n').size(), 4u);
  for (const char *counter : {"# single hit       =", "# chains built     =", "# align. detected  ="}) {
    size_t at = r.err.find(counter);
    ASSERT_NE(at, std::string::npos) << counter;
    long total = std::stol(r.err.substr(r.err.find("total:", at) + 6));
    EXPECT_GT(total, 0) << counter;
  }
}

// Every PSL line adds up: the blocks cover the matches and mismatches, and
// with the inserts both aligned lengths.
TEST(Output, PslLinesAddUp) {
  RunResult r = RunQuon({"-d", "5", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  int lines = 0;
  for (const std::string &line : Split(r.out, '\n')) {
    if (line.rfind("track ", 0) == 0) continue;
    std::vector<std::string> c = Split(line, '\t');
    ASSERT_EQ(c.size(), 21u) << line;
    long matches = std::stol(c[0]), mismatches = std::stol(c[1]);
    long q_insert = std::stol(c[5]), t_insert = std::stol(c[7]);
    long q_length = std::stol(c[12]) - std::stol(c[11]), t_length = std::stol(c[16]) - std::stol(c[15]);
    long blocks = SumList(c[18]);
    EXPECT_EQ(blocks, matches + mismatches) << line;
    EXPECT_EQ(blocks + q_insert, q_length) << line;
    EXPECT_EQ(blocks + t_insert, t_length) << line;
    EXPECT_EQ(static_cast<long>(Split(c[18], ',').size()), std::stol(c[17])) << line;
    ++lines;
  }
  EXPECT_GT(lines, 3);
}

// -O caps what is written, and the score threshold it raises on the way
// never loses the best alignments.
TEST(Output, OutputLimitKeepsTheBestAlignments) {
  TempDir dir;
  plant::Pair p = plant::MakePair(12, 8, 30000, 3, 20, 1500, {0.02, 0.05, 0.10, 0.15});
  std::string first = dir.File("first.fa"), second = dir.File("second.fa");
  plant::WriteFasta(first, p.first);
  plant::WriteFasta(second, p.second);
  RunResult all = RunQuon({"-d", "3", "-s", "0", first, second});
  RunResult three = RunQuon({"-d", "3", "-s", "0", "-O", "3", first, second});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_NE(three.err.find("-O limit reached => increasing score threshold"), std::string::npos);
  std::vector<std::string> lines = Split(all.out, '\n');
  ASSERT_GT(lines.size(), 10u);
  lines.resize(4);  // the header and the three best
  EXPECT_EQ(Split(three.out, '\n'), lines);
}

}  // namespace
