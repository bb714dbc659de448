// A generator of sequence pairs with planted homologous segments at known
// places, for whole-program tests and benchmarks. Everything comes from one
// seeded generator, so a seed always gives the same files.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace plant {

struct Record {
  std::string name;
  std::string bases;
};

// One planted copy: bases [begin1, end1) of record1 of the first set, copied
// with `divergence` into [begin2, end2) of record2 of the second set, on the
// reverse strand when `reverse`.
struct Segment {
  int record1, begin1, end1;
  int record2, begin2, end2;
  bool reverse;
  double divergence;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Random(int length) {
    std::string s(static_cast<size_t>(length), 'A');
    for (char &c : s) c = "ACGT"[Uniform(4)];
    return s;
  }

  // Substitutions at rate `divergence`, and one indel of 1 to 3 bases per
  // 100 bases on average when `indels`.
  std::string Mutate(const std::string &s, double divergence, bool indels) {
    std::string out;
    out.reserve(s.size() + s.size() / 20);
    for (char c : s) {
      if (indels && Chance(0.005)) continue;  // deletion
      if (indels && Chance(0.005)) out += Random(1 + Uniform(3));
      if (Chance(divergence)) {
        char other;
        do other = "ACGT"[Uniform(4)];
        while (other == c);
        out += other;
      } else {
        out += c;
      }
    }
    return out;
  }

  static std::string ReverseComplement(const std::string &s) {
    std::string out(s.rbegin(), s.rend());
    for (char &c : out) {
      switch (c) {
        case 'A': c = 'T'; break;
        case 'C': c = 'G'; break;
        case 'G': c = 'C'; break;
        case 'T': c = 'A'; break;
        default: break;
      }
    }
    return out;
  }

  int Uniform(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

 private:
  std::mt19937 rng_;
};

struct Pair {
  std::vector<Record> first, second;
  std::vector<Segment> segments;
};

// Builds a first set of `records1` random records of `length1` bases and a
// second set of `records2` records of random background into which segments of
// the first set are planted, `per_record` per second-set record, with
// divergences cycling through `divergences` and every other copy reversed.
inline Pair MakePair(uint32_t seed, int records1, int length1, int records2, int per_record, int segment_length,
                     const std::vector<double> &divergences, bool indels = true) {
  Generator g(seed);
  Pair p;
  for (int i = 0; i < records1; ++i) p.first.push_back({"query_" + std::to_string(i + 1), g.Random(length1)});
  int k = 0;
  for (int j = 0; j < records2; ++j) {
    std::string bases = g.Random(500 + g.Uniform(500));
    for (int s = 0; s < per_record; ++s, ++k) {
      Segment seg;
      seg.record1 = k % records1;
      seg.begin1 = g.Uniform(length1 - segment_length);
      seg.end1 = seg.begin1 + segment_length;
      seg.divergence = divergences[static_cast<size_t>(k) % divergences.size()];
      seg.reverse = k % 2 == 1;
      std::string copy = g.Mutate(p.first[static_cast<size_t>(seg.record1)].bases.substr(
                                      static_cast<size_t>(seg.begin1), static_cast<size_t>(segment_length)),
                                  seg.divergence, indels);
      if (seg.reverse) copy = Generator::ReverseComplement(copy);
      seg.record2 = j;
      seg.begin2 = static_cast<int>(bases.size());
      bases += copy;
      seg.end2 = static_cast<int>(bases.size());
      bases += g.Random(500 + g.Uniform(1000));
      p.segments.push_back(seg);
    }
    p.second.push_back({"subject_" + std::to_string(j + 1), bases});
  }
  return p;
}

inline void WriteFasta(const std::string &path, const std::vector<Record> &records, int width = 60) {
  std::ofstream f(path, std::ios::binary);
  for (const Record &r : records) {
    f << '>' << r.name << '\n';
    for (size_t i = 0; i < r.bases.size(); i += static_cast<size_t>(width))
      f << r.bases.substr(i, static_cast<size_t>(width)) << '\n';
  }
}

}  // namespace plant
