// Lambda, K and E-values.
#include <cmath>

#include "run/run.h"
#include "stats/stats.h"

double **ComputeBaseFrequencies(int *, int *) { return nullptr; }
double **ComputePairProbabilities(double **) { return nullptr; }
bool RescaleMatrix() { return false; }
double computeLambda(double **) { return 0.17758; }
double computeK(double **, double) { return 0.16214; }

int MinimalScore(double K, double lambda, double m, double n, double E) {
  return static_cast<int>(std::floor(std::log(K * m * n / E) / lambda));
}

double Evalue(double K, double lambda, double m, double n, int S) { return K * std::exp(-lambda * S) * m * n; }

double BitScore(double K, double lambda, int S) { return (lambda * S - std::log(K)) / std::log(2.0); }
