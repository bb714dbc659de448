#include "seed_fixture.h"

#include <sys/resource.h>

#include "seeds/chaining.h"

namespace {

// Runs `body` with the address space capped so that a table of some
// hundreds of megabytes cannot be had.
template <class Body>
void WithLittleMemory(Body body) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // Only the soft limit drops, to 256 MiB; the hard limit goes back as getrlimit read it.
  limit.rlim_cur = 256u << 20;
  setrlimit(RLIMIT_AS, &limit);
  body();
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

using AllocationDeath = SeedTest;

}  // namespace

TEST_F(AllocationDeath, IndexAndDiagonalTablesNameWhatFailed) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizer reserves more address space than the cap";
  SetPatterns({std::string(14, '#')});  // 2^28 keys: 1 GiB per key table
  const auto codes = Codes("ACGTACGTACGTACGTACGT");
  key_index_way = KeyIndexWay::kTable;  // what a record of 67 M windows would take
  EXPECT_EXIT(WithLittleMemory([&] {
                KeyList kl;
                CreateKeyList(codes.data(), 20, 0, f, &kl);
              }),
              ::testing::ExitedWithCode(1), "^\\* Allocation Error :\"bucklet\", function \"CreateKeyList\\(\\)\"\n$");
  key_index_way = KeyIndexWay::kChosen;
  EXPECT_EXIT(WithLittleMemory([&] {
                HitContext c{};
                c.kind = SCAN_SET;
                CreateDiagonalTables(&c, 1 << 30);
              }),
              ::testing::ExitedWithCode(1),
              "^\\* Allocation Error :\"last_tuple_pos_with_diag\", function \"errmessage\\(\\)\"\n$");
}
