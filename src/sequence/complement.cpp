// Reverse complement, progress table and counts over a stretch of codes.
#include <cstdint>

#include "core/process.h"
#include "core/params.h"
#include "sequence/sequence.h"

void CreateDataReverseComplement(const unsigned char *codes, int size, int nbchunks, const int *lengths,
                                 const int *starts, unsigned char **out) {
  unsigned char *rev = quon_alloc<unsigned char>(static_cast<size_t>(size > 0 ? size : 1), "data_rev",
                                                 "CreateDataReverseComplement");
  // Each record is turned around inside its own slot, so that a record's
  // index, start and length mean the same on both strands.
  for (int k = 0; k < nbchunks; ++k) {
    const int length = lengths[k];
    if (length < 1) continue;
    const unsigned char *src = codes + starts[k];
    unsigned char *dst = rev + starts[k] + length - 1;
    for (int j = 0; j < length; ++j) *dst-- = gp_complement[src[j] & 31];
  }
  *out = rev;
}

int *ComputeDotsTable(int nbchunks, const int *lengths) {
  int *dots = quon_alloc<int>(static_cast<size_t>(nbchunks > 0 ? nbchunks : 1), "dots", "ComputeDotsTable");
  // Both strands share one 80-dot line, 40 dots each.
  const int64_t width = gp.gp_reverse == 2 ? 40 : 80;
  int64_t total = 0;
  for (int k = 0; k < nbchunks; ++k) total += lengths[k] > 0 ? lengths[k] : 0;
  // Dots drawn up to the end of a record are width * (bases so far) / total,
  // rounded up; a record gets the growth of that figure. The products pass
  // 2^31 for sets above about 26 Mbp, hence 64 bits.
  int64_t covered = 0, drawn = 0;
  for (int k = 0; k < nbchunks; ++k) {
    covered += lengths[k] > 0 ? lengths[k] : 0;
    const int64_t upto = total > 0 ? (width * covered + total - 1) / total : 0;
    dots[k] = static_cast<int>(upto - drawn);
    drawn = upto;
  }
  return dots;
}

int CountLowercase(const unsigned char *codes, int start, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i) n += codes[start + i] >= 16;
  return n;
}

int CountN(const unsigned char *codes, int start, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i) n += (codes[start + i] & 15) == 6;
  return n;
}
