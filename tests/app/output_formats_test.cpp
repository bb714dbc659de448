// PAF, SAM and MAF read back and held against the other formats on generated
// pairs with indels on both strands: same alignments in the same order, the
// same path as the alignment text, the counts of the tables; and the outside
// readers (samtools, LAST's maf-convert) when they are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "plant.h"
#include "planted_suite.h"
#include "testutil.h"

namespace {

// Blank fields between two separators are kept, so column numbers stay true, but a separator at
// the very end adds no last blank field: "a\t\tb\t" gives "a", "" and "b". An empty line gives no
// fields at all, so callers check the count or know the line is filled before they index.
std::vector<std::string> Fields(const std::string &line, char separator = '\t') {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, separator);) fields.push_back(f);
  return fields;
}

// Takes the gap signs out of an alignment row, which leaves the bases the row was made from.
std::string Without(const std::string &s, char c) {
  std::string out;
  for (char x : s)
    if (x != c) out += x;
  return out;
}

// What every format says about one alignment, gathered from -d 1, 2, 4, 5.
struct Reference {
  // Gather fills these by position: -d 4 makes the entry, then -d 5, -d 2 and -d 1 each add their
  // share to the entry of the same rank. Sequence 1 is the query of PAF and SAM, sequence 2 the
  // target.
  std::string name1, name2;
  long size1, size2;
  long begin1, end1, begin2, end2;  // 0-based, forward strands
  char strand;                      // + or -
  long score, mismatches, gaps, columns, matches, q_insert, t_insert;
  std::string row1, row2;  // the alignment text's two sequence lines
};

// The CIGAR the alignment text implies, along the second sequence.
std::string CigarOfRows(const std::string &row1, const std::string &row2) {
  // A gap in the second row means extra bases in the first sequence, hence I; a gap in the first
  // means D. Case is ignored, so a against A is =. N and U never count as identical, even against
  // themselves, while another ambiguity code such as R against R does.
  auto op = [](char a, char b) {
    if (b == '-') return 'I';
    if (a == '-') return 'D';
    const char x = static_cast<char>(toupper(a)), y = static_cast<char>(toupper(b));
    return x == y && x != 'N' && x != 'U' ? '=' : 'X';
  };
  std::string cigar;
  // Each turn takes the longest run of one operation and jumps to its end, so neighbouring runs
  // always differ. Rows "AC-G" and "ACTG" give "2=1D1=". Both rows must have the same length,
  // since only the first is measured.
  for (size_t i = 0; i < row1.size();) {
    const char o = op(row1[i], row2[i]);
    size_t j = i;
    while (j < row1.size() && op(row1[j], row2[j]) == o) ++j;
    cigar += std::to_string(j - i) + o;
    i = j;
  }
  return cigar;
}

// Runs the program four times with the same options and joins the outputs by rank alone, with no
// key. It therefore rests on every format listing the alignments in the same order; a format that
// reordered them would show up as wrong values in the tests that compare against the result.
std::vector<Reference> Gather(const std::vector<std::string> &options, const std::string &first,
                              const std::string &second) {
  // EXPECT is used here and not ASSERT, because an ASSERT returns from its function without a
  // value and these return one.
  auto run = [&](const char *format) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", format, first, second});
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Lines(r.out);
  };
  std::vector<Reference> refs;
  for (const std::string &line : run("4")) {
    if (line[0] == '#' || line.rfind("track ", 0) == 0) continue;
    std::vector<std::string> c = Fields(line);
    // The braces set every number to zero, so a field that no later pass fills reads as 0 and not
    // as garbage.
    Reference r{};
    r.name1 = c[0];
    r.begin1 = std::stol(c[1]);
    r.end1 = std::stol(c[2]);
    r.strand = c[3][0];
    r.begin2 = std::stol(c[4]);
    r.end2 = std::stol(c[5]);
    refs.push_back(r);
  }
  size_t k = 0;
  // PSL columns, counted from 0: matches in 0, inserted bases of the query in 5 and of the target
  // in 7, the query's size in 10, the target's name and size in 13 and 14.
  for (const std::string &line : run("5")) {
    if (line.rfind("track ", 0) == 0) continue;
    std::vector<std::string> c = Fields(line);
    EXPECT_LT(k, refs.size());
    // The expectation above only records the failure and goes on, so this break is what keeps an
    // extra line from indexing past the end of refs.
    if (k >= refs.size()) break;
    Reference &r = refs[k++];
    r.matches = std::stol(c[0]);
    r.q_insert = std::stol(c[5]);
    r.t_insert = std::stol(c[7]);
    r.size1 = std::stol(c[10]);
    r.name2 = c[13];
    r.size2 = std::stol(c[14]);
  }
  // The rank starts again for each pass, since every output begins with the first alignment.
  k = 0;
  for (const std::string &line : run("2")) {
    if (line[0] == '#') continue;
    std::vector<std::string> c = Fields(line);
    if (k >= refs.size()) break;
    Reference &r = refs[k++];
    r.columns = std::stol(c[3]);
    r.mismatches = std::stol(c[4]);
    r.gaps = std::stol(c[5]);
  }
  std::vector<std::string> text = run("1");
  k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A line starting with "*(" opens an alignment. Its score stands two lines below, and the
    // blocks of sequence follow from the fifth line on.
    if (text[i].rfind("*(", 0) != 0) continue;
    if (k >= refs.size()) break;
    Reference &r = refs[k++];
    sscanf(text[i + 2].c_str(), "* score = %ld", &r.score);
    // A block takes six lines: the upper row is one below its start and the lower row three below.
    // A long alignment is spread over several blocks, whose rows are joined here. The walk ends at
    // the next "*(" line, at an empty row or near the end of the text, and the bound on j + 4
    // keeps both reads inside it.
    for (size_t j = i + 5; j + 4 < text.size() && text[j].rfind("*(", 0) != 0 && !text[j + 1].empty(); j += 6) {
      r.row1 += text[j + 1];
      r.row2 += text[j + 3];
    }
  }
  // Were the text to hold fewer alignments than -d 4, the last entries would be left without rows
  // and score; this catches it.
  EXPECT_EQ(k, refs.size());
  return refs;
}

// Sums of CIGAR operations by kind.
std::map<char, long> Ops(const std::string &cigar) {
  // Operations that do not occur have no entry, but reading them with [] gives 0, so the tests can
  // add up ops['I'] and ops['D'] unasked. "300=1X1=" gives 301 for = and 1 for X.
  std::map<char, long> ops;
  long n = 0;
  for (char c : cigar) {
    if (isdigit(static_cast<unsigned char>(c))) {
      n = n * 10 + (c - '0');
    } else {
      ops[c] += n;
      n = 0;
    }
  }
  return ops;
}

// The name is given with its type, as in "NM:i:", and what follows it in the first matching field
// is returned. The fallback is no number and equals no expected value, so a comparison fails on a
// missing tag, and std::stod throws on it, which fails the test too.
std::string Tag(const std::vector<std::string> &fields, const std::string &name) {
  for (const std::string &f : fields)
    if (f.rfind(name, 0) == 0) return f.substr(name.size());
  return "<none>";
}

// The suite gives its tests the generated pair, the paths of its two files, a directory and Run,
// which puts both paths after the arguments it gets. That is why the tests pass no files to Run
// but do pass them to Gather.
class Formats : public PlantedPairSuite<Formats> {
 public:
  static plant::Pair Make() { return plant::MakePair(20261224, 3, 12000, 4, 3, 700, {0.03, 0.08, 0.15, 0.20}); }
};

// Each set goes to Gather and to the run under test alike, so both sides work with the same
// settings. The empty set stands for the defaults.
const std::vector<std::vector<std::string>> kOptionSets = {{}, {"-s", "5", "-O", "7"}, {"-r", "1"}};

TEST_F(Formats, PafHoldsTheAlignmentsOfTheOtherFormats) {
  for (const auto &options : kOptionSets) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<Reference> refs = Gather(options, first, second);
    // Without a floor on the number of alignments, an empty output on both sides would pass every
    // check in the loop.
    ASSERT_GT(refs.size(), 4u);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "6"});
    std::vector<std::string> lines = Lines(Run(args).out);
    ASSERT_EQ(lines.size(), refs.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      const Reference &r = refs[k];
      std::vector<std::string> c = Fields(lines[k]);
      // The twelve fixed PAF columns and six tags: tp, cg, NM, AS, ZE and ZB.
      ASSERT_EQ(c.size(), 18u) << lines[k];
      EXPECT_EQ(c[0], r.name1);
      EXPECT_EQ(std::stol(c[1]), r.size1);
      EXPECT_EQ(std::stol(c[2]), r.begin1);
      EXPECT_EQ(std::stol(c[3]), r.end1);
      EXPECT_EQ(c[4][0], r.strand);
      EXPECT_EQ(c[5], r.name2);
      EXPECT_EQ(std::stol(c[6]), r.size2);
      EXPECT_EQ(std::stol(c[7]), r.begin2);
      EXPECT_EQ(std::stol(c[8]), r.end2);
      EXPECT_EQ(std::stol(c[9]), r.matches) << lines[k];
      EXPECT_EQ(std::stol(c[10]), r.columns) << lines[k];
      // In PAF, 255 says that no mapping quality is given.
      EXPECT_EQ(c[11], "255");
      EXPECT_EQ(c[12], "tp:A:P");
      const std::string cigar = Tag(c, "cg:Z:");
      EXPECT_EQ(cigar, CigarOfRows(r.row1, r.row2)) << lines[k];
      std::map<char, long> ops = Ops(cigar);
      EXPECT_EQ(ops['='] + ops['X'] + ops['I'], r.end1 - r.begin1);
      EXPECT_EQ(ops['='] + ops['X'] + ops['D'], r.end2 - r.begin2);
      EXPECT_EQ(ops['X'], r.mismatches);
      EXPECT_EQ(ops['I'], r.q_insert);
      EXPECT_EQ(ops['D'], r.t_insert);
      // NM is the edit distance: every mismatching column and every single gap column counts one,
      // whatever the number of gap openings.
      EXPECT_EQ(Tag(c, "NM:i:"), std::to_string(r.mismatches + r.gaps));
      EXPECT_EQ(Tag(c, "AS:i:"), std::to_string(r.score));
      EXPECT_NE(Tag(c, "ZE:f:"), "<none>");
      EXPECT_GT(std::stod(Tag(c, "ZB:f:")), 0);
    }
  }
}

// What SAM says of each alignment beside the others of its query, worked out
// pair by pair: the flag (strand included) and the mapping quality.
struct SamRoleOf {
  long flag, mapq;
};

// Works greedily from the best score down. An alignment that shares its query bases with one
// already kept is secondary (256). Otherwise it is kept, as the primary line (0) if it is the
// first of its query and as supplementary (2048) if not. Flag 16 is added on the reverse strand.
// Results are stored at the index in refs, so they line up with the output and not with the sorted
// order.
std::vector<SamRoleOf> ReferenceRoles(const std::vector<Reference> &refs, double lambda) {
  // Two alignments share their bases when the overlap on the query is at least half of the shorter
  // one. Ranges 0-100 and 50-150 overlap by 50, and 2 * 50 >= 100 holds; 0-100 and 60-160 overlap
  // by 40 and do not. For disjoint ranges the overlap is negative, so the test fails as it must.
  auto same_bases = [](const Reference &a, const Reference &b) {
    const long overlap = std::min(a.end1, b.end1) - std::max(a.begin1, b.begin1);
    return a.name1 == b.name1 && 2 * overlap >= std::min(a.end1 - a.begin1, b.end1 - b.begin1);
  };
  std::vector<size_t> order(refs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable so that of two equal scores the one written first is taken first and gets
  // the better role.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return refs[a].score > refs[b].score; });
  std::vector<SamRoleOf> roles(refs.size());
  std::vector<size_t> kept;
  std::set<std::string> with_primary;
  for (size_t i : order) {
    // Only kept alignments are looked at. One that overlaps nothing but a secondary alignment is
    // thus still kept itself.
    const bool secondary =
        std::any_of(kept.begin(), kept.end(), [&](size_t k) { return same_bases(refs[k], refs[i]); });
    long flag = 256;
    if (!secondary) {
      // The insertion succeeds just once for each query name, which is what makes the first kept
      // alignment the primary one.
      flag = with_primary.insert(refs[i].name1).second ? 0 : 2048;
      kept.push_back(i);
    }
    roles[i].flag = flag | (refs[i].strand == '-' ? 16 : 0);
  }
  for (size_t i = 0; i < refs.size(); ++i) {
    // The best score among all other alignments on the same bases, secondary ones included, unlike
    // the roles above. With no rival it stays 0 and the whole score counts.
    long rival = 0;
    for (size_t j = 0; j < refs.size(); ++j)
      if (j != i && same_bases(refs[i], refs[j])) rival = std::max(rival, refs[j].score);
    // The lead over the rival in phred units: lambda times the score difference is a natural
    // logarithm, and 10 / ln 10 turns it into tenths of a decimal one. With lambda 0.19 a lead of
    // 40 gives 76 / 2.3026 = 33.0, so 33; a lead of 100 gives 82.5 and is cut to 60. A tie or a
    // better rival gives 0.
    const double q = 10 * lambda * static_cast<double>(refs[i].score - rival) / std::log(10.0);
    roles[i].mapq = refs[i].score <= rival ? 0 : std::min(60L, static_cast<long>(std::floor(q)));
  }
  return roles;
}

TEST_F(Formats, SamHeaderAndRecordsFollowTheAlignments) {
  std::map<std::string, std::string> bases;
  for (const auto &rec : pair->first) bases[rec.name] = rec.bases;
  // Counted over all option sets, with the strand bit taken off, so that the end of the test can
  // tell whether each role came up.
  std::map<long, int> flags_seen;
  // A copy and not a reference, since the loop adds -L to the set. Gather gets the longer set too,
  // and the first of the two lambdas is the one handed to ReferenceRoles.
  for (auto options : kOptionSets) {
    SCOPED_TRACE(::testing::PrintToString(options));
    // a lambda given, so that the mapping qualities can be worked out here
    options.insert(options.end(), {"-L", "0.19,0.17"});
    std::vector<Reference> refs = Gather(options, first, second);
    const std::vector<SamRoleOf> roles = ReferenceRoles(refs, 0.19);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "7"});
    std::vector<std::string> lines = Lines(Run(args).out);
    std::vector<std::string> expected_header = {"@HD\tVN:1.6"};
    for (const auto &rec : pair->second)
      expected_header.push_back("@SQ\tSN:" + rec.name + "\tLN:" + std::to_string(rec.bases.size()));
    // The words are joined as they are, which matches the header only while no argument or path
    // needs quoting; the quoted forms have a test of their own below.
    std::string command = QUON_BINARY;
    for (const std::string &a : args) command += " " + a;
    expected_header.push_back("@PG\tID:quon\tPN:quon\tVN:1.14\tCL:" + command + " " + first + " " + second);
    // One line for each alignment and nothing else. A query without an alignment would add an
    // unmapped line, so this also needs every record of the first file to align.
    ASSERT_EQ(lines.size(), expected_header.size() + refs.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected_header.size())),
              expected_header);
    for (size_t k = 0; k < refs.size(); ++k) {
      const Reference &r = refs[k];
      const std::string &line = lines[expected_header.size() + k];
      std::vector<std::string> c = Fields(line);
      // The eleven fixed SAM columns and five tags: NM, AS, ZE, ZB and ZC.
      ASSERT_EQ(c.size(), 16u) << line;
      EXPECT_EQ(c[0], r.name1);
      EXPECT_EQ(std::stol(c[1]), roles[k].flag) << line;
      ++flags_seen[roles[k].flag & ~16L];
      EXPECT_EQ(c[2], r.name2);
      // SAM counts positions from 1, while the reference begins are counted from 0.
      EXPECT_EQ(std::stol(c[3]), r.begin2 + 1);
      // no surer than the alignment is real: the phred value of its E-value
      const double evalue = std::stod(Tag(c, "ZE:f:"));
      // The chance of at least one such hit is 1 - exp(-E), and expm1 keeps its digits when E is
      // tiny. E = 1e-4 gives 40, E = 1 gives 1. An E-value written as 0 makes the logarithm
      // infinite, so the value must be clamped to 60 before it is cast to an integer.
      const double real = std::floor(-10 * std::log10(-std::expm1(-evalue)));
      EXPECT_EQ(std::stol(c[4]), std::min(roles[k].mapq, static_cast<long>(std::clamp(real, 0.0, 60.0)))) << line;
      // clips are counted along the second sequence, where a reverse
      // alignment starts at the end of the first-file record; the primary
      // line keeps the whole record, the others their aligned bases alone
      const bool primary = (roles[k].flag & ~16L) == 0;
      const std::string clip = primary ? "S" : "H";
      // For a record of 1000 bases aligned over 100-400, the forward strand clips 100 on the left
      // and 600 on the right; the reverse strand swaps them. A clip of length 0 is left out of the
      // CIGAR altogether.
      const long clip_left = r.strand == '+' ? r.begin1 : r.size1 - r.end1;
      const long clip_right = r.strand == '+' ? r.size1 - r.end1 : r.begin1;
      std::string cigar = (clip_left ? std::to_string(clip_left) + clip : "") + CigarOfRows(r.row1, r.row2) +
                          (clip_right ? std::to_string(clip_right) + clip : "");
      EXPECT_EQ(c[5], cigar) << line;
      // No mate: its name is *, its position 0 and the template length 0.
      EXPECT_EQ(c[6] + c[7] + c[8], "*00");
      std::string record = bases.at(r.name1);
      std::string aligned = record.substr(static_cast<size_t>(r.begin1), static_cast<size_t>(r.end1 - r.begin1));
      if (r.strand == '-') {
        // SAM writes the bases along the forward strand of the second sequence, so a reverse
        // alignment needs both the record and its aligned part turned round.
        aligned = plant::Generator::ReverseComplement(aligned);
        record = plant::Generator::ReverseComplement(record);
      }
      EXPECT_EQ(c[9], primary ? record : aligned);
      if (!primary) {
        // The same bases by another way: the upper row of the alignment text already runs along
        // the second sequence, so only its gaps have to go.
        EXPECT_EQ(c[9], Without(r.row1, '-'));
      }
      EXPECT_EQ(c[10], "*");
      EXPECT_EQ(Tag(c, "NM:i:"), std::to_string(r.mismatches + r.gaps));
      EXPECT_EQ(Tag(c, "AS:i:"), std::to_string(r.score));
      EXPECT_NE(Tag(c, "ZB:f:"), "<none>");
      // the share of the query the alignment spans, last
      EXPECT_EQ(c[15].substr(0, 5), "ZC:f:");
      // The tolerance allows for the rounding of the printed number.
      EXPECT_NEAR(std::stod(Tag(c, "ZC:f:")), 100.0 * static_cast<double>(r.end1 - r.begin1) / r.size1, 1e-4);
    }
  }
  // the pairs hold every kind of line
  EXPECT_GT(flags_seen[0], 0);
  EXPECT_GT(flags_seen[256], 0);
  EXPECT_GT(flags_seen[2048], 0);
}

TEST_F(Formats, MafRowsAreTheAlignmentText) {
  for (const auto &options : kOptionSets) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<Reference> refs = Gather(options, first, second);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "8"});
    std::vector<std::string> lines = Lines(Run(args).out);
    std::string command = QUON_BINARY;
    for (const std::string &a : args) command += " " + a;
    // Three lines of header, the last one blank, then four lines for each alignment: the score,
    // the two rows and a blank line that closes the block.
    ASSERT_EQ(lines.size(), 3 + 4 * refs.size());
    EXPECT_EQ(lines[0], "##maf version=1 scoring=quon");
    EXPECT_EQ(lines[1], "# " + command + " " + first + " " + second);
    EXPECT_EQ(lines[2], "");
    for (size_t k = 0; k < refs.size(); ++k) {
      const Reference &r = refs[k];
      const size_t at = 3 + 4 * k;
      EXPECT_EQ(lines[at], "a score=" + std::to_string(r.score));
      // The row of the second file comes first, always on the + strand, and the query follows with
      // the strand of the alignment. Reading with >> skips the padding that lines up the columns.
      std::istringstream target(lines[at + 1]), query(lines[at + 2]);
      std::string s, name, strand, text;
      long start, size, source;
      target >> s >> name >> start >> size >> strand >> source >> text;
      EXPECT_EQ(s + name + strand, "s" + r.name2 + "+");
      EXPECT_EQ(start, r.begin2);
      EXPECT_EQ(size, r.end2 - r.begin2);
      EXPECT_EQ(source, r.size2);
      EXPECT_EQ(text, r.row2);
      query >> s >> name >> start >> size >> strand >> source >> text;
      EXPECT_EQ(s + name + strand, "s" + r.name1 + std::string(1, r.strand));
      // a - row counts its start on the reverse complement
      EXPECT_EQ(start, r.strand == '+' ? r.begin1 : r.size1 - r.end1);
      EXPECT_EQ(size, r.end1 - r.begin1);
      EXPECT_EQ(source, r.size1);
      EXPECT_EQ(text, r.row1);
      EXPECT_EQ(lines[at + 3], "");
    }
  }
}

std::string Upper(std::string s) {
  // The cast matters because toupper is undefined for negative values, which a plain char may
  // hold.
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// samtools reads every record of `sam` without a word, sorts and indexes
// it, recomputing NM against `reference` gives the NM written, each query
// with an alignment has one primary line, and `samtools fastq` of those
// gives back the query (`queries`: name and bases of each, as in its file).
void ExpectSamtoolsAgree(const std::string &samtools, const std::string &sam, const std::string &reference,
                         const std::map<std::string, std::string> &queries) {
  std::vector<std::string> nm;
  // A set is sorted and holds each name once. Compared with the sorted list of primary names
  // below, it catches a query without a primary line as well as one with two.
  std::set<std::string> names;
  for (const std::string &line : Lines(ReadFile(sam)))
    if (line[0] != '@') {
      nm.push_back(Tag(Fields(line), "NM:i:"));
      names.insert(Fields(line)[0]);
    }
  EXPECT_FALSE(nm.empty());
  EXPECT_EQ(RunProgram(samtools, {"quickcheck", "-v", sam}).status, 0);
  RunResult view = RunProgram(samtools, {"view", sam});
  EXPECT_EQ(view.status, 0);
  // A warning need not change the exit status, so the error stream has to be empty as well.
  EXPECT_EQ(view.err, "");
  EXPECT_EQ(Lines(view.out).size(), nm.size());
  TempDir dir;
  RunResult sort = RunProgram(samtools, {"sort", "-o", dir.File("sorted.bam"), sam});
  EXPECT_EQ(sort.status, 0) << sort.err;
  RunResult index = RunProgram(samtools, {"index", dir.File("sorted.bam")});
  EXPECT_EQ(index.status, 0) << index.err;
  RunResult calmd = RunProgram(samtools, {"calmd", sam, reference});
  EXPECT_EQ(calmd.status, 0);
  EXPECT_EQ(calmd.err, "");
  std::vector<std::string> recomputed;
  for (const std::string &line : Lines(calmd.out))
    if (line[0] != '@') recomputed.push_back(Tag(Fields(line), "NM:i:"));
  // calmd keeps the order of the records, so the lists are compared place by place and not just as
  // a whole.
  EXPECT_EQ(recomputed, nm);
  // 0x900 is 0x100 for secondary plus 0x800 for supplementary lines; leaving both out keeps the
  // primary ones.
  RunResult primary = RunProgram(samtools, {"view", "-F", "0x900", sam});
  std::vector<std::string> primary_names;
  for (const std::string &line : Lines(primary.out)) primary_names.push_back(Fields(line)[0]);
  std::sort(primary_names.begin(), primary_names.end());
  EXPECT_EQ(primary_names, std::vector<std::string>(names.begin(), names.end()));
  // samtools fastq turns reverse-strand reads back, so the bases must match the query file on
  // either strand. It works because the primary line holds the whole record with soft clips and
  // not only its aligned part.
  RunResult fastq = RunProgram(samtools, {"fastq", "-F", "0x900", sam});
  EXPECT_EQ(fastq.status, 0);
  const std::vector<std::string> reads = Lines(fastq.out);
  // Four lines for each read: the name after an @, the bases, a + line and the qualities. The
  // count is asserted first, as the loop reads reads[i + 1] unchecked.
  ASSERT_EQ(reads.size(), 4 * names.size());
  for (size_t i = 0; i < reads.size(); i += 4) {
    const std::string name = reads[i].substr(1);
    ASSERT_TRUE(queries.count(name)) << name;
    // BAM keeps no case
    EXPECT_EQ(reads[i + 1], Upper(queries.at(name))) << name;
  }
}

// The bases are written as they are in the files: lowercase stays lowercase,
// N and ambiguity codes stay; an N against an N is no identity to samtools.
TEST(FormatsCase, BasesAsInTheInput) {
  // flanks that mismatch everywhere keep the alignment to the shared core
  plant::Generator g(7);
  std::string core = g.Random(600);
  // The lowercase piece is 40 bases long, just what it replaces, so the core keeps its 600 bases
  // and the positions below stay true.
  core.replace(100, 40, "acgtacgtaacctgaccgtaagtcgatcgattgcaggtca");
  core[300] = 'N';
  core[301] = 'R';
  core[302] = 'n';
  std::string left = g.Random(50), right = g.Random(50);
  // Complements without reversing, so each base of a flank faces a different one at the same
  // place. It takes only the capitals A, C, G and T; for others find returns no index into "TGCA".
  auto complement = [](std::string s) {
    for (char &c : s) c = "TGCA"[std::string("ACGT").find(c)];
    return s;
  };
  TempDir dir;
  std::string first = dir.File("q.fa"), second = dir.File("t.fa");
  // records go by their IDs, the first word of the header, as samtools
  // finds them in the second file
  const std::string q = g.Random(2950) + left + core + right + g.Random(2950);
  plant::WriteFasta(first, {{"q first copy", q}});
  plant::WriteFasta(second, {{"t\tsecond copy", g.Random(750) + complement(left) + core + complement(right) +
                                                   g.Random(850)}});
  RunResult paf = RunQuon({"-d", "6", "-r", "0", first, second});
  RunResult sam = RunQuon({"-d", "7", "-r", "0", first, second});
  RunResult maf = RunQuon({"-d", "8", "-r", "0", first, second});
  ASSERT_EQ(paf.status + sam.status + maf.status, 0) << paf.err << sam.err << maf.err;
  std::vector<std::string> p = Fields(Lines(paf.out).at(0));
  EXPECT_EQ(p.at(0) + p.at(5), "qt");
  // The N at 300 and the n at 302 face themselves and count as mismatches, the R at 301 as
  // identity: 300 + 1 + 1 + 1 + 297 = 600 columns and an NM of 2.
  EXPECT_EQ(Tag(p, "cg:Z:"), "300=1X1=1X297=");
  EXPECT_EQ(Tag(p, "NM:i:"), "2");
  EXPECT_EQ(Lines(sam.out).at(1), "@SQ\tSN:t\tLN:" + std::to_string(1700 + core.size()));
  std::vector<std::string> s = Fields(Lines(sam.out).at(3));
  EXPECT_EQ(s.at(0) + s.at(2), "qt");
  // the only alignment of q: its primary line holds the whole record
  EXPECT_EQ(s[5], "3000S300=1X1=1X297=3000S");
  EXPECT_EQ(s[9], q);
  std::vector<std::string> m = Lines(maf.out);
  EXPECT_EQ(m.at(4), "s t  800 600 + 2300 " + core);
  EXPECT_EQ(m.at(5), "s q 3000 600 + 6600 " + core);
  if (const std::string samtools = FindProgram("samtools"); !samtools.empty())
    ExpectSamtoolsAgree(samtools, dir.Write("out.sam", sam.out), second, {{"q", q}});
}

TEST(FormatsEmpty, HeadersWithoutAlignments) {
  plant::Generator g(3);
  TempDir dir;
  std::string first = dir.File("q.fa"), second = dir.File("t.fa");
  const std::string q = g.Random(2000);
  plant::WriteFasta(first, {{"q", q}});
  plant::WriteFasta(second, {{"t1", g.Random(1000)}, {"t2", g.Random(500)}});
  const std::string command = std::string(QUON_BINARY) + " -d ";
  // Unrelated random sequences give no alignment, and the whole output is compared byte for byte,
  // so a stray line or a missing newline fails too.
  struct Case {
    const char *format;
    std::string expected;
  } cases[] = {
      {"6", ""},
      // the record is still there, unmapped
      {"7", "@HD\tVN:1.6\n@SQ\tSN:t1\tLN:1000\n@SQ\tSN:t2\tLN:500\n@PG\tID:quon\tPN:quon\tVN:1.14\tCL:" + command +
                "7 " + first + " " + second + "\nq\t4\t*\t0\t0\t*\t*\t0\t0\t" + q + "\t*\n"},
      {"8", "##maf version=1 scoring=quon\n# " + command + "8 " + first + " " + second + "\n\n"},
  };
  for (const Case &c : cases) {
    RunResult r = RunQuon({"-d", c.format, first, second});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << "-d " << c.format;
  }
}

// The command line in the headers stays on one line of printable bytes, and
// pasted into a shell it gives back the same words.
std::string Quoted(const char *open, const std::string &inside) {
  std::string text = open;
  text += inside;
  text += '\'';
  return text;
}

TEST(FormatsCommandLine, QuotedForTheShell) {
  const std::string bash = FindProgram("bash");
  plant::Generator g(5);
  TempDir dir;
  std::string first = dir.File("q.fa");
  plant::WriteFasta(first, {{"q", g.Random(500)}});
  // Three ways to write a word: bare when nothing in it is special; in single quotes when it holds
  // blanks or quotes, where an inner quote becomes '\''; and in $'...' when it holds control or
  // non-ASCII bytes, written as \t or \xc3.
  struct Case {
    std::string word, written;
  } cases[] = {
      {dir.File("plain-name_1.sam"), dir.File("plain-name_1.sam")},
      {dir.File("it's here.sam"), Quoted("'", dir.File("it'\\''s here.sam"))},
      {dir.File("tab\there\xc3\xa9.sam"), Quoted("$'", dir.File("tab\\there\\xc3\\xa9.sam"))},
  };
  for (const Case &c : cases) {
    RunResult r = RunQuon({"-d", "7", "-o", c.word, first});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(ReadFile(c.word));
    ASSERT_EQ(lines.size(), 4u);  // the header, then q unmapped
    EXPECT_EQ(lines[2], "@PG\tID:quon\tPN:quon\tVN:1.14\tCL:" + std::string(QUON_BINARY) + " -d 7 -o " + c.written +
                            " " + first);
    if (bash.empty()) continue;
    // Whatever follows "CL:" is pasted into a script that prints each word on a line of its own,
    // so a word split at a blank would give an extra line. It has to be bash, since $'...' is not
    // understood by every sh.
    std::string script = dir.Write("words.sh", "printf '%s\\n' " + lines[2].substr(lines[2].find("CL:") + 3) + "\n");
    EXPECT_EQ(Lines(RunProgram(bash, {script}).out),
              (std::vector<std::string>{QUON_BINARY, "-d", "7", "-o", c.word, first}));
  }
}

TEST_F(Formats, SamtoolsReadsTheRecordsAndAgreesOnNm) {
  const std::string samtools = FindProgram("samtools");
  if (samtools.empty()) GTEST_SKIP() << "samtools is not installed (Debian samtools): SAM output was not checked";
  std::string sam = dir->File("out.sam"), reference = dir->File("reference.fa");
  plant::WriteFasta(reference, pair->second, 70);
  ASSERT_EQ(Run({"-d", "7", "-o", sam}).status, 0);
  std::map<std::string, std::string> queries;
  for (const auto &rec : pair->first) queries[rec.name] = rec.bases;
  ExpectSamtoolsAgree(samtools, sam, reference, queries);
}

// LAST's converter turns the MAF into the very PSL lines of -d 5.
TEST_F(Formats, MafConvertGivesThePslOfTheProgram) {
  const std::string convert = FindProgram("maf-convert");
  if (convert.empty()) GTEST_SKIP() << "maf-convert is not installed (Debian last-align): MAF output was not checked";
  std::string maf = dir->File("out.maf");
  ASSERT_EQ(Run({"-d", "8", "-o", maf}).status, 0);
  RunResult psl = RunProgram(convert, {"psl", maf});
  EXPECT_EQ(psl.status, 0) << psl.err;
  std::string expected;
  // The converter writes no track line, so ours is dropped; all the other lines must agree to the
  // byte, order included.
  for (const std::string &line : Lines(Run({"-d", "5"}).out))
    if (line.rfind("track ", 0) != 0) expected += line + "\n";
  EXPECT_EQ(psl.out, expected);
}

// ---------------------------------------------------------------------------
// -d 9: the table of blastn -outfmt 6.

const char *const kAllBlastColumns =
    "qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore qlen slen qcovhsp score "
    "nident gaps";

// The counts of blastn's columns, from the alignment text's rows.
struct RowCounts {
  // Here gaps counts columns and openings counts runs of them. Rows "A--C-G" and "ACGCTG" give
  // length 6, identical 3, gaps 3 and openings 2.
  long length = 0, identical = 0, mismatches = 0, gaps = 0, openings = 0;
};

RowCounts CountRows(const std::string &row1, const std::string &row2) {
  RowCounts n;
  n.length = static_cast<long>(row1.size());
  for (size_t i = 0; i < row1.size(); ++i) {
    const bool gap1 = row1[i] == '-', gap2 = row2[i] == '-';
    if (gap1 || gap2) {
      ++n.gaps;
      // A run goes on only in the same row. In "A-CG" over "AT-G" the gap of the lower row follows
      // right on that of the upper one and still opens a run, so there are two. The check on i
      // guards the look back in the first column.
      const bool same_run = i > 0 && ((gap1 && row1[i - 1] == '-') || (gap2 && row2[i - 1] == '-'));
      if (!same_run) ++n.openings;
    } else if (CigarOfRows(row1.substr(i, 1), row2.substr(i, 1)) == "1=") {
      // Identity is decided by the rule of CigarOfRows on a single column, so N against N is a
      // mismatch here as well.
      ++n.identical;
    } else {
      ++n.mismatches;
    }
  }
  return n;
}

std::string Fixed3(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

TEST_F(Formats, BlastTableCountsTheAlignmentText) {
  for (const auto &options : kOptionSets) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<Reference> refs = Gather(options, first, second);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "9"});
    // Run before --columns is added, so this is the table as it comes by default.
    const std::vector<std::string> standard = Lines(Run(args).out);
    args.insert(args.end(), {"--columns", kAllBlastColumns});
    const std::vector<std::string> lines = Lines(Run(args).out);
    ASSERT_EQ(lines.size(), refs.size());
    ASSERT_EQ(standard.size(), refs.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      const Reference &r = refs[k];
      const std::vector<std::string> c = Fields(lines[k]);
      ASSERT_EQ(c.size(), 18u) << lines[k];
      // the standard table is the first twelve
      EXPECT_EQ(Fields(standard[k]), std::vector<std::string>(c.begin(), c.begin() + 12));
      const RowCounts n = CountRows(r.row1, r.row2);
      const long covered = r.end1 - r.begin1;
      long cover = std::lround(100.0 * static_cast<double>(covered) / static_cast<double>(r.size1));
      // Rounding may not claim full cover: 997 of 1000 bases round to 100 and are written as 99.
      // Only an alignment over the whole query gets 100.
      if (cover == 100 && covered < r.size1) cover = 99;
      const std::vector<std::string> expected = {
          r.name1,
          r.name2,
          Fixed3(100.0 * static_cast<double>(n.identical) / static_cast<double>(n.length)),
          std::to_string(n.length),
          std::to_string(n.mismatches),
          std::to_string(n.openings),
          std::to_string(r.begin1 + 1),
          std::to_string(r.end1),
          std::to_string(r.strand == '+' ? r.begin2 + 1 : r.end2),
          std::to_string(r.strand == '+' ? r.end2 : r.begin2 + 1),
          c[10],
          c[11],
          std::to_string(r.size1),
          std::to_string(r.size2),
          std::to_string(cover),
          std::to_string(r.score),
          std::to_string(n.identical),
          std::to_string(n.gaps),
      };
      EXPECT_EQ(c, expected) << lines[k];
      EXPECT_EQ(n.gaps, r.gaps);
      // The E-value and bit score are copied from the line into the expected columns, so only
      // these patterns check them. Allowed E-values look like 0.0, 2.00e-10, 0.012, 0.12, 1.2 or
      // 12; bit scores have one decimal below 100 and none from there on.
      EXPECT_TRUE(std::regex_match(c[10], std::regex(R"(0\.0|[1-9]\.[0-9]{2}e-[0-9]+|0\.0[0-9]{2}|0\.[0-9]{2}|[0-9]\.[0-9]|[1-9][0-9]+)")))
          << c[10];
      EXPECT_TRUE(std::regex_match(c[11], std::regex(R"([0-9]{1,2}\.[0-9]|[1-9][0-9]{2,})"))) << c[11];
    }
  }
}

// Names by commas or blanks, repeated at will; what is refused, and why.
TEST(FormatsBlastColumns, ChosenByBlastnsNames) {
  const std::string q = SourcePath("examples/query.fa"), t = SourcePath("examples/target.fa");
  RunResult all = RunQuon({"-d", "9", "--columns", kAllBlastColumns, q, t});
  ASSERT_EQ(all.status, 0) << all.err;
  // Cuts the expected output out of the full table, so a choice of columns is held against the
  // same run of the program on the same files.
  auto pick = [&](std::vector<int> columns) {
    std::string text;
    for (const std::string &line : Lines(all.out)) {
      const std::vector<std::string> c = Fields(line);
      for (size_t k = 0; k < columns.size(); ++k) text += (k ? "\t" : "") + c[static_cast<size_t>(columns[k])];
      text += "\n";
    }
    return text;
  };
  const struct {
    const char *list;
    std::vector<int> columns;
  } chosen[] = {
      {"qstart,qend", {6, 7}},
      {"evalue sseqid", {10, 1}},
      {" gaps,, nident\tgaps ,", {17, 16, 17}},
  };
  for (const auto &c : chosen) {
    RunResult r = RunQuon({"--columns", c.list, "-d", "9", q, t});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pick(c.columns)) << c.list;
  }
  std::string many;
  // One name more than the 64 allowed; repeats count towards the limit.
  for (int i = 0; i < 65; ++i) many += "qend ";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"-d", "9", "--columns", "qseqid,sequence"},
       "\"--columns\" names no column \"sequence\": the columns are " + std::string(kAllBlastColumns)},
      {{"-d", "9", "--columns", "QSEQID"},
       "\"--columns\" names no column \"QSEQID\": the columns are " + std::string(kAllBlastColumns)},
      {{"-d", "9", "--columns", " , "}, "\"--columns\" names no column"},
      {{"-d", "9", "--columns", many}, "\"--columns\" names more than 64 columns"},
      {{"--columns", "qseqid"}, "\"--columns\" chooses the columns of -d 9 and of no other format"},
      {{"--columns", "qseqid", "-d", "2"}, "\"--columns\" chooses the columns of -d 9 and of no other format"},
      {{"-d", "9", "--columns"}, "\"--columns\" found without argument"},
  };
  for (const auto &c : refused) {
    std::vector<std::string> args = c.args;
    // the files first, so that the last option can go without its value
    args.insert(args.begin(), {q, t});
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    // The comparison covers the start of the error output up to the usage heading, so the message
    // must match in full with nothing added behind it.
    EXPECT_EQ(r.err.rfind("** ERROR:\n  " + c.message + "\n*  usage:\n", 0), 0u) << r.err;
  }
}

// A Python that can import Biopython's SearchIO (Debian's python3-biopython
// serves /usr/bin/python3, which need not be the first python3 on PATH).
std::string PythonWithBiopython() {
  // Each candidate is tried by really importing the module, since a python3 without it is of no
  // use here. An empty result makes the caller skip its test.
  for (const std::string &python : {FindProgram("python3"), std::string("/usr/bin/python3")}) {
    if (python.empty()) continue;
    if (RunProgram(python, {"-c", "import Bio.SearchIO"}).status == 0) return python;
  }
  return "";
}

// Biopython's reader of BLAST tables takes -d 9 with no option: the same
// queries, hits and numbers as the lines.
TEST_F(Formats, BiopythonReadsTheBlastTable) {
  const std::string python = PythonWithBiopython();
  if (python.empty()) GTEST_SKIP() << "Biopython is not installed (Debian python3-biopython): -d 9 was not read";
  const std::string table = dir->File("blast.tsv");
  ASSERT_EQ(Run({"-d", "9", "-o", table}).status, 0);
  // Biopython counts from 0 with the end left out, so the script adds 1 to both starts to get back
  // to the table's numbers. It prints the twelve columns in the table's order.
  const std::string script = dir->Write("read.py", R"(import sys
from Bio import SearchIO
for query in SearchIO.parse(sys.argv[1], "blast-tab"):
    for hit in query:
        for h in hit:
            print("\t".join(str(x) for x in [query.id, hit.id, "%.3f" % h.ident_pct, h.aln_span, h.mismatch_num,
                  h.gapopen_num, h.query_start + 1, h.query_end, h.hit_start + 1, h.hit_end, h.evalue, h.bitscore]))
)");
  RunResult r = RunProgram(python, {script, table});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadFile(table)), read = Lines(r.out);
  ASSERT_GT(lines.size(), 4u);
  // Biopython groups the hits of a query by subject, in their first order
  std::multiset<std::string> written, parsed;
  for (const std::string &line : lines) {
    std::vector<std::string> c = Fields(line);
    // its ranges run low to high on both sequences
    if (std::stol(c[8]) > std::stol(c[9])) std::swap(c[8], c[9]);
    std::string key;
    for (size_t k = 0; k < 10; ++k) key += c[k] + "\t";
    // The last two columns go through a number on both sides, because Python prints floats its own
    // way: 2.00e-10 comes back as 2e-10. The first ten are compared as text.
    written.insert(key + std::to_string(std::stod(c[10])) + "\t" + std::to_string(std::stod(c[11])));
  }
  for (const std::string &line : read) {
    std::vector<std::string> c = Fields(line);
    std::string key;
    for (size_t k = 0; k < 10; ++k) key += c[k] + "\t";
    parsed.insert(key + std::to_string(std::stod(c[10])) + "\t" + std::to_string(std::stod(c[11])));
  }
  EXPECT_EQ(parsed, written);
}

// blastn finds some of the same alignments on the example pair, end for
// end: there every column but the E-value and the bit score (which follow
// each program's own scoring) is the same.
TEST(FormatsBlast, BlastnWritesTheSameColumnsForTheSameAlignment) {
  const std::string blastn = FindProgram("blastn");
  if (blastn.empty()) GTEST_SKIP() << "blastn is not installed (Debian ncbi-blast+): -d 9 was not compared";
  const std::string q = SourcePath("examples/query.fa"), t = SourcePath("examples/target.fa");
  RunResult theirs = RunProgram(blastn, {"-task", "blastn", "-query", q, "-subject", t, "-outfmt", "6"});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  RunResult ours = RunQuon({"-d", "9", q, t});
  ASSERT_EQ(ours.status, 0) << ours.err;
  // Keyed by both IDs and all four ends. As the reverse strand swaps the subject's ends, the key
  // tells the strands apart too.
  std::map<std::string, std::vector<std::string>> by_ends;
  for (const std::string &line : Lines(theirs.out)) {
    const std::vector<std::string> c = Fields(line);
    by_ends[c[0] + " " + c[1] + " " + c[6] + " " + c[7] + " " + c[8] + " " + c[9]] = c;
  }
  int same = 0;
  for (const std::string &line : Lines(ours.out)) {
    const std::vector<std::string> c = Fields(line);
    auto it = by_ends.find(c[0] + " " + c[1] + " " + c[6] + " " + c[7] + " " + c[8] + " " + c[9]);
    // The programs need not find the same alignments, so one with other ends is passed over; the
    // count at the end makes sure that some were compared.
    if (it == by_ends.end()) continue;
    ++same;
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 10),
              std::vector<std::string>(it->second.begin(), it->second.begin() + 10));
  }
  // 1001-1801 against 1501-2305, and the reverse copy 2501-2906 of query_2
  EXPECT_GE(same, 2);
}

// ---------------------------------------------------------------------------
// SAM names.

// IDs that SAM refuses become names it takes, the same in every line that
// names the record, and samtools reads the file.
TEST(FormatsSamNames, EveryIdBecomesANameSamTakes) {
  plant::Generator g(11);
  std::vector<plant::Record> targets = {{"t[1] with a description", g.Random(3000)}, {"*t", g.Random(3000)},
                                        {"=t,x", g.Random(3000)}};
  const std::string longest(300000, 'L');
  const struct {
    std::string header, qname;  // qname: "" for a cut name, checked apart
  } queries[] = {
      {"", "_"},
      {"*star", "_*star"},
      {"=eq", "_=eq"},
      {"q@1 with a description", "q_1"},
      {"q\x01x", "q_x"},
      {longest, ""},
      {std::string(300, 'x') + "a", ""},
      {std::string(300, 'x') + "b", ""},
      {longest, "~"},  // the name of another record, cut shorter for its suffix
  };
  std::vector<plant::Record> records;
  // Each query holds 600 bases of one target between random flanks. The offset is at most 200 +
  // 300 * 7 = 2300, so the piece always ends within the target's 3000 bases.
  for (size_t i = 0; i < std::size(queries); ++i)
    records.push_back({queries[i].header, g.Random(200) +
                                              targets[i % 3].bases.substr(200 + 300 * (i % 8), 600) + g.Random(200)});
  TempDir dir;
  const std::string first = dir.File("q.fa"), second = dir.File("t.fa");
  plant::WriteFasta(first, records);
  plant::WriteFasta(second, targets);
  RunResult r = RunQuon({"-d", "7", "-r", "0", first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> sq, qnames;
  std::set<std::string> rnames;
  for (const std::string &line : Lines(r.out)) {
    const std::vector<std::string> c = Fields(line);
    if (c[0] == "@SQ") sq.push_back(c[1]);
    if (line[0] == '@') continue;
    // A query may have several lines in a row; only a change of name adds an entry, which leaves
    // one for each record in the order of the file.
    if (qnames.empty() || qnames.back() != c[0]) qnames.push_back(c[0]);
    rnames.insert(c[2]);
  }
  EXPECT_EQ(sq, (std::vector<std::string>{"SN:t_1_", "SN:_*t", "SN:_=t_x"}));
  EXPECT_EQ(rnames, (std::set<std::string>{"t_1_", "_*t", "_=t_x"}));
  ASSERT_EQ(qnames.size(), std::size(queries));
  std::set<std::string> cut;
  for (size_t i = 0; i < qnames.size(); ++i) {
    if (queries[i].qname == "~") {
      // The last record has the same long ID as record 5, so it would get the same cut name. Two
      // bytes give way to the suffix, and 252 + 2 stays at 254, the longest name SAM allows.
      EXPECT_EQ(qnames[i], qnames[5].substr(0, 252) + "_2");
      continue;
    }
    if (!queries[i].qname.empty()) {
      EXPECT_EQ(qnames[i], queries[i].qname);
      continue;
    }
    // the first 245 bytes, ~ and eight hexadecimal digits
    EXPECT_EQ(qnames[i].size(), 254u);
    EXPECT_EQ(qnames[i].substr(0, 245), queries[i].header.substr(0, 245));
    EXPECT_TRUE(std::regex_match(qnames[i].substr(245), std::regex("~[0-9a-f]{8}"))) << qnames[i].substr(245);
    cut.insert(qnames[i]);
  }
  // The two IDs of 300 x differ only in their last letter, past the 245 bytes that are kept, so
  // the digits alone must tell their names apart.
  EXPECT_EQ(cut.size(), 3u);
  if (const std::string samtools = FindProgram("samtools"); !samtools.empty()) {
    const std::string sam = dir.Write("out.sam", r.out);
    EXPECT_EQ(RunProgram(samtools, {"quickcheck", "-v", sam}).status, 0);
    RunResult view = RunProgram(samtools, {"view", sam});
    EXPECT_EQ(view.status, 0);
    EXPECT_EQ(view.err, "");
    // samtools view leaves out the header, here five lines: @HD, three @SQ and @PG.
    EXPECT_EQ(Lines(view.out).size() + 5, Lines(r.out).size());
  }
}

// Records whose IDs give one SAM name (a shared ID, two empty headers, or
// an ID that another's suffix would take) get names of their own, the
// first of each name keeping it; every line names a record alike, and
// samtools reads, sorts, indexes and recomputes the file against the FASTA
// renamed so. PAF, MAF and the BLAST table keep the IDs as they are, an
// empty one as _.
TEST(FormatsSamNames, RecordsSharingANameGetNamesOfTheirOwn) {
  plant::Generator g(12);
  // Suffixes skip names that are IDs elsewhere in the same file: the second dup becomes dup_3
  // because a later record is called dup_2, and the second q becomes q_3 because of q_2. Empty IDs
  // become _ and then __2. Each file is numbered by itself.
  const struct {
    std::string target, sn, query, qname;
  } records[] = {
      {"dup x", "dup", "q a", "q"},  {"dup y", "dup_3", "q b", "q_3"}, {"dup_2", "dup_2", "", "_"},
      {"", "_", "", "__2"},          {"", "__2", "q_2", "q_2"},
  };
  std::vector<plant::Record> targets, queries, renamed;
  std::map<std::string, std::string> by_qname;
  std::set<std::pair<std::string, std::string>> expected;
  for (const auto &r : records) {
    const std::string bases = g.Random(3000);
    targets.push_back({r.target, bases});
    renamed.push_back({r.sn, bases});
    // The 800 shared bases start at 300 in a query of 1400 and at 1000 in a target of 3000, the
    // numbers looked for in the MAF rows below. The bases of each row are drawn apart, so a query
    // aligns to its own target and the name pairs can be told.
    queries.push_back({r.query, g.Random(300) + bases.substr(1000, 800) + g.Random(300)});
    by_qname[r.qname] = queries.back().bases;
    expected.insert({r.qname, r.sn});
  }
  TempDir dir;
  const std::string first = dir.File("q.fa"), second = dir.File("t.fa"), reference = dir.File("renamed.fa");
  plant::WriteFasta(first, queries);
  plant::WriteFasta(second, targets);
  plant::WriteFasta(reference, renamed);
  RunResult sam = RunQuon({"-d", "7", "-r", "0", first, second});
  ASSERT_EQ(sam.status, 0) << sam.err;
  std::vector<std::string> sq;
  std::set<std::pair<std::string, std::string>> pairs;
  for (const std::string &line : Lines(sam.out)) {
    const std::vector<std::string> c = Fields(line);
    if (c[0] == "@SQ") sq.push_back(c[1].substr(3));
    if (line[0] != '@' && c[1] == "0") pairs.insert({c[0], c[2]});
  }
  EXPECT_EQ(sq, (std::vector<std::string>{"dup", "dup_3", "dup_2", "_", "__2"}));
  EXPECT_EQ(pairs, expected);
  if (const std::string samtools = FindProgram("samtools"); !samtools.empty())
    ExpectSamtoolsAgree(samtools, dir.Write("out.sam", sam.out), reference, by_qname);

  const struct {
    const char *format;
    size_t query, target;  // columns of the two IDs, or npos
  } tables[] = {{"6", 0, 5}, {"9", 0, 1}};
  for (const auto &t : tables) {
    RunResult r = RunQuon({"-d", t.format, "-r", "0", first, second});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::pair<std::string, std::string>> ids;
    for (const std::string &line : Lines(r.out)) ids.insert({Fields(line)[t.query], Fields(line)[t.target]});
    // With the IDs kept, the first two records both give the pair q and dup, which the set holds
    // once; four distinct pairs remain.
    EXPECT_EQ(ids, (std::set<std::pair<std::string, std::string>>{
                       {"q", "dup"}, {"q", "dup"}, {"_", "dup_2"}, {"_", "_"}, {"q_2", "_"}}))
        << "-d " << t.format;
  }
  RunResult maf = RunQuon({"-d", "8", "-r", "0", first, second});
  ASSERT_EQ(maf.status, 0) << maf.err;
  // the row of the empty ID lines up under the longer name
  EXPECT_NE(maf.out.find("\ns dup_2 1000 800 + 3000 "), std::string::npos) << maf.out;
  EXPECT_NE(maf.out.find("\ns _      300 800 + 1400 "), std::string::npos) << maf.out;
  if (const std::string convert = FindProgram("maf-convert"); !convert.empty()) {
    RunResult psl = RunProgram(convert, {"psl", dir.Write("out.maf", maf.out)});
    EXPECT_EQ(psl.status, 0) << psl.err;
    // One PSL line for each planted alignment, so the converter accepts MAF rows even where IDs
    // repeat or were empty.
    EXPECT_EQ(Lines(psl.out).size(), std::size(records));
  }
}

}  // namespace
