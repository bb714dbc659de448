// Allocation-failure injection, loaded with LD_PRELOAD: the N-th call of
// malloc, calloc or realloc made after start-up fails, N being
// QUON_FAIL_ALLOCATION; every other call is served by the C library. With
// QUON_COUNT_ALLOCATIONS naming a file, the number of calls made is written
// there when the process exits normally.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {

std::atomic<long> calls{0};
long fail_at = 0;  // 0: never
const char *count_file = nullptr;

bool fails() {
  long n = calls.fetch_add(1) + 1;
  if (n != fail_at) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((constructor)) void start() {
  const char *at = getenv("QUON_FAIL_ALLOCATION");
  count_file = getenv("QUON_COUNT_ALLOCATIONS");
  calls = 0;
  fail_at = at ? atol(at) : 0;
}

__attribute__((destructor)) void finish() {
  if (!count_file) return;
  int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  int n = snprintf(text, sizeof text, "%ld\n", calls.load());
  if (write(fd, text, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

}  // namespace

extern "C" {

void *malloc(size_t size) { return fails() ? nullptr : __libc_malloc(size); }

void *calloc(size_t count, size_t size) { return fails() ? nullptr : __libc_calloc(count, size); }

void *realloc(void *old, size_t size) { return fails() ? nullptr : __libc_realloc(old, size); }
}
