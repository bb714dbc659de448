// The multi-FASTA reader: record tables, codes, counts and names over small
// files, the warnings and the errors that end the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run/records.h"
#include "sequence/sequence.h"
#include "testutil.h"

namespace {

// A set read by CreateData, in plain containers; the tables it returns are
// freed at once so that leak checking sees a clean run.
struct ReadSet {
  std::string letters;  // the codes, written as letters
  std::vector<std::string> names;
  std::vector<int> lengths, starts;
  int base_count[4] = {};
  std::map<std::string, int> triplets;  // the non-zero trinucleotide counts
};

ReadSet Read(const std::string &path) {
  ReadSet set;
  unsigned char *codes = nullptr;
  int size = -1, nbchunks = -1;
  char **names = nullptr;
  int *lengths = nullptr, *starts = nullptr;
  int triplet_count[64] = {};
  EXPECT_EQ(CreateData(path.c_str(), &codes, &size, &nbchunks, &names, &lengths, &starts, set.base_count,
                       triplet_count),
            0);
  for (int i = 0; i < size; ++i) {
    EXPECT_LT(codes[i], 32) << "at " << i;
    set.letters += gp_alphabet[codes[i] & 31];
  }
  for (int k = 0; k < nbchunks; ++k) {
    set.names.push_back(names[k]);
    set.lengths.push_back(lengths[k]);
    set.starts.push_back(starts[k]);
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
  return set;
}

// The file name stands for the temporary path in expected record names.
constexpr const char *kFile = "<file>";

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
};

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
  ASSERT_EQ(set.names.size(), 1u);
  EXPECT_EQ(set.names[0], name.substr(0, 1024));
}

// Names, letter runs, header lines and the window straddle the 1 MiB blocks
// in which the file is read.
TEST(Fasta, RecordsAcrossReadBlocks) {
  TempDir dir;
  const int first = (1 << 20) - 5;  // ">a\n" + first letters + "\n" ends one byte before the block end
  std::string content = ">a\n" + std::string(first, 'A') + "\n>bbbbbbbb\nCGT";
  std::string big;
  for (int i = 0; i < 3 * (1 << 20) / 61; ++i) big += "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";
  content += "\n>c\n" + big;
  const ReadSet set = Read(dir.Write("in.fa", content));
  ASSERT_EQ(set.names, (std::vector<std::string>{"a", "bbbbbbbb", "c"}));
  const int big_length = 3 * (1 << 20) / 61 * 60;
  EXPECT_EQ(set.lengths, (std::vector<int>{first, 3, big_length}));
  EXPECT_EQ(set.triplets.at("AAA"), first - 2);
  EXPECT_EQ(set.triplets.at("CGT"), 1 + (big_length - 4) / 4 + 1);  // record b, then every fourth start in c
  int triplet_total = 0;
  for (const auto &[word, count] : set.triplets) triplet_total += count;
  EXPECT_EQ(triplet_total, (first - 2) + 1 + (big_length - 2));
  EXPECT_EQ(set.base_count[0], first + big_length / 4);
}

// A gzip file is found by its first bytes, whatever its name, and read
// whole: one member, or many small ones as bgzip writes them, with members,
// records and lines ending anywhere against the 1 MiB blocks of text.
TEST(Fasta, CompressedFileAcrossBlocksAndMembers) {
  TempDir dir;
  std::string content;
  uint32_t state = 7;
  for (int r = 0; r < 40; ++r) {
    content += ">record " + std::to_string(r) + "\r\n";
    const int length = 20000 + r * 3001;
    for (int k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      content += "ACGTNacgt"[(state >> 16) % 9];
      if (k % 71 == 70) content += '\n';
    }
    content += '\n';
  }
  ASSERT_GT(content.size(), 3u << 20);
  std::string members;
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

TEST(Fasta, EachInvalidByteValueWarnedOnceAtItsFirstPlace) {
  TempDir dir;
  const std::string path = dir.Write("in.fa", ">a\nAXC\n XEX\nE\n");
  testing::internal::CaptureStderr();
  const ReadSet set = Read(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set.letters, "AC");
  EXPECT_EQ(err, "* Warning : file \"" + path +
                     "\" : invalid character 'X' (\"0x58\") on line 2, column 2 (ignored and not reported anymore on "
                     "this file)\n"
                     "* Warning : file \"" + path +
                     "\" : invalid character 'E' (\"0x45\") on line 3, column 3 (ignored and not reported anymore on "
                     "this file)\n");
}

// A byte that a terminal would act on (ESC starts the escape sequences that
// move the cursor or clear the screen) is written as an escape, never raw;
// the rest of the warning keeps its form.
TEST(Fasta, UnprintableInvalidBytesAreWrittenAsEscapes) {
  struct Case {
    char byte;
    const char *shown;
  } cases[] = {
      {'\033', "'\\x1b' (\"0x1B\")"}, {'\a', "'\\x07' (\"0x 7\")"},  {'\0', "'\\x00' (\"0x 0\")"},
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
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

TEST(FastaDeathTest, ErrorsEndWithStatusOne) {
  TempDir dir;
  const std::string bad_header = dir.Write("bad.fa", "AC>\n");
  EXPECT_EXIT(Read(bad_header), ::testing::ExitedWithCode(1),
              Literal("* Error : file \"" + bad_header + "\" : invalid header char '>' on line 1, column 3\n"));
  const std::string late_header = dir.Write("late.fa", ">a\nAC\n\n  #x\n");
  EXPECT_EXIT(Read(late_header), ::testing::ExitedWithCode(1),
              Literal("invalid header char '#' on line 4, column 3\n"));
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

TEST(Fasta, DataSetKeepsNameAndAddsToCounts) {
  TempDir dir;
  const std::string path = dir.Write("in.fa", ">a b\nACGT\n>c\nTTn\n");
  data set{};
  set.base_count[3] = 10;
  set.triplet_count[63] = 5;
  CreateDataSet(path.c_str(), &set);
  EXPECT_EQ(std::string(set.filename), path);
  EXPECT_EQ(set.size, 7);
  EXPECT_EQ(set.nbchunks, 2);
  EXPECT_EQ(set.chunkstart[1], 4);
  EXPECT_EQ(set.base_count[3], 10 + 3);
  EXPECT_EQ(set.triplet_count[63], 5);  // the window was emptied at "c": TTn holds no trinucleotide

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  DisplayData(&set);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "filename : \"" + path + "\"\n- size : 7\n- nbchunks : 2\n");
  EXPECT_EQ(out, ">\"a_b\"|[start:0,size:4]\nACGT\n>\"c\"|[start:4,size:3]\nTTn\n");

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
    CreateData(path.c_str(), nullptr, nullptr, &nbchunks, &names, nullptr, nullptr, base_count, triplet_count, &ids);
    std::vector<std::string> got;
    for (int k = 0; k < nbchunks; ++k) {
      const std::string id(names[k], static_cast<size_t>(ids[k]));
      got.push_back(id == path ? "<file>" : id);
      free(names[k]);
    }
    free(names);
    free(ids);
    EXPECT_EQ(got, c.ids) << c.content;
  }
}

}  // namespace
