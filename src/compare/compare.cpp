// The figures of the comparison: the files, the two sets of alignments,
// the features of each file, the placement of the first file's records,
// and, from the walk of the one-to-one alignments, the variants and the ANI.
#include "compare/compare.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "align/align.h"
#include "compare/variants.h"
#include "core/params.h"

namespace {

ComparedAlignment compared(const MA *ma) {
  const int64_t length1 = gv.gv_data[0].chunksize[ma->chunk1];
  ComparedAlignment a;
  a.record[0] = ma->chunk1;
  a.record[1] = ma->chunk2;
  a.length[0] = length1;
  a.length[1] = gv.gv_data[1].chunksize[ma->chunk2];
  a.begin[0] = ma->reverse ? length1 - ma->right1 : ma->left1;
  a.end[0] = ma->reverse ? length1 - ma->left1 : ma->right1;
  a.begin[1] = ma->left2;
  a.end[1] = ma->right2;
  a.reverse = ma->reverse != 0;
  a.score = ma->score;
  a.columns = a.identical = 0;  // counted along the walk
  return a;
}

void add_alignment(AlignmentFigures &f, const ComparedAlignment &a) {
  ++f.alignments;
  for (int side = 0; side < 2; ++side) f.length[side] += a.end[side] - a.begin[side];
  f.columns += a.columns;
  f.identical += a.identical;
}

// The bases of a set in `stretches` (set coordinates), each once.
int64_t bases_in(std::vector<Stretch> &stretches) {
  std::sort(stretches.begin(), stretches.end());
  int64_t bases = 0, reach = -1;
  for (const auto &[begin, end] : stretches) {
    if (end <= reach) continue;
    bases += end - std::max(begin, reach);
    reach = end;
  }
  return bases;
}

int64_t records_in(const std::vector<ComparedAlignment> &all, int side) {
  std::vector<int> records;
  records.reserve(all.size());
  for (const ComparedAlignment &a : all) records.push_back(a.record[side]);
  std::sort(records.begin(), records.end());
  return std::unique(records.begin(), records.end()) - records.begin();
}

}  // namespace

Comparison Compare(const MA *const *alignments, size_t n, const char *one_to_one) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  // The first file's records searched: the one of -S, else all of them.
  const int first_record = gp.gp_nbs ? gp.gp_nbs - 1 : 0;
  const int end_record = gp.gp_nbs ? gp.gp_nbs : first.nbchunks;
  Comparison c;
  c.file[0].records = end_record - first_record;
  for (int r = first_record; r < end_record; ++r) c.file[0].bases += first.chunksize[r];
  c.file[1].records = second.nbchunks;
  for (int r = 0; r < second.nbchunks; ++r) c.file[1].bases += second.chunksize[r];

  std::vector<ComparedAlignment> all;
  std::vector<const MA *> mas(alignments, alignments + n);
  all.reserve(n);
  for (size_t i = 0; i < n; ++i) all.push_back(compared(alignments[i]));
  Fragments fragments;
  fragments.first_record = first_record;
  fragments.offset.push_back(0);
  for (int r = first_record; r < end_record; ++r)
    fragments.offset.push_back(fragments.offset.back() + first.chunksize[r] / kAniFragment);
  fragments.cells.resize(static_cast<size_t>(fragments.offset.back()));
  std::vector<ComparedAlignment> one;
  for (size_t i = 0; i < n; ++i)
    if (one_to_one[i]) one.push_back(all[i]);
  // the order of the alignments; the walk adds the long gap runs inside them
  std::vector<int> split;
  c.features[0] = SideFeatures(one, 0, &split);
  c.features[1] = SideFeatures(one, 1);
  std::vector<Stretch> cover[2];
  WalkAlignments(mas, all, one_to_one, &c, &fragments, cover);
  for (size_t i = 0; i < n; ++i) {
    add_alignment(c.many_to_many, all[i]);
    if (one_to_one[i]) add_alignment(c.one_to_one, all[i]);
  }
  for (int side = 0; side < 2; ++side) {
    c.file[side].aligned_bases = bases_in(cover[side]);
    c.file[side].aligned_records = records_in(all, side);
  }

  std::vector<char> placed(static_cast<size_t>(end_record - first_record), 0);
  for (const ComparedAlignment &a : one) placed[static_cast<size_t>(a.record[0] - first_record)] = 1;
  PlacementFigures &p = c.placement;
  for (int r = first_record; r < end_record; ++r) {
    const int64_t bases = first.chunksize[r];
    if (placed[static_cast<size_t>(r - first_record)]) {
      ++p.placed;
      p.placed_bases += bases;
    } else {
      ++p.unplaced;
      p.unplaced_bases += bases;
    }
  }
  for (int r : split) {
    ++p.split;
    p.split_bases += first.chunksize[r];
  }

  // A fragment counts when the cores pair at least half of its bases; its
  // identity is that of its pairs.
  c.ani.fragments = fragments.offset.back();
  double sum = 0;
  for (const FragmentCounts &f : fragments.cells) {
    if (2 * f.pairs < kAniFragment) continue;
    ++c.ani.counted;
    sum += 100.0 * static_cast<double>(f.identical) / static_cast<double>(f.pairs);
  }
  c.ani.ani = c.ani.counted ? sum / static_cast<double>(c.ani.counted) : 0;
  return c;
}
