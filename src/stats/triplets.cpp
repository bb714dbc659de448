// Trinucleotide statistics of an alignment: entropy, mutual information and
// the spread of mismatches over the three codon positions.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/process.h"
#include "core/params.h"
#include "stats/stats.h"

double **computeWordMutationProbabilities(const int *counts1, const int *counts2) {
  double **probabilities = quon_alloc<double *>(64, "probabilities", "computeWordMutationProbabilities");
  double *prtable = quon_alloc<double>(4096, "prtable", "computeWordMutationProbabilities");
  uint32_t T1 = 0, T2 = 0;
  for (int a = 0; a < 64; ++a) {
    T1 += static_cast<uint32_t>(counts1[a]);
    T2 += static_cast<uint32_t>(counts2[a]);
  }
  // A set too short to hold a trinucleotide gives no probabilities: the
  // table is left at 0 rather than filled with 0/0.
  const double product = static_cast<double>(T1) * static_cast<double>(T2);
  const double scale = product > 0 ? 1 / product : 0;
  for (int a = 0; a < 64; ++a) {
    probabilities[a] = prtable + 64 * a;
    for (int b = 0; b < 64; ++b) probabilities[a][b] = counts1[a] * static_cast<double>(counts2[b]) * scale;
  }
  return probabilities;
}

double TripletEntropy(const int *counts) {
  double n = 0;
  for (int i = 0; i < 64; ++i) n += counts[i];
  if (n == 0) return 0;
  double h = 0;
  for (int i = 0; i < 64; ++i) {
    if (counts[i] == 0) continue;
    double p = counts[i] / n;
    h -= p * std::log(p);
  }
  return h / std::log(2.0);
}

double TripletMutualInformation(const int *pair_counts) {
  double n = 0;
  for (int i = 0; i < 4096; ++i) n += pair_counts[i];
  if (n == 0) return 0;
  double **probabilities = gv.gv_word_probabilities;
  double sum = 0;
  for (int i = 0; i < 4096; ++i) {
    if (pair_counts[i] == 0) continue;
    int a = i / 64, b = i % 64;
    double e = a == b ? pair_counts[i] / n : probabilities[a][b];
    // A pair that the sets' counts give no probability (a set without any
    // trinucleotide, or a trinucleotide absent from it) adds nothing, as
    // e ln e does in the limit, instead of making the sum NaN.
    if (e > 0) sum += e * std::log(e);
  }
  return sum / std::log(2.0);
}

double TripletMutualInformationOfCells(const int *pair_counts, int *cells, int count) {
  // Past a few hundred cells the plain walk over the table is the cheaper.
  if (count > 512) return TripletMutualInformation(pair_counts);
  if (count == 0) return 0;
  // The terms are added in the order of the table, as the plain walk adds
  // them, so that the sum comes out the same to the last bit; the counts are
  // whole numbers, whose double sum is exact in any order.
  std::sort(cells, cells + count);
  double n = 0;
  for (int k = 0; k < count; ++k) n += pair_counts[cells[k]];
  double **probabilities = gv.gv_word_probabilities;
  double sum = 0;
  for (int k = 0; k < count; ++k) {
    const int i = cells[k];
    const int a = i / 64, b = i % 64;
    const double e = a == b ? pair_counts[i] / n : probabilities[a][b];
    if (e > 0) sum += e * std::log(e);
  }
  return sum / std::log(2.0);
}

double TripletMutationProbability(int a, int b, int c) {
  int n = a + b + c;
  double p = 1.0;
  for (int j = 1; j <= n; ++j) p *= j / 3.0;
  for (int j = 2; j <= a; ++j) p /= j;
  for (int j = 2; j <= b; ++j) p /= j;
  for (int j = 2; j <= c; ++j) p /= j;
  return p;
}
