// Trinucleotide statistics.
#include <cmath>

#include "run/run.h"
#include "stats/stats.h"

double **computeWordMutationProbabilities(const int *, const int *) { return nullptr; }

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

double TripletMutualInformation(const int *) { return 0; }

double TripletMutationProbability(int a, int b, int c) {
  int n = a + b + c;
  double p = 1.0;
  for (int j = 1; j <= n; ++j) p *= j / 3.0;
  for (int j = 2; j <= a; ++j) p /= j;
  for (int j = 2; j <= b; ++j) p /= j;
  for (int j = 2; j <= c; ++j) p /= j;
  return p;
}
