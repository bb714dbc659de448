// SNPs and indels along the one-to-one alignments, from the walk that the
// CIGARs and the alignment text take (align/walk.h).
#include "compare/variants.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "align/align.h"
#include "align/walk.h"
#include "core/params.h"

namespace {

// A base as the calls compare it: case folded, U read as T.
inline int base_of(unsigned char code) {
  const int c = code & 15;
  return c == 7 ? 3 : c;
}
inline bool plain_base(unsigned char code) { return (code & 15) < 4; }
inline char upper(unsigned char code) { return gp_alphabet[code & 15]; }

// Identical pairs that a difference must have on its side towards each end
// of its alignment to be called (see clean).
inline constexpr int kCleanRun = 12;

// A difference found along one alignment: its stretches of the two records
// (the second's [begin2, end2), the first's [begin1, end1) on the forward
// strand, the base before an indel included), its column in the alignment,
// and what it is.
struct Found {
  int64_t begin2, end2;
  int64_t begin1, end1;
  int64_t column;
  Variant variant;
  int inserted, deleted;  // bases of each file against gaps; both 0 for a SNP
  bool called;            // every base of it is A, C, G or T
  int base1 = 0, base2 = 0;  // of a SNP, 0 to 3 for A, C, G, T
};

// The differences of one alignment as its columns come. Between two pairs,
// the gap columns make one difference (an insertion, a deletion, or both
// when the two kinds of gap meet); a lone run of one kind is moved left
// over the identical pairs before it as long as the bases allow (the
// representation bcftools norm leaves alone), and is written with the
// second-file base before it.
struct VariantAction {
  const unsigned char *s1, *s2;
  int length1;  // of the first-file record
  bool reverse;
  int record1, record2;
  std::vector<Found> *found;
  FragmentCounts *fragments;  // the record's first fragment
  int64_t fragment_count;     // its whole fragments
  int64_t fragment = -1;      // the fragment of the last first-file base

  // columns so far; the first column of the first run of kCleanRun
  // identical pairs, and the column after the last such run
  int64_t column = 0;
  int64_t clean_begin = -1, clean_end = -1;

  // identical pairs just before the present column, and whether the column
  // before them is a pair
  int identical_run = 0;
  bool pair_before_run = false;
  bool last_pair = false;
  // the gap columns since the last pair
  bool open = false;
  bool anchored = false;
  int start1 = 0, start2 = 0, end1 = 0, end2 = 0;
  int room = 0;
  bool pair_before_room = false;

  int64_t forward1(int q1) const { return reverse ? length1 - 1 - q1 : q1; }

  void count_fragment(const MAColumn &c) {
    if (c.kind != STEP_S2_GAP) {
      const int64_t f = forward1(c.q1) / kAniFragment;
      fragment = f < fragment_count ? f : -1;
      if (fragment >= 0) ++fragments[fragment].covered;
    }
    if (fragment < 0) return;
    ++fragments[fragment].columns;
    if (c.kind == STEP_PAIR && base_of(c.c1) == base_of(c.c2)) ++fragments[fragment].identical;
  }

  void operator()(const MAColumn &c) {
    count_fragment(c);
    ++column;
    if (c.kind == STEP_PAIR) {
      if (open) close(column - 1);
      if (base_of(c.c1) == base_of(c.c2)) {
        if (++identical_run >= kCleanRun) {
          if (clean_begin < 0) clean_begin = column - identical_run;
          clean_end = column;
        }
      } else {
        snp(c);
        identical_run = 0;
        pair_before_run = true;
      }
      last_pair = true;
      return;
    }
    if (!open) {
      open = true;
      anchored = last_pair;
      start1 = end1 = c.q1;
      start2 = end2 = c.q2;
      room = identical_run;
      pair_before_room = pair_before_run;
    }
    if (c.kind == STEP_S1_GAP)
      end1 = c.q1 + 1;
    else
      end2 = c.q2 + 1;
    identical_run = 0;
    pair_before_run = false;
    last_pair = false;
  }

  void snp(const MAColumn &c) {
    const int64_t f = forward1(c.q1);
    Found d{c.q2,
            c.q2 + 1,
            f,
            f + 1,
            column - 1,
            {record2, c.q2 + 1, std::string(1, upper(c.c2)), std::string(1, upper(c.c1)), record1, f + 1, reverse},
            0,
            0,
            plain_base(c.c1) && plain_base(c.c2),
            base_of(c.c1),
            base_of(c.c2)};
    found->push_back(std::move(d));
  }

  // The gap columns since the last pair, as one difference; `after` is the
  // column after them.
  void close(int64_t after) {
    open = false;
    // A gap at the very start of an alignment has no base before it.
    if (!anchored) return;
    const int inserted = end1 - start1, deleted = end2 - start2;
    int a1 = start1, a2 = start2;
    int shift = 0;
    if (inserted == 0 || deleted == 0) {
      // The base before the difference must stay a pair of the alignment.
      const int most = pair_before_room ? room : room - 1;
      const unsigned char *s = deleted ? s2 : s1;
      const int at = deleted ? a2 : a1, length = deleted ? deleted : inserted;
      while (shift < most && base_of(s[at - shift - 1]) == base_of(s[at - shift + length - 1])) ++shift;
      a1 -= shift;
      a2 -= shift;
    }
    Found d;
    d.begin2 = a2 - 1;
    d.end2 = a2 + deleted;
    const int64_t f1 = forward1(a1 - 1), f2 = forward1(a1 + inserted - 1);
    d.begin1 = std::min(f1, f2);
    d.end1 = std::max(f1, f2) + 1;
    // the column of the base before: the event's first column, less the
    // pair before it and the pairs it moved over
    d.column = after - (end1 - start1) - (end2 - start2) - 1 - shift;
    d.inserted = inserted;
    d.deleted = deleted;
    d.called = true;
    Variant &v = d.variant;
    v.record2 = record2;
    v.position = a2;  // 1-based position of the base before
    v.record1 = record1;
    v.position1 = forward1(a1 - 1) + 1;
    v.reverse = reverse;
    v.ref.reserve(static_cast<size_t>(deleted) + 1);
    for (int q = a2 - 1; q < a2 + deleted; ++q) {
      d.called = d.called && plain_base(s2[q]);
      v.ref += upper(s2[q]);
    }
    v.alt.reserve(static_cast<size_t>(inserted) + 1);
    v.alt += v.ref[0];
    for (int q = a1; q < a1 + inserted; ++q) {
      d.called = d.called && plain_base(s1[q]);
      v.alt += upper(s1[q]);
    }
    found->push_back(std::move(d));
  }

  void finish() {
    if (open) close(column);
  }
};

constexpr WalkNames VARIANT_NAMES = {
    {"left_alignment_SG_variants_Border()", "alignment_SG_variants_Border_noflush()",
     "right_alignment_SG_variants_Border()"},
    {"left_alignment_SG_variants_Border", "alignment_SG_variants_Border_noflush",
     "right_alignment_SG_variants_Border"}};

// The stretches of each record of one file that two or more one-to-one
// alignments cover, in order.
class Overlaps {
 public:
  Overlaps(const std::vector<ComparedAlignment> &aligned, int side, int records) : spans_(static_cast<size_t>(records)) {
    std::vector<std::vector<std::pair<int64_t, int64_t>>> ranges(static_cast<size_t>(records));
    for (const ComparedAlignment &a : aligned)
      ranges[static_cast<size_t>(a.record[side])].push_back({a.begin[side], a.end[side]});
    for (size_t r = 0; r < ranges.size(); ++r) {
      std::sort(ranges[r].begin(), ranges[r].end());
      int64_t reach = -1;
      for (const auto &[begin, end] : ranges[r]) {
        if (begin < reach) add(spans_[r], begin, std::min(end, reach));
        reach = std::max(reach, end);
      }
    }
  }
  bool Meets(int record, int64_t begin, int64_t end) const {
    const std::vector<std::pair<int64_t, int64_t>> &s = spans_[static_cast<size_t>(record)];
    auto it = std::upper_bound(s.begin(), s.end(), std::make_pair(begin, INT64_MAX));
    if (it != s.begin() && std::prev(it)->second > begin) return true;
    return it != s.end() && it->first < end;
  }

 private:
  static void add(std::vector<std::pair<int64_t, int64_t>> &s, int64_t begin, int64_t end) {
    if (!s.empty() && s.back().second >= begin)
      s.back().second = std::max(s.back().second, end);
    else
      s.push_back({begin, end});
  }
  std::vector<std::vector<std::pair<int64_t, int64_t>>> spans_;
};

// Why a difference is not called.
enum Uncalled { kCalled, kNotPlain, kOverlap, kEnd };

void count_found(const Found &d, Uncalled why, Comparison *c) {
  VariantFigures &v = c->variants;
  const bool snp = d.inserted == 0 && d.deleted == 0;
  if (!snp && std::max(d.inserted, d.deleted) >= kSmallIndel) {
    // A long gap run inside an alignment is an insertion of the file whose
    // bases it holds, or, with bases of both files, a gap in both; it is
    // counted so whether or not it is called.
    const int net = d.inserted - d.deleted;
    if (net != 0) {
      FeatureFigures &f = c->features[net > 0 ? 0 : 1];
      ++f.insertions;
      f.inserted_bases += net > 0 ? net : -net;
    }
    if (d.inserted > 0 && d.deleted > 0) {
      ++c->features[0].gaps;
      c->features[0].gap_bases += d.inserted;
      ++c->features[1].gaps;
      c->features[1].gap_bases += d.deleted;
    }
    return;
  }
  if (why != kCalled) {
    ++(snp ? v.uncalled_snps : v.uncalled_indels)[why - 1];
    return;
  }
  if (snp) {
    ++v.snps;
    ++v.substitutions[d.base2][d.base1];
    return;
  }
  if (d.inserted) {
    ++v.insertions;
    v.inserted_bases += d.inserted;
  }
  if (d.deleted) {
    ++v.deletions;
    v.deleted_bases += d.deleted;
  }
}

}  // namespace

void CallVariants(const std::vector<const MA *> &mas, const std::vector<ComparedAlignment> &aligned, Comparison *c,
                  Fragments *fragments) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  const Overlaps overlaps1(aligned, 0, first.nbchunks), overlaps2(aligned, 1, second.nbchunks);
  std::vector<Found> found;
  for (size_t i = 0; i < mas.size(); ++i) {
    const MA *ma = mas[i];
    const ComparedAlignment &a = aligned[i];
    const unsigned char *codes1 = ma->reverse ? gv.gv_data_rev : first.data;
    const size_t r = static_cast<size_t>(ma->chunk1 - fragments->first_record);
    VariantAction action{codes1 + first.chunkstart[ma->chunk1],
                         second.data + second.chunkstart[ma->chunk2],
                         first.chunksize[ma->chunk1],
                         ma->reverse != 0,
                         ma->chunk1,
                         ma->chunk2,
                         &found,
                         fragments->cells.data() + fragments->offset[r],
                         fragments->offset[r + 1] - fragments->offset[r]};
    found.clear();
    WalkMACovering(action.s1, action.s2, ma, VARIANT_NAMES, action);
    action.finish();
    for (Found &d : found) {
      Uncalled why = kCalled;
      if (!d.called)
        why = kNotPlain;
      else if (overlaps2.Meets(a.record[1], d.begin2, d.end2) || overlaps1.Meets(a.record[0], d.begin1, d.end1))
        why = kOverlap;
      else if (d.column < action.clean_begin || d.column >= action.clean_end)
        why = kEnd;
      count_found(d, why, c);
      if (why == kCalled) c->calls.push_back(std::move(d.variant));
    }
  }
  ReleasePathBuffers();
  std::stable_sort(c->calls.begin(), c->calls.end(), [](const Variant &a, const Variant &b) {
    if (a.record2 != b.record2) return a.record2 < b.record2;
    return a.position < b.position;
  });
}
