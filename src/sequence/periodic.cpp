// Exact tandem arrays: common prefixes, periods and the stretches of a
// record that repeat a short unit without a change.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/process.h"
#include "sequence/sequence.h"

int CommonPrefix(const unsigned char *a, const unsigned char *b, int limit) {
  if (limit <= 0) return 0;
  // The stretches compared here are long and mostly equal (a tuple along a
  // tandem array): memcmp over blocks that double while they match, then
  // words, then bytes.
  int n = 0;
  for (int block = 64; limit - n >= block; block = block < (1 << 16) ? block * 2 : block) {
    if (memcmp(a + n, b + n, static_cast<size_t>(block)) != 0) break;
    n += block;
  }
  while (limit - n >= 8) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + __builtin_ctzll(x ^ y) / 8;  // little-endian: the first byte is the lowest
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int PeriodicPrefix(const unsigned char *codes, int p, int limit) {
  if (limit <= p) return limit;
  return p + CommonPrefix(codes, codes + p, limit - p);
}

int ProbePeriod(const unsigned char *codes, int available, int max_period, int probe) {
  if (probe < 8) return 0;
  uint64_t head;
  memcpy(&head, codes, 8);
  for (int p = 1; p <= max_period && p + probe <= available; ++p) {
    // nearly every period fails within the first eight codes
    uint64_t at;
    memcpy(&at, codes + p, 8);
    if (at != head) continue;
    if (CommonPrefix(codes, codes + p, probe) == probe) return p;
  }
  return 0;
}

int FindPeriodicStretches(const unsigned char *codes, int len, PeriodicStretch **out) {
  *out = nullptr;
  constexpr int probe = 32;
  // A probe every `step` codes meets every stretch long enough with room for
  // itself and a period inside the stretch.
  constexpr int step = TANDEM_MIN_LENGTH - TANDEM_MAX_PERIOD - probe;
  static_assert(step > 0);
  int count = 0, room = 0;
  int floor = 0;  // the next stretch starts at or after the last one's end
  for (int i = 0; i + probe < len;) {
    const int p = ProbePeriod(codes + i, len - i, TANDEM_MAX_PERIOD, probe);
    if (p == 0) {
      i += step;
      continue;
    }
    int begin = i;
    while (begin > floor && codes[begin - 1] == codes[begin - 1 + p]) --begin;
    const int end = i + PeriodicPrefix(codes + i, p, len - i);
    if (end - begin >= TANDEM_MIN_LENGTH && end - begin >= TANDEM_MIN_UNITS * p) {
      if (count == room) {
        room = room ? 2 * room : 16;
        auto *grown = quon_alloc<PeriodicStretch>(static_cast<size_t>(room), "stretches", "FindPeriodicStretches");
        if (count) memcpy(grown, *out, static_cast<size_t>(count) * sizeof(PeriodicStretch));
        free(*out);
        *out = grown;
      }
      (*out)[count++] = PeriodicStretch{begin, end, p};
      floor = end;
    }
    // A short stretch of a smaller period may sit inside a longer unit (a
    // run of one base in a satellite): the next probe goes just past it.
    i = end;
  }
  return count;
}
