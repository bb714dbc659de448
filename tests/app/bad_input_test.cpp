// Awkward and broken input, end to end: each gives its documented message and
// status, and never a crash, a hang or lost output reported as success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "plant.h"
#include "testutil.h"

namespace {

bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

// Nothing the sanitizers or the C library would write when something broke.
void ExpectCleanEnd(const RunResult &r) {
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
  EXPECT_FALSE(Contains(r.err, "Sanitizer")) << r.err;
  EXPECT_FALSE(Contains(r.err, "runtime error")) << r.err;
}

// Each -d 3 line up to its strand column.
std::string Positions(const std::string &table) {
  std::string kept;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    size_t cut = start;
    for (int tab = 0; tab < 7 && cut != std::string::npos && cut < end; ++tab) cut = table.find('\t', cut + 1);
    kept += table.substr(start, (cut == std::string::npos || cut > end ? end : cut) - start) + "\n";
    start = end + 1;
  }
  return kept;
}

class BadInput : public ::testing::Test {
 protected:
  TempDir dir;
  std::string target = SourcePath("examples/target.fa");
};

struct FileCase {
  const char *name;
  std::string content;
  std::string message;  // what standard error must hold; the status is 1
};

TEST_F(BadInput, UnusableFilesEndWithTheirMessage) {
  const FileCase cases[] = {
      {"empty", "", "* Error : empty file \""},
      {"headers_only", ">a\n>b\n#c\n", "* Error : empty file \""},
      {"header_char_inside", "ACGT>ACGT\n", "invalid header char '>' on line 1, column 5"},
  };
  for (const FileCase &c : cases) {
    std::string file = dir.Write(c.name, c.content);
    RunResult r = RunQuon({file, target});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    ExpectCleanEnd(r);
  }
}

TEST_F(BadInput, DirectoryAndMissingFile) {
  RunResult r = RunQuon({dir.path(), target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "* Error : unable to read \"" + dir.path() + "\"")) << r.err;
  r = RunQuon({dir.File("missing.fa"), target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Can't open file \"" + dir.File("missing.fa") + "\"")) << r.err;
}

// Input that is no sequence text ends the run early, under a memory limit
// far below what keeping it would take, with a message naming the file:
// binary data, a stream or a gzip file inflating to endless empty lines or
// header lines, random bytes with or without a zero byte.
TEST_F(BadInput, InputThatIsNoSequenceIsRefusedEarly) {
  std::mt19937 rng(5);
  std::string bytes(200000, '\0'), clean;
  for (char &c : bytes) c = static_cast<char>(rng());
  for (char c : bytes)
    if (c != '\0' && c != '>' && c != '#' && c != ':' && c != '@') clean += c;
  dir.Write("binary.bin", bytes);
  dir.Write("clean.bin", clean);
  std::string members;
  const std::string newlines = Gzip(std::string(8 << 20, '\n'));
  for (int k = 0; k < 16; ++k) members += newlines;
  dir.Write("newlines.gz", members);
  dir.Write("t.fa", ReadFile(target));
  const struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"$QUON /dev/zero t.fa", "* Error : file \"/dev/zero\" : binary data, not sequence text\n"},
      {"$QUON binary.bin t.fa", "* Error : file \"binary.bin\" : binary data, not sequence text\n"},
      {"$QUON clean.bin t.fa", "* Error : file \"clean.bin\" : binary data, not sequence text\n"},
      {"yes '' | $QUON - t.fa", "* Error : file \"-\" is not sequence text (0 bases in its first 68157440 bytes)\n"},
      {"yes '>x' | $QUON t.fa -", "* Error : file \"-\" is not sequence text (0 bases in its first 68157440 bytes)\n"},
      {"$QUON newlines.gz t.fa",
       "* Error : file \"newlines.gz\" is not sequence text (0 bases in its first 68157440 bytes)\n"},
  };
  // A plain build runs quon under a limit of its address space, far below
  // what keeping the input would take; the sanitizers' shadow memory does
  // not fit one, and the same runs show the early end by their message.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
  for (const auto &c : cases) {
    RunResult r = RunShell(limit + "QUON=\"timeout 120 $QUON\"; " + c.script, dir.path());
    EXPECT_EQ(r.status, 1) << c.script << "\n" << r.err;
    EXPECT_EQ(r.err, c.message) << c.script;
    EXPECT_EQ(r.out, "") << c.script;
  }
}

TEST_F(BadInput, UnwritableOutput) {
  RunResult r = RunQuon({"-o", dir.path(), SourcePath("examples/query.fa"), target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Can't create file \"" + dir.path() + "\"")) << r.err;
}

TEST_F(BadInput, LongLinesCrlfAndCaseGiveTheUsualResult) {
  plant::Generator g(3);
  std::string a = g.Random(3000), b = g.Random(3000);
  std::string shared = g.Random(500);
  std::string first = ">one\n" + a.substr(0, 1500) + shared + a.substr(1500) + "\n";
  std::string second = ">two\n" + b.substr(0, 1000) + g.Mutate(shared, 0.05, false) + b.substr(1000) + "\n";
  std::string f1 = dir.Write("one.fa", first), f2 = dir.Write("two.fa", second);
  RunResult plain = RunQuon({"-d", "3", f1, f2});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out.find('\n'), plain.out.size() - 1) << "nothing found";

  // The same sequences with CRLF line ends and 7-base lines.
  auto crlf = [](const std::string &fasta) {
    std::string out;
    size_t col = 0;
    bool header = false;
    for (char c : fasta) {
      if (c == '>') header = true;
      if (c == '\n') {
        out += "\r\n";
        header = false;
        col = 0;
        continue;
      }
      out += c;
      if (!header && ++col == 7) {
        out += "\r\n";
        col = 0;
      }
    }
    return out;
  };
  RunResult r = RunQuon({"-d", "3", dir.Write("one_crlf.fa", crlf(first)), dir.Write("two_crlf.fa", crlf(second))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);

  // Lowercase bases align as their capitals unless -l masks them from seeds.
  std::string lower = first;
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z' && c != 'N') c = static_cast<char>(c - 'A' + 'a');
  lower.replace(0, 5, ">one\n");
  r = RunQuon({"-d", "3", dir.Write("lower.fa", lower), f2});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  r = RunQuon({"-l", "-d", "3", dir.File("lower.fa"), f2});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "lowercase seeds were not masked:\n" << r.out;

  // A whole megabyte-sized record on one line.
  std::string huge = ">big\n" + g.Random(2000000) + shared + g.Random(2000000) + "\n";
  r = RunQuon({"-d", "3", f1, dir.Write("huge.fa", huge)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find('\n'), r.out.size() - 1);
}

TEST_F(BadInput, AmbiguityCodesAndInvalidBytes) {
  plant::Generator g(4);
  std::string shared = g.Random(400);
  std::string noisy = shared;
  for (size_t i = 0; i < noisy.size(); i += 37) noisy[i] = "NRYKMSWBDHV"[i % 11];
  std::string f1 = dir.Write("a.fa", ">a\n" + g.Random(1000) + shared + g.Random(1000) + "\n");
  std::string f2 = dir.Write("b.fa", ">b\n" + g.Random(800) + "XX" + noisy + "*" + g.Random(900) + "\n");
  RunResult r = RunQuon({"-d", "2", f1, f2});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "invalid character 'X'")) << r.err;
  EXPECT_TRUE(Contains(r.err, "invalid character '*'")) << r.err;
  EXPECT_NE(r.out.find('\n'), r.out.size() - 1) << "nothing found";
}

TEST_F(BadInput, ShortAndManyTinyRecords) {
  // A first-file record shorter than the seed cannot be indexed: selected, it
  // is an error; met in a run over every record, it is skipped with one
  // warning and the records after it are searched.
  std::string query = ReadFile(SourcePath("examples/query.fa"));
  std::string with_short = dir.Write("with_short.fa", ">s\nACGTAC\n" + query);
  RunResult r = RunQuon({"-S", "1", with_short, target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "** ERROR:\n  selected query chunk \"s\" is too small to be indexed, please change the "
                               "seed with the -p ##-# parameter\n*  usage:\n"))
      << r.err;
  RunResult whole = RunQuon({"-d", "3", with_short, target});
  RunResult alone = RunQuon({"-d", "3", dir.Write("query.fa", query), target});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string warning = "* Warning : \"query chunk \"s\" is too small to be indexed and is skipped\" \n";
  size_t at = whole.err.find(warning);
  EXPECT_NE(at, std::string::npos) << whole.err;
  EXPECT_EQ(whole.err.find(warning, at + 1), std::string::npos) << whole.err;
  EXPECT_FALSE(Contains(alone.err, warning));
  // The same alignments, at the same places (the E-values differ a little:
  // the six bases count in the size of the first file).
  EXPECT_GT(alone.out.size(), 100u);
  EXPECT_EQ(Positions(whole.out), Positions(alone.out));

  // Many tiny second-file records are scanned like any other.
  plant::Generator g(8);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += ">t" + std::to_string(i) + "\n" + g.Random(1 + g.Uniform(30)) + "\n";
  r = RunQuon({"-d", "3", SourcePath("examples/query.fa"), dir.Write("many.fa", many)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "20000 chunk(s)")) << r.err;
  ExpectCleanEnd(r);
}

// Every message quotes names of records and files, words of the command
// line and bytes of a file as the invalid-character warning writes its
// byte: printable ASCII and printable UTF-8 as they are, every other byte as
// a hex escape. A name made of terminal escapes (clear the screen, red,
// bell, the one-byte CSI of C1, a mark that turns the line round, broken
// UTF-8) reaches the terminal as text, whatever message quotes it; an
// accented name stays readable.
TEST_F(BadInput, MessagesEscapeWhatTheyQuote) {
  const std::string evil = "\x1b[2J\x1b[31mEVIL\x07", shown = "\\x1b[2J\\x1b[31mEVIL\\x07";
  const std::string query = ReadFile(SourcePath("examples/query.fa"));
  const std::string with_short = dir.Write("with_short.fa", ">" + evil + "\nACGTAC\n" + query);
  const std::string named = dir.Write("q" + evil + ".fa", query);
  const std::string empty = dir.Write("e" + evil + ".fa", "");
  const std::string invalid = dir.Write("bytes.fa", ">x\nAC\x01GT\n" + query.substr(query.find('\n') + 1));
  const std::string accented = dir.Write("donn\xc3\xa9""es.fa", query);
  const std::string c1 = "\xc2\x9b" "2J\xe2\x80\xae" "cba\xe9", c1_shown = "\\xc2\\x9b2J\\xe2\\x80\\xaecba\\xe9";
  const std::string with_c1 = dir.Write("with_c1.fa", ">" + c1 + "\nACGTAC\n" + query);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{with_short, target}, 0, "* Warning : \"query chunk \"" + shown + "\" is too small to be indexed and is skipped"},
      {{"-S", "1", with_short, target}, 1, "  selected query chunk \"" + shown + "\" is too small to be indexed"},
      {{"-S", "1", named, target}, 0, "  first DNA file : \"" + dir.File("q") + shown + ".fa\", 2 chunk(s)"},
      {{empty, target}, 1, "* Error : empty file \"" + dir.File("e") + shown + ".fa\""},
      {{"-x" + evil, target}, 1, "  \"-x" + shown + "\" is not a valid argument"},
      {{"-S", "1", invalid, target}, 0, "invalid character '\\x01' (\"0x01\") on line 2, column 3"},
      {{"-S", "1", accented, target}, 0, "  first DNA file : \"" + dir.File("donn\xc3\xa9") + "es.fa\", 2 chunk(s)"},
      {{with_c1, target}, 0, "* Warning : \"query chunk \"" + c1_shown + "\" is too small to be indexed and is skipped"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = RunQuon(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    // the report's tabs and the ends of lines are the only control bytes,
    // and no byte above ASCII comes but in the accented name
    for (const char b : r.err) {
      const unsigned char u = static_cast<unsigned char>(b);
      EXPECT_TRUE((u >= 0x20 && u < 0x7f) || u == '\n' || u == '\t' || u == 0xc3 || u == 0xa9) << static_cast<int>(u);
    }
  }
}

}  // namespace
