// The features of one file: the one-to-one alignments along each of its
// records, taken in order, and what the other file says of each two
// neighbours.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "compare/compare.h"

namespace {

// Alignment indices ordered along one file: by record, begin, end.
std::vector<int> along(const std::vector<ComparedAlignment> &a, int side) {
  std::vector<int> order(a.size());
  for (size_t i = 0; i < a.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    const ComparedAlignment &p = a[static_cast<size_t>(x)], &q = a[static_cast<size_t>(y)];
    if (p.record[side] != q.record[side]) return p.record[side] < q.record[side];
    if (p.begin[side] != q.begin[side]) return p.begin[side] < q.begin[side];
    if (p.end[side] != q.end[side]) return p.end[side] < q.end[side];
    return x < y;
  });
  return order;
}

// A maximal run of neighbours along a record of X that continue one
// another: alignments [first, last] of the record's order.
struct Block {
  size_t first, last;
  int partner;  // the record of Y
  bool reverse;
  int64_t begin_y, end_y;  // the stretch of Y it spans
  int64_t length;          // the bases of X it spans
  int64_t length_y;        // of its record of Y
};

// The heaviest chain of `blocks` (those with `candidate` set) whose keys
// (places on Y) go up (or down, `reverse`) as the blocks go along X; marks
// them in `chain` and returns its bases. The blocks come in their order
// along X.
int64_t heaviest_chain(const std::vector<Block> &blocks, const std::vector<char> &candidate,
                       const std::vector<int64_t> &key, bool reverse, std::vector<char> &chain) {
  // Fenwick tree of the best chain ending at each rank of key, for prefix
  // maxima: a block extends the best chain whose last block lies before it
  // on Y (after it, going down).
  std::vector<int64_t> keys;
  for (size_t b = 0; b < blocks.size(); ++b)
    if (candidate[b]) keys.push_back(key[b]);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const size_t m = keys.size();
  std::vector<std::pair<int64_t, int>> tree(m + 1, {0, -1});
  std::vector<int64_t> best(blocks.size(), 0);
  std::vector<int> previous(blocks.size(), -1);
  int top = -1;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!candidate[b]) continue;
    size_t r = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), key[b]) - keys.begin());
    if (reverse) r = m - 1 - r;
    std::pair<int64_t, int> before{0, -1};
    for (size_t i = r; i > 0; i -= i & (~i + 1))  // ranks [0, r)
      if (tree[i].first > before.first) before = tree[i];
    best[b] = before.first + blocks[b].length;
    previous[b] = before.second;
    for (size_t i = r + 1; i <= m; i += i & (~i + 1))
      if (best[b] > tree[i].first) tree[i] = {best[b], static_cast<int>(b)};
    if (top < 0 || best[b] > best[static_cast<size_t>(top)]) top = static_cast<int>(b);
  }
  chain.assign(blocks.size(), 0);
  for (int b = top; b >= 0; b = previous[static_cast<size_t>(b)]) chain[static_cast<size_t>(b)] = 1;
  return top < 0 ? 0 : best[static_cast<size_t>(top)];
}

}  // namespace

FeatureFigures SideFeatures(const std::vector<ComparedAlignment> &a, int side, std::vector<int> *split,
                            std::vector<std::pair<int, int>> *small) {
  FeatureFigures f;
  const int x = side, y = 1 - side;
  const std::vector<int> by_x = along(a, x), by_y = along(a, y);
  // each alignment's neighbours along Y, within its record of Y
  std::vector<int> next_y(a.size(), -1), previous_y(a.size(), -1);
  for (size_t k = 1; k < by_y.size(); ++k) {
    const int p = by_y[k - 1], q = by_y[k];
    if (a[static_cast<size_t>(p)].record[y] != a[static_cast<size_t>(q)].record[y]) continue;
    next_y[static_cast<size_t>(p)] = q;
    previous_y[static_cast<size_t>(q)] = p;
  }
  // Two neighbours along X continue one another when they lie on one
  // record of Y, on one strand, and are neighbours along Y too, in the
  // direction of the strand.
  auto continues = [&](int p, int q) {
    const ComparedAlignment &u = a[static_cast<size_t>(p)], &v = a[static_cast<size_t>(q)];
    if (u.record[y] != v.record[y] || u.reverse != v.reverse) return false;
    return (u.reverse ? previous_y[static_cast<size_t>(p)] : next_y[static_cast<size_t>(p)]) == q;
  };
  for (size_t from = 0; from < by_x.size();) {
    size_t to = from + 1;
    const int record = a[static_cast<size_t>(by_x[from])].record[x];
    while (to < by_x.size() && a[static_cast<size_t>(by_x[to])].record[x] == record) ++to;
    // the record's alignments are by_x[from, to): its blocks
    std::vector<Block> blocks;
    for (size_t k = from; k < to; ++k) {
      const ComparedAlignment &u = a[static_cast<size_t>(by_x[k])];
      if (k > from && continues(by_x[k - 1], by_x[k])) {
        const ComparedAlignment &t = a[static_cast<size_t>(by_x[k - 1])];
        const int64_t gx = u.begin[x] - t.end[x];
        const int64_t gy = u.reverse ? t.begin[y] - u.end[y] : u.begin[y] - t.end[y];
        // Fewer than kSmallIndel bases on either side, or an overlap of
        // fewer than kCoreRun (identical pairs, as a stretch ends with
        // them), are a small difference where an alignment was cut short:
        // the variants count it.
        if (std::min(gx, gy) > -kCoreRun && gx < kSmallIndel && gy < kSmallIndel) {
          if (small) small->push_back({by_x[k - 1], by_x[k]});
        } else if (gx - gy > 0) {
          // X holds gx - gy bases more than Y between the two; when the two
          // meet or overlap on X, all of those are a second copy of bases of
          // Y that both alignments hold
          ++f.insertions;
          f.inserted_bases += gx - gy;
          if (gx <= 0) {
            ++f.tandems;
            f.tandem_bases += gx - gy;
          }
        }
        if (gx > 0 && gy > 0 && std::max(gx, gy) >= kSmallIndel) {
          ++f.gaps;
          f.gap_bases += gx;
        }
        Block &b = blocks.back();
        b.last = k;
        b.begin_y = std::min(b.begin_y, u.begin[y]);
        b.end_y = std::max(b.end_y, u.end[y]);
        b.length = u.end[x] - a[static_cast<size_t>(by_x[b.first])].begin[x];
        continue;
      }
      if (k > from) ++f.breakpoints;
      blocks.push_back({k, k, u.record[y], u.reverse, u.begin[y], u.end[y], u.end[x] - u.begin[x], u.length[y]});
    }
    // The record's place on Y: the record and strand of Y that hold most of
    // its bases, and the heaviest chain of blocks there in order.
    std::map<std::pair<int, bool>, int64_t> weight;
    for (const Block &b : blocks) weight[{b.partner, b.reverse}] += b.length;
    std::pair<int, bool> main = weight.begin()->first;
    for (const auto &[key, bases] : weight)
      if (bases > weight[main]) main = key;
    std::vector<char> candidate(blocks.size(), 0), chain, turned;
    size_t first_candidate = blocks.size();
    for (size_t b = 0; b < blocks.size(); ++b) {
      candidate[b] = blocks[b].partner == main.first && blocks[b].reverse == main.second;
      if (candidate[b] && first_candidate == blocks.size()) first_candidate = b;
    }
    // Bacterial chromosomes and plasmids are circular, and two assemblies
    // of one may be opened at different places: the chain is also sought
    // with Y turned round to begin where the first block along X does, and
    // the heavier of the two kept.
    const Block &opening = blocks[first_candidate];
    const int64_t origin = main.second ? opening.end_y : opening.begin_y, circle = std::max<int64_t>(opening.length_y, 1);
    auto turn = [&](int64_t place) { return ((place - origin) % circle + circle) % circle; };
    std::vector<int64_t> plain(blocks.size()), round(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      plain[b] = blocks[b].begin_y;
      round[b] = turn(blocks[b].begin_y);
    }
    const bool turned_round = heaviest_chain(blocks, candidate, round, main.second, turned) >
                              heaviest_chain(blocks, candidate, plain, main.second, chain);
    if (turned_round) chain = turned;
    // Every other block that lies between two of the chain along X was
    // moved there: from another record of Y, turned round, or from another
    // place. One beyond the chain's ends is left alone, unless the chain was
    // turned round, which shows the records circular: then the chain's last
    // block is followed by its first. A stretch moved from one end of a
    // record to the other is where the record was opened, not a change.
    size_t first_chain = blocks.size(), last_chain = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
      if (chain[b]) {
        first_chain = std::min(first_chain, b);
        last_chain = b;
      }
    // twice the middle of a block on Y, on the circle of twice Y's length
    const int64_t circle2 = 2 * circle;
    auto middle_of = [&](const Block &b) { return (b.begin_y + b.end_y) % circle2; };
    // whether `b`'s middle lies on the way from `from`'s to `to`'s, going
    // the chain's way round
    auto on_the_way = [&](const Block &b, const Block &from, const Block &to) {
      auto ahead = [&](int64_t x, int64_t y) {
        return ((main.second ? x - y : y - x) % circle2 + circle2) % circle2;
      };
      return ahead(middle_of(from), middle_of(b)) <= ahead(middle_of(from), middle_of(to));
    };
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (chain[b]) continue;
      const bool between = first_chain < b && b < last_chain;
      const Block &moved = blocks[b];
      if (moved.partner != main.first) {
        if (!between) continue;
        ++f.translocations;
        f.translocated_bases += moved.length;
        continue;
      }
      if (!between && !turned_round) continue;
      // the chain's blocks on either side, round the end when beyond it
      size_t before = between ? b : last_chain, after = between ? b : first_chain;
      if (between) {
        while (!chain[before]) --before;
        while (!chain[after]) ++after;
      }
      if (moved.reverse != main.second) {
        ++f.inversions;
        f.inverted_bases += moved.length;
      }
      if (!on_the_way(moved, blocks[before], blocks[after])) {
        ++f.relocations;
        f.relocated_bases += moved.length;
      }
    }
    if (split && blocks.size() > 1) split->push_back(record);
    from = to;
  }
  return f;
}
