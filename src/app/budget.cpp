// The memory budget of the passes: what the system, the control groups and
// the process's limits leave, and whether a pass may start within it.
#include "app/budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/params.h"
#include "core/process.h"
#include "seeds/seeds.h"

PassStart DecidePassStart(int64_t budget, int64_t held, int64_t own, int64_t need) {
  const int64_t others = held - own;
  if (others + std::max(own, need) <= budget) return PassStart::kNow;
  // A pass larger than the whole budget still runs: once nothing else is
  // held, waiting longer cannot make it fit.
  if (others == 0) return PassStart::kAlone;
  if (others + need <= budget) return PassStart::kAfterRelease;
  return PassStart::kWait;
}

namespace {

// Limits this large mean none (cgroup v1 writes 2^63 less a page).
constexpr int64_t kNoLimit = int64_t{1} << 62;

// The paths are built in place, so that a run out of memory still gets as
// far as the message of the allocation that failed.
constexpr size_t kPath = 4096;

// The first number of the file `dir`/`name`, or -1 (a missing file, "max").
int64_t read_number(const char *dir, const char *name) {
  char path[kPath + 32];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  long long value = -1;
  if (fscanf(f, "%lld", &value) != 1) value = -1;
  fclose(f);
  return value;
}

// The value of the line "name value" of a file of such lines, or 0.
int64_t read_field(const char *path, const char *name, int64_t scale = 1) {
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  char line[256];
  int64_t value = 0;
  const size_t length = strlen(name);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, name, length) == 0 && (line[length] == ' ' || line[length] == ':')) {
      value = strtoll(line + length + 1, nullptr, 10) * scale;
      break;
    }
  }
  fclose(f);
  return value;
}

int64_t system_available() {
  const int64_t available = read_field("/proc/meminfo", "MemAvailable", 1024);
  if (available > 0) return available;
  const long page = sysconf(_SC_PAGESIZE);
  long pages = sysconf(_SC_AVPHYS_PAGES);
  if (pages <= 0) pages = sysconf(_SC_PHYS_PAGES);
  return page > 0 && pages > 0 ? static_cast<int64_t>(page) * pages : INT64_MAX;
}

// What a control group and the ones above it, up to `root`, leave: the
// limit less the usage, of which the inactive file pages are given back on
// demand.
int64_t cgroup_headroom(char *dir, size_t root, bool v2) {
  int64_t least = INT64_MAX;
  for (;;) {
    const int64_t limit = read_number(dir, v2 ? "memory.max" : "memory.limit_in_bytes");
    if (limit >= 0 && limit < kNoLimit) {
      const int64_t usage = read_number(dir, v2 ? "memory.current" : "memory.usage_in_bytes");
      char stat[kPath + 32];
      snprintf(stat, sizeof stat, "%s/memory.stat", dir);
      const int64_t cache = read_field(stat, v2 ? "inactive_file" : "total_inactive_file");
      least = std::min(least, limit - std::max<int64_t>(0, usage - cache));
    }
    char *slash = strrchr(dir, '/');
    if (strlen(dir) <= root || !slash) return least;
    *slash = 0;
  }
}

int64_t cgroups_headroom() {
  FILE *f = fopen("/proc/self/cgroup", "r");
  if (!f) return INT64_MAX;
  int64_t least = INT64_MAX;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    // id:controllers:path
    char *controllers = strchr(line, ':');
    char *path = controllers ? strchr(controllers + 1, ':') : nullptr;
    if (!path) continue;
    *path++ = 0;
    ++controllers;
    const bool v2 = *controllers == 0;
    bool memory = false;
    char *rest = nullptr;
    for (char *c = strtok_r(controllers, ",", &rest); c; c = strtok_r(nullptr, ",", &rest))
      memory = memory || strcmp(c, "memory") == 0;
    if (!v2 && !memory) continue;
    const char *root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    char dir[kPath];
    if (snprintf(dir, sizeof dir, "%s%s", root, strcmp(path, "/") == 0 ? "" : path) >= static_cast<int>(sizeof dir))
      continue;
    least = std::min(least, cgroup_headroom(dir, strlen(root), v2));
  }
  fclose(f);
  return least;
}

// What the address space and data limits leave (/proc/self/statm: the
// address space and the data pages, fields 1 and 6), once `threads` more
// threads have their stacks and the allocator's arenas (64 MB of address
// space each with glibc's).
int64_t limits_headroom(int threads) {
  long long pages[7] = {};
  FILE *f = fopen("/proc/self/statm", "r");
  if (f) {
    for (long long &p : pages)
      if (fscanf(f, "%lld", &p) != 1) break;
    fclose(f);
  }
  const int64_t page = sysconf(_SC_PAGESIZE);
  rlimit stack;
  const int64_t stack_bytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                  ? static_cast<int64_t>(stack.rlim_cur)
                                  : int64_t{8} << 20;
  const int64_t reserved = threads * (stack_bytes + (int64_t{64} << 20));
  int64_t least = INT64_MAX;
  const struct {
    int resource;
    long long used;
  } limits[] = {{RLIMIT_AS, pages[0]}, {RLIMIT_DATA, pages[5]}};
  for (const auto &l : limits) {
    rlimit r;
    if (getrlimit(l.resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
    least = std::min<int64_t>(least, static_cast<int64_t>(r.rlim_cur) - static_cast<int64_t>(l.used) * page - reserved);
  }
  return least;
}

}  // namespace

int64_t MemoryHeadroom(int threads) {
  return std::min({system_available(), cgroups_headroom(), limits_headroom(threads)});
}

namespace {

// The bytes an environment variable gives, with an optional K, M or G, or
// -1 where it holds no such number (or nothing).
int64_t bytes_from_environment(const char *name) {
  const char *text = getenv(name);
  if (!text) return -1;
  char *end = nullptr;
  const long long value = strtoll(text, &end, 10);
  int shift = 0;
  if (*end != 0 && end[1] == 0) {
    const char *units = "kKmMgG";
    const char *unit = strchr(units, *end);
    shift = unit ? 10 * static_cast<int>((unit - units) / 2 + 1) : -1;
  } else if (*end != 0) {
    shift = -1;
  }
  if (end != text && shift >= 0 && value >= 0 && value < (1LL << (62 - shift)))
    return static_cast<int64_t>(value) << shift;
  return -1;
}

}  // namespace

bool StrandsApart(int64_t strand_bytes) {
  const int64_t given = bytes_from_environment("QUON_STRANDS_APART");
  if (given >= 0) return strand_bytes >= given;
  if (strand_bytes < int64_t{1} << 30) return false;
  // of the second set (the first itself in a run over one file), the hits
  // of a window of the record, were the bases drawn at random
  const data &second = gv.gv_data[gv.gv_nbfiles > 1 ? 1 : 0];
  double chance = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) chance += std::ldexp(static_cast<double>(second.size), -gp.bitweight[k]);
  return chance <= 2;
}

int64_t PassMemoryBudget(int threads, int64_t fixed) {
  // what is no number of bytes leaves the budget as it is
  const int64_t given = bytes_from_environment("QUON_PASS_MEMORY");
  if (given >= 0) return given;
  const int64_t headroom = MemoryHeadroom(threads);
  if (headroom == INT64_MAX) return INT64_MAX;
  return std::max<int64_t>(0, headroom - fixed) / 4 * 3;
}

int AlignmentLimit() {
  int64_t bytes = bytes_from_environment("QUON_ALIGNMENT_MEMORY");
  if (bytes < 0) {
    // no threads of the run's own have started yet, and none is counted, so
    // that every -P chooses the same limit
    const int64_t headroom = MemoryHeadroom(0);
    if (headroom == INT64_MAX) return INT32_MAX;
    bytes = std::max<int64_t>(0, headroom) / 4;
  }
  return static_cast<int>(std::clamp<int64_t>(bytes / (2 * kAlignmentBytes), 1, INT32_MAX));
}

int64_t ChainMemoryLimit(int threads, int64_t fixed) {
  const int64_t given = bytes_from_environment("QUON_CHAIN_MEMORY");
  if (given >= 0) return given;
  const int64_t headroom = MemoryHeadroom(threads);
  if (headroom == INT64_MAX) return INT64_MAX;
  // The threads' stacks and arenas are counted whole, which under a tight
  // limit on the address space leaves nothing on paper where a run of
  // small chains fits: below this the chains are not what would fail it.
  constexpr int64_t kLeastRoom = int64_t{128} << 20;
  return std::max<int64_t>(kLeastRoom, headroom - fixed);
}

int64_t PassChainLimit(int64_t room, int length) {
  if (room == INT64_MAX) return room;
  // where the buffers alone would take most of it, the limit is left at
  // half, not at nothing: other limits decide such a run. An eighth is left
  // to what grows beside the chains (the alignments, the allocators' own
  // room): a run whose chains came that close would rarely get to its end.
  return std::max(room - static_cast<int64_t>(ScanBytes(length)), room / 2) / 8 * 7;
}

void ChainsOverLimit(const feature *f, int64_t limit) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  // The hits a pass meets by chance, were the bases drawn at random: its
  // windows against the second set's, over the keys of each pattern; a
  // record met by itself pairs each two of its windows once.
  const bool own_file = gv.gv_nbfiles == 1;
  double chance = 0;
  for (int k = 0; k < gp.nb_motifs; ++k) {
    const double windows = std::max(0, f->query_size - gp.span[k] + 1);
    const double met = own_file ? second.size - f->query_size / 2.0 : second.size;
    chance += std::ldexp(windows * met, -gp.bitweight[k]);
  }
  char seeds[1024] = "", bits[256] = "";
  size_t at = 0, bits_at = 0;
  for (int k = 0; k < gp.nb_motifs && at < sizeof seeds && bits_at < sizeof bits; ++k) {
    at += static_cast<size_t>(snprintf(seeds + at, sizeof seeds - at, "%s%s", k ? "," : "", gp.gp_motif[k]));
    bits_at +=
        static_cast<size_t>(snprintf(bits + bits_at, sizeof bits - bits_at, "%s%d", k ? ", " : "", gp.bitweight[k]));
  }
  // past the limit, the chains hold about what the hits met so far make,
  // and grow with the hits
  const double hits = static_cast<double>(f->nb_single_hit);
  const double rate = hits > 0 ? static_cast<double>(f->chain.bytes) / hits : 0;
  quon_start_line();
  fprintf(stderr,
          "* Error : seed%s \"%s\" (%s bits): the chains of hits of record \"%s\" (%s strand) grew past the %.0f MB "
          "left to the run after %.0f of its about %.0f hits by chance (about %.0f MB at that rate); a heavier seed "
          "(-p) meets fewer hits\n",
          gp.nb_motifs > 1 ? "s" : "", seeds, bits, first.chunkname[f->query_chunk], f->reverse ? "reverse" : "forward",
          std::ldexp(static_cast<double>(limit), -20), hits, chance, std::ldexp(rate * std::max(chance, hits), -20));
  quon_exit(1);
}
