// Speed of the gapped extension on random sequences, the workload of the
// alignment stage on unrelated genomes: bridges between tuples up to rho
// apart on diagonals up to delta apart, exact and quick end extensions with
// full room, each also within one sequence (a record compared with itself).
// Prints nanoseconds per call and a checksum of every result, so that two
// builds can be compared for speed and for equal results.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "align/align.h"
#include "core/feature.h"
#include "core/params.h"
#include "sort/sort.h"
#include "testutil.h"

namespace {

struct Job {
  int p1, p2, len1, len2, c;
};

uint64_t Mix(uint64_t h, long v) { return (h ^ static_cast<uint64_t>(v)) * 0x100000001b3ULL; }

template <typename Fn>
void Time(const char *name, const std::vector<Job> &jobs, int rounds, Fn fn) {
  uint64_t sum = 0xcbf29ce484222325ULL;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const Job &j : jobs) sum = fn(j, sum);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  printf("%-22s %8.1f ns/call  checksum %016llx\n", name, ns / (static_cast<double>(jobs.size()) * rounds),
         static_cast<unsigned long long>(sum));
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 200000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  if (count < 1 || rounds < 1) {
    fprintf(stderr, "usage: bench_align [calls >= 1 [rounds >= 1]]\n");
    return 1;
  }
  ResetParameters();
  ResolveSortKeys();
  gp.gp_subst_matrix = int_directtable(32, 32);
  ComputeSubstitutionMatrix();
  MakeRunScoreBytes();
  DefaultReach();

  const int n = 2000000;
  std::mt19937 rng(2026);
  std::vector<unsigned char> s1(n), s2(n);
  for (auto &c : s1) c = static_cast<unsigned char>(rng() & 3);
  for (auto &c : s2) c = static_cast<unsigned char>(rng() & 3);
  // a tenth of the pairs are related (15% point mutations), so that some
  // bridges and extensions run long
  for (int k = 0; k < n / 10000; ++k) {
    const int at = static_cast<int>(rng() % (n - 2000));
    for (int i = 0; i < 1000; ++i) s2[at + i] = (rng() % 100 < 15) ? static_cast<unsigned char>(rng() & 3) : s1[at + i];
  }

  std::vector<Job> bridges, ends, self_bridges, self_ends;
  for (int k = 0; k < count; ++k) {
    const int g1 = static_cast<int>(rng() % 136);
    const int g2 = std::max(0, g1 + static_cast<int>(rng() % 13) - 6);
    const int c = 55 + static_cast<int>(rng() % 40);
    const int p1 = 200 + static_cast<int>(rng() % (n - 400));
    const int p2 = (k % 10 == 0) ? p1 + static_cast<int>(rng() % 7) - 3 : 200 + static_cast<int>(rng() % (n - 400));
    bridges.push_back({p1, p2, g1, g2, c});
    ends.push_back({p1, p2, 142, 142, 25});
    const int q2 = p1 + 1 + static_cast<int>(rng() % 20);
    self_bridges.push_back({p1, q2, g1, g2, c});
    self_ends.push_back({p1, q2, 142, 142, 25});
  }

  feature *f;
  InitFeature(&f);
  const unsigned char *a = s1.data(), *b = s2.data();
  auto bridge = [&](const unsigned char *x, const unsigned char *y) {
    return [=](const Job &j, uint64_t h) { return Mix(h, BridgeTuples(x, j.p1, j.len1, y, j.p2, j.len2, j.c, f)); };
  };
  auto extension = [&](auto fn, const unsigned char *x, const unsigned char *y) {
    return [=](const Job &j, uint64_t h) {
      int best = 0, q1 = j.p1, q2 = j.p2;
      fn(x, j.p1, j.len1, y, j.p2, j.len2, j.c, &best, &q1, &q2, f);
      return Mix(Mix(Mix(h, best), q1), q2);
    };
  };
  Time("BridgeTuples", bridges, rounds, bridge(a, b));
  Time("BridgeTuples self", self_bridges, rounds, bridge(a, a));
  Time("ExtendRight", ends, rounds, extension(ExtendRight, a, b));
  Time("ExtendLeft", ends, rounds, extension(ExtendLeft, a, b));
  Time("ExtendRight self", self_ends, rounds, extension(ExtendRight, a, a));
  Time("ExtendLeft self", self_ends, rounds, extension(ExtendLeft, a, a));
  Time("QuickExtendRight", ends, rounds, extension(QuickExtendRight, a, b));
  Time("QuickExtendLeft", ends, rounds, extension(QuickExtendLeft, a, b));
  Time("QuickExtendRight self", self_ends, rounds, extension(QuickExtendRight, a, a));
  Time("QuickExtendLeft self", self_ends, rounds, extension(QuickExtendLeft, a, a));
  return 0;
}
