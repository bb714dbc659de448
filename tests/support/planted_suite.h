// A suite of whole runs over one planted pair, written to two files once
// for all its tests: Suite::Make() gives the pair.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

template <class Suite>
class PlantedPairSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    pair = new plant::Pair(Suite::Make());
    first = dir->File("first.fa");
    second = dir->File("second.fa");
    plant::WriteFasta(first, pair->first);
    plant::WriteFasta(second, pair->second, 70);
  }
  static void TearDownTestSuite() {
    delete pair;
    delete dir;
  }

  // quon with `args` and the two files, expected to succeed
  static RunResult Run(std::vector<std::string> args) {
    args.push_back(first);
    args.push_back(second);
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  static inline TempDir *dir;
  static inline plant::Pair *pair;
  static inline std::string first, second;
};
