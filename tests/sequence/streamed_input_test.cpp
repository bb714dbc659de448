// Compressed and streamed input end to end: gzip files, standard input as
// "-", pipes and FIFOs give the plain files' output byte for byte, and broken
// input ends with a message naming the file and status 1.
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

class StreamedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string query = ReadFile(SourcePath("examples/query.fa"));
    const std::string target = ReadFile(SourcePath("examples/target.fa"));
    dir.Write("q.fa", query);
    dir.Write("t.fa", target);
    dir.Write("q.fa.gz", Gzip(query));
    dir.Write("t.fa.gz", Gzip(target));
    // Two members, the first ending in the middle of a sequence line; the
    // name does not say that the file is compressed.
    const size_t cut = query.find('\n', query.size() / 2) - 7;
    dir.Write("q.members", Gzip(query.substr(0, cut)) + Gzip(query.substr(cut)));
    std::string crlf;
    for (char c : query) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    dir.Write("crlf.fa", crlf);
    dir.Write("crlf.fa.gz", Gzip(crlf));
    const std::string gz = Gzip(query);
    dir.Write("truncated.gz", gz.substr(0, gz.size() / 2));
    std::string bad_crc = gz;
    bad_crc[gz.size() - 6] ^= 0x5a;  // inside the CRC-32 of the trailer
    dir.Write("crc.gz", bad_crc);
    std::string bad_data = gz;
    for (size_t k = 20; k < 60; ++k) bad_data[k] = static_cast<char>(0xff);
    dir.Write("data.gz", bad_data);
    dir.Write("twice.gz", Gzip(gz));
    dir.Write("late_zero.gz", Gzip(">a\n" + std::string(3 << 19, 'A') + "\nAC" + std::string(1, '\0') + "GT\n"));
    dir.Write("trailing.gz", gz + "not gzip");
    // Zeros as tape and block-copy tools pad a file with, more of them than
    // one read of the compressed bytes takes.
    const std::string zeros(3 << 19, '\0');
    dir.Write("padded.gz", gz + zeros);
    dir.Write("padded_then_member.gz", gz + zeros + gz);
    plain = RunQuon({dir.File("q.fa"), dir.File("t.fa")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_TRUE(Contains(plain.out, "score")) << "the example pair should align";
  }
  TempDir dir;
  RunResult plain;
};

// One shell command and the texts its report must contain, separated by '|'.
struct SameAsPlain {
  const char *script;
  const char *report;  // how the report names the first and second files
};

TEST_F(StreamedInput, OutputIsThePlainFilesOutput) {
  const SameAsPlain cases[] = {
      {"$QUON q.fa.gz t.fa.gz", "first DNA file : \"q.fa.gz\", 2 chunk(s)|second DNA file : \"t.fa.gz\""},
      {"$QUON q.members t.fa", "first DNA file : \"q.members\""},
      {"$QUON - t.fa < q.fa", "first DNA file : \"-\""},
      {"cat q.fa | $QUON - t.fa", "first DNA file : \"-\""},
      {"cat t.fa.gz | $QUON q.fa -", "second DNA file : \"-\""},
      {"$QUON <(cat q.fa) <(cat t.fa.gz)", "first DNA file : \"/dev/fd/"},
      // The writer has written everything and gone before the file is read.
      {"mkfifo f && { cat q.fa.gz > f & } && timeout 60 $QUON f t.fa", "first DNA file : \"f\""},
      {"$QUON padded.gz t.fa", "* Warning : file \"padded.gz\" : 1572864 zero bytes after the last gzip member (ignored)\n"},
      {"cat padded.gz | $QUON - t.fa.gz",
       "* Warning : file \"-\" : 1572864 zero bytes after the last gzip member (ignored)\n|first DNA file : \"-\""},
  };
  for (const SameAsPlain &c : cases) {
    RunResult r = RunShell(c.script, dir.path());
    EXPECT_EQ(r.status, 0) << c.script << "\n" << r.err;
    EXPECT_EQ(r.out, plain.out) << c.script;
    const std::string report = c.report;
    for (size_t at = 0, bar; at != std::string::npos; at = bar == std::string::npos ? bar : bar + 1) {
      bar = report.find('|', at);
      EXPECT_TRUE(Contains(r.err, report.substr(at, bar - at))) << c.script << "\n" << r.err;
    }
    RunShell("rm -f f", dir.path());
  }
  RunResult crlf = RunQuon({dir.File("crlf.fa"), dir.File("t.fa")});
  RunResult crlf_gz = RunShell("$QUON crlf.fa.gz - < t.fa", dir.path());
  EXPECT_EQ(crlf_gz.status, 0) << crlf_gz.err;
  EXPECT_EQ(crlf_gz.out, crlf.out);
}

struct BrokenInput {
  const char *script;
  const char *message;
};

TEST_F(StreamedInput, BrokenInputEndsWithItsMessage) {
  const BrokenInput cases[] = {
      {"$QUON truncated.gz t.fa -o out.txt", "* Error : file \"truncated.gz\" : truncated gzip data"},
      {"head -c 300 q.fa.gz | $QUON t.fa -", "* Error : file \"-\" : truncated gzip data"},
      {"$QUON crc.gz t.fa -o out.txt", "* Error : file \"crc.gz\" : damaged gzip data (incorrect data check)\n"},
      {"$QUON data.gz t.fa", "* Error : file \"data.gz\" : damaged gzip data ("},
      {"$QUON trailing.gz t.fa", "* Error : file \"trailing.gz\" : damaged gzip data (incorrect header check)\n"},
      {"$QUON padded_then_member.gz t.fa",
       "* Error : file \"padded_then_member.gz\" : damaged gzip data (bytes after the zeros that follow the last "
       "member)\n"},
      {"$QUON twice.gz t.fa", "* Error : file \"twice.gz\" : gzip file holding binary data, not sequence text\n"},
      {"$QUON q.fa late_zero.gz", "* Error : file \"late_zero.gz\" : gzip file holding binary data"},
      {"$QUON - t.fa 0>wo", "* Error : unable to read \"-\": errno = 9 "},
      {"$QUON - t.fa < .", "* Error : unable to read \"-\": errno = 21 "},
      {"$QUON <(exit 1) t.fa", "* Error : empty file \"/dev/fd/"},
  };
  for (const BrokenInput &c : cases) {
    RunResult r = RunShell(c.script, dir.path());
    EXPECT_EQ(r.status, 1) << c.script << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.script << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.script;
    const std::string written = ReadFile(dir.File("out.txt"));
    EXPECT_EQ(written, "") << c.script;
  }
}

TEST_F(StreamedInput, OutputNeverReplacesAnInput) {
  const std::string gz = ReadFile(dir.File("q.fa.gz"));
  RunResult r = RunShell("$QUON q.fa.gz t.fa -o q.fa.gz", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Can't write the output file \"q.fa.gz\" : it is one of the sequence files")) << r.err;
  // Comparing the bytes shows that the refusal came before the output was opened, which would have
  // emptied the input.
  EXPECT_EQ(ReadFile(dir.File("q.fa.gz")), gz);
  // Standard input is the file that it reads, whatever its name.
  r = RunShell("$QUON - t.fa -o q.fa.gz < q.fa.gz", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "it is one of the sequence files")) << r.err;
  EXPECT_EQ(ReadFile(dir.File("q.fa.gz")), gz);
  // "-" as the output is a file of that name, not an input.
  r = RunShell("$QUON - t.fa -o - < q.fa", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("-")), plain.out);
}

// Reads cut from the example query, 150 bases every 120, as a sequencer's
// FASTQ (IDs with a description, qualities that hold '@', '+' and header
// characters) and as the FASTA of the same reads: quon must align them alike,
// whichever way the FASTQ file comes and whichever file it is.
TEST(FastqInput, ReadsAlignAsTheSameReadsInFasta) {
  TempDir dir;
  std::string fastq, fasta, sequence;
  int count = 0;
  auto cut = [&] {
    for (size_t at = 0; at + 150 <= sequence.size(); at += 120) {
      const std::string id = "read" + std::to_string(++count), read = sequence.substr(at, 150);
      std::string quality;
      for (size_t k = 0; k < read.size(); ++k) quality += "@+>#:IJF"[(k * 7 + count) % 8];
      fastq += "@" + id + " 1:N:0:" + std::to_string(at) + "\n" + read + "\n+\n" + quality + "\n";
      fasta += ">" + id + "\n" + read + "\n";
    }
    sequence.clear();
  };
  for (const std::string &line : Lines(ReadFile(SourcePath("examples/query.fa")))) {
    if (line[0] == '>')
      cut();
    else
      sequence += line;
  }
  cut();
  dir.Write("reads.fq", fastq);
  dir.Write("reads.fq.gz", Gzip(fastq));
  dir.Write("reads.fa", fasta);
  dir.Write("t.fa", ReadFile(SourcePath("examples/target.fa")));
  const RunResult plain = RunShell("$QUON -d 2 reads.fa t.fa", dir.path());
  const RunResult reversed = RunShell("$QUON -d 2 t.fa reads.fa", dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_GT(Lines(plain.out).size(), 10u) << "the reads should align";
  for (const char *script : {"$QUON -d 2 reads.fq t.fa", "$QUON -d 2 reads.fq.gz t.fa", "$QUON -d 2 - t.fa < reads.fq",
                             "cat reads.fq.gz | $QUON -d 2 - t.fa"}) {
    const RunResult r = RunShell(script, dir.path());
    EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
    EXPECT_EQ(r.out, plain.out) << script;
    EXPECT_TRUE(Contains(r.err, ", " + std::to_string(count) + " chunk(s)")) << script << "\n" << r.err;
  }
  const RunResult second = RunShell("cat reads.fq | $QUON -d 2 t.fa -", dir.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, reversed.out);
}

// A gzip bomb: 6 MB of members that inflate to 3 G bases, past the
// 2147483647 that a set holds. The text of a gzip file is kept for the second
// pass, so the reader must stop at the limit, holding about 2 GiB then, and
// not keep all 3 GiB before it counts.
TEST(CompressedInput, BombStopsAtTheBaseLimit) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer shadows every byte that the first pass reads four times
  // over: 8 GiB for the 2 GiB it must read.
  GTEST_SKIP() << "too much shadow memory under ThreadSanitizer";
#endif
  TempDir dir;
  std::string lines;
  while (lines.size() < (1u << 20) - 61) lines += std::string(60, 'A') + "\n";
  const std::string member = Gzip(lines);
  std::string bomb = Gzip(">bomb\n");
  const long members = 3000000000L / static_cast<long>(lines.size() / 61 * 60) + 1;
  bomb.reserve(bomb.size() + members * member.size());
  for (long k = 0; k < members; ++k) bomb += member;
  const std::string path = dir.Write("bomb.fa.gz", bomb);
  RunResult r = RunQuonWithMemoryLimit({path, SourcePath("examples/target.fa")}, 2800);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "* Error : file \"" + path + "\" is too large\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(StreamedInput, StandardInputOrAPipeIsOnlyOneOfTheFiles) {
  // Both names lead to the same stream, which can be read only once, so the second file would find
  // nothing left.
  for (const char *script : {"$QUON - - < q.fa", "cat q.fa | $QUON /dev/stdin -"}) {
    RunResult r = RunShell(script, dir.path());
    EXPECT_EQ(r.status, 1) << script;
    EXPECT_TRUE(Contains(r.err, "twice : a pipe or the standard input can be only one of the files")) << script << "\n"
                                                                                                      << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
