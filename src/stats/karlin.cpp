// Lambda, K and E-values: the Karlin-Altschul model of local alignment scores
// under the observed base composition.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/process.h"
#include "core/params.h"
#include "stats/stats.h"

namespace {

const char kLambdaMessage[] =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence bias "
    "...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C parameter\\n\" \" "
    "Example : -C 5,-4\\n\"";
const char kKTooLargeMessage[] =
    "* Error : \"compute K is not possible, because the scores given (-C parameter) are too large\\n\"";
const char kKExponentMessage[] = "* Error : \"compute K,  exponent is too large\\n\"";

[[noreturn]] void statistical_error(const char *message) {
  quon_start_line();
  std::fputs(message, stderr);
  std::fputs(" \n", stderr);
  quon_exit(1);
}

// Only the A, C, G, T block of the matrix enters the statistics.
inline int score(int i, int j) { return gp.gp_subst_matrix[i][j]; }

// Sum over the 16 pairs of P[i][j] * exp(lambda * s_ij).
double moment(double **pair, double lambda) {
  double sum = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += pair[i][j] * std::exp(lambda * score(i, j));
  return sum;
}

// A mismatch whose pair probability comes close to 0.99 gets a factor that
// tends to infinity (the logarithm of P + 0.01 tends to 0). Such a pair is in
// effect forbidden; its score saturates at a size whose sums still fit an int.
constexpr double kScoreLimit = 1048576;

int saturated_score(double value) {
  if (std::isnan(value)) return 0;
  if (value > kScoreLimit) return static_cast<int>(kScoreLimit);
  if (value < -kScoreLimit) return static_cast<int>(-kScoreLimit);
  return static_cast<int>(value);
}

void frequencies_of(int *count, double *freq) {
  uint32_t sum = 0;
  for (int b = 0; b < 4; ++b) sum += static_cast<uint32_t>(count[b]);
  // A set without any A, C, G or T is treated as uniform rather than giving
  // 0/0 frequencies.
  if (sum == 0) {
    for (int b = 0; b < 4; ++b) count[b] = 1;
    sum = 4;
  }
  for (int b = 0; b < 4; ++b) freq[b] = count[b] / static_cast<double>(sum);
}

}  // namespace

double **ComputeBaseFrequencies(int *count1, int *count2) {
  double **freq = double_directtable(2, 4);
  frequencies_of(count1, freq[0]);
  frequencies_of(count2, freq[1]);
  return freq;
}

double **ComputePairProbabilities(double **freq) {
  double **pair = double_directtable(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) pair[i][j] = freq[0][i] * freq[1][j];
  return pair;
}

bool RescaleMatrix() {
  double **P = gv.gv_pair_freq;
  int **m = gp.gp_subst_matrix;
  const double log_uniform = std::log(1.0 / 16.0);
  bool changed = false;
  for (int qr = 0; qr < 32; qr += 16) {
    for (int qc = 0; qc < 32; qc += 16) {
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
          int old = m[qr + j][qc + k];
          int now;
          // A pair made more likely by the composition earns less as a match
          // and costs more as a mismatch.
          if (j == k) {
            double a = std::fabs(std::log(P[j][j] + 0.01) / log_uniform);
            now = saturated_score(a * old + 0.5);
          } else {
            double a = std::fabs(log_uniform / std::log(P[j][k] + 0.01));
            now = saturated_score(a * old - 0.5);
          }
          m[qr + j][qc + k] = now;
          if (now != old) changed = true;
          // U scores as T.
          if (j == 3) m[qr + 7][qc + k] = now;
          if (k == 3) m[qr + j][qc + 7] = now;
        }
      }
      m[qr + 7][qc + 7] = m[qr + 3][qc + 3];
    }
  }
  return changed;
}

double computeLambda(double **pair) {
  double expected = 0;
  bool reward = false;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      expected += pair[i][j] * score(i, j);
      if (pair[i][j] > 0 && score(i, j) > 0) reward = true;
    }
  }
  // Without a negative expected score there is no positive root; without a
  // rewarded pair that can occur the sum never climbs back to 1 and the
  // bracket search would run forever.
  if (expected >= 0 || !reward) statistical_error(kLambdaMessage);

  double S = 0, U = 1;
  if (moment(pair, 1.0) < 1) {
    S = 1;
    for (;;) {
      U = 2 * S;
      if (moment(pair, U) >= 1) break;
      if (!std::isfinite(U)) statistical_error(kLambdaMessage);
      S = U;
    }
  }
  double mid = 0;
  while (U - S > 1e-9) {
    mid = (S + U) / 2;
    if (1 - moment(pair, mid) >= 0)
      S = mid;
    else
      U = mid;
  }
  return mid;
}

double computeK(double **pair, double lambda) {
  constexpr int kSteps = 19;
  int F = 0, G = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (score(i, j) > F) F = score(i, j);
      if (score(i, j) < G) G = score(i, j);
    }
  }
  // Wide enough for the sum of up to 20 pair scores.
  long long cells = (static_cast<long long>(F) - G + 1) * 20 + 1;
  if (cells > 4194304) statistical_error(kKTooLargeMessage);
  const int c = static_cast<int>(cells);
  const int origin = 20 * -G;

  double *pr = quon_alloc<double>(c, "pr", "computeK");
  double *pr_new = quon_alloc<double>(c, "pr_new", "computeK");
  std::memset(pr, 0, sizeof(double) * c);
  pr[origin] = 1;

  double sigma = 0;
  for (int k = 1; k <= kSteps; ++k) {
    std::memset(pr_new, 0, sizeof(double) * c);
    // After k - 1 steps the sums lie in [(k - 1) G, (k - 1) F].
    for (int x = origin + (k - 1) * G; x <= origin + (k - 1) * F; ++x) {
      if (pr[x] == 0) continue;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) pr_new[x + score(i, j)] += pr[x] * pair[i][j];
    }
    double Uk = 0, Vk = 0;
    for (int z = k * G; z < 0; ++z) {
      double e = std::exp(lambda * z);
      if (e > 1e17) statistical_error(kKExponentMessage);
      Uk += pr_new[origin + z] * e;
    }
    for (int z = 0; z <= k * F; ++z) Vk += pr_new[origin + z];
    sigma += (Uk + Vk) / k;
    double *swap = pr;
    pr = pr_new;
    pr_new = swap;
  }
  std::free(pr);
  std::free(pr_new);

  double H = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) H += pair[i][j] * score(i, j) * std::exp(lambda * score(i, j));
  H *= lambda;
  return std::exp(-2 * sigma) * lambda / (H * (1 - std::exp(-lambda)));
}

int64_t MinimalScore(double K, double lambda, double m, double n, double E) {
  double s = std::floor(std::log(K * m * n / E) / lambda);
  // An empty record (m or n 0) or an extreme -L lambda gives a quotient out
  // of the range of a score; saturate instead of converting out of range.
  if (std::isnan(s)) return INT64_MAX;
  if (s >= 0x1p63) return INT64_MAX;
  if (s < -0x1p63) return INT64_MIN;
  return static_cast<int64_t>(s);
}

double Evalue(double K, double lambda, double m, double n, int64_t S) {
  return K * std::exp(-lambda * static_cast<double>(S)) * m * n;
}

double BitScore(double K, double lambda, int64_t S) {
  return (lambda * static_cast<double>(S) - std::log(K)) / std::log(2.0);
}
