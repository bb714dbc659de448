// The multi-FASTA reader: record tables, codes, counts and names over small
// files, the warnings and the errors that end the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/params.h"
#include "sequence/sequence.h"
#include "testutil.h"

namespace {

// A set read by CreateData, in plain containers; the tables it returns are
// freed at once so that leak checking sees a clean run.
struct ReadSet {
  std::string letters;  // the codes, written as letters
  std::vector<std::string> names;
  std::vector<int> lengths, starts, ids;
  int base_count[4] = {};
  std::map<std::string, int> triplets;  // the non-zero trinucleotide counts
};

ReadSet Read(const std::string &path) {
  ReadSet set;
  unsigned char *codes = nullptr;
  int size = -1, nbchunks = -1;
  char **names = nullptr;
  int *lengths = nullptr, *starts = nullptr, *ids = nullptr;
  int triplet_count[64] = {};
  EXPECT_EQ(CreateData(path.c_str(), &codes, &size, &nbchunks, &names, &lengths, &starts, set.base_count,
                       triplet_count, &ids),
            0);
  for (int i = 0; i < size; ++i) {
    EXPECT_LT(codes[i], 32) << "at " << i;
    set.letters += gp_alphabet[codes[i] & 31];
  }
  for (int k = 0; k < nbchunks; ++k) {
    set.names.push_back(names[k]);
    set.lengths.push_back(lengths[k]);
    set.starts.push_back(starts[k]);
    set.ids.push_back(ids[k]);
    free(names[k]);
  }
  for (int t = 0; t < 64; ++t)
    if (triplet_count[t]) {
      const std::string word = {"ACGT"[t >> 4], "ACGT"[(t >> 2) & 3], "ACGT"[t & 3]};
      set.triplets[word] = triplet_count[t];
    }
  free(codes);
  free(names);
  free(lengths);
  free(starts);
  free(ids);
  return set;
}

// Two sets read alike: codes, records (names, IDs, lengths, starts) and counts.
void ExpectSameSet(const ReadSet &got, const ReadSet &want, const std::string &label) {
  EXPECT_EQ(got.letters, want.letters) << label;
  EXPECT_EQ(got.names, want.names) << label;
  EXPECT_EQ(got.ids, want.ids) << label;
  EXPECT_EQ(got.lengths, want.lengths) << label;
  EXPECT_EQ(got.starts, want.starts) << label;
  EXPECT_EQ(std::vector<int>(got.base_count, got.base_count + 4), std::vector<int>(want.base_count, want.base_count + 4))
      << label;
  EXPECT_EQ(got.triplets, want.triplets) << label;
}

// The file name stands for the temporary path in expected record names.
constexpr const char *kFile = "<file>";

// One input text and what reading it must give. The base counts are in the order A, C, G, T. A
// name equal to kFile is replaced by the real path, which is known only when the test runs.
struct ReaderCase {
  const char *label;
  std::string content;
  std::string letters;
  std::vector<std::string> names;
  std::vector<int> lengths;
  std::vector<int> base_count;
  std::map<std::string, int> triplets;
};

const ReaderCase kReaderCases[] = {
    {"two records, window emptied at the header", ">a\nACGT\n>b\nNNac\n", "ACGTNNac", {"a", "b"}, {4, 4},
     {2, 2, 1, 1}, {{"ACG", 1}, {"CGT", 1}}},
    {"blanks in the name become underscores", ">x y\tz\nAC\n", "AC", {"x_y_z"}, {2}, {1, 1, 0, 0}, {}},
    {"header characters inside a name", ">a>b#c:d\nAC\n", "AC", {"a>b#c:d"}, {2}, {1, 1, 0, 0}, {}},
    {"leading empty record dropped", ">a\n>b\nACGT\n", "ACGT", {"b"}, {4}, {1, 1, 1, 1},
     {{"ACG", 1}, {"CGT", 1}}},
    {"trailing empty record dropped", ">a\nACGT\n>b\n", "ACGT", {"a"}, {4}, {1, 1, 1, 1},
     {{"ACG", 1}, {"CGT", 1}}},
    {"empty record between two dropped", ">a\nAC\n>b\n>c\nGT\n", "ACGT", {"a", "c"}, {2, 2}, {1, 1, 1, 1}, {}},
    {"no header: one record named after the file", "ACGT\nAC\n", "ACGTAC", {kFile}, {6}, {2, 2, 1, 1},
     {{"ACG", 1}, {"CGT", 1}, {"GTA", 1}, {"TAC", 1}}},
    {"letters before the first header are a record of their own", "AC\n>r\nGT\n", "ACGT", {kFile, "r"}, {2, 2},
     {1, 1, 1, 1}, {}},
    {"leading letters and one empty header", "ACG\n>r\n", "ACG", {kFile}, {3}, {1, 1, 1, 0}, {{"ACG", 1}}},
    {"ambiguous letters stored but skipped by the window", ">r\nANCG\n", "ANCG", {"r"}, {4}, {1, 1, 1, 0},
     {{"ACG", 1}}},
    {"window runs across lines, CR LF and blanks", ">a\r\nA C\tG\r\nT\r\n", "ACGT", {"a"}, {4}, {1, 1, 1, 1},
     {{"ACG", 1}, {"CGT", 1}}},
    {"U counts as T, case kept", ">u\nUuRyAa\n", "UuRyAa", {"u"}, {6}, {2, 0, 0, 2}, {{"TTA", 1}, {"TAA", 1}}},
    {"name ends at a carriage return or the end of the file", "#one\rAC\r:two", "AC", {"one"}, {2},
     {1, 1, 0, 0}, {}},
    {"a byte-order mark before the first header", "\xef\xbb\xbf>a\nACGT\n", "ACGT", {"a"}, {4}, {1, 1, 1, 1},
     {{"ACG", 1}, {"CGT", 1}}},
};

// Holds no state; it ties the two parameterized tests below to one table of cases.
class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, RecordsCodesAndCounts) {
  const ReaderCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("in.fa", c.content);
  const ReadSet set = Read(path);
  EXPECT_EQ(set.letters, c.letters);
  std::vector<std::string> names = c.names;
  for (auto &n : names)
    if (n == kFile) n = path;
  EXPECT_EQ(set.names, names);
  EXPECT_EQ(set.lengths, c.lengths);
  // Records lie end to end without separators, so a start is the sum of the lengths before it:
  // lengths 4 and 4 give starts 0 and 4, and a total of 8 letters.
  int start = 0;
  for (size_t k = 0; k < set.starts.size(); ++k) {
    EXPECT_EQ(set.starts[k], start) << "record " << k;
    start += set.lengths[k];
  }
  EXPECT_EQ(start, static_cast<int>(set.letters.size())) << "size and record table disagree";
  EXPECT_EQ(std::vector<int>(set.base_count, set.base_count + 4), c.base_count);
  EXPECT_EQ(set.triplets, c.triplets);
}

INSTANTIATE_TEST_SUITE_P(Fasta, ReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the index is used and not the label with its blanks and
                           // commas.
                           return "case" + std::to_string(info.index);
                         });

// The same cases gzip-compressed, as two members that split the text inside
// a line: the set is the plain file's, and a headerless file is named after
// the file without its ".gz".
TEST_P(ReaderCases, GzipFileReadsAsThePlainFile) {
  const ReaderCase &c = GetParam();
  TempDir dir;
  const size_t half = c.content.size() / 2;
  const std::string path =
      dir.Write("in.fa.gz", Gzip(c.content.substr(0, half)) + Gzip(c.content.substr(half)));
  const ReadSet set = Read(path);
  // The plain copy goes into the same directory as in.fa, so a headerless record gets the same
  // name from both files once ".gz" is taken off.
  const ReadSet plain = Read(dir.Write("in.fa", c.content));
  EXPECT_EQ(set.letters, plain.letters);
  EXPECT_EQ(set.names, plain.names);
  EXPECT_EQ(set.lengths, plain.lengths);
  EXPECT_EQ(set.starts, plain.starts);
  EXPECT_EQ(std::vector<int>(set.base_count, set.base_count + 4), c.base_count);
  EXPECT_EQ(set.triplets, plain.triplets);
}

TEST(Fasta, LongNameIsCutAt1024Characters) {
  TempDir dir;
  const std::string name(1500, 'n');
  const ReadSet set = Read(dir.Write("in.fa", ">" + name + "\nAC\n"));
  // This must be an ASSERT, since names[0] would be out of range if no record came back.
  ASSERT_EQ(set.names.size(), 1u);
  EXPECT_EQ(set.names[0], name.substr(0, 1024));
}

// Names, letter runs, header lines and the window straddle the 1 MiB blocks
// in which the file is read.
TEST(Fasta, RecordsAcrossReadBlocks) {
  TempDir dir;
  const int first = (1 << 20) - 5;  // ">a\n" + first letters + "\n" ends one byte before the block end
  // The first record takes 3 + 1048571 + 1 bytes, one less than a block. The next '>' is therefore
  // the last byte of the first block, and its name opens the second.
  std::string content = ">a\n" + std::string(first, 'A') + "\n>bbbbbbbb\nCGT";
  std::string big;
  // Each line is 60 letters and a line feed, 61 bytes, so the record spans about three blocks and
  // line ends fall at shifting places against them.
  for (int i = 0; i < 3 * (1 << 20) / 61; ++i) big += "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";
  content += "\n>c\n" + big;
  const ReadSet set = Read(dir.Write("in.fa", content));
  ASSERT_EQ(set.names, (std::vector<std::string>{"a", "bbbbbbbb", "c"}));
  // The division comes first on purpose: it gives the whole number of lines, 51569, and then 60
  // letters for each, 3094140 in all.
  const int big_length = 3 * (1 << 20) / 61 * 60;
  EXPECT_EQ(set.lengths, (std::vector<int>{first, 3, big_length}));
  // A run of n letters holds n - 2 overlapping triplets.
  EXPECT_EQ(set.triplets.at("AAA"), first - 2);
  EXPECT_EQ(set.triplets.at("CGT"), 1 + (big_length - 4) / 4 + 1);  // record b, then every fourth start in c
  int triplet_total = 0;
  for (const auto &[word, count] : set.triplets) triplet_total += count;
  // Each record loses two windows at its ends. A larger total would mean that a window ran across
  // a header, a smaller one that it was emptied at a block border.
  EXPECT_EQ(triplet_total, (first - 2) + 1 + (big_length - 2));
  EXPECT_EQ(set.base_count[0], first + big_length / 4);
}

// A gzip file is found by its first bytes, whatever its name, and read
// whole: one member, or many small ones as bgzip writes them, with members,
// records and lines ending anywhere against the 1 MiB blocks of text.
TEST(Fasta, CompressedFileAcrossBlocksAndMembers) {
  TempDir dir;
  std::string content;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same text on every
  // run.
  uint32_t state = 7;
  for (int r = 0; r < 40; ++r) {
    content += ">record " + std::to_string(r) + "\r\n";
    const int length = 20000 + r * 3001;
    for (int k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after short
      // periods.
      content += "ACGTNacgt"[(state >> 16) % 9];
      // Lines have 71 letters, and record lengths grow by 3001, so line and record ends do not
      // settle into step with the blocks.
      if (k % 71 == 70) content += '\n';
    }
    content += '\n';
  }
  // Guards the purpose of the test: with a shorter text, too few block borders would be crossed.
  ASSERT_GT(content.size(), 3u << 20);
  std::string members;
  // About 49 members result; substr shortens the last one to what is left.
  for (size_t at = 0; at < content.size(); at += 65280) members += Gzip(content.substr(at, 65280));
  const ReadSet plain = Read(dir.Write("plain.fa", content));
  for (const ReadSet &set : {Read(dir.Write("one_member.fa", Gzip(content))), Read(dir.Write("bgzip.txt", members))}) {
    EXPECT_EQ(set.letters, plain.letters);
    EXPECT_EQ(set.names, plain.names);
    EXPECT_EQ(set.lengths, plain.lengths);
    EXPECT_EQ(std::vector<int>(set.base_count, set.base_count + 4),
              std::vector<int>(plain.base_count, plain.base_count + 4));
    EXPECT_EQ(set.triplets, plain.triplets);
  }
}

// Whatever ends the lines, "\r\n" as one line end as an editor shows it.
TEST(Fasta, EachInvalidByteValueWarnedOnceAtItsFirstPlace) {
  TempDir dir;
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    const std::string path = dir.Write("in.fa", ">a" + end + "AXC" + end + " XEX" + end + "E" + end);
    testing::internal::CaptureStderr();
    const ReadSet set = Read(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set.letters, "AC");
    EXPECT_EQ(err, "* Warning : file \"" + path +
                       "\" : invalid character 'X' (\"0x58\") on line 2, column 2 (ignored and not reported anymore on "
                       "this file)\n"
                       "* Warning : file \"" + path +
                       "\" : invalid character 'E' (\"0x45\") on line 3, column 3 (ignored and not reported anymore on "
                       "this file)\n")
        << testing::PrintToString(end);
  }
}

// A "\r\n" cut by the end of a 1 MiB block of the read, after a sequence
// line or a header line, is one line end too.
TEST(Fasta, LineEndCutByTheBlocksIsOneLineEnd) {
  TempDir dir;
  const size_t block = 1 << 20;
  std::string sequence_line = ">a\n" + std::string(block - 4, 'A') + "\r";
  std::string header_line = ">a\nAC\n>" + std::string(block - 8, 'n') + "\r";
  ASSERT_EQ(sequence_line.size(), block);
  ASSERT_EQ(header_line.size(), block);
  for (const std::string &head : {sequence_line, header_line}) {
    const std::string path = dir.Write("in.fa", head + "\nAC\r\nGX\r\n");
    testing::internal::CaptureStderr();
    Read(path);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t line = head == sequence_line ? 4 : 5;
    EXPECT_NE(err.find("'X' (\"0x58\") on line " + std::to_string(line) + ", column 2 "), std::string::npos) << err;
  }
}

// A byte that a terminal would act on (ESC starts the escape sequences that
// move the cursor or clear the screen) is written as an escape, never raw;
// the rest of the warning keeps its form.
TEST(Fasta, UnprintableInvalidBytesAreWrittenAsEscapes) {
  struct Case {
    char byte;
    const char *shown;
  } cases[] = {
      {'\033', "'\\x1b' (\"0x1B\")"}, {'\a', "'\\x07' (\"0x07\")"},  {'\x01', "'\\x01' (\"0x01\")"},
      {'\177', "'\\x7f' (\"0x7F\")"}, {'\351', "'\\xe9' (\"0xE9\")"}, {'~', "'~' (\"0x7E\")"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const std::string path = dir.Write("in.fa", std::string(">x\nAC") + c.byte + "GT\n");
    testing::internal::CaptureStderr();
    const ReadSet set = Read(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set.letters, "ACGT");
    EXPECT_EQ(err, "* Warning : file \"" + path + "\" : invalid character " + c.shown +
                       " on line 2, column 3 (ignored and not reported anymore on this file)\n");
  }
}

TEST(Fasta, WarningsStartAfreshForEachFile) {
  TempDir dir;
  const std::string one = dir.Write("one.fa", ">a\nAXC\n"), two = dir.Write("two.fa", ">a\nAXC\n");
  testing::internal::CaptureStderr();
  // If the record of reported bytes outlived a file, the X in the second file would go
  // unmentioned.
  Read(one);
  Read(two);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("file \"" + one + "\""), std::string::npos);
  EXPECT_NE(err.find("file \"" + two + "\""), std::string::npos);
}

// A literal text as a regular expression.
std::string Literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    // The death tests match stderr against a regular expression, and the messages and paths hold
    // dots, stars and parentheses that must be taken as they are.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The whole of standard error: the message alone.
std::string Whole(const std::string &text) {
  std::string pattern = "^";
  pattern += Literal(text);
  pattern += '$';
  return pattern;
}

TEST(FastaDeathTest, ErrorsEndWithStatusOne) {
  TempDir dir;
  const std::string bad_header = dir.Write("bad.fa", "AC>\n");
  EXPECT_EXIT(Read(bad_header), ::testing::ExitedWithCode(1),
              Literal("* Error : file \"" + bad_header + "\" : invalid header char '>' on line 1, column 3\n"));
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    const std::string late_header = dir.Write("late.fa", ">a" + end + "AC" + end + end + "  #x" + end);
    EXPECT_EXIT(Read(late_header), ::testing::ExitedWithCode(1),
                Literal("invalid header char '#' on line 4, column 3\n"))
        << testing::PrintToString(end);
  }
  const std::string headers_only = dir.Write("headers.fa", ">a\n>b\n");
  EXPECT_EXIT(Read(headers_only), ::testing::ExitedWithCode(1),
              Literal("* Error : empty file \"" + headers_only + "\"\n"));
  const std::string nothing = dir.Write("nothing.fa", "");
  EXPECT_EXIT(Read(nothing), ::testing::ExitedWithCode(1), Literal("* Error : empty file \"" + nothing + "\"\n"));
  const std::string missing = dir.File("missing.fa");
  EXPECT_EXIT(Read(missing), ::testing::ExitedWithCode(1),
              Literal("* Error : unable to open \"" + missing + "\": errno = 2 \n"));
  EXPECT_EXIT(Read(dir.path()), ::testing::ExitedWithCode(1),
              Literal("* Error : unable to read \"" + dir.path() + "\": errno = 21 (Is a directory) \n"));
}

// Binary data ends the run: a zero byte wherever it is, in the first block
// (then before any warning about its bytes) or past it, in any kind of line
// of FASTA or FASTQ, or a first block of random bytes that holds none.
TEST(FastaDeathTest, BinaryDataIsRefused) {
  std::string random;
  uint32_t state = 3;
  while (random.size() < 4096) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 24);
    if (c != '\0' && c != '>' && c != '#' && c != ':' && c != '@') random += c;
  }
  // 1.5 MiB of sequence, then the zero byte past the first block.
  const std::string fasta = ">a\n" + std::string(3 << 19, 'A') + "\n";
  const std::string fastq = "@r\n" + std::string(3 << 19, 'A') + "\n+\n" + std::string(3 << 19, 'I') + "\n";
  auto zero = [](const char *before, const char *after) { return before + std::string(1, '\0') + after; };
  const std::string cases[] = {
      zero(">a", "b\nACGT\n"),
      std::string(">\0a\0\n\0A\0C\0G\0T\0\n\0", 14),  // UTF-16 text
      random,
      fasta + zero("AC", "GT\n"),
      fasta + zero(">b", "\nAC\n"),
      fastq + zero("", "@s\nAC\n+\nII\n"),
      fastq + zero("@s", "\nAC\n+\nII\n"),
      fastq + zero("@s\nA", "C\n+\nII\n"),
      fastq + zero("@s\nAC\n+", "\nII\n"),
      fastq + zero("@s\nAC\n+\nI", "I\n"),
  };
  TempDir dir;
  for (const std::string &content : cases) {
    const std::string path = dir.Write("in.bin", content);
    EXPECT_EXIT(Read(path), ::testing::ExitedWithCode(1),
                Whole("* Error : file \"" + path + "\" : binary data, not sequence text\n"))
        << testing::PrintToString(content.substr(content.size() > 20 ? content.size() - 20 : 0));
  }
}

// A text with a few stray control bytes is no binary data: they are warned
// of, and a header may hold them (merged deflines are joined by ^A).
TEST(Fasta, StrayControlBytesAreNoBinaryData) {
  std::string header = ">r";
  for (int k = 0; k < 200; ++k) header += "\x01gi|" + std::to_string(1000 + k) + "|ref|NM_" + std::string(40, 'x');
  TempDir dir;
  const std::string path = dir.Write("in.fa", header + "\nAC\x02\x02GT\x1b\n");
  testing::internal::CaptureStderr();
  const ReadSet set = Read(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set.letters, "ACGT");
  EXPECT_EQ(Lines(err).size(), 2u) << err;
}

// Past its first 64 MiB a text must hold a base in every 64 of its bytes, so
// that one without sequence is not kept until memory runs out; real files
// hold far more.
std::string Repeated(const std::string &unit, size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

// A record of one base, under a name of `length` letters.
std::string OneBaseRecord(size_t length) {
  std::string record = ">";
  record.append(length, 'n');
  record += "\nA\n";
  return record;
}

TEST(Fasta, TextLimitLeavesSequenceFilesAlone) {
  const std::string header = "@A00123:45:HABCDEFXX:1:1101:12345:67890 1:N:0:ACGTACGT+TTGGCCAA";
  const std::string units[] = {
      // 20 bp reads, their headers repeated on the '+' lines: 9 bytes a base.
      header + "\nACGTACGTACGTACGTACGT\n+" + header.substr(1) + "\nIIIIIIIIIIIIIIIIIIII\n",
      // One-base records: 63 bytes a base.
      OneBaseRecord(59),
  };
  TempDir dir;
  for (const std::string &unit : units) {
    const std::string text = Repeated(unit, 66u << 20);
    const ReadSet set = Read(dir.Write("in.txt", text));
    EXPECT_EQ(set.names.size(), text.size() / unit.size()) << unit;
  }
}

TEST(FastaDeathTest, TextWithTooFewBasesIsRefusedPastItsFirst64MiB) {
  TempDir dir;
  const std::string path = dir.Write("in.fa", Repeated(OneBaseRecord(62), 66u << 20));
  // Checked at the end of each 1 MiB block.
  EXPECT_EXIT(Read(path), ::testing::ExitedWithCode(1),
              Literal("* Error : file \"" + path + "\" is not sequence text (") + "[0-9]+" +
                  Literal(" bases in its first 68157440 bytes)\n"));
}

TEST(Fasta, DataSetKeepsNameAndAddsToCounts) {
  TempDir dir;
  const std::string path = dir.Write("in.fa", ">a b\nACGT\n>c\nTTn\n");
  data set{};
  // Non-zero starting values show that the counts are added to, not overwritten.
  set.base_count[3] = 10;
  set.triplet_count[63] = 5;
  CreateDataSet(path.c_str(), &set);
  EXPECT_EQ(std::string(set.filename), path);
  EXPECT_EQ(set.size, 7);
  EXPECT_EQ(set.nbchunks, 2);
  EXPECT_EQ(set.chunkstart[1], 4);
  // One T comes from ACGT and two from TTn.
  EXPECT_EQ(set.base_count[3], 10 + 3);
  EXPECT_EQ(set.triplet_count[63], 5);  // the window was emptied at "c": TTn holds no trinucleotide

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  DisplayData(&set);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The summary goes to stderr and the sequences to stdout, so the two streams are captured and
  // compared apart.
  EXPECT_EQ(err, "filename : \"" + path + "\"\n- size : 7\n- nbchunks : 2\n");
  EXPECT_EQ(out, ">\"a_b\"|[start:0,size:4]\nACGT\n>\"c\"|[start:4,size:3]\nTTn\n");

  // The tables and the copied file name belong to the caller, who frees the single names before
  // their array.
  for (int k = 0; k < set.nbchunks; ++k) free(set.chunkname[k]);
  free(set.chunkname);
  free(set.chunksize);
  free(set.chunkstart);
  free(set.chunkidlength);
  free(set.data);
  free(set.filename);
}

// A record's ID is its name up to where the header had its first blank;
// dropped records leave no ID behind.
TEST(Fasta, IdsEndAtTheFirstBlankOfTheHeader) {
  TempDir dir;
  struct Case {
    std::string content;
    std::vector<std::string> ids;
  } cases[] = {
      {">x y\tz\nAC\n>plain\nGT\n> lead\nAA\n>a\n>b\tc d\nCC\n", {"x", "plain", "", "b"}},
      {"ACGT\n>n m\nAC\n", {"<file>", "n"}},
  };
  for (const Case &c : cases) {
    const std::string path = dir.Write("ids.fa", c.content);
    char **names = nullptr;
    int nbchunks = 0, base_count[4] = {}, triplet_count[64] = {};
    int *ids = nullptr;
    // Null is passed for the outputs that are not wanted here.
    CreateData(path.c_str(), nullptr, nullptr, &nbchunks, &names, nullptr, nullptr, base_count, triplet_count, &ids);
    std::vector<std::string> got;
    for (int k = 0; k < nbchunks; ++k) {
      // An ID is given as a length into the name, since the name itself no longer shows where a
      // blank was: "x_y_z" comes with 1, and "> lead" with 0, an empty ID.
      const std::string id(names[k], static_cast<size_t>(ids[k]));
      got.push_back(id == path ? "<file>" : id);
      free(names[k]);
    }
    free(names);
    free(ids);
    EXPECT_EQ(got, c.ids) << c.content;
  }
}

// A text that starts with '@' is FASTQ: one record per read, named by its ID
// (the header up to its first blank), the qualities skipped whatever they
// hold. Each file must give the set that the same reads give in FASTA.
struct FastqCase {
  const char *label;
  std::string fastq;
  std::string fasta;
};

const FastqCase kFastqCases[] = {
    {"qualities starting with '@' and a '+' line that repeats the name",
     "@r1 1:N:0:ACGT\nACGT\n+\n@@II\n@r2\nGGCC\n+r2\n@r2I\n", ">r1\nACGT\n>r2\nGGCC\n"},
    {"sequence and quality over several lines", "@r1\nACG\nTAC\n+\n@II\nI@I\n@r2\nAA\n+\n+@\n",
     ">r1\nACGTAC\n>r2\nAA\n"},
    {"CR LF, blank lines between records, no final line end",
     "@r1\r\nACGT\r\n+\r\nIIII\r\n\r\n\n@r2\tx y\r\nTTnN\r\n+\r\n####", ">r1\nACGT\n>r2\nTTnN\n"},
    {"an empty read is dropped", "@e\n\n+\n\n@r\nAC\n+\n::\n@f\n\n+\n\n", ">r\nAC\n"},
    {"header characters in names and qualities", "@a>b:c#\nAC\n+\n>#\n@d\nGT\n+\n:>\n", ">a>b:c#\nAC\n>d\nGT\n"},
    {"ambiguity codes and lowercase kept", "@r\nACRYNacgtn\n+\nIIIIIIIIII\n", ">r\nACRYNacgtn\n"},
    {"a name with no blank is cut at 1024 characters", "@" + std::string(1500, 'n') + "\nAC\n+\nII\n",
     ">" + std::string(1500, 'n') + "\nAC\n"},
    {"an empty ID", "@ description\nAC\n+\nII\n", ">\nAC\n"},
    {"blank lines before the first read and blanks before a header", "\n\r\n \t\r\n@r1\nACGT\n+\nIIII\n \n\t@r2\nGG\n+\nII\n",
     ">r1\nACGT\n>r2\nGG\n"},
    {"a byte-order mark", "\xef\xbb\xbf@r1 x\nACGT\n+\n@@II\n", ">r1\nACGT\n"},
    {"a byte-order mark and an empty line", "\xef\xbb\xbf\n@r1\nAC\n+\nII\n", ">r1\nAC\n"},
};

TEST(Fastq, ReadsAsTheSameReadsInFasta) {
  TempDir dir;
  for (const FastqCase &c : kFastqCases) {
    const ReadSet fasta = Read(dir.Write("reads.fa", c.fasta));
    ExpectSameSet(Read(dir.Write("reads.fq", c.fastq)), fasta, c.label);
    ExpectSameSet(Read(dir.Write("reads.fq.gz", Gzip(c.fastq))), fasta, std::string(c.label) + ", gzip");
  }
}

// A byte of a sequence line that is no letter is warned of as in FASTA, at
// its line and column, CR LF ending one line; '>' starts no record there.
TEST(Fastq, InvalidBytesOfSequenceLinesAreWarnedOfAtTheirPlace) {
  TempDir dir;
  const std::string path = dir.Write("reads.fq", "@r\r\nAC\r\n+\r\nII\r\n@s\r\nA.>\r\n+\r\n.>.\r\n");
  testing::internal::CaptureStderr();
  const ReadSet set = Read(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set.letters, "ACA");
  const std::string tail = " (ignored and not reported anymore on this file)\n";
  EXPECT_EQ(err, "* Warning : file \"" + path + "\" : invalid character '.' (\"0x2E\") on line 6, column 2" + tail +
                     "* Warning : file \"" + path + "\" : invalid character '>' (\"0x3E\") on line 6, column 3" + tail);
}

// Many reads of random lengths and qualities (with '@' and '+' among them),
// some over several lines and some with CR LF: the records, lines and line
// ends fall anywhere against the 1 MiB blocks, and against the members of a
// gzip file cut into small pieces.
TEST(Fastq, ReadsAcrossBlocksAndMembers) {
  std::string fastq, fasta;
  uint32_t state = 11;
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int r = 0; fastq.size() < (3u << 20); ++r) {
    const std::string end = next(4) == 0 ? "\r\n" : "\n";
    const int length = static_cast<int>(next(300));
    std::string bases, quality;
    for (int k = 0; k < length; ++k) {
      bases += "ACGTNacgtRY"[next(11)];
      quality += "@+!#>:IJF"[next(9)];
    }
    const size_t width = next(3) == 0 ? 1 + next(80) : 400;
    auto wrap = [&](const std::string &text) {
      std::string out;
      for (size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + end;
      return text.empty() ? end : out;
    };
    fastq += "@read" + std::to_string(r) + " sample" + end + wrap(bases) + "+" + end + wrap(quality);
    fasta += ">read" + std::to_string(r) + "\n" + bases + "\n";
  }
  TempDir dir;
  const ReadSet want = Read(dir.Write("reads.fa", fasta));
  ASSERT_GT(want.names.size(), 9000u);
  std::string members;
  for (size_t at = 0; at < fastq.size(); at += 65521) members += Gzip(fastq.substr(at, 65521));
  ExpectSameSet(Read(dir.Write("reads.fq", fastq)), want, "plain");
  ExpectSameSet(Read(dir.Write("reads.fq.gz", Gzip(fastq))), want, "gzip");
  ExpectSameSet(Read(dir.Write("reads.members", members)), want, "small gzip members");
}

TEST(FastqDeathTest, MalformedFilesEndWithTheirMessage) {
  struct Case {
    std::string content;
    std::string message;  // after "* Error : file \"<path>\" : "
  } cases[] = {
      // A short quality line takes in the next header as qualities.
      {"@r\nACGT\n+\nIII\n@s\nAC\n+\nII\n",
       "FASTQ record of line 1 has more quality characters than the 4 of its sequence (on line 5)\n"},
      {"@r\nAC\n+\nII\n@s\nACGT\n+\nIIIII\n",
       "FASTQ record of line 5 has more quality characters than the 4 of its sequence (on line 8)\n"},
      {"@r\nACGT\n@s\nAC\n+\nII\n", "FASTQ record of line 1 has no '+' line before the header on line 3\n"},
      {"@r\nACGT\n+\nIIII\nACGT\n", "FASTQ header ('@') expected on line 5\n"},
      {"@r\r\nAC\r\n+\r\nII\r\n\r\n>s\r\n", "FASTQ header ('@') expected on line 6\n"},
      {"\xef\xbb\xbf\r\n\r\n@r\r\nAC\r\n@s\r\n", "FASTQ record of line 3 has no '+' line before the header on line 5\n"},
      {"@r\nACGT\n+\nII", "FASTQ record of line 1 cut short by the end of the file\n"},
      {"@r\nAC\n+\nII\n@s\nACGT\n", "FASTQ record of line 5 cut short by the end of the file\n"},
      {"@r", "FASTQ record of line 1 cut short by the end of the file\n"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const std::string path = dir.Write("bad.fq", c.content);
    EXPECT_EXIT(Read(path), ::testing::ExitedWithCode(1), Whole("* Error : file \"" + path + "\" : " + c.message))
        << c.content;
  }
  const std::string empty = dir.Write("empty.fq", "@r\n\n+\n\n");
  EXPECT_EXIT(Read(empty), ::testing::ExitedWithCode(1), Whole("* Error : empty file \"" + empty + "\"\n"));
}

}  // namespace
