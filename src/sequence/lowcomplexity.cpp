// The low-complexity mask: windows whose trinucleotides repeat far more than
// chance would have them take no part in seeds.
#include <cstdint>
#include <cstring>

#include "core/params.h"
#include "core/process.h"
#include "sequence/sequence.h"

namespace {

// Masks the windows of one record codes[0 .. len) whose score is above
// threshold, in bits from bit `first` on.
long mask_record(const unsigned char *codes, int len, double threshold, uint64_t *bits, long first) {
  if (len < 3) return 0;
  const int w = len < LOW_COMPLEXITY_WINDOW ? len : LOW_COMPLEXITY_WINDOW;
  const int triplets = w - 2;
  // the window's pairs of equal trinucleotides, and the score's bound in pairs
  int count[64] = {};
  long pairs = 0;
  const double bound = threshold * (triplets - 1) / 10.0;
  auto triplet = [&](int i) {
    return 16 * gp_code_base[codes[i]] + 4 * gp_code_base[codes[i + 1]] + gp_code_base[codes[i + 2]];
  };
  for (int i = 0; i < triplets; ++i) pairs += count[triplet(i)]++;
  long masked = 0;
  int covered = 0;  // bases [0, covered) are masked already
  for (int y = 0;; ++y) {
    if (static_cast<double>(pairs) > bound) {
      for (int i = covered > y ? covered : y; i < y + w; ++i) {
        bits[(first + i) >> 6] |= uint64_t{1} << ((first + i) & 63);
        ++masked;
      }
      covered = y + w;
    }
    if (y + w >= len) break;
    // slide: the window's first trinucleotide leaves, the one after its end comes in
    pairs -= --count[triplet(y)];
    pairs += count[triplet(y + triplets)]++;
  }
  return masked;
}

}  // namespace

uint64_t *LowComplexityMask(const unsigned char *codes, int size, int nbchunks, const int *lengths, const int *starts,
                            double threshold, long *masked) {
  const size_t words = static_cast<size_t>(size) / 64 + 1;
  uint64_t *bits = quon_alloc_zero<uint64_t>(words, "seed_mask", "LowComplexityMask");
  *masked = 0;
  for (int r = 0; r < nbchunks; ++r) *masked += mask_record(codes + starts[r], lengths[r], threshold, bits, starts[r]);
  return bits;
}
