// SNPs and indels of the one-to-one stretches, and the fragments of the
// ANI, from the walk that the CIGARs and the alignment text take
// (align/walk.h).
#include "compare/variants.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "align/align.h"
#include "align/walk.h"
#include "core/params.h"

namespace {

inline bool plain_base(unsigned char code) { return (code & 15) < 4; }
inline char upper(unsigned char code) { return gp_alphabet[code & 15]; }

constexpr WalkNames VARIANT_NAMES = {
    {"left_alignment_SG_variants_Border()", "alignment_SG_variants_Border_noflush()",
     "right_alignment_SG_variants_Border()"},
    {"left_alignment_SG_variants_Border", "alignment_SG_variants_Border_noflush",
     "right_alignment_SG_variants_Border"}};

// A stretch [first, second) of a record.
using Stretch = std::pair<int64_t, int64_t>;

// Where a column of an alignment lies: in one of its one-to-one stretches,
// outside every stretch (the ends that the stretches leave out), or in
// another stretch.
enum Place { kOneToOne, kOutside, kOther };

// A difference found along one alignment: its stretches of the two records
// (the second's [begin2, end2), the first's [begin1, end1) on the forward
// strand, the base before an indel included), where it lies, and what it
// is.
struct Found {
  int64_t begin2, end2;
  int64_t begin1, end1;
  Place place;
  Variant variant;
  int inserted, deleted;     // bases of each file against gaps; both 0 for a SNP
  bool called;               // every base of it is A, C, G or T
  int base1 = 0, base2 = 0;  // of a SNP, 0 to 3 for A, C, G, T
  // of a SNP: the identical pairs just before it, and whether a mismatch
  // comes before them
  int run_before = 0;
  bool mismatch_before = false;
};

// The record of the difference between s1[start1, end1) and s2[start2,
// end2) (positions on the walk's strands) into `d`: its alleles, its
// stretches (begin1 and end1 still on the walk's strand) and what it holds.
// The record is moved left as bcftools norm would move it, over the
// columns before the difference, which leaves the first file's bases as
// they are: while the two alleles end alike, the last base of each goes,
// and an allele left empty takes the column before; last, what both begin
// with goes, down to one base. Those columns are `identical` identical
// pairs, then, when `mismatch`, the mismatch before them, which the record
// takes in (it is the last SNP of `found`), the identical pairs before
// that, and so on. False when no column before can be taken.
bool indel_record(const unsigned char *s1, const unsigned char *s2, int start1, int end1, int start2, int end2,
                  int identical, bool mismatch, std::vector<Found> *found, Found *d) {
  auto can_take = [&] { return identical > 0 || mismatch; };
  int r0 = start2, q0 = start1;  // where the alleles begin
  std::string ref, alt;
  for (int q = r0; q < end2; ++q) ref += upper(s2[q]);
  for (int q = q0; q < end1; ++q) alt += upper(s1[q]);
  for (;;) {
    if (!ref.empty() && !alt.empty() && ref.back() == alt.back() && ((ref.size() > 1 && alt.size() > 1) || can_take())) {
      ref.pop_back();
      alt.pop_back();
      continue;
    }
    if ((ref.empty() || alt.empty()) && can_take()) {
      if (identical > 0) {
        --identical;
      } else {
        if (!found || found->empty() || found->back().begin2 != r0 - 1) return false;
        identical = found->back().run_before;
        mismatch = found->back().mismatch_before;
        found->pop_back();
      }
      --r0;
      --q0;
      ref.insert(ref.begin(), upper(s2[r0]));
      alt.insert(alt.begin(), upper(s1[q0]));
      continue;
    }
    break;
  }
  if (ref.empty() || alt.empty()) return false;
  size_t same = 0;
  while (ref.size() - same > 1 && alt.size() - same > 1 && ref[same] == alt[same]) ++same;
  ref.erase(0, same);
  alt.erase(0, same);
  r0 += static_cast<int>(same);
  q0 += static_cast<int>(same);
  d->begin2 = r0;
  d->end2 = r0 + static_cast<int64_t>(ref.size());
  d->begin1 = q0;
  d->end1 = q0 + static_cast<int64_t>(alt.size());
  d->inserted = end1 - start1;
  d->deleted = end2 - start2;
  d->called = true;
  for (const std::string *allele : {&ref, &alt})
    for (char b : *allele) d->called = d->called && (b == 'A' || b == 'C' || b == 'G' || b == 'T');
  d->variant.position = r0 + 1;
  d->variant.ref = std::move(ref);
  d->variant.alt = std::move(alt);
  return true;
}

// The differences of one alignment as its columns come. Between two pairs,
// the gap columns make one difference (an insertion, a deletion, or both
// when the two kinds of gap meet), a small indel when it holds fewer than
// kSmallIndel of each file's bases.
struct VariantAction {
  const unsigned char *s1, *s2;
  int length1;  // of the first-file record
  bool reverse;
  int record1, record2;
  // the alignment's stretches in walk order, and which are one-to-one
  const ComparedAlignment *stretches;
  const char *one_to_one;
  size_t count;
  std::vector<Found> *found;
  FragmentCounts *fragments;  // the record's first fragment
  int64_t fragment_count;     // its whole fragments

  int64_t column = 0;  // columns so far
  size_t next = 0;     // the first stretch not yet left behind
  // identical pairs just before the present column, and whether the column
  // before them is a pair (a mismatch)
  int identical_run = 0;
  bool pair_before_run = false;
  // the gap columns since the last pair
  bool open = false;
  Place open_place = kOutside;
  int start1 = 0, start2 = 0, end1 = 0, end2 = 0;
  int room = 0;
  bool pair_before_room = false;

  int64_t forward1(int q1) const { return reverse ? length1 - 1 - q1 : q1; }

  Place place(int64_t at) {
    while (next < count && stretches[next].end_column <= at) ++next;
    if (next == count || at < stretches[next].first_column) return kOutside;
    return one_to_one[next] ? kOneToOne : kOther;
  }

  void operator()(const MAColumn &c) {
    const Place where = place(column++);
    if (c.kind == STEP_PAIR) {
      if (open) close();
      const bool same = base_of(c.c1) == base_of(c.c2);
      if (where == kOneToOne) {
        const int64_t f = forward1(c.q1) / kAniFragment;
        if (f < fragment_count) {
          ++fragments[f].pairs;
          fragments[f].identical += same;
        }
      }
      if (same) {
        ++identical_run;
      } else {
        snp(c, where);
        identical_run = 0;
        pair_before_run = true;
      }
      return;
    }
    if (!open) {
      open = true;
      open_place = where;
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
  }

  void snp(const MAColumn &c, Place where) {
    const int64_t f = forward1(c.q1);
    Found d{c.q2,
            c.q2 + 1,
            f,
            f + 1,
            where,
            {record2, c.q2 + 1, std::string(1, upper(c.c2)), std::string(1, upper(c.c1)), record1, f + 1, reverse},
            0,
            0,
            plain_base(c.c1) && plain_base(c.c2),
            base_of(c.c1),
            base_of(c.c2),
            identical_run,
            pair_before_run};
    found->push_back(std::move(d));
  }

  // The gap columns since the last pair, as one difference.
  void close() {
    open = false;
    const int inserted = end1 - start1, deleted = end2 - start2;
    // a long gap run parts two stretches: no difference of either
    if (std::max(inserted, deleted) >= kSmallIndel) return;
    Found d;
    if (!indel_record(s1, s2, start1, end1, start2, end2, room, pair_before_room, found, &d)) return;
    // (moved left over identical pairs, it stays in its stretch: a run of
    // kCoreRun of them would have begun it earlier)
    d.place = open_place;
    const int64_t q0 = d.begin1, q1 = d.end1 - 1;  // still on the walk's strand
    d.begin1 = std::min(forward1(q0), forward1(q1));
    d.end1 = std::max(forward1(q0), forward1(q1)) + 1;
    d.variant.record2 = record2;
    d.variant.record1 = record1;
    d.variant.position1 = forward1(static_cast<int>(q0)) + 1;
    d.variant.reverse = reverse;
    found->push_back(std::move(d));
  }

  void finish() {
    if (open) close();
  }
};

// The stretches of each record of one file that two or more one-to-one
// alignments cover, in order.
class Overlaps {
 public:
  Overlaps(const std::vector<ComparedAlignment> &aligned, const std::vector<char> &one_to_one, int side, int records)
      : spans_(static_cast<size_t>(records)) {
    std::vector<std::vector<Stretch>> ranges(static_cast<size_t>(records));
    for (size_t i = 0; i < aligned.size(); ++i)
      if (one_to_one[i])
        ranges[static_cast<size_t>(aligned[i].record[side])].push_back({aligned[i].begin[side], aligned[i].end[side]});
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
    const std::vector<Stretch> &s = spans_[static_cast<size_t>(record)];
    auto it = std::upper_bound(s.begin(), s.end(), Stretch{begin, INT64_MAX});
    if (it != s.begin() && std::prev(it)->second > begin) return true;
    return it != s.end() && it->first < end;
  }

 private:
  static void add(std::vector<Stretch> &s, int64_t begin, int64_t end) {
    if (!s.empty() && s.back().second >= begin)
      s.back().second = std::max(s.back().second, end);
    else
      s.push_back({begin, end});
  }
  std::vector<std::vector<Stretch>> spans_;
};

// Why a difference is not called.
enum Uncalled { kCalled, kNotPlain, kOverlap, kEnd };

void count_found(const Found &d, Uncalled why, Comparison *c) {
  VariantFigures &v = c->variants;
  const bool snp = d.inserted == 0 && d.deleted == 0;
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

void CallVariants(const std::vector<ComparedAlignment> &stretches, const std::vector<char> &one_to_one,
                  const std::vector<ComparedAlignment> &one, const std::vector<std::pair<int, int>> &small, Comparison *c,
                  Fragments *fragments) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  const Overlaps overlaps1(stretches, one_to_one, 0, first.nbchunks),
      overlaps2(stretches, one_to_one, 1, second.nbchunks);
  std::vector<Found> found;
  // the stretches of one alignment come one after the other
  for (size_t from = 0, to; from < stretches.size(); from = to) {
    const MA *ma = stretches[from].ma;
    bool any = false;
    for (to = from; to < stretches.size() && stretches[to].ma == ma; ++to) any = any || one_to_one[to];
    if (!any) continue;
    const size_t r = static_cast<size_t>(ma->chunk1 - fragments->first_record);
    found.clear();
    VariantAction action{(ma->reverse ? gv.gv_data_rev : first.data) + first.chunkstart[ma->chunk1],
                         second.data + second.chunkstart[ma->chunk2],
                         first.chunksize[ma->chunk1],
                         ma->reverse != 0,
                         ma->chunk1,
                         ma->chunk2,
                         stretches.data() + from,
                         one_to_one.data() + from,
                         to - from,
                         &found,
                         fragments->cells.data() + fragments->offset[r],
                         fragments->offset[r + 1] - fragments->offset[r]};
    WalkMACovering(action.s1, action.s2, ma, VARIANT_NAMES, action);
    action.finish();
    for (Found &d : found) {
      if (d.place == kOther) continue;
      Uncalled why = kCalled;
      if (d.place == kOutside)
        why = kEnd;
      else if (!d.called)
        why = kNotPlain;
      else if (overlaps2.Meets(d.variant.record2, d.begin2, d.end2) ||
               overlaps1.Meets(d.variant.record1, d.begin1, d.end1))
        why = kOverlap;
      count_found(d, why, c);
      if (why == kCalled) c->calls.push_back(std::move(d.variant));
    }
  }
  ReleasePathBuffers();
  // Between two one-to-one stretches that continue one another across
  // fewer than kSmallIndel bases of each file, those bases are one
  // difference, or, as many on both sides, pairs on one diagonal.
  for (const auto &[i, j] : small) {
    const ComparedAlignment &p = one[static_cast<size_t>(i)], &q = one[static_cast<size_t>(j)];
    const ComparedAlignment &u = p.begin[1] <= q.begin[1] ? p : q, &v = &u == &p ? q : p;  // along the second file
    const int64_t length1 = u.length[0];
    const unsigned char *s1 = (u.reverse ? gv.gv_data_rev : first.data) + first.chunkstart[u.record[0]];
    const unsigned char *s2 = second.data + second.chunkstart[u.record[1]];
    auto forward1 = [&](int64_t w) { return u.reverse ? length1 - 1 - w : w; };
    // on the walk's strand of the first file
    int start1 = static_cast<int>(u.reverse ? length1 - u.begin[0] : u.end[0]);
    const int end1 = static_cast<int>(u.reverse ? length1 - v.end[0] : v.begin[0]);
    int start2 = static_cast<int>(u.end[1]);
    const int end2 = static_cast<int>(v.begin[1]);
    // Where the two overlap, u ends that much earlier: it ends with
    // identical pairs.
    const int overlap = std::max({0, start1 - end1, start2 - end2});
    start1 -= overlap;
    start2 -= overlap;
    found.clear();
    if (end1 - start1 == end2 - start2) {
      for (int k = 0; start1 + k < end1; ++k) {
        const unsigned char a = s1[start1 + k], b = s2[start2 + k];
        if (base_of(a) == base_of(b)) continue;
        const int64_t f = forward1(start1 + k);
        found.push_back({start2 + k, start2 + k + 1, f, f + 1, kOneToOne,
                         {u.record[1], start2 + k + 1, std::string(1, upper(b)), std::string(1, upper(a)), u.record[0],
                          f + 1, u.reverse},
                         0, 0, plain_base(a) && plain_base(b), base_of(a), base_of(b)});
      }
    } else {
      // the identical pairs before, along the diagonal where u ends
      int identical = 0;
      while (identical < 1000 && start1 - identical > 0 && start2 - identical > 0 &&
             base_of(s1[start1 - identical - 1]) == base_of(s2[start2 - identical - 1]))
        ++identical;
      Found d;
      if (!indel_record(s1, s2, start1, end1, start2, end2, identical, false, nullptr, &d)) continue;
      const int64_t q0 = d.begin1, q1 = d.end1 - 1;
      d.begin1 = std::min(forward1(q0), forward1(q1));
      d.end1 = std::max(forward1(q0), forward1(q1)) + 1;
      d.place = kOneToOne;
      d.variant.record2 = u.record[1];
      d.variant.record1 = u.record[0];
      d.variant.position1 = forward1(q0) + 1;
      d.variant.reverse = u.reverse;
      found.push_back(std::move(d));
    }
    for (Found &d : found) {
      Uncalled why = kCalled;
      if (!d.called)
        why = kNotPlain;
      else if (overlaps2.Meets(d.variant.record2, d.begin2, d.end2) ||
               overlaps1.Meets(d.variant.record1, d.begin1, d.end1))
        why = kOverlap;
      count_found(d, why, c);
      if (why == kCalled) c->calls.push_back(std::move(d.variant));
    }
  }
  std::stable_sort(c->calls.begin(), c->calls.end(), [](const Variant &a, const Variant &b) {
    if (a.record2 != b.record2) return a.record2 < b.record2;
    return a.position < b.position;
  });
}
