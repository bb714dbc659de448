// The memory budget of the passes reckons each pass at ScanBytes of its
// record: what a scan leaves in a strand's workspace must stay within it,
// and not lie far below it, or the budget would let too many passes run at
// once, or too few.
#include "seed_fixture.h"
#include "seeds/chaining.h"

namespace {

struct WorkspaceBytes : SeedTest {};

TEST_F(WorkspaceBytes, ScanBytesBoundsWhatAScanLeaves) {
  // the second set: a mutated copy of part of the longest record among
  // random records
  const std::string query = RandomDNA(400000, 7);
  std::string copy = query.substr(100000, 30000);
  for (size_t i = 0; i < copy.size(); i += 9) copy[i] = "ACGT"[(i / 9) & 3];
  const std::vector<std::string> records = {RandomDNA(50000, 8) + copy + RandomDNA(20000, 9), RandomDNA(90000, 10)};
  std::vector<unsigned char> set;
  std::vector<int> sizes, starts;
  for (const std::string &r : records) {
    starts.push_back(static_cast<int>(set.size()));
    sizes.push_back(static_cast<int>(r.size()));
    for (unsigned char c : Codes(r)) set.push_back(c);
  }
  const int set_size = static_cast<int>(set.size());
  gv.gv_nbfiles = 2;
  gv.gv_data[1] = data{};
  gv.gv_data[1].size = set_size;
  const SetIndex *index = CreateSetIndex(set.data(), set_size, 2, sizes.data(), starts.data());
  const std::vector<unsigned char> codes = Codes(query);
  struct Case {
    int length;
    bool indexed;  // through the set's index, or a scan of the set
    double least;  // the share of the estimate the scan leaves at least
  };
  // A pass through the index is reckoned with as many hits held as its
  // stretches allow: a short record holds far fewer.
  for (const Case &c : {Case{100, false, 0.9}, Case{20000, false, 0.9}, Case{400000, false, 0.9},
                        Case{100, true, 0.3}, Case{20000, true, 0.4}, Case{400000, true, 0.75}}) {
    feature *g = nullptr;
    InitFeature(&g);
    g->min_score = 1 << 30;
    gv.gv_set_index = c.indexed ? index : nullptr;
    gp.gp_nbs = 1;  // one record selected: the progress dots need no table
    ::testing::internal::CaptureStderr();
    if (c.indexed)
      AssembleIndexed(index, codes.data(), c.length, g);
    else
      Assemble(codes.data(), c.length, set.data(), set_size, 2, nullptr, sizes.data(), starts.data(), g);
    ::testing::internal::GetCapturedStderr();
    const double left = static_cast<double>(ScanWorkspaceBytes(g));
    const double estimate = static_cast<double>(ScanBytes(c.length));
    EXPECT_LE(left, estimate) << c.length << (c.indexed ? " indexed" : " scanned");
    EXPECT_GE(left, c.least * estimate) << c.length << (c.indexed ? " indexed" : " scanned");
    gv.gv_set_index = nullptr;
    FreeFeature(g);
  }
  DeleteSetIndex(index);
  gv.gv_data[1] = data{};
}

}  // namespace
