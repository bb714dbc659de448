// The selection options as a user runs them: --one-to-one on two genomes
// with a planted backbone and a repeat, --best-per-query and the thresholds
// against the columns of the unselected output, their lines in the report,
// and how they meet -O.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "plant.h"
#include "testutil.h"

namespace {

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, '\t')) fields.push_back(field);
  return fields;
}

// The lines of an output without its header line.
std::vector<std::string> Entries(const std::string &out) {
  std::vector<std::string> entries;
  for (const std::string &line : Lines(out))
    if (!line.empty() && line[0] != '#') entries.push_back(line);
  return entries;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// The report line of a selection.
std::string RemovedLine(const std::string &option, long forward, long reverse) {
  char line[160];
  snprintf(line, sizeof line, "  # %-17s=   f:%9ld   r:%9ld   total:%9ld removed\n", option.c_str(), forward, reverse,
           forward + reverse);
  return line;
}

// Two genomes: the first of four blocks, each holding a copy of one repeat;
// the second of the same blocks, diverged, in the order 4, 2 (reversed), 3, 1
// with spacers between them, so that no two blocks continue one another
// (grouping would join them). Each repeat copy of the first genome lies in
// the copy of its block in the second, and also matches the three others.
struct Genomes {
  struct Block {
    int begin1, end1, begin2;
    bool reverse;
  };
  TempDir dir;
  std::string first, second;
  std::vector<Block> blocks;
  int length1 = 0;

  Genomes() {
    plant::Generator g(35);
    const std::string repeat = g.Random(700);
    std::vector<std::string> pieces;
    std::string a;
    for (int i = 0; i < 4; ++i) {
      std::string block = g.Random(3000) + g.Mutate(repeat, 0.01, false) + g.Random(4300);
      blocks.push_back({static_cast<int>(a.size()), static_cast<int>(a.size() + block.size()), 0, i == 1});
      a += block;
      pieces.push_back(block);
    }
    length1 = static_cast<int>(a.size());
    std::string b = g.Random(300);
    for (int i : {3, 1, 2, 0}) {
      std::string copy = g.Mutate(pieces[static_cast<size_t>(i)], 0.03, false);
      if (blocks[static_cast<size_t>(i)].reverse) copy = plant::Generator::ReverseComplement(copy);
      blocks[static_cast<size_t>(i)].begin2 = static_cast<int>(b.size());
      b += copy + g.Random(300);
    }
    first = dir.File("first.fa");
    second = dir.File("second.fa");
    plant::WriteFasta(first, {{"first", a}});
    plant::WriteFasta(second, {{"second", b}});
  }

  // Whether a PAF line aligns a stretch of the first genome with its own copy.
  bool Syntenic(const std::string &line) const {
    const std::vector<std::string> f = Fields(line);
    const int begin1 = std::stoi(f[2]), end1 = std::stoi(f[3]), begin2 = std::stoi(f[7]), end2 = std::stoi(f[8]);
    const int middle = (begin1 + end1) / 2;
    for (const Block &k : blocks) {
      if (middle < k.begin1 || middle >= k.end1) continue;
      const int mapped = k.reverse ? k.begin2 + (k.end1 - 1 - middle) : k.begin2 + (middle - k.begin1);
      return f[4] == (k.reverse ? "-" : "+") && std::abs(mapped - (begin2 + end2) / 2) <= 50;
    }
    return false;
  }
};

// Bases of [begin, end) that the spans cover.
long Covered(std::vector<std::pair<int, int>> spans, int begin, int end) {
  std::sort(spans.begin(), spans.end());
  long covered = 0;
  int reached = begin;
  for (auto [b, e] : spans) {
    b = std::max(b, reached);
    e = std::min(e, end);
    if (e > b) covered += e - b, reached = e;
  }
  return covered;
}

TEST(OneToOne, KeepsThePlantedBackboneAndDropsTheRepeatCopies) {
  Genomes g;
  RunResult all = RunQuon({"-d", "6", g.first, g.second});
  RunResult kept = RunQuon({"-d", "6", "--one-to-one", g.first, g.second});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::vector<std::string> every = Entries(all.out), chosen = Entries(kept.out);
  const long copies = std::count_if(every.begin(), every.end(), [&](const std::string &l) { return !g.Syntenic(l); });
  ASSERT_GE(copies, 6) << "the repeat copies should align with each other:\n" << all.out;

  std::vector<std::pair<int, int>> spans1, spans2;
  for (const std::string &line : chosen) {
    EXPECT_TRUE(g.Syntenic(line)) << line;
    const std::vector<std::string> f = Fields(line);
    spans1.push_back({std::stoi(f[2]), std::stoi(f[3])});
    spans2.push_back({std::stoi(f[7]), std::stoi(f[8])});
  }
  for (const Genomes::Block &k : g.blocks) {
    const int length = k.end1 - k.begin1;
    EXPECT_GE(Covered(spans1, k.begin1, k.end1), length * 98 / 100) << "block at " << k.begin1;
    EXPECT_GE(Covered(spans2, k.begin2, k.begin2 + length), length * 98 / 100) << "block at " << k.begin1;
  }
  // What is kept is written in the order of the unselected output.
  std::vector<std::string> order;
  for (const std::string &line : every)
    if (std::find(chosen.begin(), chosen.end(), line) != chosen.end()) order.push_back(line);
  EXPECT_EQ(order, chosen);

  long forward = 0, reverse = 0;
  for (const std::string &line : every)
    if (std::find(chosen.begin(), chosen.end(), line) == chosen.end()) ++(Fields(line)[4] == "+" ? forward : reverse);
  EXPECT_NE(kept.err.find(RemovedLine("--one-to-one", forward, reverse)), std::string::npos) << kept.err;
  EXPECT_EQ(all.err.find(" removed\n"), std::string::npos) << "a run without selection reports none";
}

// A first file of records, each with copies of its own planted at several
// divergences, one with no copy at all.
struct Records {
  TempDir dir;
  std::string first, second;
  Records() {
    plant::Pair p = plant::MakePair(20261231, 7, 2500, 4, 4, 450, {0.01, 0.06, 0.12, 0.2});
    p.first.push_back({"alone", plant::Generator(3).Random(2000)});
    first = dir.File("first.fa");
    second = dir.File("second.fa");
    plant::WriteFasta(first, p.first);
    plant::WriteFasta(second, p.second);
  }
};

TEST(BestPerQuery, KeepsTheBestLinesOfEachRecordInTheOrderOfTheOutput) {
  Records r;
  RunResult all = RunQuon({"-d", "6", r.first, r.second});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<std::string> every = Entries(all.out);
  auto score = [](const std::string &line) {
    for (const std::string &f : Fields(line))
      if (f.rfind("AS:i:", 0) == 0) return std::stol(f.substr(5));
    return -1L;
  };
  for (int best : {1, 2}) {
    // The expected lines: for each line, the lines of its record that beat
    // it, or equal it and come before it.
    std::vector<std::string> expected;
    std::map<std::string, int> per_record;
    for (size_t i = 0; i < every.size(); ++i) {
      const std::string record = Fields(every[i])[0];
      int ahead = 0;
      for (size_t j = 0; j < every.size(); ++j)
        if (Fields(every[j])[0] == record &&
            (score(every[j]) > score(every[i]) || (score(every[j]) == score(every[i]) && j < i)))
          ++ahead;
      if (ahead < best) {
        expected.push_back(every[i]);
        ++per_record[record];
      }
    }
    RunResult kept = RunQuon({"-d", "6", "--best-per-query", std::to_string(best), r.first, r.second});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, Joined(expected)) << "--best-per-query " << best;
    EXPECT_EQ(per_record.size(), 7u) << "each record with a copy has its best";
    for (const auto &[record, count] : per_record) EXPECT_EQ(count, best) << record;
  }
}

// Each threshold keeps exactly the lines of the unselected output whose
// columns reach it. The value is set between two values the output holds,
// so that the rounding of the columns to two decimals cannot decide a line.
TEST(Thresholds, KeepTheLinesWhoseColumnsReachThem) {
  Records r;
  struct Case {
    const char *option;
    const char *format;
    std::function<double(const std::vector<std::string> &)> value;  // of a line, as the option reads it
    std::function<bool(const std::vector<std::string> &)> reverse;
  };
  auto reverse_d2 = [](const std::vector<std::string> &f) { return std::stol(f[8]) > std::stol(f[9]); };
  const Case cases[] = {
      {"--min-identity", "2", [](const auto &f) { return std::stod(f[2]); }, reverse_d2},
      {"--min-length", "2", [](const auto &f) { return std::stod(f[3]); }, reverse_d2},
      {"--min-query-cover", "6",
       [](const auto &f) { return 100.0 * (std::stod(f[3]) - std::stod(f[2])) / std::stod(f[1]); },
       [](const auto &f) { return f[4] == "-"; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    RunResult all = RunQuon({"-d", c.format, r.first, r.second});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> every = Entries(all.out);
    std::vector<double> values;
    for (const std::string &line : every) values.push_back(c.value(Fields(line)));
    std::vector<double> distinct = values;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    ASSERT_GE(distinct.size(), 4u);
    // Halfway between two values about the middle that stand far enough
    // apart (the -d 2 identity is rounded to two decimals); a length, a
    // whole number, is itself one of the values.
    const bool whole = std::string(c.option) == "--min-length";
    size_t middle = distinct.size() / 2;
    while (!whole && middle + 1 < distinct.size() && distinct[middle] - distinct[middle - 1] < 0.02) ++middle;
    char text[32];
    snprintf(text, sizeof text, whole ? "%.0f" : "%.17g",
             whole ? distinct[middle] : (distinct[middle - 1] + distinct[middle]) / 2);
    const double threshold = std::stod(text);
    std::vector<std::string> expected;
    long forward = 0, reverse = 0;
    for (size_t i = 0; i < every.size(); ++i) {
      if (values[i] >= threshold)
        expected.push_back(every[i]);
      else
        ++(c.reverse(Fields(every[i])) ? reverse : forward);
    }
    ASSERT_GT(forward + reverse, 0);
    RunResult kept = RunQuon({"-d", c.format, c.option, text, r.first, r.second});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(Entries(kept.out), expected) << c.option << " " << text;
    EXPECT_NE(kept.err.find(RemovedLine(c.option, forward, reverse)), std::string::npos) << kept.err;
  }
}

// Every option given has its line, in the order the selections are made.
TEST(Thresholds, ReportTheirCountsInTheOrderTheyAreMade) {
  Records r;
  RunResult kept = RunQuon({"-d", "3", "--best-per-query", "3", "--min-length", "50", "--min-identity", "60",
                            r.first, r.second});
  ASSERT_EQ(kept.status, 0) << kept.err;
  const size_t identity = kept.err.find("  # --min-identity   =   f:");
  const size_t length = kept.err.find("  # --min-length     =   f:");
  const size_t best = kept.err.find("  # --best-per-query =   f:");
  const size_t counters = kept.err.find("  # align. postpros  =");
  ASSERT_NE(counters, std::string::npos);
  EXPECT_LT(counters, identity);
  EXPECT_LT(identity, length);
  EXPECT_LT(length, best);
  EXPECT_NE(best, std::string::npos);
  EXPECT_EQ(kept.err.find("--one-to-one"), std::string::npos);
  EXPECT_EQ(kept.err.find("--min-query-cover"), std::string::npos);
}

// -O writes the first alignments of what the selection keeps, even where the
// alignments it would never write without the selection are freed early (a
// run sorted by position holds more than twice the limit).
TEST(OutputLimit, CountsTheAlignmentsKept) {
  Genomes g;
  for (const std::vector<std::string> &selection :
       std::vector<std::vector<std::string>>{{"--one-to-one"}, {"--min-length", "1000"}, {"--best-per-query", "3"}}) {
    std::vector<std::string> args = {"-d", "6", "-s", "4", g.first, g.second};
    args.insert(args.begin(), selection.begin(), selection.end());
    RunResult whole = RunQuon(args);
    args.insert(args.begin(), {"-O", "2"});
    RunResult cut = RunQuon(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(cut.status, 0) << cut.err;
    const std::vector<std::string> lines = Entries(whole.out);
    ASSERT_GE(lines.size(), 3u) << selection[0];
    EXPECT_EQ(cut.out, Joined({lines[0], lines[1]})) << selection[0];
  }
}

}  // namespace
