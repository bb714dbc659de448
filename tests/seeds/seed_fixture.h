// Shared helpers of the seed tests: pattern setting, sequences as codes,
// a work record and brute-force keys.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align/align.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "seeds/seeds.h"
#include "testutil.h"

inline void SetPatterns(const std::vector<std::string> &patterns) {
  for (int i = 0; i < 32; ++i) {
    free(gp.gp_motif[i]);
    gp.gp_motif[i] = nullptr;
  }
  for (size_t i = 0; i < patterns.size(); ++i) gp.gp_motif[i] = quon_strdup(patterns[i].c_str(), "m", "test");
  gp.nb_motifs = static_cast<int>(patterns.size());
  InitMotifs();
}

// Random bases; `n_rate` of them N, `lower_rate` in lowercase.
inline std::string RandomDNA(int length, unsigned seed, double n_rate = 0.0, double lower_rate = 0.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string s;
  for (int i = 0; i < length; ++i) {
    char c = "ACGT"[rng() & 3];
    if (u(rng) < n_rate) c = 'N';
    if (u(rng) < lower_rate) c = static_cast<char>(c + 32);
    s.push_back(c);
  }
  return s;
}

inline std::string ReverseComplement(const std::string &s) {
  std::string r;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    switch (*it) {
      case 'A': r.push_back('T'); break;
      case 'C': r.push_back('G'); break;
      case 'G': r.push_back('C'); break;
      case 'T': r.push_back('A'); break;
      case 'a': r.push_back('t'); break;
      case 'c': r.push_back('g'); break;
      case 'g': r.push_back('c'); break;
      case 't': r.push_back('a'); break;
      default: r.push_back(*it);
    }
  }
  return r;
}

// Keys of every window start of `codes` under pattern k (-1 past the end).
inline std::vector<int> AllKeys(int k, const std::vector<unsigned char> &codes) {
  std::vector<int> keys(codes.size(), -1);
  for (int y = 0; y + gp.span[k] <= static_cast<int>(codes.size()); ++y) keys[y] = SeedKey(k, codes.data(), y);
  return keys;
}

// A work record as the run driver makes it, with the statistics of the
// hit criterion set by hand (the defaults' rho 135 and delta 6).
struct SeedTest : ::testing::Test {
  feature *f = nullptr;
  void SetUp() override {
    FreshParameters();
    ResetRunRecord();
    DefaultReach();
    initialise_deltashift();
    InitFeature(&f);
    f->min_score = 1 << 30;
  }
  void TearDown() override {
    FreeFeature(f);  // with the alignments its chains turned into
  }
};
