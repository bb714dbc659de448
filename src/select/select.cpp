// Selection of the alignments kept. Every step relinks the list in place and
// keeps the order of what it keeps, so that the sort's order stands.
#include "select/select.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "align/align.h"
#include "align/sam_roles.h"
#include "core/params.h"

int64_t gv_selection_removed[kSelections][2];

const char *SelectionName(int selection) {
  switch (selection) {
    case kMinIdentity: return "--min-identity";
    case kMinLength: return "--min-length";
    case kMinQueryCover: return "--min-query-cover";
    case kSecondaryRatio: return "--secondary-ratio";
    case kSecondaries: return "--secondaries";
    case kOneToOne: return "--one-to-one";
    case kBestPerQuery: return "--best-per-query";
    default: return "";
  }
}

bool SelectionGiven(int selection) {
  switch (selection) {
    case kMinIdentity: return gp.gp_min_identity >= 0;
    case kMinLength: return gp.gp_min_length >= 0;
    case kMinQueryCover: return gp.gp_min_query_cover >= 0;
    case kSecondaryRatio: return gp.gp_secondary_ratio >= 0;
    case kSecondaries: return gp.gp_secondaries >= 0;
    case kOneToOne: return gp.gp_one_to_one != 0;
    case kBestPerQuery: return gp.gp_best_per_query > 0;
    default: return false;
  }
}

bool AnySelectionGiven() {
  for (int k = 0; k < kSelections; ++k)
    if (SelectionGiven(k)) return true;
  return false;
}

bool SelectsWholeRun() { return SelectionGiven(kOneToOne); }

namespace {

// Unlinks and frees every MA for which keep(ma, position) is false (position:
// its place in the list from 0), counting them for `selection`.
template <class Keep>
void sweep(MA **head, MA **tail, int selection, Keep keep) {
  MA *kept_tail = nullptr;
  MA *ma = *head;
  *head = nullptr;
  for (size_t position = 0; ma; ++position) {
    MA *next = ma->next;
    if (keep(ma, position)) {
      if (kept_tail)
        kept_tail->next = ma;
      else
        *head = ma;
      kept_tail = ma;
    } else {
      ++gv_selection_removed[selection][ma->reverse ? 1 : 0];
      FreeMA(ma);
    }
    ma = next;
  }
  if (kept_tail) kept_tail->next = nullptr;
  *tail = kept_tail;
}

size_t list_length(const MA *head) {
  size_t n = 0;
  for (const MA *ma = head; ma; ma = ma->next) ++n;
  return n;
}

// Share, in percent, of its first-file record that an alignment spans.
double query_cover(const MA *ma) {
  const int size = gv.gv_data[0].chunksize[ma->chunk1];
  if (size <= 0) return 0;
  return 100.0 * static_cast<double>(ma->right1 - ma->left1) / static_cast<double>(size);
}

// The bases that kept alignments cover along one sequence set, as a tree of
// sums over the stretches between the begins and ends of every alignment of
// the list: each stretch is either wholly covered or not at all, since only
// those ends ever bound a cover.
class Cover {
 public:
  // `ends` holds the begin and end of every alignment, in set coordinates.
  explicit Cover(std::vector<int64_t> ends) : ends_(std::move(ends)) {
    std::sort(ends_.begin(), ends_.end());
    ends_.erase(std::unique(ends_.begin(), ends_.end()), ends_.end());
    stretches_ = ends_.size() > 1 ? static_cast<int>(ends_.size()) - 1 : 0;
    covered_.assign(4 * static_cast<size_t>(std::max(stretches_, 1)), 0);
    full_.assign(covered_.size(), 0);
  }

  // Bases of [begin, end) already covered.
  int64_t Covered(int64_t begin, int64_t end) const {
    if (stretches_ == 0 || begin >= end) return 0;
    return covered(1, 0, stretches_, index(begin), index(end));
  }

  void Add(int64_t begin, int64_t end) {
    if (stretches_ == 0 || begin >= end) return;
    add(1, 0, stretches_, index(begin), index(end));
  }

 private:
  int index(int64_t position) const {
    return static_cast<int>(std::lower_bound(ends_.begin(), ends_.end(), position) - ends_.begin());
  }

  // Node `node` spans the stretches [low, high), that is the bases from
  // ends_[low] to ends_[high]; the query is the stretches [from, to).
  int64_t covered(size_t node, int low, int high, int from, int to) const {
    if (to <= low || high <= from) return 0;
    if (full_[node]) return ends_[static_cast<size_t>(std::min(high, to))] - ends_[static_cast<size_t>(std::max(low, from))];
    if (from <= low && high <= to) return covered_[node];
    const int middle = (low + high) / 2;
    return covered(2 * node, low, middle, from, to) + covered(2 * node + 1, middle, high, from, to);
  }

  void add(size_t node, int low, int high, int from, int to) {
    if (to <= low || high <= from || full_[node]) return;
    if (from <= low && high <= to) {
      full_[node] = 1;
      covered_[node] = ends_[static_cast<size_t>(high)] - ends_[static_cast<size_t>(low)];
      return;
    }
    const int middle = (low + high) / 2;
    add(2 * node, low, middle, from, to);
    add(2 * node + 1, middle, high, from, to);
    covered_[node] = covered_[2 * node] + covered_[2 * node + 1];
  }

  std::vector<int64_t> ends_;
  int stretches_ = 0;
  std::vector<int64_t> covered_;
  std::vector<char> full_;
};

// The stretch an alignment spans on each set, in set coordinates (records
// back to back), forward strand.
int64_t begin_on_first(const MA *ma) {
  const int64_t start = gv.gv_data[0].chunkstart[ma->chunk1];
  return start + (ma->reverse ? gv.gv_data[0].chunksize[ma->chunk1] - ma->right1 : ma->left1);
}
int64_t begin_on_second(const MA *ma) { return static_cast<int64_t>(gv.gv_data[1].chunkstart[ma->chunk2]) + ma->left2; }

}  // namespace

void SelectThresholds(MA **head, MA **tail) {
  if (SelectionGiven(kMinIdentity))
    sweep(head, tail, kMinIdentity, [](const MA *ma, size_t) { return MAIdentity(ma) >= gp.gp_min_identity; });
  if (SelectionGiven(kMinLength))
    sweep(head, tail, kMinLength, [](const MA *ma, size_t) { return MAColumns(ma) >= gp.gp_min_length; });
  if (SelectionGiven(kMinQueryCover))
    sweep(head, tail, kMinQueryCover,
          [](const MA *ma, size_t) { return query_cover(ma) >= gp.gp_min_query_cover; });
}

void SelectSecondaries(MA **head, MA **tail) {
  const size_t n = list_length(*head);
  if (n == 0) return;
  const data &first = gv.gv_data[0];
  std::vector<MA *> entries;
  entries.reserve(n);
  std::vector<SamSpan> spans;
  spans.reserve(n);
  for (MA *ma = *head; ma; ma = ma->next) {
    spans.push_back(SpanOf(ma, first.chunksize[ma->chunk1]));
    entries.push_back(ma);
  }
  std::vector<SamRole> roles(n);
  AssignSamRoles(spans.data(), static_cast<int>(n), gp.gp_lambda, roles.data());
  // What takes each alignment out: 0 none, else the selection.
  constexpr char kKept = 0;
  std::vector<char> out(n, kKept);
  std::vector<uint32_t> secondaries;
  for (size_t i = 0; i < n; ++i) {
    if (roles[i].flag != 256) continue;
    if (SelectionGiven(kSecondaryRatio) &&
        static_cast<double>(entries[i]->score) < gp.gp_secondary_ratio * static_cast<double>(roles[i].rival))
      out[i] = kSecondaryRatio;
    else
      secondaries.push_back(static_cast<uint32_t>(i));
  }
  if (SelectionGiven(kSecondaries)) {
    // By record, then decreasing score, then place.
    std::sort(secondaries.begin(), secondaries.end(), [&](uint32_t a, uint32_t b) {
      const MA *x = entries[a], *y = entries[b];
      if (x->chunk1 != y->chunk1) return x->chunk1 < y->chunk1;
      if (x->score != y->score) return x->score > y->score;
      return a < b;
    });
    const size_t wanted = static_cast<size_t>(gp.gp_secondaries);
    for (size_t k = 0, rank = 0; k < secondaries.size(); ++k) {
      rank = k > 0 && entries[secondaries[k]]->chunk1 == entries[secondaries[k - 1]]->chunk1 ? rank + 1 : 0;
      if (rank >= wanted) out[secondaries[k]] = kSecondaries;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (out[i] != kKept) continue;
    entries[i]->mapq_capped = 1;
    entries[i]->mapq_cap = roles[i].mapq;
  }
  // Each selection counts what it took out, in the order they are made.
  sweep(head, tail, kSecondaryRatio, [&](const MA *, size_t position) { return out[position] != kSecondaryRatio; });
  out.erase(std::remove(out.begin(), out.end(), static_cast<char>(kSecondaryRatio)), out.end());
  sweep(head, tail, kSecondaries, [&](const MA *, size_t position) { return out[position] != kSecondaries; });
}

void SelectBestPerQuery(MA **head, MA **tail) {
  const size_t n = list_length(*head);
  const size_t wanted = static_cast<size_t>(gp.gp_best_per_query);
  if (n <= wanted) return;
  // Places in the list, ordered by record, then decreasing score, then place.
  std::vector<const MA *> entries;
  entries.reserve(n);
  for (const MA *ma = *head; ma; ma = ma->next) entries.push_back(ma);
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const MA *x = entries[a], *y = entries[b];
    if (x->chunk1 != y->chunk1) return x->chunk1 < y->chunk1;
    if (x->score != y->score) return x->score > y->score;
    return a < b;
  });
  std::vector<char> keep(n, 0);
  for (size_t i = 0, rank = 0; i < n; ++i) {
    rank = i > 0 && entries[order[i]]->chunk1 == entries[order[i - 1]]->chunk1 ? rank + 1 : 0;
    if (rank < wanted) keep[order[i]] = 1;
  }
  sweep(head, tail, kBestPerQuery, [&](const MA *, size_t position) { return keep[position] != 0; });
}

std::vector<char> OneToOneKept(const std::vector<OneToOneSpan> &spans) {
  const size_t n = spans.size();
  std::vector<char> keep(n, 0);
  if (n < 2) {
    keep.assign(n, 1);
    return keep;
  }
  std::vector<int64_t> ends1, ends2;
  ends1.reserve(2 * n);
  ends2.reserve(2 * n);
  for (const OneToOneSpan &s : spans) {
    ends1.push_back(s.begin1);
    ends1.push_back(s.begin1 + s.length1);
    ends2.push_back(s.begin2);
    ends2.push_back(s.begin2 + s.length2);
  }
  Cover first(std::move(ends1)), second(std::move(ends2));
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return spans[a].score > spans[b].score; });
  for (uint32_t i : order) {
    const OneToOneSpan &s = spans[i];
    // "More than half", on either set, in whole bases: 2 x covered > length.
    if (2 * first.Covered(s.begin1, s.begin1 + s.length1) > s.length1) continue;
    if (2 * second.Covered(s.begin2, s.begin2 + s.length2) > s.length2) continue;
    keep[i] = 1;
    first.Add(s.begin1, s.begin1 + s.length1);
    second.Add(s.begin2, s.begin2 + s.length2);
  }
  return keep;
}

void SelectOneToOne(MA **head, MA **tail) {
  const size_t n = list_length(*head);
  if (n < 2) return;
  std::vector<OneToOneSpan> spans;
  spans.reserve(n);
  for (const MA *ma = *head; ma; ma = ma->next)
    spans.push_back({begin_on_first(ma), ma->right1 - ma->left1, begin_on_second(ma), ma->right2 - ma->left2, ma->score});
  const std::vector<char> keep = OneToOneKept(spans);
  sweep(head, tail, kOneToOne, [&](const MA *, size_t position) { return keep[position] != 0; });
}

void SelectRecord(MA **head, MA **tail) {
  if (!*head) return;
  SelectThresholds(head, tail);
  if (SelectionGiven(kSecondaryRatio) || SelectionGiven(kSecondaries)) SelectSecondaries(head, tail);
  // A record's best are its own business unless --one-to-one, which weighs
  // records against each other, comes first.
  if (SelectionGiven(kBestPerQuery) && !SelectsWholeRun()) SelectBestPerQuery(head, tail);
}

void SelectResult(MA **head, MA **tail) {
  if (!*head || !SelectsWholeRun()) return;
  SelectOneToOne(head, tail);
  if (SelectionGiven(kBestPerQuery)) SelectBestPerQuery(head, tail);
}
