// The roles of the SAM records. Each depends on the other alignments of the
// query, so the whole output is settled before the first record is written
// (on whatever thread).
//
// A query may have a great many alignments (a repeat-rich record against a
// genome), so nothing here compares every pair: the kept alignments of a
// query overlap one another by less than half, which leaves at most two of
// them over any base, and the best competitor of each alignment comes from
// two sweeps over the others by length.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "align/sam_roles.h"

#include "align/align.h"

namespace {

constexpr int64_t kNoScore = INT64_MIN;

// The kept alignments of one query by their rank in begin order, in a
// Fenwick tree of counts: the kept one nearest below a rank is two walks
// of the tree.
class KeptRanks {
 public:
  void Reset(int n) {
    n_ = n;
    tree_.assign(static_cast<size_t>(n) + 1, 0);
    top_ = 1;
    while (top_ * 2 <= n) top_ *= 2;
  }
  void Add(int rank) {
    for (int i = rank + 1; i <= n_; i += i & -i) ++tree_[static_cast<size_t>(i)];
  }
  // The largest kept rank below `rank`, -1 for none.
  int Below(int rank) const {
    int count = 0;
    for (int i = rank; i > 0; i -= i & -i) count += tree_[static_cast<size_t>(i)];
    if (count == 0) return -1;
    // the count-th kept rank
    int at = 0;
    for (int step = top_; step > 0; step /= 2) {
      if (at + step <= n_ && tree_[static_cast<size_t>(at + step)] < count) {
        at += step;
        count -= tree_[static_cast<size_t>(at)];
      }
    }
    return at;
  }

 private:
  int n_ = 0, top_ = 1;
  std::vector<int> tree_;
};

// The two best alignments (by score, the earlier of a tie first) in a node
// of a tree whose leaves are the middles of a query's alignments; -1 for
// none. Indices alone keep the tree small: a query may have a million.
struct Best2 {
  int index[2] = {-1, -1};
  static bool Better(const SamSpan *spans, int a, int b) {
    return b < 0 || (a >= 0 && (spans[a].score > spans[b].score || (spans[a].score == spans[b].score && a < b)));
  }
  void Add(const SamSpan *spans, int i) {
    if (Better(spans, i, index[0])) {
      index[1] = index[0];
      index[0] = i;
    } else if (Better(spans, i, index[1])) {
      index[1] = i;
    }
  }
  void Merge(const SamSpan *spans, const Best2 &o) {
    for (int k = 0; k < 2; ++k)
      if (o.index[k] >= 0) Add(spans, o.index[k]);
  }
  int64_t Other(const SamSpan *spans, int self) const {
    const int other = index[0] != self ? index[0] : index[1];
    return other >= 0 ? spans[other].score : kNoScore;
  }
};

int leaves_for(int m) {
  int size = 1;
  while (size < m) size *= 2;
  return size;
}

struct Workspace {
  std::vector<int> by_begin, by_length, rank, leaf;
  std::vector<long> begins, middles;
  std::vector<int64_t> competitor;
  std::vector<Best2> best;
  std::vector<int64_t> covering;
  KeptRanks kept;
};

// Primary, supplementary or secondary for the k alignments `group` of one
// query, given from the best down.
void settle_flags(const SamSpan *spans, const int *group, int k, SamRole *roles, Workspace &w) {
  w.by_begin.assign(group, group + k);
  std::sort(w.by_begin.begin(), w.by_begin.end(), [spans](int x, int y) {
    const SamSpan &a = spans[x], &b = spans[y];
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.end != b.end) return a.end < b.end;
    return x < y;
  });
  w.begins.resize(static_cast<size_t>(k));
  for (int r = 0; r < k; ++r) {
    w.begins[static_cast<size_t>(r)] = spans[w.by_begin[static_cast<size_t>(r)]].begin;
    w.rank[static_cast<size_t>(w.by_begin[static_cast<size_t>(r)])] = r;
  }
  w.kept.Reset(k);
  bool primary_found = false;
  for (int g = 0; g < k; ++g) {
    const int i = group[g];
    const SamSpan &z = spans[i];
    // The kept alignments are ordered alike by begin and by end (none holds
    // another), so those that meet z are the ones just below the first rank
    // that begins at or after z's end, down to one that ends before z.
    const int first_after =
        static_cast<int>(std::lower_bound(w.begins.begin(), w.begins.end(), z.end) - w.begins.begin());
    bool secondary = false;
    for (int r = w.kept.Below(first_after); r >= 0; r = w.kept.Below(r)) {
      const SamSpan &c = spans[w.by_begin[static_cast<size_t>(r)]];
      if (c.end <= z.begin) break;
      if (SameQueryBases(c, z)) {
        secondary = true;
        break;
      }
    }
    if (secondary) {
      roles[i].flag = 256;
      continue;
    }
    roles[i].flag = primary_found ? 2048 : 0;
    primary_found = true;
    w.kept.Add(w.rank[static_cast<size_t>(i)]);
  }
}

// The best score among the other alignments of the group over the same
// bases, for each of them. The shorter of two alignments has its middle in
// the longer: a longer one is found by the middle of the shorter, a shorter
// one by its own middle inside the longer, each in a sweep that brings in
// the alignments by length.
void settle_competitors(const SamSpan *spans, const int *group, int k, Workspace &w) {
  w.middles.resize(static_cast<size_t>(k));
  for (int g = 0; g < k; ++g) w.middles[static_cast<size_t>(g)] = spans[group[g]].begin + spans[group[g]].end;
  std::sort(w.middles.begin(), w.middles.end());
  w.middles.erase(std::unique(w.middles.begin(), w.middles.end()), w.middles.end());
  const int m = static_cast<int>(w.middles.size());
  const int size = leaves_for(m);
  auto leaf_at_or_after = [&w](long x) {
    return static_cast<int>(std::lower_bound(w.middles.begin(), w.middles.end(), x) - w.middles.begin());
  };
  auto leaf_after = [&w](long x) {
    return static_cast<int>(std::upper_bound(w.middles.begin(), w.middles.end(), x) - w.middles.begin());
  };
  for (int g = 0; g < k; ++g) {
    const int i = group[g];
    w.leaf[static_cast<size_t>(i)] = leaf_at_or_after(spans[i].begin + spans[i].end);
    w.competitor[static_cast<size_t>(i)] = kNoScore;
  }
  w.by_length.assign(group, group + k);
  std::sort(w.by_length.begin(), w.by_length.end(), [spans](int x, int y) {
    const long a = spans[x].end - spans[x].begin, b = spans[y].end - spans[y].begin;
    return a != b ? a < b : x < y;
  });
  auto length_of = [spans](int i) { return spans[i].end - spans[i].begin; };

  // Shorter ones (or as long): middles within the alignment, from a tree
  // of the two best per middle, so that the alignment itself can be passed.
  w.best.assign(2 * static_cast<size_t>(size), Best2{});
  for (int from = 0; from < k;) {
    int to = from;
    while (to < k && length_of(w.by_length[static_cast<size_t>(to)]) ==
                         length_of(w.by_length[static_cast<size_t>(from)]))
      ++to;
    for (int j = from; j < to; ++j) {
      const int i = w.by_length[static_cast<size_t>(j)];
      for (int node = size + w.leaf[static_cast<size_t>(i)]; node > 0; node /= 2)
        w.best[static_cast<size_t>(node)].Add(spans, i);
    }
    for (int j = from; j < to; ++j) {
      const int i = w.by_length[static_cast<size_t>(j)];
      Best2 found;
      int lo = leaf_at_or_after(2 * spans[i].begin) + size, hi = leaf_after(2 * spans[i].end) + size;
      for (; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) found.Merge(spans, w.best[static_cast<size_t>(lo++)]);
        if (hi & 1) found.Merge(spans, w.best[static_cast<size_t>(--hi)]);
      }
      w.competitor[static_cast<size_t>(i)] = std::max(w.competitor[static_cast<size_t>(i)], found.Other(spans, i));
    }
    from = to;
  }

  // Longer ones: those whose range holds the alignment's middle, each laid
  // over the middles it holds.
  w.covering.assign(2 * static_cast<size_t>(size), kNoScore);
  for (int to = k; to > 0;) {
    int from = to;
    while (from > 0 && length_of(w.by_length[static_cast<size_t>(from - 1)]) ==
                           length_of(w.by_length[static_cast<size_t>(to - 1)]))
      --from;
    for (int j = from; j < to; ++j) {
      const int i = w.by_length[static_cast<size_t>(j)];
      int64_t best = kNoScore;
      for (int node = size + w.leaf[static_cast<size_t>(i)]; node > 0; node /= 2)
        best = std::max(best, w.covering[static_cast<size_t>(node)]);
      w.competitor[static_cast<size_t>(i)] = std::max(w.competitor[static_cast<size_t>(i)], best);
    }
    for (int j = from; j < to; ++j) {
      const int i = w.by_length[static_cast<size_t>(j)];
      int lo = leaf_at_or_after(2 * spans[i].begin) + size, hi = leaf_after(2 * spans[i].end) + size;
      for (; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) {
          int64_t &cell = w.covering[static_cast<size_t>(lo++)];
          cell = std::max(cell, spans[i].score);
        }
        if (hi & 1) {
          int64_t &cell = w.covering[static_cast<size_t>(--hi)];
          cell = std::max(cell, spans[i].score);
        }
      }
    }
    to = from;
  }
}

unsigned char mapping_quality(int64_t score, int64_t rival, double lambda) {
  if (score <= rival) return 0;
  const double q = 10.0 * lambda * static_cast<double>(score - rival) / std::log(10.0);
  if (!(q > 0)) return 0;
  if (q >= kMaxQuality) return kMaxQuality;
  return static_cast<unsigned char>(std::floor(q));
}

}  // namespace

SamSpan SpanOf(const MA *ma, long length) {
  SamSpan s;
  s.query = ma->chunk1;
  s.begin = ma->reverse ? length - ma->right1 : ma->left1;
  s.end = ma->reverse ? length - ma->left1 : ma->right1;
  s.score = ma->score;
  s.ceiling = ma->mapq_capped ? ma->mapq_cap : kMaxQuality;
  return s;
}

unsigned char EvalueQuality(double evalue) {
  if (std::isnan(evalue)) return 0;
  if (evalue <= 0) return kMaxQuality;  // below the smallest double
  const double q = -10.0 * std::log10(-std::expm1(-evalue));
  if (!(q > 0)) return 0;
  if (q >= kMaxQuality) return kMaxQuality;
  return static_cast<unsigned char>(std::floor(q));
}

void AssignSamRoles(const SamSpan *spans, int n, double lambda, SamRole *roles) {
  if (n <= 0) return;
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [spans](int x, int y) {
    const SamSpan &a = spans[x], &b = spans[y];
    if (a.query != b.query) return a.query < b.query;
    if (a.score != b.score) return a.score > b.score;
    return x < y;
  });
  Workspace w;
  w.rank.resize(static_cast<size_t>(n));
  w.leaf.resize(static_cast<size_t>(n));
  w.competitor.resize(static_cast<size_t>(n));
  for (int from = 0; from < n;) {
    int to = from;
    while (to < n && spans[order[static_cast<size_t>(to)]].query == spans[order[static_cast<size_t>(from)]].query)
      ++to;
    const int *group = order.data() + from;
    const int k = to - from;
    settle_flags(spans, group, k, roles, w);
    settle_competitors(spans, group, k, w);
    for (int g = 0; g < k; ++g) {
      const int i = group[g];
      const int64_t competitor = w.competitor[static_cast<size_t>(i)];
      roles[i].rival = competitor == kNoScore ? 0 : competitor;
      roles[i].mapq = std::min(mapping_quality(spans[i].score, roles[i].rival, lambda), spans[i].ceiling);
    }
    from = to;
  }
}
