// The walk of the one-to-one stretches that finds the SNPs and indels and
// fills the fragments of the ANI. Only the compare folder uses this header.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compare/compare.h"

// A base as the comparison reads it: case folded, U read as T.
inline int base_of(unsigned char code) {
  const int c = code & 15;
  return c == 7 ? 3 : c;
}

// One fragment of the first file: the pairs of the one-to-one stretches
// whose first-file base lies in it, and the identical ones.
struct FragmentCounts {
  int64_t pairs = 0, identical = 0;
};

// Fragments of the first file: record r's whole fragments are
// cells[offset[r - first_record] ...].
struct Fragments {
  int first_record = 0;
  std::vector<int64_t> offset;
  std::vector<FragmentCounts> cells;
};

// Walks each alignment that holds a one-to-one stretch (of `stretches`,
// marked in `one_to_one`) over its columns again: the differences in the
// one-to-one stretches go into the calls and the variant figures of `c`,
// their pairs into `fragments`. Nothing is called outside the stretches,
// nor where two one-to-one stretches overlap, on either file: which of them
// is right there is not known.
// The same for the small differences between the one-to-one stretches
// (`one`) that continue one another, `small` (see SideFeatures).
void CallVariants(const std::vector<ComparedAlignment> &stretches, const std::vector<char> &one_to_one,
                  const std::vector<ComparedAlignment> &one, const std::vector<std::pair<int, int>> &small, Comparison *c,
                  Fragments *fragments);
