// The figures of the comparison: the stretches of the alignments, the
// files, the two sets of stretches, the features of each file, the
// placement of the first file's records, and, from the walk of the
// one-to-one stretches, the variants and the ANI.
#include "compare/compare.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "align/align.h"
#include "align/walk.h"
#include "compare/variants.h"
#include "core/params.h"

namespace {

constexpr WalkNames STRETCH_NAMES = {
    {"left_alignment_SG_stretches_Border()", "alignment_SG_stretches_Border_noflush()",
     "right_alignment_SG_stretches_Border()"},
    {"left_alignment_SG_stretches_Border", "alignment_SG_stretches_Border_noflush",
     "right_alignment_SG_stretches_Border"}};

// Cuts one alignment into its stretches as its columns come. The counts
// run on from the alignment's start; a stretch is the difference of two
// points of them: where its first run of kCoreRun identical pairs begins
// and where its last one ends.
struct StretchAction {
  struct Point {
    int64_t column = 0, columns = 0, identical = 0, score = 0;
    int q1 = 0, q2 = 0;
  };
  const Scoring scoring;
  std::vector<std::pair<Point, Point>> *stretches;

  Point now;            // the counts before the present column
  Point run_start;      // where the present run of identical pairs began
  int run = 0;          // its pairs
  bool begun = false;   // the present stretch has its first point
  Point first, last;    // of the present stretch
  int inserted = 0, deleted = 0;  // the gap columns since the last pair
  int64_t gap_score = 0;

  void operator()(const MAColumn &c) {
    if (c.kind == STEP_PAIR) {
      if (inserted || deleted) close_gaps();
      const bool same = base_of(c.c1) == base_of(c.c2);
      if (same && run == 0) {
        run_start = now;
        run_start.q1 = c.q1;
        run_start.q2 = c.q2;
      }
      ++now.column;
      ++now.columns;
      now.identical += same;
      now.score += scoring.matrix[c.c1][c.c2];
      run = same ? run + 1 : 0;
      if (run >= kCoreRun) {
        if (!begun) first = run_start;
        begun = true;
        last = now;
        last.q1 = c.q1 + 1;
        last.q2 = c.q2 + 1;
      }
      return;
    }
    // a gap column: affine costs, each run of one kind opening once
    gap_score += c.opening ? scoring.gap_open : scoring.gap_extend;
    ++(c.kind == STEP_S1_GAP ? inserted : deleted);
    ++now.column;
    run = 0;
  }

  void close_gaps() {
    if (std::max(inserted, deleted) >= kSmallIndel) {
      end_stretch();
    } else {
      now.columns += inserted + deleted;
      now.score += gap_score;
    }
    inserted = deleted = 0;
    gap_score = 0;
  }

  void end_stretch() {
    if (begun) stretches->push_back({first, last});
    begun = false;
  }

  void finish() {
    if (inserted || deleted) close_gaps();
    end_stretch();
  }
};

void add_stretch(AlignmentFigures &f, const ComparedAlignment &a) {
  ++f.alignments;
  for (int side = 0; side < 2; ++side) f.length[side] += a.end[side] - a.begin[side];
  f.columns += a.columns;
  f.identical += a.identical;
}

// The bases of one file that some stretch covers, and the records that
// hold one.
void add_cover(FileFigures &f, const std::vector<ComparedAlignment> &all, int side) {
  const data &set = gv.gv_data[side];
  std::vector<std::pair<int64_t, int64_t>> spans;  // in set coordinates
  std::vector<int> records;
  spans.reserve(all.size());
  records.reserve(all.size());
  for (const ComparedAlignment &a : all) {
    const int64_t start = set.chunkstart[a.record[side]];
    spans.push_back({start + a.begin[side], start + a.end[side]});
    records.push_back(a.record[side]);
  }
  std::sort(spans.begin(), spans.end());
  int64_t reach = -1;
  for (const auto &[begin, end] : spans) {
    if (end <= reach) continue;
    f.aligned_bases += end - std::max(begin, reach);
    reach = end;
  }
  std::sort(records.begin(), records.end());
  f.aligned_records = std::unique(records.begin(), records.end()) - records.begin();
}

}  // namespace

std::vector<ComparedAlignment> ComparedStretches(const MA *const *alignments, size_t n) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  std::vector<ComparedAlignment> stretches;
  std::vector<std::pair<StretchAction::Point, StretchAction::Point>> points;
  for (size_t i = 0; i < n; ++i) {
    const MA *ma = alignments[i];
    const unsigned char *s1 = (ma->reverse ? gv.gv_data_rev : first.data) + first.chunkstart[ma->chunk1];
    const unsigned char *s2 = second.data + second.chunkstart[ma->chunk2];
    points.clear();
    StretchAction action{RunScoring(), &points, {}, {}, 0, false, {}, {}, 0, 0, 0};
    WalkMACovering(s1, s2, ma, STRETCH_NAMES, action);
    action.finish();
    const int64_t length1 = first.chunksize[ma->chunk1];
    for (const auto &[from, to] : points) {
      ComparedAlignment a;
      a.record[0] = ma->chunk1;
      a.record[1] = ma->chunk2;
      a.length[0] = length1;
      a.length[1] = second.chunksize[ma->chunk2];
      a.begin[0] = ma->reverse ? length1 - to.q1 : from.q1;
      a.end[0] = ma->reverse ? length1 - from.q1 : to.q1;
      a.begin[1] = from.q2;
      a.end[1] = to.q2;
      a.reverse = ma->reverse != 0;
      a.score = to.score - from.score;
      a.columns = to.columns - from.columns;
      a.identical = to.identical - from.identical;
      a.ma = ma;
      a.first_column = from.column;
      a.end_column = to.column;
      stretches.push_back(a);
    }
  }
  ReleasePathBuffers();
  return stretches;
}

Comparison Compare(const std::vector<ComparedAlignment> &all, const std::vector<char> &one_to_one) {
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

  std::vector<ComparedAlignment> one;
  for (size_t i = 0; i < all.size(); ++i) {
    add_stretch(c.many_to_many, all[i]);
    if (!one_to_one[i]) continue;
    one.push_back(all[i]);
    add_stretch(c.one_to_one, all[i]);
  }
  for (int side = 0; side < 2; ++side) add_cover(c.file[side], all, side);

  std::vector<int> split;
  std::vector<std::pair<int, int>> small;
  c.features[0] = SideFeatures(one, 0, &split, &small);
  c.features[1] = SideFeatures(one, 1);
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

  Fragments fragments;
  fragments.first_record = first_record;
  fragments.offset.push_back(0);
  for (int r = first_record; r < end_record; ++r)
    fragments.offset.push_back(fragments.offset.back() + first.chunksize[r] / kAniFragment);
  fragments.cells.resize(static_cast<size_t>(fragments.offset.back()));
  CallVariants(all, one_to_one, one, small, &c, &fragments);
  // A fragment counts when the one-to-one stretches pair four fifths of its
  // bases or more (fastANI counts a fragment it maps whole); its identity is
  // that of its pairs.
  c.ani.fragments = fragments.offset.back();
  double sum = 0;
  for (const FragmentCounts &f : fragments.cells) {
    if (5 * f.pairs < 4 * kAniFragment) continue;
    ++c.ani.counted;
    sum += 100.0 * static_cast<double>(f.identical) / static_cast<double>(f.pairs);
  }
  c.ani.ani = c.ani.counted ? sum / static_cast<double>(c.ani.counted) : 0;
  return c;
}
