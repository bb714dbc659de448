// An assembly placed on its reference: every contig is in the SAM output,
// placed or unmapped, in the order of -s and whatever the -O cut or the
// selections leave; and the limit on secondary alignments keeps the same
// alignments in every format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "plant.h"
#include "testutil.h"

namespace {

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  return fields;
}

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A reference with five copies of a repeat, and contigs cut from it: one
// over a repeat copy (its copy's bases also align with the four others),
// one within a repeat copy (placed, but not surely), one reversed, one of
// two distant pieces; and
// two that cannot be placed, a random one in lowercase and one too short to
// be searched.
struct Assembly {
  TempDir dir;
  std::string contigs, reference;
  std::vector<plant::Record> records;

  Assembly() {
    plant::Generator g(41);
    const std::string repeat = g.Random(800);
    std::string ref;
    // the first two copies nearly alike
    for (double divergence : {0.0, 0.003, 0.02, 0.03, 0.04}) ref += g.Random(9000) + g.Mutate(repeat, divergence, false);
    ref += g.Random(4000);
    auto piece = [&](size_t begin, size_t length) { return g.Mutate(ref.substr(begin, length), 0.005, true); };
    std::string lone = g.Random(3000);
    for (char &c : lone) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    records = {
        {"span", piece(5000, 6000)},
        {"lone", lone},
        {"repeat", piece(18850, 700)},
        {"tiny", "ACGTAC"},
        {"reverse", plant::Generator::ReverseComplement(piece(21000, 5000))},
        {"chimera", piece(30000, 3000) + piece(40000, 3000)},
    };
    contigs = dir.File("contigs.fa");
    reference = dir.File("reference.fa");
    plant::WriteFasta(contigs, records);
    plant::WriteFasta(reference, {{"ref", ref}});
  }

  // quon's output of the assembly, expected to succeed; at E <= 1e-10 the
  // random contig meets nothing
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-E", "1e-10"});
    args.insert(args.end(), {contigs, reference});
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  std::string Unmapped(const std::string &name) const {
    for (const plant::Record &r : records)
      if (r.name == name) return name + "\t4\t*\t0\t0\t*\t*\t0\t0\t" + r.bases + "\t*";
    return "";
  }
};

std::vector<std::string> Records(const std::string &sam) {
  std::vector<std::string> lines;
  for (const std::string &line : Lines(sam))
    if (!line.empty() && line[0] != '@') lines.push_back(line);
  return lines;
}

// The record names of the lines, runs of one name given once.
std::vector<std::string> Turns(const std::vector<std::string> &lines) {
  std::vector<std::string> names;
  for (const std::string &line : lines) {
    const std::string name = Fields(line)[0];
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

// Where the order lists the records in turn, an unplaced one stands at its
// place; otherwise the unplaced ones follow the alignments, in file order.
TEST(Placement, EveryRecordIsInTheSamInTheOrderOfSort) {
  Assembly a;
  const std::vector<std::string> file_order = {"span", "lone", "repeat", "tiny", "reverse", "chimera"};
  for (const char *sort : {"70", "14", "38"}) {
    const std::vector<std::string> lines = Records(a.Run({"-d", "7", "-s", sort}).out);
    EXPECT_EQ(Turns(lines), file_order) << "-s " << sort;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), a.Unmapped("lone")), 1) << "-s " << sort;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), a.Unmapped("tiny")), 1) << "-s " << sort;
  }
  for (const char *sort : {"0", "4", "25", "45", "80"}) {
    std::vector<std::string> lines = Records(a.Run({"-d", "7", "-s", sort}).out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[lines.size() - 2], a.Unmapped("lone")) << "-s " << sort;
    EXPECT_EQ(lines.back(), a.Unmapped("tiny")) << "-s " << sort;
    lines.resize(lines.size() - 2);
    std::vector<std::string> placed = Turns(lines);
    std::sort(placed.begin(), placed.end());
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    EXPECT_EQ(placed, (std::vector<std::string>{"chimera", "repeat", "reverse", "span"})) << "-s " << sort;
  }
}

// samtools gives back the whole assembly, from the SAM and from its sorted
// BAM: each contig once, by its primary line or its unmapped one.
TEST(Placement, SamtoolsFastqGivesBackEveryRecord) {
  const std::string samtools = FindProgram("samtools");
  if (samtools.empty()) GTEST_SKIP() << "samtools is not installed (Debian samtools): the records were not read back";
  Assembly a;
  const std::string sam = a.dir.Write("out.sam", a.Run({"-d", "7"}).out);
  const std::string bam = a.dir.File("sorted.bam");
  ASSERT_EQ(RunProgram(samtools, {"sort", "-o", bam, sam}).status, 0);
  ASSERT_EQ(RunProgram(samtools, {"index", bam}).status, 0);
  std::map<std::string, std::string> expected;
  for (const plant::Record &r : a.records) expected[r.name] = Upper(r.bases);
  for (const std::string &file : {sam, bam}) {
    RunResult fastq = RunProgram(samtools, {"fastq", file});
    ASSERT_EQ(fastq.status, 0) << fastq.err;
    const std::vector<std::string> lines = Lines(fastq.out);
    std::map<std::string, std::string> reads;
    for (size_t i = 0; i + 1 < lines.size(); i += 4) reads[lines[i].substr(1)] = lines[i + 1];
    EXPECT_EQ(lines.size(), 4 * a.records.size()) << file;
    EXPECT_EQ(reads, expected) << file;
    EXPECT_EQ(RunProgram(samtools, {"view", "-c", "-f", "4", file}).out, "2\n") << file;
  }
}

// A record whose alignments the -O cut or a selection took out, or which the
// run did not search, is written as it is for a record without alignment;
// -S writes the record it selects alone.
TEST(Placement, RecordsWithoutALineWrittenAreUnmapped) {
  Assembly a;
  const std::vector<std::string> all = Records(a.Run({"-d", "7"}).out);
  std::vector<std::string> cut = Records(a.Run({"-d", "7", "-O", "1"}).out);
  ASSERT_EQ(cut.size(), 6u);
  EXPECT_EQ(cut[0].substr(0, 6), "span\t0");
  for (size_t k = 1; k < cut.size(); ++k) EXPECT_EQ(cut[k], a.Unmapped(a.records[k].name));
  // the chimera's two pieces are each under 5000 columns
  const std::vector<std::string> longest = Records(a.Run({"-d", "7", "--min-length", "5000"}).out);
  EXPECT_EQ(Turns(longest), (std::vector<std::string>{"span", "lone", "repeat", "tiny", "reverse", "chimera"}));
  EXPECT_NE(std::find(longest.begin(), longest.end(), a.Unmapped("chimera")), longest.end());
  EXPECT_EQ(Records(a.Run({"-d", "7", "-S", "2"}).out), std::vector<std::string>{a.Unmapped("lone")});
  const std::vector<std::string> first = Records(a.Run({"-d", "7", "-S", "1"}).out);
  EXPECT_EQ(Turns(first), std::vector<std::string>{"span"});
  // the other formats have no line for what has no alignment
  EXPECT_EQ(Turns(Lines(a.Run({"-d", "6"}).out)),
            (std::vector<std::string>{"span", "repeat", "reverse", "chimera"}));
}

// What the limit keeps, worked out from the whole run's lines: each
// alignment's span on its contig (PAF) and its SAM flag. An alternative
// (FLAG 256) stays when it scores `ratio` of the best other alignment of its
// contig over the same bases (an overlap of half the shorter), and among
// those of its contig it is one of the `most` best, the earlier of a tie.
std::vector<bool> Kept(const std::vector<std::string> &paf, const std::vector<std::string> &sam, int most,
                       double ratio) {
  struct Line {
    std::string name;
    long begin, end, score;
    bool secondary;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < paf.size(); ++i) {
    const std::vector<std::string> f = Fields(paf[i]);
    const std::string score = f[15];  // AS:i:
    lines.push_back({f[0], std::stol(f[2]), std::stol(f[3]), std::stol(score.substr(5)),
                     (std::stol(Fields(sam[i])[1]) & 256) != 0});
  }
  std::vector<bool> kept(lines.size(), true);
  std::vector<size_t> alternatives;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].secondary) continue;
    long rival = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
      const long overlap = std::min(lines[i].end, lines[j].end) - std::max(lines[i].begin, lines[j].begin);
      if (j != i && lines[j].name == lines[i].name &&
          2 * overlap >= std::min(lines[i].end - lines[i].begin, lines[j].end - lines[j].begin))
        rival = std::max(rival, lines[j].score);
    }
    if (ratio >= 0 && static_cast<double>(lines[i].score) < ratio * static_cast<double>(rival))
      kept[i] = false;
    else
      alternatives.push_back(i);
  }
  if (most >= 0)
    for (size_t i : alternatives) {
      int better = 0;
      for (size_t j : alternatives)
        if (lines[j].name == lines[i].name &&
            (lines[j].score > lines[i].score || (lines[j].score == lines[i].score && j < i)))
          ++better;
      if (better >= most) kept[i] = false;
    }
  return kept;
}

// The entries of an output in format `d`, each with its lines: the header,
// -d 4 and 5's track lines and SAM's unmapped lines apart (in `rest`).
std::vector<std::string> Entries(const std::string &out, int d, std::string *rest) {
  std::vector<std::string> entries;
  for (const std::string &line : Lines(out)) {
    const bool opens = d == 1 ? line.rfind("*(", 0) == 0 : d == 8 ? line.rfind("a ", 0) == 0 : true;
    const bool apart = (d == 7 && (line[0] == '@' || Fields(line)[1] == "4")) || (d == 8 && entries.empty() && !opens) ||
                       ((d == 2 || d == 3 || d == 4) && line[0] == '#') || ((d == 4 || d == 5) && line.rfind("track ", 0) == 0);
    if (apart) {
      *rest += line + "\n";
    } else if (opens || entries.empty()) {
      entries.push_back(line + "\n");
    } else {
      entries.back() += line + "\n";
    }
  }
  return entries;
}

// Every format keeps the same alignments, those the rule above keeps, and
// writes each as without the limit: SAM's flags and mapping qualities stay,
// the rivals taken out still counting against a placement.
TEST(Placement, SecondaryLimitKeepsTheSameAlignmentsInEveryFormat) {
  Assembly a;
  const std::vector<std::string> paf = Lines(a.Run({"-d", "6"}).out);
  std::string unused;
  const std::vector<std::string> sam = Entries(a.Run({"-d", "7"}).out, 7, &unused);
  ASSERT_EQ(sam.size(), paf.size());
  const struct {
    int most;
    double ratio;
  } limits[] = {{0, -1}, {2, -1}, {-1, 0.97}, {1, 0.9}};
  for (const auto &limit : limits) {
    std::vector<std::string> options;
    if (limit.most >= 0) options.insert(options.end(), {"--secondaries", std::to_string(limit.most)});
    if (limit.ratio >= 0) options.insert(options.end(), {"--secondary-ratio", std::to_string(limit.ratio)});
    const std::vector<bool> kept = Kept(paf, sam, limit.most, limit.ratio);
    ASSERT_GT(std::count(kept.begin(), kept.end(), false), 0) << testing::PrintToString(options);
    for (int d = 0; d <= 9; ++d) {
      SCOPED_TRACE(testing::PrintToString(options) + " -d " + std::to_string(d));
      std::vector<std::string> args = {"-d", std::to_string(d)};
      std::string rest_all, rest_limited;
      const std::vector<std::string> every = Entries(a.Run(args).out, d, &rest_all);
      args.insert(args.end(), options.begin(), options.end());
      const RunResult limited = a.Run(args);
      ASSERT_EQ(every.size(), kept.size());
      std::vector<std::string> expected;
      for (size_t i = 0; i < every.size(); ++i)
        if (kept[i]) expected.push_back(every[i]);
      EXPECT_EQ(Entries(limited.out, d, &rest_limited), expected);
      if (d != 7 && d != 8) {
        EXPECT_EQ(rest_limited, rest_all);  // their headers hold the command line
      }
      if (d == 3) {
        // the report counts them, each option on its line
        long removed = 0;
        for (const std::string &line : Lines(limited.err))
          if (line.rfind("  # --secondar", 0) == 0) removed += std::stol(line.substr(line.find("total:") + 6));
        EXPECT_EQ(removed, std::count(kept.begin(), kept.end(), false)) << limited.err;
      }
    }
  }
}

}  // namespace
