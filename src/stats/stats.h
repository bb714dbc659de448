// Statistical model: composition, lambda, K, minimal scores, E-values and bit
// scores; rho and delta of the hit criterion; trinucleotide statistics.
#pragma once

#include <cstdint>

// Lambda, K and E-values.
double **ComputeBaseFrequencies(int *count1, int *count2);
double **ComputePairProbabilities(double **freq);
bool RescaleMatrix();
double computeLambda(double **pair);
double computeK(double **pair, double lambda);
int64_t MinimalScore(double K, double lambda, double m, double n, double E);
double Evalue(double K, double lambda, double m, double n, int64_t S);
double BitScore(double K, double lambda, int64_t S);

// Hit-criterion statistics.
// Largest rho accepted: the random walk of computeDelta costs about rho^2
// multiplications, so settings that need a longer reach are refused.
inline constexpr int QUON_RHO_MAX = 10000;
// Largest alpha of -a, in percent.
inline constexpr int QUON_ALPHA_MAX_PERCENT = 99;
int waiting_time_distrib_2(double p, int k, double alpha);
double *randomwalk_probability_of_pos3(double x, int r);
int computeDelta(double x, int rho, double alpha);
double ipow(double x, int n);

// Trinucleotide statistics.
double **computeWordMutationProbabilities(const int *counts1, const int *counts2);
double TripletEntropy(const int *counts);
double TripletMutualInformation(const int *pair_counts);
// The same from the `count` cells of the table that are not 0, listed in any
// order in `cells` (which it sorts): the same value to the bit, without a
// walk over the 4096 cells for a short alignment.
double TripletMutualInformationOfCells(const int *pair_counts, int *cells, int count);
double TripletMutationProbability(int a, int b, int c);
