// Speed of the passes through the index of the second set: an AT-rich random
// set of 2.8 Mbp (one record, like a bacterial genome) and first-file records
// cut from it with 1% point mutations, of the lengths of an assembly's
// contigs: a few long ones, many short. Every record is run through the
// index on the forward strand, a number of rounds; prints the best round's
// nanoseconds per hit, with the counters that show how much work was done.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/feature.h"
#include "core/params.h"
#include "seeds/seeds.h"
#include "testutil.h"

int main(int argc, char **argv) {
  // arguments: rounds, criterion (1 or 2)
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  const int criterion = argc > 2 ? atoi(argv[2]) : 2;
  if (rounds < 1 || (criterion != 1 && criterion != 2)) {
    fprintf(stderr, "usage: bench_setindex [rounds [criterion 1|2]]\n");
    return 1;
  }
  FreshParameters();
  InitMotifs();
  DefaultReach();
  initialise_deltashift();
  gp.gp_nbs = 1;  // the progress dots of one record
  gp.gp_hitcriterion = criterion;

  std::mt19937 rng(2026);
  // A and T twice as frequent as C and G, as in a genome of 33% GC: the keys
  // are met unevenly, and some of them very often.
  auto base = [&] {
    const unsigned x = rng() % 6;
    return static_cast<unsigned char>(x < 2 ? 0 : x < 3 ? 1 : x < 4 ? 2 : 3);
  };
  const int set_length = 2800000;
  std::vector<unsigned char> set(set_length);
  for (auto &c : set) c = base();
  int sizes[1] = {set_length}, starts[1] = {0};
  const SetIndex *index = CreateSetIndex(set.data(), set_length, 1, sizes, starts);
  gv.gv_set_index = index;

  std::vector<int> lengths = {190000, 120000, 80000, 60000, 40000, 40000, 25000, 25000, 12000, 8000};
  for (int i = 0; i < 60; ++i) lengths.push_back(300 + static_cast<int>(rng() % 4000));
  std::vector<std::vector<unsigned char>> records;
  long long bases = 0;
  for (int len : lengths) {
    const int from = static_cast<int>(rng() % static_cast<unsigned>(set_length - len));
    std::vector<unsigned char> r(set.begin() + from, set.begin() + from + len);
    for (auto &c : r)
      if (rng() % 100 == 0) c = base();
    records.push_back(std::move(r));
    bases += len;
  }

  feature *f;
  InitFeature(&f);
  f->min_score = criterion == 1 ? 60 : 1 << 30;
  double best = 1e300, best_hits = 1e300;
  long hits = 0, chains = 0;
  for (int round = 0; round < rounds; ++round) {
    ClearStrandCounters(f);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t r = 0; r < records.size(); ++r) {
      f->query_chunk = static_cast<int>(r);
      f->dots_printed = 0;
      AssembleIndexed(index, records[r].data(), static_cast<int>(records[r].size()), f);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ns);
    SettleTime(f);
    best_hits = std::min(best_hits, static_cast<double>(f->time_hits) / CLOCKS_PER_SEC * 1e9);

    hits = f->nb_single_hit;
    chains = f->nb_chains_built;
  }
  fprintf(stderr, "\n");
  printf("%zu records, %lld bp, against %d bp; hits %ld, chains %ld\n", records.size(), bases, set_length, hits,
         chains);
  printf("best of %d rounds: %.3f s in all, %.2f ns per hit; the hits' stage %.3f s, %.2f ns per hit\n", rounds,
         best / 1e9, best / static_cast<double>(hits), best_hits / 1e9, best_hits / static_cast<double>(hits));
  return 0;
}
