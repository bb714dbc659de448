// Whole-program runs on generated pairs with planted homologous segments:
// what is planted is found, the six formats tell the same story, and runs
// are reproducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "plant.h"
#include "planted_suite.h"
#include "testutil.h"

namespace {

// Splits with getline, so an empty field between two separators is kept, but nothing follows a
// final separator: "a\t\tb" gives three fields, "a\t" gives one, and an empty line gives none.
std::vector<std::string> Fields(const std::string &line, char separator = '\t') {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, separator)) fields.push_back(f);
  return fields;
}

// An alignment as 1-based closed ranges on the forward strands.
struct Hit {
  // Both ranges are ascending whatever the strand, so a length is hi - lo + 1 and the direction is
  // held by strand alone.
  long q_lo, q_hi, s_lo, s_hi;
  char strand;  // 'f' or 'r'
  bool operator==(const Hit &o) const {
    return std::tie(q_lo, q_hi, s_lo, s_hi, strand) == std::tie(o.q_lo, o.q_hi, o.s_lo, o.s_hi, o.strand);
  }
  bool operator<(const Hit &o) const {
    return std::tie(q_lo, q_hi, s_lo, s_hi, strand) < std::tie(o.q_lo, o.q_hi, o.s_lo, o.s_hi, o.strand);
  }
};

// Lets a failed EXPECT_EQ on hits print readable ranges instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Hit &h) {
  return os << h.q_lo << "-" << h.q_hi << "/" << h.s_lo << "-" << h.s_hi << h.strand;
}

// "*(a-b)(c-d) Ev: e s: l1/l2 f" of -d 0 and -d 1.
bool ParsePositions(const std::string &line, Hit *hit) {
  long a, b, c, d, l1, l2;
  char strand;
  double e;
  // All eight conversions must succeed. Any other line returns false and leaves *hit untouched, so
  // callers can try this on each line that starts with '*'.
  if (sscanf(line.c_str(), "*(%ld-%ld)(%ld-%ld) Ev: %lf s: %ld/%ld %c", &a, &b, &c, &d, &e, &l1, &l2, &strand) != 8)
    return false;
  *hit = {std::min(a, b), std::max(a, b), c, d, strand};
  return true;
}

// Hits keep the order of the output lines, so comparing two results also compares the order in
// which the alignments were written.
std::vector<Hit> ParseFormat(int format, const std::string &out) {
  std::vector<Hit> hits;
  for (const std::string &line : Lines(out)) {
    if (line.empty() || line[0] == '#' || line.rfind("track ", 0) == 0) continue;
    Hit h;
    if (format == 0 || format == 1) {
      if (line[0] == '*' && ParsePositions(line, &h)) hits.push_back(h);
      continue;
    }
    std::vector<std::string> c = Fields(line);
    auto n = [&](size_t i) { return std::stol(c[i]); };
    switch (format) {
      case 2:
        // There is no strand column to read here: a second range that runs downwards marks the
        // reverse strand. Columns 8 and 9 holding 64 and 5 become 5-64 with 'r'.
        h = {n(6), n(7), std::min(n(8), n(9)), std::max(n(8), n(9)), n(8) > n(9) ? 'r' : 'f'};
        break;
      case 3:
        h = {n(0), n(1), n(2), n(3), c[6][0]};
        break;
      case 4:
        // This form counts starts from 0 and excludes the end, so only the starts move: 0 and 10
        // become 1-10. Format 5 is converted in the same way.
        h = {n(1) + 1, n(2), n(4) + 1, n(5), c[3] == "+" ? 'f' : 'r'};
        break;
      case 5:
        h = {n(11) + 1, n(12), n(15) + 1, n(16), c[8] == "+" ? 'f' : 'r'};
        break;
    }
    hits.push_back(h);
  }
  return hits;
}

// The base receives this class as its template argument, which is how it can reach Make; the tests
// below take pair and Run from it.
class Planted : public PlantedPairSuite<Planted> {
 public:
  static plant::Pair Make() { return plant::MakePair(20261222, 3, 12000, 4, 3, 600, {0.02, 0.08, 0.15, 0.22, 0.30}); }
};

std::string Complement(const std::string &s) { return plant::Generator::ReverseComplement(s); }

TEST_F(Planted, SegmentsAreFoundOnTheirRecordsAndStrands) {
  RunResult r = Run({"-d", "2"});
  int found = 0, expected = 0;
  for (const plant::Segment &seg : pair->segments) {
    bool hit = false;
    for (const std::string &line : Lines(r.out)) {
      if (line[0] == '#') continue;
      std::vector<std::string> c = Fields(line);
      if (c[0] != pair->first[static_cast<size_t>(seg.record1)].name ||
          c[1] != pair->second[static_cast<size_t>(seg.record2)].name)
        continue;
      // Turns the table's 1-based closed range into a 0-based one with an excluded end, to be
      // measured against the segment's begin and end: 1-10 becomes 0 and 10.
      long q_lo = std::stol(c[6]) - 1, q_hi = std::stol(c[7]);
      long s_a = std::stol(c[8]), s_b = std::stol(c[9]);
      bool reverse = s_a > s_b;
      long s_lo = std::min(s_a, s_b) - 1, s_hi = std::max(s_a, s_b);
      // Ranges that do not meet give a negative overlap, which fails the test below without a case
      // of its own.
      long q_overlap = std::min<long>(q_hi, seg.end1) - std::max<long>(q_lo, seg.begin1);
      long s_overlap = std::min<long>(s_hi, seg.end2) - std::max<long>(s_lo, seg.begin2);
      // More than half of the segment must be covered on both sequences by one alignment on the
      // right strand; for 600 bases that means at least 301 on each side. Pieces from several
      // alignments are not added up.
      if (reverse == seg.reverse && q_overlap > (seg.end1 - seg.begin1) / 2 && s_overlap > (seg.end2 - seg.begin2) / 2)
        hit = true;
    }
    // Segments above this divergence may be missed without failing the test; if they are found,
    // they only raise found above expected.
    if (seg.divergence <= 0.22) {
      ++expected;
      EXPECT_TRUE(hit) << "segment of record " << seg.record1 << " at " << seg.begin1 << ", divergence "
                       << seg.divergence << (seg.reverse ? " reverse" : " forward");
    }
    found += hit;
  }
  EXPECT_GE(found, expected);
}

TEST_F(Planted, SixFormatsGiveTheSameAlignments) {
  std::vector<Hit> reference = ParseFormat(3, Run({"-d", "3"}).out);
  // Without a minimum, six empty outputs would agree and the test would pass.
  ASSERT_GT(reference.size(), 5u);
  for (int format : {0, 1, 2, 4, 5}) {
    std::vector<Hit> hits = ParseFormat(format, Run({"-d", std::to_string(format)}).out);
    EXPECT_EQ(hits, reference) << "format " << format;
  }
}

// The alignment text shows exactly the bases of both records at the printed
// places, and its symbols agree with the counts of the tabular form.
TEST_F(Planted, AlignmentTextMatchesTheSequencesAndTheCounts) {
  // The two outputs are walked in step: each alignment met in the text takes the next row of the
  // table, so both runs must list the alignments in the same order.
  std::vector<std::string> text = Lines(Run({"-d", "1"}).out);
  std::vector<std::string> table = Lines(Run({"-d", "2"}).out);
  std::map<std::string, const plant::Record *> records;
  for (const auto &rec : pair->first) records[rec.name] = &rec;
  for (const auto &rec : pair->second) records[rec.name] = &rec;
  size_t row = 1;  // first line of the table is its header
  int checked = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    Hit h;
    // The line with the record names starts with '*' too, but it has no "(" after it, so
    // ParsePositions turns it down.
    if (text[i].empty() || text[i][0] != '*' || !ParsePositions(text[i], &h)) continue;
    char name1[1100], name2[1100];
    long size1, size2;
    ASSERT_EQ(sscanf(text[i + 1].c_str(), "* \"%1099[^\"]\" (%ld bp) / \"%1099[^\"]\" (%ld bp)", name1, &size1, name2,
                     &size2),
              4)
        << text[i + 1];
    long ts, tv;
    ASSERT_NE(text[i + 3].find("| ts : "), std::string::npos);
    sscanf(text[i + 3].c_str() + text[i + 3].find("| ts : "), "| ts : %ld tv : %ld", &ts, &tv);
    std::string line1, symbols, line2;
    // Counted from the position line i, the names are at i + 1, the ts and tv counts at i + 3, and
    // the first block starts at i + 5.
    size_t j = i + 5;
    // a block's label lines may be empty when no label fits
    for (; j + 4 < text.size() && text[j].rfind("*(", 0) != 0 && !text[j + 1].empty(); j += 6) {
      line1 += text[j + 1];
      symbols += text[j + 2];
      line2 += text[j + 3];
    }
    std::string bases1, bases2;
    for (char c : line1)
      if (c != '-') bases1 += c;
    for (char c : line2)
      if (c != '-') bases2 += c;
    const std::string &r1 = records.at(name1)->bases;
    const std::string &r2 = records.at(name2)->bases;
    std::string expected1 = r1.substr(static_cast<size_t>(h.q_lo - 1), static_cast<size_t>(h.q_hi - h.q_lo + 1));
    // On the reverse strand it is the first sequence that is shown complemented; the second is
    // always compared as it stands in its record.
    if (h.strand == 'r') expected1 = Complement(expected1);
    EXPECT_EQ(bases1, expected1) << text[i];
    EXPECT_EQ(bases2, r2.substr(static_cast<size_t>(h.s_lo - 1), static_cast<size_t>(h.s_hi - h.s_lo + 1))) << text[i];
    // The symbol line has one character per column, and a space marks a gap. Gaps are therefore
    // counted by column, not by opening: a gap of three bases adds 3 to the count compared with
    // column 5.
    long transitions = std::count(symbols.begin(), symbols.end(), ':');
    long transversions = std::count(symbols.begin(), symbols.end(), '.');
    long gaps = std::count(symbols.begin(), symbols.end(), ' ');
    EXPECT_EQ(transitions, ts) << text[i];
    EXPECT_EQ(transversions, tv) << text[i];
    ASSERT_LT(row, table.size());
    std::vector<std::string> c = Fields(table[row++]);
    EXPECT_EQ(std::stol(c[4]), transitions + transversions) << table[row - 1];
    EXPECT_EQ(std::stol(c[5]), gaps) << table[row - 1];
    EXPECT_EQ(std::stol(c[3]), static_cast<long>(symbols.size())) << table[row - 1];
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(Planted, TheTwoStrandsTogetherGiveTheRunOfBoth) {
  auto sorted = [](std::vector<Hit> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Sorting is needed because the joined list below holds all forward hits before the reverse
  // ones, an order the combined run need not share.
  std::vector<Hit> both = sorted(ParseFormat(3, Run({"-d", "3", "-r", "2"}).out));
  std::vector<Hit> forward = ParseFormat(3, Run({"-d", "3", "-r", "0"}).out);
  std::vector<Hit> reverse = ParseFormat(3, Run({"-d", "3", "-r", "1"}).out);
  for (const Hit &h : forward) EXPECT_EQ(h.strand, 'f');
  for (const Hit &h : reverse) EXPECT_EQ(h.strand, 'r');
  forward.insert(forward.end(), reverse.begin(), reverse.end());
  EXPECT_EQ(sorted(forward), both);
}

TEST_F(Planted, RepeatedRunsWriteTheSameBytes) {
  std::string once = Run({"-d", "1"}).out;
  // Several repeats give an order that depends on timing more chances to show than a single
  // comparison would.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run({"-d", "1"}).out, once);
}

// With -S n only record n is searched, and its E-values count that record's
// length instead of the whole first file's.
TEST_F(Planted, SelectedRecordAndItsEvalues) {
  std::vector<std::string> all = Lines(Run({"-d", "2"}).out);
  std::vector<std::string> one = Lines(Run({"-d", "2", "-S", "2"}).out);
  const std::string &name = pair->first[1].name;
  // The first file is taken as three records of equal length, so the expected ratio is one third,
  // as in 12000 / 36000.
  double ratio = static_cast<double>(pair->first[1].bases.size()) /
                 static_cast<double>(pair->first[0].bases.size() * 3);
  std::map<std::string, double> evalues;  // coordinates -> E-value in the run over every record
  for (size_t i = 1; i < all.size(); ++i) {
    std::vector<std::string> c = Fields(all[i]);
    // The key leaves out the query name, since only hits of the selected record are stored.
    if (c[0] == name) evalues[c[1] + c[6] + "," + c[7] + "," + c[8] + "," + c[9]] = std::stod(c[10]);
  }
  ASSERT_GT(one.size(), 1u);
  int compared = 0;
  for (size_t i = 1; i < one.size(); ++i) {
    std::vector<std::string> c = Fields(one[i]);
    EXPECT_EQ(c[0], name);
    auto it = evalues.find(c[1] + c[6] + "," + c[7] + "," + c[8] + "," + c[9]);
    // A hit without a counterpart has nothing to be compared with, and an E-value printed as 0
    // cannot be divided by.
    if (it == evalues.end() || it->second == 0) continue;
    // two significant digits are printed
    EXPECT_NEAR(std::stod(c[10]) / it->second, ratio, ratio * 0.15) << one[i];
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// One file compared with itself: an inverted repeat and a tandem repeat of
// one record are found, and no region is ever aligned with itself.
TEST(SelfComparison, FindsRepeatsAndNeverARegionWithItself) {
  plant::Generator g(99);
  std::string unit = g.Random(400);
  std::string copy = g.Mutate(unit, 0.05, false);
  std::string repeat = g.Random(300);
  std::string tandem = repeat + g.Mutate(repeat, 0.03, false);
  std::string bases = g.Random(2000) + unit + g.Random(3000) + plant::Generator::ReverseComplement(copy) +
                      g.Random(1500) + tandem + g.Random(2000);
  // Offsets from 0 of the four planted copies, summed from the piece lengths above: 2000 and 5400
  // for the inverted repeat, 7300 and 7600 for the tandem one. They must change together with
  // those lengths.
  long inverted1 = 2000, inverted2 = 2000 + 400 + 3000;
  long tandem1 = inverted2 + 400 + 1500, tandem2 = tandem1 + 300;
  // The same record is searched once as the only one in its file and once among others; the
  // repeats must be found both ways.
  for (int records : {1, 3}) {
    TempDir dir;
    std::vector<plant::Record> set = {{"repeats", bases}};
    for (int k = 1; k < records; ++k) set.push_back({"other_" + std::to_string(k), g.Random(5000)});
    std::string file = dir.File("self.fa");
    plant::WriteFasta(file, set);
    RunResult r = RunQuon({"-d", "2", file});
    ASSERT_EQ(r.status, 0) << r.err;
    bool found_inverted = false, found_tandem = false;
    for (const std::string &line : Lines(r.out)) {
      if (line[0] == '#') continue;
      std::vector<std::string> c = Fields(line);
      long q1 = std::stol(c[6]), s1 = std::stol(c[8]), s2 = std::stol(c[9]);
      // Equal starts mean a self-match only on the forward strand, so reverse hits are left out of
      // this check.
      if (c[0] == c[1] && s1 <= s2) {
        EXPECT_NE(q1 - s1, 0) << "region aligned with itself: " << line;
      }
      if (c[0] != "repeats" || c[1] != "repeats") continue;
      long s_lo = std::min(s1, s2);
      auto near = [](long a, long b) { return std::labs(a - b) < 60; };
      // Either copy may be reported as the query, so both orders are accepted. The + 1 turns an
      // offset into a printed position, and a start may be off by up to 59 bases.
      if (s1 > s2 && ((near(q1, inverted1 + 1) && near(s_lo, inverted2 + 1)) ||
                      (near(q1, inverted2 + 1) && near(s_lo, inverted1 + 1))))
        found_inverted = true;
      if (s1 <= s2 && ((near(q1, tandem1 + 1) && near(s1, tandem2 + 1)) || (near(q1, tandem2 + 1) && near(s1, tandem1 + 1))))
        found_tandem = true;
    }
    EXPECT_TRUE(found_inverted) << records << " records\n" << r.out;
    EXPECT_TRUE(found_tandem) << records << " records\n" << r.out;
  }
}

}  // namespace
