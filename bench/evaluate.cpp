// Share of planted segments found:
//   bench_evaluate truth.tsv hits.tsv
// hits.tsv holds one alignment a line: first record, begin, end, second
// record, begin, end, strand (0-based half-open, forward coordinates). A
// segment counts as found when one alignment on its records and strand covers
// more than half of it on both sequences. Prints the share per divergence and
// overall.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct Region {
  std::string r1;
  long b1, e1;
  std::string r2;
  long b2, e2;
  char strand;
  double divergence;
};

static std::vector<Region> Read(const char *path, bool truth) {
  std::vector<Region> v;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    Region r{};
    s >> r.r1 >> r.b1 >> r.e1 >> r.r2 >> r.b2 >> r.e2 >> r.strand;
    if (truth) s >> r.divergence;
    if (s) v.push_back(r);
  }
  return v;
}

static long Overlap(long b1, long e1, long b2, long e2) { return std::max(0L, std::min(e1, e2) - std::max(b1, b2)); }

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s truth.tsv hits.tsv\n", argv[0]);
    return 2;
  }
  std::vector<Region> truth = Read(argv[1], true), hits = Read(argv[2], false);
  std::multimap<std::string, const Region *> by_pair;
  for (const Region &h : hits) by_pair.emplace(h.r1 + "\t" + h.r2, &h);
  std::map<double, std::pair<int, int>> per;
  int found = 0;
  for (const Region &t : truth) {
    bool ok = false;
    auto range = by_pair.equal_range(t.r1 + "\t" + t.r2);
    for (auto it = range.first; it != range.second && !ok; ++it) {
      const Region &h = *it->second;
      ok = h.strand == t.strand && 2 * Overlap(h.b1, h.e1, t.b1, t.e1) > t.e1 - t.b1 &&
           2 * Overlap(h.b2, h.e2, t.b2, t.e2) > t.e2 - t.b2;
    }
    auto &p = per[t.divergence];
    ++p.second;
    if (ok) {
      ++p.first;
      ++found;
    }
  }
  for (const auto &[d, p] : per) printf("    divergence %4.0f%%: %3d/%3d\n", d * 100, p.first, p.second);
  printf("    found %d/%zu (%.1f%%) with %zu alignments\n", found, truth.size(),
         truth.empty() ? 0.0 : 100.0 * found / truth.size(), hits.size());
  return 0;
}
