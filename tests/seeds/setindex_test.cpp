// The second set met through its index must be the very run of the scan:
// every pass, with every option that reaches the hits, gives the same
// alignments, counters, warnings and dots both ways.
#include <cstring>
#include <functional>
#include <iterator>

#include "seed_fixture.h"

#include <sstream>

#include "plant.h"
#include "seeds/chaining.h"
#include "sequence/sequence.h"

namespace {

// A copy of `s` with about `rate` of its bases substituted and a few short
// indels, so that chains cross gaps and stop.
std::string Mutate(const std::string &s, unsigned seed, double rate) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string out;
  for (char c : s) {
    const double x = u(rng);
    if (x < rate)
      out.push_back("ACGT"[rng() & 3]);
    else if (x < rate + 0.004)
      continue;
    else if (x < rate + 0.008)
      out += {c, "ACGT"[rng() & 3]};
    else
      out.push_back(c);
  }
  return out;
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(c));
  return s;
}

struct Set {
  std::vector<std::string> records;
  std::vector<unsigned char> codes;
  std::vector<int> sizes, starts;
  void Close() {
    codes.clear();
    sizes.clear();
    starts.clear();
    for (const std::string &r : records) {
      starts.push_back(static_cast<int>(codes.size()));
      sizes.push_back(static_cast<int>(r.size()));
      for (unsigned char c : Codes(r)) codes.push_back(c);
    }
  }
  int size() const { return static_cast<int>(codes.size()); }
};

// The second set: records long enough to pass several flushes at 16384 with
// chains open across them, one shorter than any span, one without homology;
// the first set: records made of mutated, reversed and lowercased pieces of
// the second, and repeats of their own for the one-file runs.
void MakeSets(Set *first, Set *second) {
  const std::string a = RandomDNA(40000, 101, 0.002), b = RandomDNA(9000, 102), c = RandomDNA(3000, 103);
  // A word ending one record and starting the next, held twice by a query
  // record 2000 bases apart: the two records' hits share a diagonal, which
  // only the reset between records keeps apart.
  const std::string word = RandomDNA(40, 117);
  second->records = {a, "ACGTA", b, c, RandomDNA(2000, 104), RandomDNA(2000, 118) + word, word + RandomDNA(1000, 119)};
  const std::string q0 = RandomDNA(300, 105) + Mutate(a.substr(15500, 2500), 106, 0.08) + RandomDNA(200, 107) +
                         ReverseComplement(Mutate(b.substr(1000, 1500), 108, 0.12)) +
                         Lower(a.substr(32000, 1200)) + Mutate(a.substr(32600, 700), 109, 0.05);
  const std::string q1 = Mutate(c, 110, 0.15) + Mutate(a.substr(16000, 900), 111, 0.2) + RandomDNA(400, 112);
  const std::string unit = RandomDNA(600, 113);
  const std::string q2 = unit + Mutate(unit, 114, 0.05) + RandomDNA(100, 115) + ReverseComplement(unit) +
                         Mutate(b.substr(7000, 1800), 116, 0.1);
  // Two words 128 bases apart, repeated with other bases between them: in
  // the copy, the second word's first hit finds the first word's last hit
  // on its diagonal between pos - rho and off - rho, where a record meeting
  // itself does not test a lone hit and one meeting another record does.
  const std::string w1 = RandomDNA(20, 123), w2 = RandomDNA(20, 124);
  const std::string q3 = RandomDNA(300, 120) + word + RandomDNA(1960, 121) + word + RandomDNA(300, 122) + w1 +
                         RandomDNA(128, 125) + w2 + RandomDNA(500, 126) + w1 + RandomDNA(128, 127) + w2;
  first->records = {q0, q1, q2, q3};
  first->Close();
  second->Close();
}

struct Case {
  const char *name;
  std::function<void()> options;
};

struct SetIndexTest : SeedTest {
  Set first, second;
  int passes_with_alignments = 0;
  // One work record for pass after pass, as a worker has: its kept tables
  // and buffers must serve a pass of any size as new ones would.
  feature *kept = nullptr;
  int kept_passes = 0;

  void SetUp() override {
    SeedTest::SetUp();
    MakeSets(&first, &second);
    InitFeature(&kept);
    kept_passes = 0;
  }
  void TearDown() override {
    key_index_way = KeyIndexWay::kChosen;
    tuple_slots_always = false;
    if (kept) FreeFeature(kept);
    kept = nullptr;
    free(gv.gv_dots);
    ResetRunRecord();
    SeedTest::TearDown();
  }

  // Everything a pass leaves behind: its alignments with their tuples, its
  // counters, its threshold and what it wrote to standard error.
  struct Outcome {
    std::string text;
    int alignments = 0;
  };
  // With `held_hits` the pass goes through the index directly, cut into
  // stretches of that many hits, and blocks of more than `block_hits` send
  // it to the scan; with `reused`, in that work record.
  Outcome RunPass(const SetIndex *index, const Set &against, const unsigned char *query, int length, int record,
                  int reverse, int min_score, size_t held_hits = 0, feature *reused = nullptr,
                  size_t block_hits = SET_INDEX_BLOCK_HITS) {
    gv.gv_set_index = index;
    feature *g = reused;
    if (g) {
      ClearStrandCounters(g);
      memset(g->MAcount, 0, 32 * sizeof(int));
      g->MA_head = g->MA_tail = nullptr;
    } else {
      InitFeature(&g);
    }
    g->reverse = reverse;
    g->query_data = const_cast<unsigned char *>(query);
    g->query_size = length;
    g->query_chunk = record;
    g->min_score = min_score;
    g->dots_printed = 0;
    ::testing::internal::CaptureStderr();
    if (!held_hits || !AssembleIndexed(index, query, length, g, held_hits, block_hits))
      Assemble(query, length, against.codes.data(), against.size(), static_cast<int>(against.sizes.size()), nullptr,
               against.sizes.data(), against.starts.data(), g);
    Outcome o;
    o.text = ::testing::internal::GetCapturedStderr();
    char line[512];
    snprintf(line, sizeof line, "\nhits %lld tests %lld ext %lld chains %lld tested %lld keys %lld min %lld chunk %d dots %d\n",
             (long long)g->nb_single_hit, (long long)g->nb_single_hit_tests, (long long)g->nb_single_hit_ext,
             (long long)g->nb_chains_built, (long long)g->nb_align_tested, (long long)g->nb_keys_removed,
             (long long)g->min_score, g->scan_chunk, g->dots_printed);
    o.text += line;
    for (const MA *ma = g->MA_head; ma; ma = ma->next) {
      ++o.alignments;
      snprintf(line, sizeof line, "MA %d %d %d %d %lld %d %d |", ma->left1, ma->left2, ma->right1, ma->right2,
               (long long)ma->score, ma->chunk2, ma->reverse);
      o.text += line;
      for (const tuple *t = ma->tuples; t; t = t->next) {
        snprintf(line, sizeof line, " %d/%d/%d", t->end2, t->diag, t->size);
        o.text += line;
      }
      o.text += "\n";
    }
    if (reused) {
      for (MA *ma = g->MA_head; ma;) {
        MA *next = ma->next;
        FreeMA(ma);
        ma = next;
      }
      g->MA_head = g->MA_tail = nullptr;
    } else {
      FreeFeature(g);
    }
    gv.gv_set_index = nullptr;
    return o;
  }

  // Every record of the first set on both strands against `against`, scanned
  // and through the index.
  void Compare(const Set &against, bool own_file, int min_score) {
    gv.gv_nbfiles = own_file ? 1 : 2;
    gv.gv_data[0] = data{};
    gv.gv_data[0].data = const_cast<unsigned char *>(first.codes.data());
    free(gv.gv_dots);
    gv.gv_dots = ComputeDotsTable(static_cast<int>(first.sizes.size()), first.sizes.data());
    const SetIndex *index = CreateSetIndex(against.codes.data(), against.size(), static_cast<int>(against.sizes.size()),
                                           against.sizes.data(), against.starts.data());
    ASSERT_TRUE(SetIndexCovers(index, against.codes.data(), against.size(), static_cast<int>(against.sizes.size()),
                               against.starts.data()));
    unsigned char *rev = nullptr;
    CreateDataReverseComplement(first.codes.data(), first.size(), static_cast<int>(first.sizes.size()),
                                first.sizes.data(), first.starts.data(), &rev);
    for (size_t r = 0; r < first.sizes.size(); ++r) {
      for (int reverse : {0, 1}) {
        const unsigned char *query = (reverse ? rev : first.codes.data()) + first.starts[r];
        const Outcome scanned = RunPass(nullptr, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score);
        const Outcome indexed = RunPass(index, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score);
        const Outcome cut = RunPass(index, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score, 300);
        // one hit held: every block of the set is a stretch of its own, and
        // a key's windows are taken up again at each
        const Outcome blockwise = RunPass(index, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score, 1);
        // every other pass of the kept record is cut, so that its buffers
        // serve passes of one stretch and of many in turn
        const size_t held = kept_passes++ % 2 ? 300 : SET_INDEX_HELD_HITS;
        const Outcome reused =
            RunPass(index, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score, held, kept);
        // a block holding more than 50 hits sends the pass to the scan, in
        // the work record the index began with
        const Outcome scan_instead =
            RunPass(index, against, query, first.sizes[r], static_cast<int>(r), reverse, min_score, 300, kept, 50);
        const std::string where =
            "record " + std::to_string(r) + (reverse ? " reverse" : " forward") + (own_file ? ", one file" : ", two files");
        EXPECT_EQ(scanned.text, indexed.text) << where;
        EXPECT_EQ(scanned.text, cut.text) << where << ", stretches of 300 hits";
        EXPECT_EQ(scanned.text, blockwise.text) << where << ", a block at a time";
        EXPECT_EQ(scanned.text, reused.text) << where << ", one work record for every pass";
        EXPECT_EQ(scanned.text, scan_instead.text) << where << ", too many hits a block";
        passes_with_alignments += scanned.alignments > 0;
      }
    }
    free(rev);
    DeleteSetIndex(index);
  }
};

}  // namespace

// With the default patterns the shorter query records find their shared keys
// through their own list of keys and the longest one by walking the key
// space; with the light patterns every record walks it. Each set of options
// is a test of its own: a run compares some forty passes both ways, which
// takes minutes under the thread checker.
const Case kRunCases[] = {
    {"defaults", [] {}},
    {"-c 1", [] { gp.gp_hitcriterion = 1; }},
    {"-O 2", [] { gp.gp_nbO = 2; }},
    {"-c 1 -O 1", [] {
       gp.gp_hitcriterion = 1;
       gp.gp_nbO = 1;
     }},
    {"-l", [] {
       gp.gp_lowercase = 1;
       for (int c = 16; c < 32; ++c) gp_masked[c] = 1;
     }},
    {"-t 2 and light patterns", [] {
       gp.gp_trim = 2;
       SetPatterns({"##@#-#@##", "#@-##-#@##@"});
     }},
    {"own patterns, one past the key register", [] {
       SetPatterns({"##@#-#@##@#", "#@-##-#@##@#", "###-####", "##@#" + std::string(30, '-') + "#@##-##"});
     }},
    {"-T 0", [] { gp.gp_tandems = 0; }},
    {"-T 400", [] { gp.gp_tandems = 400; }},
    // the record's and the set's keys met in buckets, and patterns heavy
    // enough that they are met so whatever is asked, keys past 32 bits too
    {"keys in buckets", [] { key_index_way = KeyIndexWay::kBuckets; }},
    {"keys in buckets, -c 1 -O 2", [] {
       key_index_way = KeyIndexWay::kBuckets;
       gp.gp_hitcriterion = 1;
       gp.gp_nbO = 2;
     }},
    {"tuples in slots", [] { tuple_slots_always = true; }},
    {"tuples in slots, -c 1", [] {
       tuple_slots_always = true;
       gp.gp_hitcriterion = 1;
     }},
    {"heavy and wide patterns", [] {
       SetPatterns({"###########", "##@##@##-##@##@#", std::string(17, '#'), "#@#@#" + std::string(20, '-') + "#########@"});
     }},
};

struct SetIndexRun : SetIndexTest, ::testing::WithParamInterface<int> {};

TEST_P(SetIndexRun, SameRunAsTheScan) {
  const Case &c = kRunCases[GetParam()];
  SCOPED_TRACE(c.name);
  gp.gp_nbs = 0;
  gp.gp_reverse = 2;
  c.options();
  passes_with_alignments = 0;
  Compare(second, false, 25);
  Compare(first, true, 25);
  EXPECT_GT(passes_with_alignments, 4);
}

INSTANTIATE_TEST_SUITE_P(SetIndexTest, SetIndexRun,
                         ::testing::Range(0, static_cast<int>(std::size(kRunCases))));

// With more threads than patterns every pattern is indexed by all threads at
// once; the index must hold the very windows, in the very order, of the
// index made a pattern a thread. Thread counts past the key space of the
// light patterns leave shares of keys empty; more threads than positions
// leave shares of the set empty.
TEST_F(SetIndexTest, AllThreadsIndexAsOneAPattern) {
  const Case cases[] = {
      {"defaults", [] {}},
      {"light patterns", [] { SetPatterns({"##@#", "#@-##-#"}); }},
      {"own patterns, one past the key register", [] {
         SetPatterns({"##@#-#@##@#", "#@-##-#@##@#", "###-####", "##@#" + std::string(30, '-') + "#@##-##"});
       }},
      {"-l", [] {
         gp.gp_lowercase = 1;
         for (int c = 16; c < 32; ++c) gp_masked[c] = 1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.options();
    Set tiny;
    tiny.records = {"ACGTACGTAAC", "GG"};
    tiny.Close();
    for (const Set *set : {&second, &first, &tiny}) {
      index_team_threads = false;
      const SetIndex *one = CreateSetIndex(set->codes.data(), set->size(), static_cast<int>(set->sizes.size()),
                                           set->sizes.data(), set->starts.data());
      index_team_threads = true;
      for (int threads : {3, 7, 40}) {
        SCOPED_TRACE(threads);
        gp.gp_threads = threads;
        const SetIndex *all = CreateSetIndex(set->codes.data(), set->size(), static_cast<int>(set->sizes.size()),
                                             set->sizes.data(), set->starts.data());
        long long windows = 0;
        for (int k = 0; k < gp.nb_motifs; ++k) {
          for (int key = 0; key < (1 << gp.bitweight[k]); ++key) {
            int n1 = 0, n2 = 0;
            const int *w1 = SetIndexWindows(one, k, key, &n1);
            const int *w2 = SetIndexWindows(all, k, key, &n2);
            ASSERT_EQ(std::vector<int>(w1, w1 + n1), std::vector<int>(w2, w2 + n2)) << "pattern " << k << " key " << key;
            windows += n1;
          }
        }
        if (set != &tiny) {
          EXPECT_GT(windows, set->size());
        }
        DeleteSetIndex(all);
      }
      DeleteSetIndex(one);
    }
  }
  gp.gp_threads = 1;
}

// The estimate keeps the scan for a lone record, and for a set so small that
// walking the key tables again costs more than scanning it.
TEST_F(SetIndexTest, EstimateKeepsTheScanWhereItIsCheaper) {
  EXPECT_FALSE(SetIndexPays(2, 1, 5000000, 100000));
  EXPECT_TRUE(SetIndexPays(32, 16, 5000000, 100000));
  EXPECT_TRUE(SetIndexPays(2048, 1024, 5000000, 100000));
  EXPECT_FALSE(SetIndexPays(64, 32, 1000, 100000));
  EXPECT_FALSE(SetIndexPays(64, 32, 0, 100000));
  // short records whose heavy keys are met in buckets walk no key space
  SetPatterns({std::string(14, '#')});
  EXPECT_FALSE(SetIndexPays(8, 4, 2800000, 400000000));  // records of 100 Mbp: tables
  EXPECT_TRUE(SetIndexPays(8, 4, 2800000, 40000000));    // of 10 Mbp: buckets
}

// Whole runs with every index's keys in tables and with every index's keys
// in buckets (as far as the weights allow tables), and with every scan's
// tuples in slots: the same bytes and the same report, through the scan and
// through the set's index, on one thread and several.
TEST(KeyIndexWays, TablesAndBucketsGiveOneRun) {
  TempDir dir;
  plant::Pair pair = plant::MakePair(34, 6, 6000, 3, 12, 700, {0.02, 0.1, 0.2});
  const std::string first = dir.File("first.fa"), second = dir.File("second.fa");
  plant::WriteFasta(first, pair.first);
  plant::WriteFasta(second, pair.second);
  auto report = [](const std::string &err) {
    const size_t at = err.find("\n-------");
    std::string kept;
    std::stringstream lines(at == std::string::npos ? "" : err.substr(at));
    for (std::string line; std::getline(lines, line);)
      if (line.find("time") == std::string::npos) kept += line + "\n";
    return kept;
  };
  const std::vector<std::vector<std::string>> cases = {
      {"-d", "2"},
      {"-d", "2", "-p", "############", "-P", "1"},
      {"-d", "2", "-p", "##########@@,#@#@##-###@##", "-c", "1", "-P", "3"},
      {"-d", "2", "-p", "#############", "-m", "15", "-P", "2"},
  };
  for (const auto &options : cases) {
    for (const std::vector<std::string> &files : {std::vector<std::string>{first, second}, {second}}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), files.begin(), files.end());
      setenv("QUON_KEY_INDEX", "table", 1);
      const RunResult table = RunQuon(args);
      setenv("QUON_KEY_INDEX", "buckets", 1);
      const RunResult buckets = RunQuon(args);
      unsetenv("QUON_KEY_INDEX");
      setenv("QUON_TUPLE_SLOTS", "1", 1);
      const RunResult slots = RunQuon(args);
      unsetenv("QUON_TUPLE_SLOTS");
      const RunResult chosen = RunQuon(args);
      EXPECT_EQ(slots.out, table.out);
      EXPECT_EQ(report(slots.err), report(table.err));
      ASSERT_EQ(table.status, 0) << table.err;
      EXPECT_GT(table.out.size(), 200u);
      EXPECT_EQ(buckets.out, table.out) << options[options.size() - 1];
      EXPECT_EQ(report(buckets.err), report(table.err));
      EXPECT_EQ(chosen.out, table.out);
    }
  }
}
