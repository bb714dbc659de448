// The walk of the comparison over each alignment's columns, the walk that
// the CIGARs and the alignment text take (align/walk.h): the columns of its
// core, the stretches it pairs, and, along the one-to-one alignments, the
// SNPs, the indels and the fragments of the ANI.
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

// A base as the comparison reads it: case folded, U read as T.
inline int base_of(unsigned char code) {
  const int c = code & 15;
  return c == 7 ? 3 : c;
}
inline bool plain_base(unsigned char code) { return (code & 15) < 4; }
inline char upper(unsigned char code) { return gp_alphabet[code & 15]; }

constexpr WalkNames COMPARE_NAMES = {
    {"left_alignment_SG_compare_Border()", "alignment_SG_compare_Border_noflush()",
     "right_alignment_SG_compare_Border()"},
    {"left_alignment_SG_compare_Border", "alignment_SG_compare_Border_noflush", "right_alignment_SG_compare_Border"}};

// An alignment's core: from the first column of its first run of kCoreRun
// identical pairs to the last column of its last. An x-drop extension runs
// on past where two sequences stop sharing their descent as long as chance
// matches keep its score up (at the default costs, a stretch of 45 %
// identity still pays); the core leaves those ends out.
inline constexpr int kCoreRun = 12;

struct CoreAction {
  int64_t column = 0;  // columns so far
  int64_t begin = -1, end = -1;
  int run = 0;  // identical pairs just before
  void operator()(const MAColumn &c) {
    ++column;
    if (c.kind == STEP_PAIR && base_of(c.c1) == base_of(c.c2)) {
      if (++run >= kCoreRun) {
        if (begin < 0) begin = column - run;
        end = column;
      }
    } else {
      run = 0;
    }
  }
};

// A difference found along one alignment: its stretches of the two records
// (the second's [begin2, end2), the first's [begin1, end1) on the forward
// strand, the base before an indel included), whether it lies in the core,
// and what it is.
struct Found {
  int64_t begin2, end2;
  int64_t begin1, end1;
  bool in_core;
  Variant variant;
  int inserted, deleted;     // bases of each file against gaps; both 0 for a SNP
  bool called;               // every base of it is A, C, G or T
  int base1 = 0, base2 = 0;  // of a SNP, 0 to 3 for A, C, G, T
  // of a SNP: the identical pairs just before it, and whether a mismatch
  // comes before them
  int run_before = 0;
  bool mismatch_before = false;
};

// What the comparison takes from the columns of one alignment. Between two
// pairs, the gap columns make one difference (an insertion, a deletion, or
// both when the two kinds of gap meet); a lone run of one kind is moved
// left over the identical pairs before it as long as the bases allow (the
// representation bcftools norm leaves alone), and is written with the
// second-file base before it. A gap run of kSmallIndel columns or more
// pairs nothing: it is no column of the identity, and the stretches the
// alignment pairs end before it and begin again after it.
struct ColumnsAction {
  const unsigned char *s1, *s2;
  int length1;  // of the first-file record
  bool reverse;
  int record1, record2;
  int64_t core_begin, core_end;  // columns
  std::vector<Found> *found;     // none for an alignment whose differences are not called
  FragmentCounts *fragments;     // the record's first fragment, none likewise
  int64_t fragment_count;        // its whole fragments
  // the stretches each sequence pairs, on the alignment's strand
  std::vector<std::pair<int, int>> *pieces1, *pieces2;

  int64_t column = 0;     // columns so far
  int piece1 = -1, piece2 = -1;  // where the present stretches begin
  int last1 = 0, last2 = 0;      // one past the last pair of the core so far
  int64_t fragment = -1;  // the fragment of the last first-file base
  // the core's columns and identical pairs, long gap runs left out
  int64_t columns = 0, identical = 0;

  // identical pairs just before the present column, and whether the column
  // before them is a pair (a mismatch)
  int identical_run = 0;
  bool pair_before_run = false;
  bool last_pair = false;
  // the gap columns since the last pair
  bool open = false;
  bool open_in_core = false;
  int start1 = 0, start2 = 0, end1 = 0, end2 = 0;
  int room = 0;
  bool pair_before_room = false;

  int64_t forward1(int q1) const { return reverse ? length1 - 1 - q1 : q1; }

  void operator()(const MAColumn &c) {
    const int64_t at = column++;
    const bool in_core = core_begin <= at && at < core_end;
    if (c.kind == STEP_PAIR) {
      if (open) close();
      const bool same = base_of(c.c1) == base_of(c.c2);
      if (in_core) {
        if (piece1 < 0) {
          piece1 = c.q1;
          piece2 = c.q2;
        }
        last1 = c.q1 + 1;
        last2 = c.q2 + 1;
        ++columns;
        identical += same;
        if (fragments) {
          const int64_t f = forward1(c.q1) / kAniFragment;
          fragment = f < fragment_count ? f : -1;
          if (fragment >= 0) {
            ++fragments[fragment].pairs;
            fragments[fragment].identical += same;
          }
        }
      }
      if (same) {
        ++identical_run;
      } else {
        if (found) snp(c, in_core);
        identical_run = 0;
        pair_before_run = true;
      }
      last_pair = true;
      return;
    }
    if (!open) {
      open = true;
      open_in_core = in_core;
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

  void snp(const MAColumn &c, bool in_core) {
    const int64_t f = forward1(c.q1);
    Found d{c.q2,
            c.q2 + 1,
            f,
            f + 1,
            in_core,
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
    if (open_in_core) {
      if (std::max(inserted, deleted) >= kSmallIndel) {
        pieces1->push_back({piece1, start1});
        pieces2->push_back({piece2, start2});
        piece1 = end1;
        piece2 = end2;
      } else {
        columns += inserted + deleted;
      }
    }
    if (!found) return;
    // The record is moved left as bcftools norm would move it, over the
    // columns before the gap columns, which leaves the first file's bases
    // as they are: while the two alleles end alike, the last base of each
    // goes, and an allele left empty takes the column before; last, what
    // both begin with goes, down to one base. Those columns are the
    // identical pairs before the gap columns, then the mismatch before them,
    // which the record takes in (it was found as a SNP), the identical pairs
    // before that, and so on.
    int identical_left = room;
    bool mismatch_left = pair_before_room;
    auto can_take = [&] { return identical_left > 0 || mismatch_left; };
    int r0 = start2, q0 = start1;  // where the alleles begin
    std::string ref, alt;
    for (int q = r0; q < end2; ++q) ref += upper(s2[q]);
    for (int q = q0; q < end1; ++q) alt += upper(s1[q]);
    for (;;) {
      if (!ref.empty() && !alt.empty() && ref.back() == alt.back() &&
          ((ref.size() > 1 && alt.size() > 1) || can_take())) {
        ref.pop_back();
        alt.pop_back();
        continue;
      }
      if ((ref.empty() || alt.empty()) && can_take()) {
        if (identical_left > 0) {
          --identical_left;
        } else {
          if (found->empty() || found->back().begin2 != r0 - 1) return;
          identical_left = found->back().run_before;
          mismatch_left = found->back().mismatch_before;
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
    // (an allele left empty: no column to take, at the start of the walk)
    if (ref.empty() || alt.empty()) return;
    size_t same = 0;
    while (ref.size() - same > 1 && alt.size() - same > 1 && ref[same] == alt[same]) ++same;
    ref.erase(0, same);
    alt.erase(0, same);
    r0 += static_cast<int>(same);
    q0 += static_cast<int>(same);
    Found d;
    d.begin2 = r0;
    d.end2 = r0 + static_cast<int64_t>(ref.size());
    const int64_t f1 = forward1(q0), f2 = forward1(q0 + static_cast<int>(alt.size()) - 1);
    d.begin1 = std::min(f1, f2);
    d.end1 = std::max(f1, f2) + 1;
    // (moved left over identical pairs, it stays in the core: a run of
    // kCoreRun of them would have begun it earlier)
    d.in_core = open_in_core;
    d.inserted = inserted;
    d.deleted = deleted;
    d.called = true;
    for (const std::string *allele : {&ref, &alt})
      for (char b : *allele) d.called = d.called && (b == 'A' || b == 'C' || b == 'G' || b == 'T');
    Variant &v = d.variant;
    v.record2 = record2;
    v.position = r0 + 1;
    v.record1 = record1;
    v.position1 = forward1(q0) + 1;
    v.reverse = reverse;
    v.ref = std::move(ref);
    v.alt = std::move(alt);
    found->push_back(std::move(d));
  }

  void finish() {
    if (open) close();
    if (piece1 < 0) return;
    pieces1->push_back({piece1, last1});
    pieces2->push_back({piece2, last2});
  }
};

// The stretches of each record of one file that two or more one-to-one
// alignments cover, in order.
class Overlaps {
 public:
  Overlaps(const std::vector<ComparedAlignment> &aligned, const char *one_to_one, int side, int records)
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
  if (!snp && std::max(d.inserted, d.deleted) >= kSmallIndel) {
    // A long gap run inside an alignment's core is an insertion of the file
    // whose bases it holds, or, with bases of both files, a gap in both; it
    // is counted so whether or not it is called.
    if (!d.in_core) return;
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

void WalkAlignments(const std::vector<const MA *> &mas, std::vector<ComparedAlignment> &aligned,
                    const char *one_to_one, Comparison *c, Fragments *fragments, std::vector<Stretch> cover[2]) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  const Overlaps overlaps1(aligned, one_to_one, 0, first.nbchunks), overlaps2(aligned, one_to_one, 1, second.nbchunks);
  std::vector<Found> found;
  std::vector<std::pair<int, int>> pieces1, pieces2;
  for (size_t i = 0; i < mas.size(); ++i) {
    const MA *ma = mas[i];
    ComparedAlignment &a = aligned[i];
    const unsigned char *s1 = (ma->reverse ? gv.gv_data_rev : first.data) + first.chunkstart[ma->chunk1];
    const unsigned char *s2 = second.data + second.chunkstart[ma->chunk2];
    CoreAction core;
    WalkMACovering(s1, s2, ma, COMPARE_NAMES, core);
    const size_t r = static_cast<size_t>(ma->chunk1 - fragments->first_record);
    const bool calls = one_to_one[i] != 0;
    found.clear();
    pieces1.clear();
    pieces2.clear();
    ColumnsAction action{s1,
                         s2,
                         first.chunksize[ma->chunk1],
                         ma->reverse != 0,
                         ma->chunk1,
                         ma->chunk2,
                         core.begin,
                         core.end,
                         calls ? &found : nullptr,
                         calls ? fragments->cells.data() + fragments->offset[r] : nullptr,
                         fragments->offset[r + 1] - fragments->offset[r],
                         &pieces1,
                         &pieces2};
    WalkMACovering(s1, s2, ma, COMPARE_NAMES, action);
    action.finish();
    a.columns = action.columns;
    a.identical = action.identical;
    const int64_t start1 = first.chunkstart[ma->chunk1], start2 = second.chunkstart[ma->chunk2];
    for (const auto &[begin, end] : pieces1) {
      if (begin >= end) continue;
      // on the forward strand of the first file
      const int64_t from = ma->reverse ? action.forward1(end - 1) : begin;
      cover[0].push_back({start1 + from, start1 + from + (end - begin)});
    }
    for (const auto &[begin, end] : pieces2)
      if (begin < end) cover[1].push_back({start2 + begin, start2 + end});
    for (Found &d : found) {
      Uncalled why = kCalled;
      if (!d.called)
        why = kNotPlain;
      else if (!d.in_core)
        why = kEnd;
      else if (overlaps2.Meets(a.record[1], d.begin2, d.end2) || overlaps1.Meets(a.record[0], d.begin1, d.end1))
        why = kOverlap;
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
