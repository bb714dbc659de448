#include "seed_fixture.h"

#include <map>

namespace {

struct Index {
  KeyList kl{};
  int n = 0;
  ~Index() { DeleteKeyList(&kl); }
  int Count(int key) const { return kl.listcompress[kl.first[key] - 1]; }
  std::vector<int> Positions(int key) const {
    const int *run = kl.listcompress + kl.first[key];
    return std::vector<int>(run, run + run[-1]);
  }
};

struct KeyListTest : SeedTest {
  void Build(Index *index, const std::vector<unsigned char> &codes, int k = 0) {
    index->n = 1 << gp.bitweight[k];
    CreateKeyList(codes.data(), static_cast<int>(codes.size()), k, f, &index->kl);
  }
};

}  // namespace

// Without trimming, every unmasked key holds exactly the end positions of its
// windows, increasing; this also checks the fast key path against SeedKey,
// for spans above and below the register width and with masked bases.
TEST_F(KeyListTest, FilesEveryKeyedWindowInOrder) {
  const std::vector<std::string> patterns = {"#@#-##@", "#--@#--#@#", "#", "@-@@-@#",
                                             std::string(1, '#').append(34, '-').append("@#")};
  for (int lower : {0, 1}) {
    for (const std::string &p : patterns) {
      FreshParameters();
      gp.gp_trim = 0;
      if (lower)
        for (int c = 16; c < 32; ++c) gp_masked[c] = 1;
      SetPatterns({p});
      const auto codes = Codes(RandomDNA(5000, 7 + lower, 0.02, 0.1) + "RYU");
      Index index;
      Build(&index, codes);
      std::map<int, std::vector<int>> expected;
      const auto keys = AllKeys(0, codes);
      for (size_t y = 0; y < keys.size(); ++y)
        if (keys[y] >= 0) expected[keys[y]].push_back(static_cast<int>(y) + gp.span[0]);
      int total = 0;
      for (int key = 0; key < index.n; ++key) {
        const auto it = expected.find(key);
        EXPECT_EQ(index.Positions(key), it == expected.end() ? std::vector<int>{} : it->second)
            << p << " key " << key << " lower " << lower;
        if (it != expected.end()) total += static_cast<int>(it->second.size());
      }
      EXPECT_EQ(index.kl.total, total);
      EXPECT_EQ(f->nb_keys_removed, 0);
    }
  }
}

TEST_F(KeyListTest, LowComplexityMaskingByBitweight) {
  struct Case {
    const char *pattern;
    const char *word;  // one window, repeated apart in the sequence
    bool filed;
  };
  const Case cases[] = {
      {"#####@", "AAAAAA", true},                   // 11 bits: nothing masked
      {"######", "CCCCCC", false},                  // 12 bits: one-base words
      {"######", "ACACAC", true},
      {"#######@", "GGGGGGGA", false},              // '@' of A equals that of G
      {"#######@", "ACACACAC", true},               // 15 bits: no two-base words
      {"########", "ACACACAC", false},              // 16 bits: two-base words too
      {"########", "GTTGGTGT", false},
      {"########", "ACGACGAC", true},
      {"###-#@-##@##", "TTTATTTATTTT", false},      // jokers take no part
      {"###-#@-##@##", "AGAGAGAGAGAG", false},
      {"###-#@-##@##", "ACGTACGTACGT", true},
  };
  for (const Case &c : cases) {
    FreshParameters();
    gp.gp_trim = 0;
    SetPatterns({c.pattern});
    const std::string word = c.word;
    const auto codes = Codes("N" + word + "N" + word + "N");
    const int key = SeedKey(0, codes.data(), 1);
    ASSERT_GE(key, 0);
    Index index;
    Build(&index, codes);
    const std::vector<int> expected =
        c.filed ? std::vector<int>{1 + gp.span[0], 2 + 2 * gp.span[0]} : std::vector<int>{};
    EXPECT_EQ(index.Positions(key), expected) << c.pattern << " " << c.word;
    EXPECT_EQ(f->nb_keys_removed, 0) << "masked keys are not trimmed";
  }
}

// Three keys planted 100 times and three planted 40 times over a random
// background whose keys stay below 32 positions.
TEST_F(KeyListTest, TrimmingOfOverRepresentedKeys) {
  const char *heavy[] = {"ACGTTGCAAGCT", "TGCATCGATCGG", "GATCCTAGGCTA"};
  const char *medium[] = {"CAGTGACTTGCA", "GTCAAGTCCATG", "TTCAGGACTCAA"};
  std::string seq = RandomDNA(200000, 3);
  std::mt19937 rng(5);
  auto plant = [&](const char *w, int times) {
    for (int i = 0; i < times; ++i) seq += RandomDNA(20, rng()) + w;
  };
  for (const char *w : heavy) plant(w, 100);
  for (const char *w : medium) plant(w, 40);
  seq += RandomDNA(20, 9);

  struct Case {
    double t;
    bool heavy_kept, medium_kept;
    int removed;  // -1: every key with two or more positions
  };
  const Case cases[] = {{0.0, true, true, 0}, {0.001, true, true, 0}, {0.01, false, true, 3}, {1e100, false, false, -1}};
  std::vector<int> untrimmed;  // positions per key at t = 0 (the first case)
  for (const Case &c : cases) {
    FreshParameters();
    SetPatterns({"###-#@-##@##"});
    gp.gp_trim = c.t;
    const auto codes = Codes(seq);
    std::vector<int> counts(1 << 18, 0);
    for (int key : AllKeys(0, codes))
      if (key >= 0) ++counts[key];
    f->nb_keys_removed = 0;
    Index index;
    Build(&index, codes);
    auto check = [&](const char *w, bool kept, int low, int high) {
      const int key = SeedKey(0, Codes(w).data(), 0);
      ASSERT_GE(counts[key], low);
      ASSERT_LE(counts[key], high);
      EXPECT_EQ(static_cast<int>(index.Positions(key).size()), kept ? counts[key] : 0) << w << " t " << c.t;
    };
    for (const char *w : heavy) check(w, c.heavy_kept, 100, 127);
    for (const char *w : medium) check(w, c.medium_kept, 40, 63);
    int total = 0, singles = 0, multiple = 0;
    for (int key = 0; key < index.n; ++key) {
      const int got = index.Count(key);
      total += got;
      if (got == 1) ++singles;
      if (!untrimmed.empty() && untrimmed[key] >= 2 && got == 0) ++multiple;
    }
    if (untrimmed.empty())
      for (int key = 0; key < index.n; ++key) untrimmed.push_back(index.Count(key));
    EXPECT_EQ(index.kl.total, total);
    if (c.removed >= 0) {
      EXPECT_EQ(f->nb_keys_removed, c.removed) << c.t;
    } else {
      EXPECT_EQ(f->nb_keys_removed, multiple);
      EXPECT_EQ(total, singles) << "only single-position keys survive";
    }
  }
}

// A strand keeps its key tables from pass to pass: an index built after
// others (larger, smaller, of another pattern in the same place) holds what
// an index built in new tables holds, trimmed keys included.
TEST_F(KeyListTest, ReusedTablesGiveTheIndexOfNewOnes) {
  gp.gp_trim = 0.5;
  const std::vector<std::string> records = {RandomDNA(20000, 3, 0, 0), RandomDNA(300, 4, 0, 0),
                                            RandomDNA(5000, 5, 0.3, 0) + std::string(400, 'A'), RandomDNA(40, 6, 0, 0)};
  for (const char *pattern : {"##@#-##-#@#", "###-#@-##@##", "##@#-##-#@#"}) {
    SetPatterns({pattern});
    for (const std::string &record : records) {
      const auto codes = Codes(record);
      Index reused;
      Build(&reused, codes);
      const int64_t removed = f->nb_keys_removed;
      feature *fresh_record = nullptr;
      InitFeature(&fresh_record);
      {
        Index fresh;
        fresh.n = 1 << gp.bitweight[0];
        CreateKeyList(codes.data(), static_cast<int>(codes.size()), 0, fresh_record, &fresh.kl);
        EXPECT_EQ(reused.kl.total, fresh.kl.total) << pattern << " " << record.size();
        for (int key = 0; key < reused.n; ++key)
          ASSERT_EQ(reused.Positions(key), fresh.Positions(key)) << pattern << " " << record.size() << " key " << key;
        EXPECT_EQ(fresh_record->nb_keys_removed, removed);
      }
      FreeFeature(fresh_record);
      f->nb_keys_removed = 0;
    }
  }
}

TEST_F(KeyListTest, SequenceShorterThanSpanGivesEmptyIndex) {
  Index index;
  Build(&index, Codes("ACGTACGTAC"));
  EXPECT_EQ(index.kl.total, 0);
}

// The keys met in buckets give every key the run its table gives: the same
// windows in the same order, the same keys masked as low-complexity words
// and trimmed as over-represented, for light, default and heavy patterns,
// records of runs of one or two bases, and a trim that cuts.
TEST_F(KeyListTest, BucketsGiveTheRunsOfTheTable) {
  // (the tables of the heaviest, 2^22 keys, are what a record of a million
  // windows would have)
  const std::vector<std::string> patterns = {"######", "###-#@-##@##", "#@#-##@", "#####-######",
                                             "##@#@#-#@##", std::string(1, '#').append(34, '-').append("@#")};
  const std::vector<std::string> records = {RandomDNA(8000, 11, 0.01, 0),
                                            RandomDNA(3000, 12) + std::string(500, 'A') +
                                                [] {
                                                  std::string s;
                                                  for (int i = 0; i < 600; ++i) s += "ACAAC"[i % 5];
                                                  return s;
                                                }() +
                                                RandomDNA(3000, 13),
                                            RandomDNA(30, 14)};
  for (double trim : {0.001, 2.0}) {
    for (const std::string &p : patterns) {
      FreshParameters();
      gp.gp_trim = trim;
      SetPatterns({p});
      for (const std::string &record : records) {
        // windows repeated many times, for the trim to meet
        const std::string text = record + record.substr(0, record.size() / 3) + record.substr(0, 200);
        const auto codes = Codes(text);
        const int len = static_cast<int>(codes.size());
        KeyList table{}, buckets{};
        key_index_way = KeyIndexWay::kTable;
        CreateKeyList(codes.data(), len, 0, f, &table);
        const int64_t table_removed = f->nb_keys_removed;
        f->nb_keys_removed = 0;
        key_index_way = KeyIndexWay::kBuckets;
        feature *other = nullptr;
        InitFeature(&other);
        CreateKeyList(codes.data(), len, 0, other, &buckets);
        key_index_way = KeyIndexWay::kChosen;
        ASSERT_TRUE(table.first && !buckets.first);
        EXPECT_EQ(buckets.total, table.total) << p << " " << text.size();
        EXPECT_EQ(other->nb_keys_removed, table_removed) << p;
        for (int y = 0; y + gp.span[0] <= len; ++y) {
          uint64_t key;
          if (!WideSeedKey(0, codes.data(), y, &key)) continue;
          const int *a = table.listcompress + KeyRun(table, key);
          const int *b = buckets.listcompress + KeyRun(buckets, key);
          ASSERT_EQ(std::vector<int>(a, a + a[-1]), std::vector<int>(b, b + b[-1])) << p << " window " << y;
        }
        DeleteKeyList(&table);
        DeleteKeyList(&buckets);
        FreeFeature(other);
        f->nb_keys_removed = 0;
      }
    }
  }
}

// Keys past 32 bits, up to 64: each window filed under its whole key.
TEST_F(KeyListTest, WideKeysFileEveryWindow) {
  for (const std::string &p : {std::string(20, '#'), std::string(32, '#'), std::string("##@##@").append(20, '#').append("-##")}) {
    FreshParameters();
    gp.gp_trim = 0;
    SetPatterns({p});
    const auto codes = Codes(RandomDNA(4000, 21, 0.01) + RandomDNA(1000, 22).substr(0, 500) + RandomDNA(1000, 22));
    Index index;
    CreateKeyList(codes.data(), static_cast<int>(codes.size()), 0, f, &index.kl);
    std::map<uint64_t, std::vector<int>> expected;
    for (int y = 0; y + gp.span[0] <= static_cast<int>(codes.size()); ++y) {
      uint64_t key;
      if (WideSeedKey(0, codes.data(), y, &key)) expected[key].push_back(y + gp.span[0]);
    }
    int total = 0;
    for (const auto &[key, positions] : expected) {
      const int *run = index.kl.listcompress + KeyRun(index.kl, key);
      EXPECT_EQ(std::vector<int>(run, run + run[-1]), positions) << p;
      total += static_cast<int>(positions.size());
    }
    EXPECT_EQ(index.kl.total, total);
    EXPECT_GT(expected.size(), 4000u);
  }
}
