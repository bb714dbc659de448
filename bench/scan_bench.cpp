// Speed of the seed scan: a random indexed record of 1 Mbp against 4 Mbp of
// random records holding planted copies of query segments (10% point
// mutations), default patterns and hit criterion. Prints nanoseconds per
// scanned base, with the counters that show how much work the scan did.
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
  // arguments: indexed length (at least 10000), hit criterion (1 or 2)
  const int query_length = argc > 1 ? atoi(argv[1]) : 1000000;
  const int criterion = argc > 2 ? atoi(argv[2]) : 2;
  if (query_length < 10000 || (criterion != 1 && criterion != 2)) {
    fprintf(stderr, "usage: bench_scan [indexed length >= 10000 [criterion 1|2]]\n");
    return 1;
  }
  const int records = 4, record_length = 1000000;

  FreshParameters();
  InitMotifs();
  DefaultReach();
  initialise_deltashift();
  gp.gp_nbs = 1;
  gp.gp_hitcriterion = criterion;

  std::mt19937 rng(2026);
  std::vector<unsigned char> query(static_cast<size_t>(query_length));
  for (auto &c : query) c = static_cast<unsigned char>(rng() & 3);
  std::vector<unsigned char> scanned(static_cast<size_t>(records) * record_length);
  for (auto &c : scanned) c = static_cast<unsigned char>(rng() & 3);
  // 200 planted segments of 500 to 5000 bases per record
  int planted = 0;
  for (int r = 0; r < records; ++r) {
    for (int k = 0; k < 200; ++k) {
      const int len = 500 + static_cast<int>(rng() % 4500);
      const int from = static_cast<int>(rng() % static_cast<unsigned>(query_length - len));
      const int to = r * record_length + static_cast<int>(rng() % static_cast<unsigned>(record_length - len));
      for (int i = 0; i < len; ++i) {
        unsigned char c = query[static_cast<size_t>(from + i)];
        if (rng() % 10 == 0) c = static_cast<unsigned char>(rng() & 3);
        scanned[static_cast<size_t>(to + i)] = c;
      }
      planted += len;
    }
  }
  std::vector<int> sizes(records, record_length), starts(records);
  for (int r = 0; r < records; ++r) starts[r] = r * record_length;

  feature *f;
  InitFeature(&f);
  f->dots_printed = 0;
  // With criterion 1 a lone hit is kept when its extension passes a score
  // a planted segment reaches and random sequence rarely does.
  f->min_score = criterion == 1 ? 60 : 1 << 30;
  const auto t0 = std::chrono::steady_clock::now();
  Assemble(query.data(), query_length, scanned.data(), records * record_length, records, nullptr, sizes.data(),
           starts.data(), f);
  const auto t1 = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
  const double scanned_bases = static_cast<double>(records) * record_length;
  fprintf(stderr, "\n");
  printf("indexed %d bp, scanned %.0f bp (%d planted)\n", query_length, scanned_bases, planted);
  printf("hits %ld, chains %ld, keys removed %ld, single-hit tests %ld, kept %ld\n", (long)f->nb_single_hit,
         (long)f->nb_chains_built, (long)f->nb_keys_removed, (long)f->nb_single_hit_tests,
         (long)f->nb_single_hit_ext);
  printf("pre-proc. %.3f s, hits %.3f s\n", (double)f->time_preproc / CLOCKS_PER_SEC,
         (double)f->time_hits / CLOCKS_PER_SEC);
  printf("%.2f ns per scanned base\n", ns / scanned_bases);
  return 0;
}
