// The walk of the one-to-one alignments that finds the SNPs and indels and
// fills the fragments of the ANI. Only the compare folder uses this header.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/compare.h"

struct MA;

// One fragment of the first file: the columns whose first-file base lies
// in it (a second-file base against a gap counting with the first-file base
// before it), the identical ones, and its bases that a column holds.
struct FragmentCounts {
  int64_t columns = 0, identical = 0, covered = 0;
};

// Fragments of the first file: record r's whole fragments are
// cells[offset[r] ...], offset indexed from the first record searched.
struct Fragments {
  int first_record = 0;
  std::vector<int64_t> offset;
  std::vector<FragmentCounts> cells;
};

// Walks the one-to-one alignments `mas` (with `aligned`, the same
// alignments as the comparison sees them) into the calls and the variant
// figures of `c`, the insertions and gaps that long gap runs are into its
// features, and the columns into `fragments`. Where two of the alignments
// overlap, on either file, nothing is called: which of them is right there
// is not known.
void CallVariants(const std::vector<const MA *> &mas, const std::vector<ComparedAlignment> &aligned, Comparison *c,
                  Fragments *fragments);
