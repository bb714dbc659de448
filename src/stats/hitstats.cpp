// rho and delta of the hit criterion, from a model of a homologous region:
// each position matches with probability p and shifts the diagonal by one,
// either way, with the indel probability.
#include <cstdio>
#include <cstdlib>

#include "core/process.h"
#include "stats/stats.h"

double ipow(double x, int n) {
  double result = 1;
  while (n > 0) {
    if (n & 1) result *= x;
    x *= x;
    n >>= 1;
  }
  return result;
}

// Length within which a run of k matches appears with probability 1 - alpha,
// plus one. Only the last k + 1 terms of the series are kept.
int waiting_time_distrib_2(double p, int k, double alpha) {
  double *last_k_prob = quon_alloc<double>(static_cast<size_t>(k) + 1, "last_k_prob", "waiting_time_distrib_2");
  const double c = ipow(p, k);
  int i = 0;
  double cum = 0, total = 0;
  while (total < 1 - alpha) {
    // rho sizes the random walk, whose cost grows with its square; refuse
    // here, while the series runs, so that a hopeless setting fails at once.
    // A lighter shortest seed needs a shorter run of matches, so it always
    // brings rho down, as a lower mutation rate does; a larger alpha helps
    // only when a run of k matches within the bound is likely enough that
    // some alpha of -a's range (at most 99 %) accepts it.
    if (i >= QUON_RHO_MAX) {
      const bool alpha_helps = !(total < 1 - QUON_ALPHA_MAX_PERCENT * 0.01);
      std::fprintf(stderr,
                   "* Error : \"the hit criterion distance rho would exceed %d bases : lower the mutation rate "
                   "(-m)%s give a lighter shortest seed (-p)\" \n",
                   QUON_RHO_MAX, alpha_helps ? ", raise alpha (-a) or" : " or");
      quon_exit(1);
    }
    double &slot = last_k_prob[i % (k + 1)];
    if (i < k) {
      slot = 0;
    } else if (i == k) {
      slot = c;
    } else {
      cum += slot;  // the term of length i - k - 1
      slot = c * (1 - p) * (1 - cum);
    }
    total += slot;
    ++i;
  }
  std::free(last_k_prob);
  return i;
}

namespace {

// out[0 .. da + db] = a[0 .. da] * b[0 .. db]; only the coefficients that can
// be non-zero are visited, which gives the same sums as the full product.
void convolve(const double *a, int da, const double *b, int db, double *out) {
  for (int c = 0; c <= da + db; ++c) {
    int lo = c - db > 0 ? c - db : 0;
    int hi = c < da ? c : da;
    double s = 0;
    for (int d = lo; d <= hi; ++d) s += a[d] * b[c - d];
    out[c] = s;
  }
}

}  // namespace

// Distribution of the walk after r steps as the coefficients of
// (x/2 + (1 - x) z + (x/2) z^2)^r, by squaring over the bits of r.
double *randomwalk_probability_of_pos3(double x, int r) {
  const size_t n = 2 * static_cast<size_t>(r) + 1;
  const size_t width = n < 3 ? 3 : n;
  double *u = quon_alloc<double>(width, "u", "randomwalk_probability_of_pos3");
  double *f = quon_alloc<double>(width, "f", "randomwalk_probability_of_pos3");
  double *t = quon_alloc<double>(width, "t", "randomwalk_probability_of_pos3");
  u[0] = x / 2;
  u[1] = 1 - x;
  u[2] = x / 2;
  int du = 2;  // degree of the current power
  f[0] = 1;
  int df = 0;  // degree of the running product
  // The degrees never pass 2r: the product ends at exactly 2r, and the power
  // is squared only while a higher bit remains.
  for (int bits = r; bits > 0; bits >>= 1) {
    if (bits & 1) {
      convolve(f, df, u, du, t);
      double *swap = f;
      f = t;
      t = swap;
      df += du;
    }
    if (bits > 1) {
      convolve(u, du, u, du, t);
      double *swap = u;
      u = t;
      t = swap;
      du *= 2;
    }
  }
  std::free(u);
  std::free(t);
  return f;
}

int computeDelta(double x, int rho, double alpha) {
  double *w = randomwalk_probability_of_pos3(x, rho);
  double c = w[rho];
  int d = 0;
  while (c < 1 - alpha && d < rho) {
    ++d;
    c += w[rho + d] + w[rho - d];
  }
  std::free(w);
  return d;
}
