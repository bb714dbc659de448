// Placeholder: trinucleotide statistics.
#include "run/run.h"
#include "stats/stats.h"

double **computeWordMutationProbabilities(const int *, const int *) { return nullptr; }
double TripletEntropy(const int *) { return 0; }
double TripletMutualInformation(const int *) { return 0; }
double TripletMutationProbability(int, int, int) { return 1; }
