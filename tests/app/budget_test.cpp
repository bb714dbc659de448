// The memory budget of the passes: whether a pass starts, and what the
// budget comes from.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/budget.h"
#include "testutil.h"

namespace {

constexpr int64_t MiB = int64_t{1} << 20;

TEST(PassBudget, WhetherAPassStarts) {
  struct Case {
    const char *what;
    int64_t budget, held, own, need;
    PassStart expected;
  };
  const Case cases[] = {
      {"fits beside the others", 100, 30, 0, 50, PassStart::kNow},
      {"fills the budget exactly", 100, 50, 0, 50, PassStart::kNow},
      {"its worker's larger buffers kept", 100, 80, 60, 40, PassStart::kNow},
      {"fits only once its worker's larger buffers go", 100, 120, 60, 40, PassStart::kAfterRelease},
      {"its buffers must grow past the budget", 100, 80, 30, 60, PassStart::kWait},
      {"too large while another pass holds memory", 100, 10, 0, 500, PassStart::kWait},
      {"too large, nothing else held", 100, 0, 0, 500, PassStart::kAlone},
      {"too large, only its own worker holds memory", 100, 40, 40, 500, PassStart::kAlone},
      {"no budget at all, nothing else held", 0, 0, 0, 10, PassStart::kAlone},
      {"no budget at all, another pass running", 0, 10, 0, 10, PassStart::kWait},
      {"no limit known", INT64_MAX, int64_t{1} << 40, 0, int64_t{1} << 40, PassStart::kNow},
  };
  for (const Case &c : cases) EXPECT_EQ(DecidePassStart(c.budget, c.held, c.own, c.need), c.expected) << c.what;
}

// The process's address space now, in bytes.
int64_t AddressSpace() {
  long long pages = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (fscanf(f, "%lld", &pages) != 1) pages = -1;
  fclose(f);
  return pages * sysconf(_SC_PAGESIZE);
}

// An address-space limit this far above what the process has, for the
// life of the object; the limit it had comes back after.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(int64_t above) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(AddressSpace() + above);
    set_ = setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  bool set() const { return set_; }

 private:
  rlimit saved_;
  bool set_ = false;
};

// Under an address-space limit the headroom is what the limit leaves, less
// the stacks and allocator arenas of the threads to come, and the budget
// three quarters of it once the fixed bytes are taken.
TEST(PassBudget, FollowsTheAddressSpaceLimit) {
  ScopedEnvironment unset("QUON_PASS_MEMORY", nullptr);
  FILE *meminfo = fopen("/proc/meminfo", "r");
  ASSERT_NE(meminfo, nullptr);
  long long available = 0;
  char line[256];
  while (fgets(line, sizeof line, meminfo))
    if (sscanf(line, "MemAvailable: %lld kB", &available) == 1) break;
  fclose(meminfo);
  if (available * 1024 < 4 * 1024 * MiB) GTEST_SKIP() << "less than 4 GiB available: the limit would not decide";
  rlimit stack;
  getrlimit(RLIMIT_STACK, &stack);
  const int64_t per_thread = (stack.rlim_cur == RLIM_INFINITY ? 8 * MiB : static_cast<int64_t>(stack.rlim_cur)) + 64 * MiB;

  AddressSpaceLimit limit(1024 * MiB);
  ASSERT_TRUE(limit.set());
  const int64_t none = MemoryHeadroom(0);
  EXPECT_LE(none, 1024 * MiB);
  EXPECT_GT(none, 1000 * MiB);
  EXPECT_NEAR(static_cast<double>(MemoryHeadroom(4)), static_cast<double>(none - 4 * per_thread), 8.0 * MiB);
  const int64_t budget = PassMemoryBudget(2, 100 * MiB);
  EXPECT_NEAR(static_cast<double>(budget), (static_cast<double>(none - 2 * per_thread) - 100.0 * MiB) * 0.75,
              8.0 * MiB);
  // fixed bytes past the headroom leave no budget
  EXPECT_EQ(PassMemoryBudget(2, 2048 * MiB), 0);
}

// QUON_PASS_MEMORY sets the budget in bytes, K, M or G; what is not such a
// number is ignored.
TEST(PassBudget, EnvironmentSetsIt) {
  AddressSpaceLimit limit(1024 * MiB);
  ASSERT_TRUE(limit.set());
  int64_t unset_budget;
  {
    ScopedEnvironment unset("QUON_PASS_MEMORY", nullptr);
    unset_budget = PassMemoryBudget(1, 0);
  }
  struct Case {
    const char *value;
    int64_t budget;  // -1: as if unset
  };
  const Case cases[] = {
      {"4096", 4096}, {"3K", 3072},  {"2m", 2 * MiB}, {"1G", 1024 * MiB}, {"0", 0},
      {"", -1},       {"lots", -1},  {"-5", -1},      {"12x", -1},        {"5KB", -1}, {"99999999999G", -1},
  };
  for (const Case &c : cases) {
    ScopedEnvironment set("QUON_PASS_MEMORY", c.value);
    const int64_t budget = PassMemoryBudget(1, 0);
    if (c.budget >= 0)
      EXPECT_EQ(budget, c.budget) << c.value;
    else
      EXPECT_NEAR(static_cast<double>(budget), static_cast<double>(unset_budget), 8.0 * MiB) << c.value;
  }
}

}  // namespace
