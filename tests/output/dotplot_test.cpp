// The -D dot plot: a well-formed picture of exactly the alignments written,
// names from FASTA headers that cannot break it, a file that is replaced
// only by a complete picture, and alignments output untouched.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "align/align.h"
#include "output/output.h"
#include "plant.h"
#include "core/params.h"
#include "testutil.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

// The shell returns 0 only when python3 starts and the import works, so a missing interpreter and
// a missing XML module both lead to a skip. The tests that check only exit status, messages or raw
// bytes don't call this.
bool HavePython() { return system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0; }

// A name as the picture shows it: where its text starts, at what slant.
struct Shown {
  // The tests treat 'x' as the axis with slanted names and any other letter as the y axis.
  char axis;
  double x, y, angle;
  std::string text;
};

// The -1 defaults mark what was never read: a picture whose summary lacks a count can't pass for
// one with no alignments on that strand.
struct Summary {
  int status = -1;
  std::string text;  // the parser's error when status is not 0
  double width = 0, height = 0;
  // The place comes first in each pair, so a plain std::sort puts the names in picture order.
  // These names keep the whole header, while the text in shown may stop at the record's ID.
  std::vector<std::pair<double, std::string>> x_names, y_names;
  std::vector<Shown> shown;
  long forward = -1, reverse = -1;
};

// What tests/output/svg_summary.py reads from the picture with a real XML parser.
Summary Summarise(const std::string &svg) {
  Summary s;
  // The single quotes keep a path with spaces in one piece for the shell. Standard error joins the
  // same pipe, so a parser's complaint ends up in text, which the tests print when status is not
  // 0.
  std::string command = "python3 " + SourcePath("tests/output/svg_summary.py") + " '" + svg + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  // Status is still -1 here, so a caller that asserts 0 fails instead of reading an empty summary.
  if (!pipe) return s;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) s.text.append(buffer, n);
  // The output must be read to its end before this call, which closes the pipe: closing it earlier
  // would cut the script off while it writes.
  int status = pclose(pipe);
  // A script ended by a signal has no exit code and gives -1, which counts as a failure like any
  // non-zero code.
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (s.status != 0) return s;
  std::stringstream lines(s.text);
  std::string line;
  while (std::getline(lines, line)) {
    // A line is a kind, a tab and the rest. Without a tab, find gives npos, and npos + 1 wraps to
    // 0, so kind and rest both become the whole line and no kind below matches by accident.
    size_t tab = line.find('\t');
    std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
    if (kind == "size") {
      std::stringstream fields(rest);
      fields >> s.width >> s.height;
    }
    if (kind == "shown") {
      std::stringstream fields(rest);
      Shown n;
      fields >> n.axis >> n.x >> n.y >> n.angle;
      // The extraction of the angle stops before the separator. Dropping that one character lets
      // getline take the name to the end of the line, with any spaces in it.
      fields.get();
      std::getline(fields, n.text);
      s.shown.push_back(n);
    }
    if (kind == "forward") s.forward = std::stol(rest);
    if (kind == "reverse") s.reverse = std::stol(rest);
    if (kind == "x" || kind == "y") {
      // Only the first tab of the rest splits it: "12.5", a tab and "chr 1" give the place 12.5
      // and the name "chr 1".
      size_t second = rest.find('\t');
      auto &names = kind == "x" ? s.x_names : s.y_names;
      names.push_back({std::stod(rest.substr(0, second)), rest.substr(second + 1)});
    }
  }
  return s;
}

std::vector<std::string> Names(const std::vector<std::pair<double, std::string>> &placed) {
  std::vector<std::string> names;
  for (const auto &p : placed) names.push_back(p.second);
  return names;
}

// Record names as the reader stores them: the header line after its first
// character, spaces and tabs as '_'.
std::vector<std::string> HeaderNames(const std::string &path) {
  std::vector<std::string> names;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] != '>') continue;
    std::string name = line.substr(1);
    std::replace(name.begin(), name.end(), ' ', '_');
    names.push_back(name);
  }
  return names;
}

// The names come back as a set because readdir promises no order. Tests compare the whole set, so
// an unexpected extra file fails them as surely as a missing one.
std::set<std::string> Listing(const std::string &folder) {
  std::set<std::string> names;
  DIR *d = opendir(folder.c_str());
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

// Forward and reverse alignments of a -d 3 output.
std::pair<long, long> Strands(const std::string &out) {
  long f = 0, r = 0;
  std::stringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string field;
    // Each pass overwrites field, so after seven passes it holds the seventh column, the strand.
    // Anything other than "f" counts as reverse.
    for (int i = 0; i < 7; ++i) std::getline(fields, field, '\t');
    (field == "f" ? f : r) += 1;
  }
  return {f, r};
}

TEST(Dotplot, ExamplePairDrawsEveryWrittenAlignmentAndLeavesTheOutputAlone) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  std::string a = dir.File("a.svg"), b = dir.File("b.svg");
  RunResult plain = RunQuon({"-d", "3", Example("query.fa"), Example("target.fa")});
  RunResult drawn = RunQuon({"-d", "3", "-D", a, Example("query.fa"), Example("target.fa")});
  // The long option name, placed ahead of the others, must give the same picture as -D placed
  // after them.
  RunResult again = RunQuon({"--dotplot", b, "-d", "3", Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(drawn.out, plain.out);
  EXPECT_EQ(ReadFile(a), ReadFile(b)) << "two runs draw different pictures";
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.svg", "b.svg"})) << "a temporary file was left behind";

  Summary s = Summarise(a);
  ASSERT_EQ(s.status, 0) << s.text;
  auto [forward, reverse] = Strands(plain.out);
  // Both strands have to occur in the example pair, or the two count checks below could pass on
  // zeros.
  ASSERT_GT(forward, 0);
  ASSERT_GT(reverse, 0);
  EXPECT_EQ(s.forward, forward);
  EXPECT_EQ(s.reverse, reverse);
  // Records of the first file are named along y and those of the second along x, in file order.
  // The lists are compared unsorted, so a changed order fails too.
  EXPECT_EQ(Names(s.y_names), HeaderNames(Example("query.fa")));
  EXPECT_EQ(Names(s.x_names), HeaderNames(Example("target.fa")));
}

TEST(Dotplot, OutputLimitCutsThePictureAsItCutsTheOutput) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  RunResult r = RunQuon({"-O", "2", "-D", dir.File("two.svg"), Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  Summary s = Summarise(dir.File("two.svg"));
  ASSERT_EQ(s.status, 0) << s.text;
  // The limit applies to both strands together, so only the sum is fixed, not how it splits.
  EXPECT_EQ(s.forward + s.reverse, 2);
}

TEST(Dotplot, DrawsWhatTheSelectionKeeps) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  RunResult all = RunQuon({"-d", "3", Example("query.fa"), Example("target.fa")});
  for (const std::vector<std::string> &selection :
       std::vector<std::vector<std::string>>{{"--one-to-one"}, {"--secondaries", "0"}}) {
    // The list is built anew for each selection, whose options then go in front. Both rounds write
    // kept.svg, so the second also replaces an existing picture.
    std::vector<std::string> args = {"-d", "3", "-D", dir.File("kept.svg"), Example("query.fa"), Example("target.fa")};
    args.insert(args.begin(), selection.begin(), selection.end());
    RunResult kept = RunQuon(args);
    ASSERT_EQ(kept.status, 0) << kept.err;
    Summary s = Summarise(dir.File("kept.svg"));
    ASSERT_EQ(s.status, 0) << s.text;
    auto [forward, reverse] = Strands(kept.out);
    auto [all_forward, all_reverse] = Strands(all.out);
    // Without this check an option that did nothing would pass, since the picture would still
    // agree with the output.
    EXPECT_LT(forward + reverse, all_forward + all_reverse) << selection[0] << " should take some out";
    EXPECT_EQ(s.forward, forward) << selection[0];
    EXPECT_EQ(s.reverse, reverse) << selection[0];
  }
}

// Contigs cut from a reference, given in no order (one of them reversed, one
// from elsewhere): ordered by target they step down the reference.
TEST(Dotplot, TargetOrderStepsTheRecordsDownTheSecondFile) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  plant::Generator g(41);
  const std::string reference = g.Random(24000);
  // The starts are 3000 apart and the pieces 2500 long, so no two contigs share reference bases,
  // and the last one ends at 23500, inside the 24000.
  const int starts[] = {9000, 0, 21000, 3000, 15000, 6000, 18000, 12000};
  std::vector<plant::Record> contigs;
  for (int start : starts) {
    std::string piece = g.Mutate(reference.substr(static_cast<size_t>(start), 2500), 0.02, true);
    // This contig aligns on the reverse strand and must still take its place by position, between
    // at_12000 and at_18000.
    if (start == 15000) piece = plant::Generator::ReverseComplement(piece);
    contigs.push_back({"at_" + std::to_string(start), piece});
  }
  // The unrelated record goes in fourth, so finding it last below shows that it was moved there.
  contigs.insert(contigs.begin() + 3, plant::Record{"elsewhere", g.Random(2500)});
  const std::string first = dir.File("contigs.fa"), second = dir.File("reference.fa"), svg = dir.File("stairs.svg");
  plant::WriteFasta(first, contigs);
  plant::WriteFasta(second, {{"reference", reference}});
  RunResult r = RunQuon({"-d", "3", "-D", svg, "--dotplot-order", "target", first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  Summary s = Summarise(svg);
  ASSERT_EQ(s.status, 0) << s.text;
  // Sorting by place makes the list read along the axis, whatever order the script reported. The
  // expected order is not alphabetical either: as text, at_12000 would come before at_3000.
  std::sort(s.y_names.begin(), s.y_names.end());
  EXPECT_EQ(Names(s.y_names), (std::vector<std::string>{"at_0", "at_3000", "at_6000", "at_9000", "at_12000", "at_15000",
                                                        "at_18000", "at_21000", "elsewhere"}));
  EXPECT_NE(ReadFile(svg).find("ordered by their best alignment along x"), std::string::npos);
  // The alignments are drawn where their records now stand: the same
  // segments as in file order, but not the same picture.
  RunResult plain = RunQuon({"-d", "3", "-D", dir.File("plain.svg"), "--dotplot-order", "file", first, second});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The order option may move records in the picture, but must not change the alignments or the
  // order they are written in.
  EXPECT_EQ(plain.out, r.out);
  Summary p = Summarise(dir.File("plain.svg"));
  EXPECT_EQ(p.forward, s.forward);
  EXPECT_EQ(p.reverse, s.reverse);
  EXPECT_NE(ReadFile(dir.File("plain.svg")), ReadFile(svg));
}

// Long IDs along both axes are shown whole, the names along x slanted, and
// the picture grows to hold them (at most 6.2 pixels a character at the
// names' size).
TEST(Dotplot, NamesAreWholeIDsInsideThePicture) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  plant::Pair p = plant::MakePair(17, 2, 3000, 3, 1, 500, {0.02});
  const std::string id(70, 'q'), other(64, 't');
  p.first[0].name = id + "_1 described at length";
  p.second[2].name = other + "_3 also described";
  const std::string first = dir.File("first.fa"), second = dir.File("second.fa"), svg = dir.File("ids.svg");
  plant::WriteFasta(first, p.first);
  plant::WriteFasta(second, p.second);
  RunResult r = RunQuon({"-d", "3", "-D", svg, first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  Summary s = Summarise(svg);
  ASSERT_EQ(s.status, 0) << s.text;
  // The parser reports the full header with '_' for spaces, while the text drawn, checked at the
  // end of this test, stops at the header's first space.
  EXPECT_EQ(Names(s.y_names), (std::vector<std::string>{id + "_1_described_at_length", "query_2"}));
  std::set<std::string> texts;
  for (const Shown &n : s.shown) {
    texts.insert(n.text);
    // The longest name, 70 + 2 characters, is taken as 72 * 6.2 = 446.4 pixels.
    const double length = 6.2 * static_cast<double>(n.text.size());
    if (n.axis == 'x') {
      EXPECT_EQ(n.angle, 45) << n.text;
      // At 45 degrees a name reaches equally far right and down: 446.4 pixels of text take about
      // 316 each way. The factor is cos 45 rounded up, so the check errs on the strict side.
      EXPECT_LE(n.x + length * 0.7072, s.width) << n.text;
      EXPECT_LE(n.y + length * 0.7072, s.height) << n.text;
    } else {
      // Names along y are taken as level, so their full length counts against the width.
      EXPECT_LE(n.x + length, s.width) << n.text;
    }
  }
  // Equal sets mean that each of the five records is named and that no name was shortened.
  EXPECT_EQ(texts, (std::set<std::string>{id + "_1", "query_2", "subject_1", "subject_2", other + "_3"}));
}

// Header text is anything: markup characters, control bytes, Latin-1, and
// long UTF-8 names cut for display.
TEST(Dotplot, NamesFromHeadersCannotBreakThePicture) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  plant::Pair p = plant::MakePair(5, 3, 4000, 1, 3, 600, {0.02});
  std::string accents;
  for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";  // e acute, two bytes each
  p.first[0].name = "a&b<c>\"d'e";
  // The literal is split because 'b' is a hex digit: in one piece, the escape would run on and
  // swallow it. The lone \xE9 is not valid UTF-8.
  p.first[1].name = "bad\x01"
                    "byte\xE9";
  p.first[2].name = accents;
  std::string first = dir.File("first.fa"), second = dir.File("second.fa"), svg = dir.File("names.svg");
  plant::WriteFasta(first, p.first);
  plant::WriteFasta(second, p.second);
  RunResult r = RunQuon({"-d", "3", "-D", svg, first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  Summary s = Summarise(svg);
  ASSERT_EQ(s.status, 0) << s.text;
  // Markup characters must come back from the parser unchanged, so they were escaped and not
  // dropped. The control byte and the stray Latin-1 byte each become '?', while the 60 bytes of
  // valid UTF-8 survive whole.
  EXPECT_EQ(Names(s.y_names), (std::vector<std::string>{"a&b<c>\"d'e", "bad?byte?", accents}));
  EXPECT_GT(s.forward + s.reverse, 0);
}

// 1500 records along x: every name that is shown has room of its own, and
// most are left out.
TEST(Dotplot, ThousandsOfRecordsThinTheNames) {
  if (!HavePython()) GTEST_SKIP() << "python3 is needed to parse the picture";
  TempDir dir;
  plant::Generator g(9);
  std::vector<plant::Record> query{{"query", g.Random(3000)}}, many;
  // Every hundredth record copies 200 bases of the query, 15 records in all, the last from 1400 to
  // 1600. They give the run alignments to draw.
  for (int i = 0; i < 1500; ++i)
    many.push_back({"contig_" + std::to_string(i + 1), i % 100 == 0 ? query[0].bases.substr(100 * (i / 100), 200)
                                                                     : g.Random(40 + g.Uniform(400))});
  std::string first = dir.File("query.fa"), second = dir.File("contigs.fa"), svg = dir.File("many.svg");
  plant::WriteFasta(first, query);
  plant::WriteFasta(second, many);
  RunResult r = RunQuon({"-d", "3", "-D", svg, first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  Summary s = Summarise(svg);
  ASSERT_EQ(s.status, 0) << s.text;
  ASSERT_GT(s.x_names.size(), 10u);
  EXPECT_LT(s.x_names.size(), 200u);
  std::vector<double> places;
  for (const auto &[place, name] : s.x_names) places.push_back(place);
  // The gaps between neighbours mean something only in ascending order.
  std::sort(places.begin(), places.end());
  // The names along x slant at 45 degrees: 16 pixels apart along x, their
  // lines stand 11 apart.
  for (size_t i = 1; i < places.size(); ++i) EXPECT_GE(places[i] - places[i - 1], 15.5) << "names overlap";
  EXPECT_EQ(Names(s.y_names), std::vector<std::string>{"query"});
  EXPECT_GT(s.forward, 0);
}

TEST(Dotplot, FileThatCannotBeWrittenOrWouldDestroyAnotherIsRefused) {
  TempDir dir;
  // The run gets a copy of the example, so a run that did overwrite its input would spoil only the
  // temporary folder.
  std::string input = dir.Write("in.fa", ReadFile(Example("query.fa")));
  std::string out = dir.File("out.txt");
  const std::string target = Example("target.fa");
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  // Each message is a fragment to be found in the error text. Conflicts between names are tried
  // with -D before and after the other name, since the check must not depend on option order.
  // /dev/full can be opened but refuses every write, so that error can only show up once the
  // picture is being written.
  const Case cases[] = {
      {{input, target, "-D"}, "\"-D\" found without filename"},
      {{"-D", dir.File("nowhere/plot.svg"), input, target}, "Can't create file \""},
      {{"-D", dir.path(), input, target}, "Can't create file \""},
      {{input, target, "-D", input}, "Can't write the dot plot file \""},
      {{"--dotplot", input, input, target}, "\" : it is one of the sequence files"},
      {{"-o", out, "-D", out, input, target}, "\" : it is the output file"},
      {{"-D", out, "-o", out, input, target}, "\" : it is the output file"},
      {{"-D", "/dev/full", input, target}, "* Error : unable to write the dot plot file \"/dev/full\": "},
  };
  const std::string before = ReadFile(input);
  for (const Case &c : cases) {
    RunResult r = RunQuon(c.args);
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 1) << shown << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
    EXPECT_EQ(ReadFile(input), before) << shown;
    // The listing may hold out.txt, but a temporary picture left behind by a refused run fails
    // here.
    for (const std::string &name : Listing(dir.path()))
      EXPECT_TRUE(name == "in.fa" || name == "out.txt") << shown << "left " << name;
  }
}

// The picture is renamed over its name only at the end of a run that
// succeeded: a run that fails leaves the earlier picture whole.
TEST(Dotplot, FailedRunKeepsTheEarlierPictureAndASuccessfulOneItsMode) {
  TempDir dir;
  std::string svg = dir.Write("plot.svg", "earlier picture");
  std::string empty = dir.Write("empty.fa", "");
  // The empty second file makes the run fail after the options have been accepted.
  RunResult failed = RunQuon({"-D", svg, Example("query.fa"), empty});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(ReadFile(svg), "earlier picture");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"plot.svg", "empty.fa"}));

  // Mode 0640 differs from the 0644 that a new file gets under the common umask of 022, so keeping
  // it can't be mistaken for a default.
  ASSERT_EQ(chmod(svg.c_str(), 0640), 0);
  RunResult r = RunQuon({"-D", svg, Example("query.fa"), Example("target.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(ReadFile(svg).rfind("<?xml", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(svg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"plot.svg", "empty.fa"}));
}

// A whole-genome pair gives tens of thousands of alignments: the picture
// must stay small enough to open at once.
TEST(DotplotSVG, SeventyThousandAlignmentsStayUnderEightMegabytes) {
  FreshParameters();
  // The sets are globals shared with other tests. Their old values are kept here and put back at
  // the end, because the pointers set below lead to local arrays that die with this test.
  data saved[2] = {gv.gv_data[0], gv.gv_data[1]};
  int saved_files = gv.gv_nbfiles;
  char name1[] = "chromosome_1", name2[] = "chromosome_2";
  char *names[2] = {name1, name2};
  int sizes[2] = {3000000, 2000000};
  int starts[2] = {0, 3000000};
  // Both sets share one layout: records of 3000000 and 2000000 bases laid end to end, hence the
  // second start at 3000000 and the size of 5000000.
  for (data &set : gv.gv_data) {
    set = data{};
    set.size = 5000000;
    set.nbchunks = 2;
    set.chunkname = names;
    set.chunksize = sizes;
    set.chunkstart = starts;
  }
  gv.gv_nbfiles = 2;
  // The standard fixes the numbers mt19937 gives for a seed, and plain remainders keep them the
  // same on every platform, which the library's distributions would not.
  std::mt19937 rng(3);
  MA *head = nullptr;
  const int count = 70000;
  for (int i = 0; i < count; ++i) {
    int c1 = static_cast<int>(rng() % 2), c2 = static_cast<int>(rng() % 2);
    int length = 100 + static_cast<int>(rng() % 5000);
    // Lengths run from 100 to 5099, and the start stays below the record's size minus the length,
    // so each alignment ends inside its record. Positions are relative to the record, which chunk1
    // and chunk2 name.
    int l1 = static_cast<int>(rng() % static_cast<unsigned>(sizes[c1] - length));
    int l2 = static_cast<int>(rng() % static_cast<unsigned>(sizes[c2] - length));
    MA *ma = NewMA(l1, l2, l1 + length, l2 + length, 100, nullptr);
    ma->chunk1 = c1;
    ma->chunk2 = c2;
    ma->reverse = static_cast<int>(rng() % 2);
    ma->next = head;
    head = ma;
  }
  std::string svg = DotplotSVG(head);
  // An SVG path starts each separate stroke with an 'M', so counting that letter estimates the
  // alignments drawn. Letters in ordinary text count too, hence the slack of 100 in the upper
  // bound.
  size_t marks = static_cast<size_t>(std::count(svg.begin(), svg.end(), 'M'));
  // The limit is 8388608 bytes, or just under 120 for each of the 70000 alignments.
  EXPECT_LT(svg.size(), 8u << 20);
  // Some alignments may share a mark or be left out, but more than 35000 marks must remain, so the
  // size can't be met by dropping most of the picture.
  EXPECT_GT(marks, static_cast<size_t>(count) / 2);
  EXPECT_LT(marks, static_cast<size_t>(count) + 100);
  // A second call on the same list must give the same text, so drawing may neither alter the list
  // nor carry anything over.
  EXPECT_EQ(DotplotSVG(head), svg);
  while (head) {
    // The link has to be read before its MA is freed.
    MA *next = head->next;
    FreeMA(head);
    head = next;
  }
  gv.gv_data[0] = saved[0];
  gv.gv_data[1] = saved[1];
  gv.gv_nbfiles = saved_files;
}

}  // namespace
