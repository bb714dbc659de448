// The comparison of two files as a user runs it: the figures of
// --report-json on small planted pairs whose changes are known, the text of
// --report beside them, the VCF read back by bcftools and tabix, the
// alignment output left as it is, and the files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

// A JSON text flattened into "a.b.c" -> the number or string at that path.
class Json {
 public:
  // The whole text is parsed here, and Number and String look just at values_ afterwards, so the
  // text need not outlive this constructor. Once the outermost value is read, nothing but white
  // space may be left.
  explicit Json(const std::string &text) : t_(text) {
    value("");
    skip();
    EXPECT_EQ(at_, t_.size()) << "trailing text in the JSON";
  }
  // A missing path is a test failure of its own and gives NAN, which also fails both comparisons
  // of a range check. The number is converted at each call, from the text stored for it.
  double Number(const std::string &path) const {
    auto it = values_.find(path);
    EXPECT_NE(it, values_.end()) << "no " << path;
    return it == values_.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
  }
  // Unlike Number, a missing path is silent here and gives an empty string, so the caller's
  // comparison has to catch it.
  std::string String(const std::string &path) const {
    auto it = values_.find(path);
    return it == values_.end() ? "" : it->second;
  }

 private:
  void skip() {
    while (at_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[at_]))) ++at_;
  }
  // Expects at_ on the opening quote and leaves it just past the closing one. A backslash is
  // dropped and the character after it is taken as it is, so an escaped quote does not end the
  // string.
  std::string string() {
    std::string s;
    ++at_;  // "
    while (at_ < t_.size() && t_[at_] != '"') {
      if (t_[at_] == '\\') ++at_;
      s += t_[at_++];
    }
    ++at_;
    return s;
  }
  // Reads one value and recurses into objects, leaving at_ just past what it read. Only leaves are
  // stored, under the keys that lead to them: the A>C count inside "substitutions" inside "snps"
  // lands at "snps.substitutions.A>C".
  void value(const std::string &path) {
    skip();
    if (at_ >= t_.size()) return;
    if (t_[at_] == '{') {
      ++at_;
      for (;;) {
        skip();
        if (t_[at_] == '}') {
          ++at_;
          return;
        }
        const std::string key = string();
        skip();
        EXPECT_EQ(t_[at_], ':');
        ++at_;
        // The outermost object has an empty path, so its keys are taken without a leading dot.
        value(path.empty() ? key : path + "." + key);
        skip();
        if (t_[at_] == ',') ++at_;
      }
    }
    // Strings go into the same map as numbers, without their quotes; which of the two a path holds
    // is up to the caller to know.
    if (t_[at_] == '"') {
      values_[path] = string();
      return;
    }
    // A number or a bare word runs up to the next comma, closing bracket, space or newline, which
    // is left for the caller: from "60}" this stores 60 and stops on the brace.
    const size_t begin = at_;
    while (at_ < t_.size() && std::string(",}] \n").find(t_[at_]) == std::string::npos) ++at_;
    values_[path] = t_.substr(begin, at_ - begin);
  }

  const std::string &t_;
  size_t at_ = 0;
  std::map<std::string, std::string> values_;
};


// A second file of two random records and the first made of pieces of it,
// with the SNPs and indels planted where the case says.
struct Planted {
  // Each Planted starts its generator with the same 7 and draws the two records in the same order,
  // so two objects hold the same second file. The variant test below relies on this when it joins
  // records of two of them.
  plant::Generator g{7};
  // The second file is the reference the pieces are cut from and stays as built; the first is
  // empty until one of the functions below fills it.
  std::vector<plant::Record> second, first;

  // The lengths, 60000 and 30000, add up to the 90000 bases that many of the expected figures rest
  // on.
  Planted() {
    second.push_back({"chr1", g.Random(60000)});
    second.push_back({"chr2", g.Random(30000)});
  }
  // Takes the bases from begin up to but not including end, counted from 0, so that adjoining
  // pieces share a border without repeating a base. It cuts from the second file, so edits already
  // made to the first do not shift the positions.
  std::string Piece(int record, int begin, int end, bool reverse = false) {
    std::string s = second[static_cast<size_t>(record)].bases.substr(static_cast<size_t>(begin),
                                                                     static_cast<size_t>(end - begin));
    return reverse ? plant::Generator::ReverseComplement(s) : s;
  }
};

// The bounds are inclusive, and equal ones ask for an exact figure. A range is for figures that
// depend on where an alignment ends, since neighbouring bases can match by chance.
struct Expect {
  std::string path;
  double low, high;
};

// The function gets a newly built Planted and has to fill its first file, which may start as a
// copy of the second.
struct Case {
  const char *name;
  void (*make)(Planted &);
  std::vector<Expect> expect;
};

// Every twelfth of the planted SNPs changes a base into each of the other
// three, so that the twelve kinds come out five times each.
constexpr const char *kFrom = "AAACCCGGGTTT";
// Read together with kFrom by index: 0 is A to C, 1 is A to G, and so on to 11, T to G. Four of
// the twelve pairs are transitions (1, 5, 6 and 10), so 60 SNPs hold 20 transitions and 40
// transversions.
constexpr const char *kTo = "CGTAGTACTACG";

// The counter runs on from one record to the next: chr1 has room for 42 SNPs and chr2 takes the
// other 18, which makes 60. Starting points lie 1400 apart and more than 700 bases from a record's
// end, so alignments have long matches on both sides of a change.
void snps(Planted &p) {
  p.first = p.second;
  int k = 0;
  for (plant::Record &r : p.first)
    for (size_t at = 700; at + 700 < r.bases.size() && k < 60; at += 1400, ++k) {
      // a base of the kind wanted near `at`
      size_t q = at;
      while (r.bases[q] != kFrom[k % 12]) ++q;
      r.bases[q] = kTo[k % 12];
    }
}

// Insertions of 1 to 5 bases and deletions of 2 to 6, in turn, 1500 apart.
void indels(Planted &p) {
  p.first = p.second;
  std::string &s = p.first[0].bases;
  // Goes from the highest position down, because an edit shifts just the bases behind it and the
  // positions still to come remain right. Odd k insert 2, 4, 1, 3 and 5 bases, twice over, 30 in
  // all; even k erase 2, 4, 6, 3 and 5, twice over, 40 in all. The positions are 2900 apart, the
  // last at 56100.
  for (int k = 19; k >= 0; --k) {
    const size_t at = 1000 + 2900 * static_cast<size_t>(k);
    if (k % 2)
      s.insert(at, p.g.Random(1 + k % 5));
    else
      s.erase(at, static_cast<size_t>(2 + k % 5));
  }
}

// Turns bases 25000 to 30000 of chr1 around in place. The length stays 60000, and the two ends of
// the turned piece are the two breakpoints expected.
void inversion(Planted &p) {
  p.first = p.second;
  p.first[0].bases = p.Piece(0, 0, 25000) + p.Piece(0, 25000, 30000, true) + p.Piece(0, 30000, 60000);
}

// Moves the 5000 bases at 20000 behind the 20000 that followed them. Four pieces meet at three
// joints, which are the three breakpoints expected.
void relocation(Planted &p) {
  p.first = p.second;
  p.first[0].bases = p.Piece(0, 0, 20000) + p.Piece(0, 25000, 45000) + p.Piece(0, 20000, 25000) + p.Piece(0, 45000, 60000);
}

// Moves 5000 bases from chr2 into chr1, which become 25000 and 65000 long. They are taken out of
// chr2 as well, since a piece left in both records would be a copy and not a move.
void translocation(Planted &p) {
  p.first = p.second;
  p.first[0].bases = p.Piece(0, 0, 20000) + p.Piece(1, 10000, 15000) + p.Piece(0, 20000, 60000);
  p.first[1].bases = p.Piece(1, 0, 10000) + p.Piece(1, 15000, 30000);
}

// The 3000 new bases are random and match nothing, so the first file has 93000 bases of which
// about 90000 can align.
void insertion(Planted &p) {
  p.first = p.second;
  p.first[0].bases = p.Piece(0, 0, 30000) + p.g.Random(3000) + p.Piece(0, 30000, 60000);
}

// The 3000 bases missing from the first file show up as an insertion in the second, and about
// 87000 of the second file's 90000 bases remain to align.
void deletion(Planted &p) {
  p.first = p.second;
  p.first[0].bases = p.Piece(0, 0, 30000) + p.Piece(0, 33000, 60000);
}

// The extra record has no counterpart in the second file, so its 2000 bases must stay unaligned
// and unplaced while the other two records are placed whole.
void unplaced(Planted &p) {
  p.first = p.second;
  p.first.push_back({"extra", p.g.Random(2000)});
}

TEST(Comparison, EachFigureOfThePlantedPairs) {
  // The identity of the SNP case follows from the counts: 60 changed bases of 90000 leave 99.93333
  // percent, inside the narrow bounds 99.9333 and 99.9334.
  const std::vector<Case> cases = {
      {"SNPs",
       snps,
       {{"first.aligned_bases_percent", 100, 100},
        {"second.aligned_bases_percent", 100, 100},
        {"one_to_one.alignments", 2, 2},
        {"snps.snps", 60, 60},
        {"snps.transitions", 20, 20},
        {"snps.transversions", 40, 40},
        {"snps.substitutions.A>C", 5, 5},
        {"snps.substitutions.A>G", 5, 5},
        {"snps.substitutions.T>G", 5, 5},
        {"snps.substitutions.G>A", 5, 5},
        {"one_to_one.identity", 99.9333, 99.9334},
        {"ani.ani", 99.9333, 99.9334},
        {"ani.fragments_counted", 30, 30},
        {"small_indels.insertions", 0, 0},
        {"small_indels.deletions", 0, 0},
        {"features.first.breakpoints", 0, 0},
        {"placement.split", 0, 0}}},
      {"indels",
       indels,
       {{"small_indels.insertions", 10, 10},
        {"small_indels.inserted_bases", 30, 30},
        {"small_indels.deletions", 10, 10},
        {"small_indels.deleted_bases", 40, 40},
        {"snps.snps", 0, 0},
        {"one_to_one.alignments", 2, 2}}},
      {"inversion",
       inversion,
       {{"features.first.inversions", 1, 1},
        {"features.first.inverted_bases", 4950, 5050},
        {"features.second.inversions", 1, 1},
        {"features.second.inverted_bases", 4950, 5050},
        {"features.first.breakpoints", 2, 2},
        {"features.first.relocations", 0, 0},
        {"features.first.translocations", 0, 0},
        {"placement.split", 1, 1},
        {"placement.split_bases", 60000, 60000}}},
      {"relocation",
       relocation,
       {{"features.first.relocations", 1, 1},
        {"features.second.relocations", 1, 1},
        {"features.first.relocated_bases", 4950, 5050},
        {"features.first.breakpoints", 3, 3},
        {"features.first.inversions", 0, 0},
        {"features.second.inversions", 0, 0}}},
      {"translocation",
       translocation,
       {{"features.first.translocations", 1, 1},
        {"features.second.translocations", 1, 1},
        {"features.first.translocated_bases", 4950, 5050},
        {"features.first.relocations", 0, 0},
        {"features.first.inversions", 0, 0}}},
      {"insertion",
       insertion,
       {{"features.first.insertions", 1, 1},
        {"features.first.inserted_bases", 2980, 3020},
        {"features.second.insertions", 0, 0},
        {"first.aligned_bases", 90000 - 30, 90000 + 30},
        {"second.aligned_bases_percent", 100, 100},
        {"features.first.breakpoints", 0, 0},
        {"placement.split", 0, 0}}},
      {"deletion",
       deletion,
       {{"features.second.insertions", 1, 1},
        {"features.second.inserted_bases", 2980, 3020},
        {"features.first.insertions", 0, 0},
        {"second.aligned_bases", 87000 - 30, 87000 + 30}}},
      {"unplaced record",
       unplaced,
       {{"first.records", 3, 3},
        {"first.aligned_records", 2, 2},
        {"first.unaligned_bases", 2000, 2000},
        {"placement.placed", 2, 2},
        {"placement.placed_bases", 90000, 90000},
        {"placement.unplaced", 1, 1},
        {"placement.unplaced_bases", 2000, 2000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Built anew for each case, so that the random bases a case draws do not depend on the cases
    // before it.
    Planted p;
    c.make(p);
    plant::WriteFasta(dir.File("first.fa"), p.first);
    plant::WriteFasta(dir.File("second.fa"), p.second);
    // E <= 1e-5: no chance alignment of random records
    const RunResult r = RunQuon({"-E", "1e-5", "-d", "0", "--report-json", dir.File("r.json"), "--report",
                                 dir.File("r.txt"), dir.File("first.fa"), dir.File("second.fa")});
    // Being an ASSERT, this ends the whole test, and the cases after a failed run are not tried;
    // the trace names the one that failed.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(dir.File("r.json"));
    const Json json(text);
    for (const Expect &e : c.expect) {
      const double value = json.Number(e.path);
      EXPECT_TRUE(value >= e.low && value <= e.high) << e.path << " = " << value << ", not in " << e.low << " .. " << e.high;
    }
    // The text holds the same figures.
    const std::string report = ReadFile(dir.File("r.txt"));
    std::ostringstream snps_row;
    // The row is 48 characters wide with the number flush right: 4 for "SNPs", then 44 less the
    // digits in spaces, so 60 comes after 42 spaces.
    snps_row << "SNPs" << std::string(22 + 26 - 4 - std::to_string(static_cast<long>(json.Number("snps.snps"))).size(), ' ')
             << static_cast<long>(json.Number("snps.snps")) << "\n";
    EXPECT_NE(report.find(snps_row.str()), std::string::npos) << report;
    EXPECT_EQ(json.String("first.file"), dir.File("first.fa"));
  }
}

// The VCF of a pair with SNPs and indels: the planted positions, read back
// by bcftools against the second file, and in BGZF indexed by tabix.
TEST(Comparison, TheVariantFileReadsBackWithBcftoolsAndTabix) {
  TempDir dir;
  Planted p;
  snps(p);
  {
    Planted q;
    indels(q);
    // Works because both objects share the same second file. The first file now has the 20 indels
    // in chr1 and the 18 SNPs in chr2, so positions in chr2 are not shifted by any indel.
    p.first[0].bases = q.first[0].bases;  // chr1 with indels, chr2 with SNPs
  }
  plant::WriteFasta(dir.File("first.fa"), p.first);
  plant::WriteFasta(dir.File("second.fa"), p.second);
  // With the variants on standard output the alignments need a file of their own, hence -o;
  // without it the run would be refused.
  const RunResult r = RunQuon({"-E", "1e-5", "-d", "0", "-o", dir.File("out.txt"), "--vcf", "-", "--report-json",
                               dir.File("r.json"), dir.File("first.fa"), dir.File("second.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string vcf = r.out;
  const std::vector<std::string> lines = Lines(vcf);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "##fileformat=VCFv4.2");
  EXPECT_NE(vcf.find("##contig=<ID=chr1,length=60000>\n##contig=<ID=chr2,length=30000>\n"), std::string::npos);
  // the SNPs of chr2, where they were planted, from the first file's record
  std::vector<std::string> chr2;
  for (const std::string &line : lines)
    if (line.rfind("chr2\t", 0) == 0) chr2.push_back(line);
  std::vector<std::string> planted;
  // The expected lines come from comparing the two chr2 records base by base, not from the
  // planting code. VCF counts from 1, hence i + 1, and the position is the same in both files
  // because chr2 has no indels.
  for (size_t i = 0; i < p.second[1].bases.size(); ++i)
    if (p.first[1].bases[i] != p.second[1].bases[i])
      planted.push_back("chr2\t" + std::to_string(i + 1) + "\t.\t" + p.second[1].bases[i] + "\t" + p.first[1].bases[i] +
                        "\t.\tPASS\tQNAME=chr2;QPOS=" + std::to_string(i + 1) + ";QSTRAND=+\tGT\t1");
  EXPECT_EQ(chr2, planted);
  const Json json(ReadFile(dir.File("r.json")));
  dir.Write("v.vcf", vcf);

  const std::string bcftools = FindProgram("bcftools");
  // Skipping ends the test here, the tabix part included; the checks made above still count.
  if (bcftools.empty()) GTEST_SKIP() << "bcftools is not installed (Debian package bcftools)";
  // With --check-ref e, bcftools stops with an error when a REF base disagrees with the second
  // file, so the exit status checks the reference bases too.
  const RunResult norm = RunProgram(bcftools, {"norm", "--check-ref", "e", "-f", dir.File("second.fa"), "-o",
                                               dir.File("norm.vcf"), dir.File("v.vcf")});
  ASSERT_EQ(norm.status, 0) << norm.err;
  // bcftools norm moves none of them
  EXPECT_NE(norm.err.find("total/split/realigned/skipped:\t" + std::to_string(lines.size() - 10) + "/0/0/0"),
            std::string::npos)
      << norm.err;
  const RunResult stats = RunProgram(bcftools, {"stats", dir.File("v.vcf")});
  ASSERT_EQ(stats.status, 0) << stats.err;
  auto stat = [&](const std::string &name) {
    const size_t at = stats.out.find("SN\t0\tnumber of " + name + ":\t");
    EXPECT_NE(at, std::string::npos) << name;
    // The offset lands on the tab in front of the number: 15 characters up to the name, the name,
    // and the colon. atol skips the tab.
    return at == std::string::npos ? -1L : std::atol(stats.out.c_str() + at + 16 + name.size());
  };
  EXPECT_EQ(stat("SNPs"), static_cast<long>(json.Number("snps.snps")));
  EXPECT_EQ(stat("indels"),
            static_cast<long>(json.Number("small_indels.insertions") + json.Number("small_indels.deletions")));

  const std::string tabix = FindProgram("tabix");
  if (tabix.empty()) GTEST_SKIP() << "tabix is not installed (Debian package tabix)";
  const RunResult gz = RunQuon({"-E", "1e-5", "-d", "0", "--vcf", dir.File("v.vcf.gz"), dir.File("first.fa"),
                                dir.File("second.fa")});
  ASSERT_EQ(gz.status, 0) << gz.err;
  // Writes the index beside the compressed file, which the region query after it needs.
  const RunResult index = RunProgram(tabix, {"-p", "vcf", dir.File("v.vcf.gz")});
  ASSERT_EQ(index.status, 0) << index.err;
  const RunResult region = RunProgram(tabix, {dir.File("v.vcf.gz"), "chr2:1-30000"});
  ASSERT_EQ(region.status, 0) << region.err;
  std::string expected;
  for (const std::string &line : chr2) expected += line + "\n";
  // The region spans all of chr2, so the answer must be its lines exactly as in the uncompressed
  // run, with none of chr1.
  EXPECT_EQ(region.out, expected);
}

// Neither option changes a byte of what the run writes, in any format, the
// SAM header's command line included.
TEST(Comparison, TheAlignmentsAreWrittenAsWithoutIt) {
  TempDir dir;
  const std::string query = SourcePath("examples/query.fa"), target = SourcePath("examples/target.fa");
  for (const char *format : {"1", "2", "6", "7", "8"}) {
    SCOPED_TRACE(format);
    const RunResult plain = RunQuon({"-d", format, "--one-to-one", query, target});
    // The same three files are named in each round, so from the second format on the run also has
    // to replace files that already exist.
    const RunResult compared = RunQuon({"-d", format, "--one-to-one", "--report", dir.File("r.txt"), "--report-json",
                                        dir.File("r.json"), "--vcf", dir.File("v.vcf"), query, target});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(compared.out, plain.out);
  }
}

TEST(Comparison, FilesRefusedBeforeTheRunAndKeptAfterAFailedOne) {
  TempDir dir;
  // copies, so that no mistake can write over the source tree's files
  const std::string query = dir.Write("query.fa", ReadFile(SourcePath("examples/query.fa")));
  const std::string target = dir.Write("target.fa", ReadFile(SourcePath("examples/target.fa")));
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages are searched for anywhere in standard error. A refused run must not create the o,
  // r or v it names, which the directory listing at the end of the test would show.
  std::vector<Refusal> refusals = {
      {{"--vcf", "-"}, "\"--vcf -\" writes to standard output, where the alignments go: give them a file with -o"},
      {{"--report", "-", "--vcf", "-", "-o", dir.File("o")}, "\"--vcf -\" and another file of the comparison cannot both go to standard output"},
      {{"--vcf", query}, "Can't write the --vcf file \"" + query + "\" : it is one of the sequence files"},
      {{"-o", dir.File("o"), "--report", dir.File("o")}, "Can't write the --report file \"" + dir.File("o") + "\" : it is the output file"},
      {{"--report", dir.File("r"), "--report-json", dir.File("r")},
       "Can't write the --report-json file \"" + dir.File("r") + "\" : it is the --report file"},
      {{"--report", dir.path()}, "Can't create file \"" + dir.path() + "\""},
      {{"--shard", "1/2", "--vcf", dir.File("v")}, "\"--shard\" and \"--vcf\" cannot be used together"},
  };
  // The arguments go after the two sequence files, so --report is the last word of the command
  // line and has nothing to take as its file name.
  refusals.push_back({{"--report"}, "\"--report\" found without filename"});
  for (const Refusal &refusal : refusals) {
    std::vector<std::string> args = {query, target};
    args.insert(args.end(), refusal.args.begin(), refusal.args.end());
    const RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 1) << refusal.message;
    EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
  }
  // A run that fails once the files are named leaves the earlier files as
  // they were and no file of its own.
  const std::string report = dir.Write("report.txt", "earlier report\n");
  // The first two bytes are the gzip signature, so the file looks compressed but cannot be
  // unpacked, and the failure comes while it is read.
  dir.Write("broken.fa", std::string("\x1f\x8b", 2) + "not gzip at all");
  // One of the two files exists beforehand and the other does not: the first must keep its text
  // and the second must not appear.
  const RunResult r = RunQuon({"--report", report, "--vcf", dir.File("v.vcf"), query, dir.File("broken.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(report), "earlier report\n");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // The order in which a directory is listed is unspecified, so the names are sorted before they
  // are compared. The exact list also rules out temporary files left behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.fa", "query.fa", "report.txt", "target.fa"}));
}

}  // namespace
