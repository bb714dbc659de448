// Placeholder: lambda, K and E-values.
#include "run/run.h"
#include "stats/stats.h"

double **ComputeBaseFrequencies(int *, int *) { return nullptr; }
double **ComputePairProbabilities(double **) { return nullptr; }
bool RescaleMatrix() { return false; }
double computeLambda(double **) { return 0.17758; }
double computeK(double **, double) { return 0.16214; }
int MinimalScore(double, double, double, double, double) { return 0; }
double Evalue(double, double, double, double, int) { return 0; }
double BitScore(double, double, int) { return 0; }
