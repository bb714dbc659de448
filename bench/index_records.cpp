// Start-up cost of a pass over a small record: the seed index of each default
// pattern and the diagonal tables, built and given back for 10^4 records of
// 30 to 300 bp in turn by one strand. Prints microseconds per record; the
// tables of 2^bitweight entries stay with the strand, so this follows the
// record length, not the key space.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/feature.h"
#include "core/params.h"
#include "seeds/chaining.h"
#include "seeds/seeds.h"
#include "testutil.h"

int main(int argc, char **argv) {
  const int records = argc > 1 ? atoi(argv[1]) : 10000;
  if (records < 1) {
    fprintf(stderr, "usage: bench_index_records [records]\n");
    return 1;
  }
  FreshParameters();
  InitMotifs();
  DefaultReach();
  feature *f = nullptr;
  InitFeature(&f);

  std::mt19937 rng(2026);
  std::vector<std::vector<unsigned char>> sequences(static_cast<size_t>(records));
  for (auto &s : sequences) {
    s.resize(30 + rng() % 271);
    for (auto &c : s) c = static_cast<unsigned char>(rng() & 3);
  }
  long long stored = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const auto &s : sequences) {
    KeyList index[2];
    for (int k = 0; k < gp.nb_motifs; ++k) {
      CreateKeyList(s.data(), static_cast<int>(s.size()), k, f, &index[k]);
      stored += index[k].total;
    }
    HitContext c{};
    c.kind = SCAN_SET;
    c.f = f;
    BorrowDiagonalTables(&c, KeptDiagonalTables(f), static_cast<int>(s.size()));
    ReturnDiagonalTables(&c, KeptDiagonalTables(f));
    for (int k = 0; k < gp.nb_motifs; ++k) DeleteKeyList(&index[k]);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%d records of 30-300 bp, %lld positions indexed\n", records, stored);
  printf("%.2f us per record (two patterns of 18 bits and the diagonal tables)\n", seconds / records * 1e6);
  return 0;
}
