// The walk of the one-to-one alignments that finds the SNPs and indels and
// fills the fragments of the ANI. Only the compare folder uses this header.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compare/compare.h"

struct MA;

// One fragment of the first file: the pairs of the alignments' cores whose
// first-file base lies in it, and the identical ones.
struct FragmentCounts {
  int64_t pairs = 0, identical = 0;
};

// Fragments of the first file: record r's whole fragments are
// cells[offset[r] ...], offset indexed from the first record searched.
struct Fragments {
  int first_record = 0;
  std::vector<int64_t> offset;
  std::vector<FragmentCounts> cells;
};

// A stretch [first, second) of a set, records back to back.
using Stretch = std::pair<int64_t, int64_t>;

// Walks every alignment of `mas` (`aligned`, the same alignments as the
// comparison sees them) twice: once for its core (from the first run of
// identical pairs that tells shared descent to the last), then over its
// columns. Fills in each one's columns and identical pairs in the core,
// long gap runs left out, and adds the stretches of each file that the core
// pairs (a long gap run pairs nothing) to `cover`. Of the one-to-one
// alignments (`one_to_one`), it finds the differences into the calls and
// the variant figures of `c` (the long gap runs into its features) and
// counts the pairs into `fragments`. Nothing is called outside the cores,
// nor where two one-to-one alignments overlap, on either file: which of
// them is right there is not known.
void WalkAlignments(const std::vector<const MA *> &mas, std::vector<ComparedAlignment> &aligned,
                    const char *one_to_one, Comparison *c, Fragments *fragments, std::vector<Stretch> cover[2]);
