// The features of a file from its one-to-one alignments alone, case by
// case on small layouts whose changes are known, and the BGZF blocks of the
// variant file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "compare/compare.h"

namespace {

// An alignment of a case: its spans on record `r1` of the first file and
// record `r2` of the second, records of 100 kbp.
struct Span {
  int64_t begin1, end1, begin2, end2;
  bool reverse = false;
  int r1 = 0, r2 = 0;
};

std::vector<ComparedAlignment> Alignments(const std::vector<Span> &spans) {
  std::vector<ComparedAlignment> a;
  for (const Span &s : spans) {
    ComparedAlignment c{};
    c.record[0] = s.r1;
    c.record[1] = s.r2;
    c.length[0] = c.length[1] = 100000;
    c.begin[0] = s.begin1;
    c.end[0] = s.end1;
    c.begin[1] = s.begin2;
    c.end[1] = s.end2;
    c.reverse = s.reverse;
    a.push_back(c);
  }
  return a;
}

// What a case expects of one side; the figures left out are 0.
struct Expected {
  int64_t breakpoints = 0, relocations = 0, translocations = 0, inversions = 0, inverted_bases = 0;
  int64_t insertions = 0, inserted_bases = 0, tandems = 0, tandem_bases = 0, gaps = 0, gap_bases = 0;
};

struct Case {
  const char *name;
  std::vector<Span> spans;
  Expected first, second;
  int split;  // records of the first file in more than one block
};

void ExpectSide(const FeatureFigures &f, const Expected &e, const char *side) {
  SCOPED_TRACE(side);
  EXPECT_EQ(f.breakpoints, e.breakpoints);
  EXPECT_EQ(f.relocations, e.relocations);
  EXPECT_EQ(f.translocations, e.translocations);
  EXPECT_EQ(f.inversions, e.inversions);
  EXPECT_EQ(f.inverted_bases, e.inverted_bases);
  EXPECT_EQ(f.insertions, e.insertions);
  EXPECT_EQ(f.inserted_bases, e.inserted_bases);
  EXPECT_EQ(f.tandems, e.tandems);
  EXPECT_EQ(f.tandem_bases, e.tandem_bases);
  EXPECT_EQ(f.gaps, e.gaps);
  EXPECT_EQ(f.gap_bases, e.gap_bases);
}

TEST(SideFeatures, EachChangeIsCountedOnceOnTheFileItChanges) {
  const std::vector<Case> cases = {
      {"colinear", {{0, 30000, 0, 30000}, {30000, 60000, 30000, 60000}}, {}, {}, 0},
      // 2 kbp more in the first file between two colinear alignments
      {"insertion", {{0, 30000, 0, 30000}, {32000, 60000, 30000, 58000}}, {.insertions = 1, .inserted_bases = 2000},
       {}, 0},
      // unaligned bases on both sides, 700 of them more in the second
      {"gap and insertion", {{0, 30000, 0, 30000}, {30500, 60000, 31200, 60700}},
       {.gaps = 1, .gap_bases = 500}, {.insertions = 1, .inserted_bases = 700, .gaps = 1, .gap_bases = 1200}, 0},
      // 300 bases of the second file held twice by the first
      {"tandem copy", {{0, 30000, 0, 30000}, {30000, 60000, 29700, 59700}},
       {.insertions = 1, .inserted_bases = 300, .tandems = 1, .tandem_bases = 300}, {}, 0},
      {"inversion", {{0, 30000, 0, 30000}, {30000, 35000, 30000, 35000, true}, {35000, 60000, 35000, 60000}},
       {.breakpoints = 2, .inversions = 1, .inverted_bases = 5000},
       {.breakpoints = 2, .inversions = 1, .inverted_bases = 5000}, 1},
      // 30..35 kbp of the second file moved after its 50 kbp
      {"relocation",
       {{0, 30000, 0, 30000}, {30000, 45000, 35000, 50000}, {45000, 50000, 30000, 35000}, {50000, 70000, 50000, 70000}},
       {.breakpoints = 3, .relocations = 1}, {.breakpoints = 3, .relocations = 1}, 1},
      // moved and turned round: both
      {"inverted relocation",
       {{0, 30000, 0, 30000}, {30000, 45000, 35000, 50000}, {45000, 50000, 30000, 35000, true},
        {50000, 70000, 50000, 70000}},
       {.breakpoints = 3, .relocations = 1, .inversions = 1, .inverted_bases = 5000},
       {.breakpoints = 3, .relocations = 1, .inversions = 1, .inverted_bases = 5000}, 1},
      // 5 kbp of the second file's record 1 in the middle of record 0
      {"translocation",
       {{0, 30000, 0, 30000}, {30000, 35000, 10000, 15000, false, 0, 1}, {35000, 60000, 30000, 55000},
        {0, 10000, 0, 10000, false, 1, 1}, {10000, 30000, 15000, 35000, false, 1, 1}},
       {.breakpoints = 3, .translocations = 1}, {.breakpoints = 3, .translocations = 1}, 2},
      // a circular record opened elsewhere: the first file begins at 60 kbp
      {"another origin", {{0, 40000, 60000, 100000}, {40000, 100000, 0, 60000}}, {.breakpoints = 1},
       {.breakpoints = 1}, 1},
      // ... and on the reverse strand, with an inversion in it
      {"another origin, reverse",
       {{0, 40000, 0, 40000, true}, {40000, 45000, 95000, 100000}, {45000, 100000, 40000, 95000, true}},
       {.breakpoints = 2, .inversions = 1, .inverted_bases = 5000},
       {.breakpoints = 2, .inversions = 1, .inverted_bases = 5000}, 1},
      // a stretch moved from one end of the record to the other is a change
      // of origin, not a relocation
      {"end moved to the start", {{0, 10000, 90000, 100000}, {10000, 100000, 0, 90000}}, {.breakpoints = 1},
       {.breakpoints = 1}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ComparedAlignment> a = Alignments(c.spans);
    std::vector<int> split;
    ExpectSide(SideFeatures(a, 0, &split), c.first, "first");
    ExpectSide(SideFeatures(a, 1), c.second, "second");
    EXPECT_EQ(static_cast<int>(split.size()), c.split);
  }
}

// A draft against a reference: along the reference, the alignments of
// different contigs meet at breakpoints but move nothing; a contig split
// across two places is counted, not relocated.
TEST(SideFeatures, ContigsPlacedSideBySideMoveNothing) {
  const std::vector<ComparedAlignment> a = Alignments({{0, 20000, 0, 20000, false, 0, 0},
                                                        {0, 15000, 50000, 65000, true, 1, 0},
                                                        {0, 10000, 36000, 46000, false, 2, 0},
                                                        {10000, 20000, 80000, 90000, false, 2, 0}});
  std::vector<int> split;
  const FeatureFigures first = SideFeatures(a, 0, &split), second = SideFeatures(a, 1);
  EXPECT_EQ(first.breakpoints, 1);
  EXPECT_EQ(first.relocations + first.inversions + first.translocations, 0);
  EXPECT_EQ(second.breakpoints, 3);
  EXPECT_EQ(second.relocations + second.inversions + second.translocations, 0);
  EXPECT_EQ(split, std::vector<int>{2});
}

// Inflates every gzip member of `bytes` in turn.
std::string Gunzip(const std::string &bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    char buffer[1 << 16];
    int status;
    do {
      z.next_out = reinterpret_cast<Bytef *>(buffer);
      z.avail_out = sizeof buffer;
      status = inflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (status == Z_OK);
    EXPECT_EQ(status, Z_STREAM_END);
    at += z.total_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END) break;
  }
  return out;
}

TEST(Bgzf, BlocksOfAtMost64KiBEachNamingItsSizeThenTheEmptyBlock) {
  ASSERT_TRUE(CanWriteBgzf());
  // text that compresses, then bytes that do not (stored blocks)
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "chr1\t" + std::to_string(1000 + 7 * i) + "\t.\tA\tG\t.\tPASS\t.\n";
  uint32_t state = 1;
  for (int i = 0; i < 150000; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>(state >> 24);
  }
  const std::string bgzf = Bgzf(text);
  EXPECT_EQ(Gunzip(bgzf), text);
  size_t at = 0, blocks = 0;
  while (at + 18 <= bgzf.size()) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bgzf.data() + at);
    ASSERT_EQ(b[0], 31);
    ASSERT_EQ(b[1], 139);
    ASSERT_EQ(b[3] & 4, 4);                    // FEXTRA
    ASSERT_EQ(b[10] | b[11] << 8, 6);          // XLEN
    ASSERT_TRUE(b[12] == 'B' && b[13] == 'C');  // the BGZF subfield
    const size_t size = (b[16] | b[17] << 8) + 1u;
    ASSERT_LE(size, 65536u);
    at += size;
    ++blocks;
  }
  EXPECT_EQ(at, bgzf.size());
  EXPECT_GE(blocks, 4u);
  const std::string eof("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0", 28);
  EXPECT_EQ(bgzf.substr(bgzf.size() - 28), eof);
  EXPECT_EQ(Bgzf(""), eof);
}

}  // namespace
