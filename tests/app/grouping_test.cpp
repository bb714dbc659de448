// Grouping of whole runs over tandem repeats, where the window holds many
// MAs on every diagonal: looking only at the MAs of a diagonal that a link
// can reach writes what looking at all of them (QUON_GROUPING=scan) writes,
// with the same report counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

// The report's counter lines (no times), as the run wrote them.
std::string Counters(const std::string &err) {
  std::string kept;
  for (const std::string &line : Lines(err))
    if (line.rfind("  # ", 0) == 0) kept += line + "\n";
  return kept;
}

RunResult RunWithGrouping(const char *way, const std::vector<std::string> &args) {
  if (way)
    setenv("QUON_GROUPING", way, 1);
  else
    unsetenv("QUON_GROUPING");
  RunResult r = RunQuon(args);
  unsetenv("QUON_GROUPING");
  return r;
}

TEST(Grouping, OnlyTheMAsWithinReachGiveTheLinksOfEveryMA) {
  TempDir dir;
  plant::Generator bases(42);
  auto repeat = [](const std::string &unit, int length) {
    std::string s;
    while (static_cast<int>(s.size()) < length) s += unit;
    return s.substr(0, static_cast<size_t>(length));
  };
  // mutated tandems of two periods on both strands, and a random record
  const std::string first = dir.Write(
      "first.fa", ">ag\n" + bases.Mutate(repeat("AG", 700), 0.15, false) + "\n>ct\n" +
                      bases.Mutate(repeat("CT", 400), 0.1, true) + "\n>acg\n" + bases.Mutate(repeat("ACG", 500), 0.12, false) +
                      "\n>random\n" + bases.Random(600) + "\n");
  const std::string second =
      dir.Write("second.fa", ">t\n" + bases.Random(300) + repeat("AG", 1500) + bases.Random(200) + repeat("ACG", 600) +
                                 bases.Random(300) + "\n>u\n" + bases.Mutate(repeat("AG", 900), 0.05, false) + "\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "4", "-X", "35", "-e", "0", "-p", "##-#@#-#-#", "-c", "2"},
      {"-d", "3", "-e", "0", "-W", "64,1024"},
      {"-d", "3", "-e", "0", "-w", "2", "-W", "10,30000"},
      {"-d", "3", "-e", "0", "-G", "-16,0"},
      {"-d", "1", "-e", "0", "-C", "2,-3,-1,-3", "-G", "-5,-2"},
  };
  for (const auto &options : cases) {
    std::vector<std::string> args = {"-P", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {first, second});
    SCOPED_TRACE(options[1] + " " + options[3]);
    const RunResult every = RunWithGrouping("scan", args);
    const RunResult within = RunWithGrouping(nullptr, args);
    ASSERT_EQ(every.status, 0) << every.err;
    ASSERT_EQ(within.status, 0) << within.err;
    EXPECT_EQ(within.out, every.out);
    EXPECT_EQ(Counters(within.err), Counters(every.err));
    // the window held many MAs to look at, and links were made
    const std::string counters = Counters(every.err);
    EXPECT_NE(counters.find("# align. linked"), std::string::npos) << counters;
    EXPECT_EQ(counters.find("# align. linked    =   f:        0   r:        0"), std::string::npos) << counters;
  }
}

}  // namespace
