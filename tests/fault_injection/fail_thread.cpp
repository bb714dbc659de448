// Thread-creation refusal, loaded with LD_PRELOAD: once QUON_ALLOW_THREADS
// threads have been started, every later pthread_create fails with EAGAIN,
// as when the stacks no longer fit in the address space. With
// QUON_COUNT_THREADS naming a file, the number of calls made is written
// there when the process exits normally.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

std::atomic<long> calls{0};
long allowed = -1;  // -1: every thread
const char *count_file = nullptr;

__attribute__((constructor)) void start() {
  const char *text = getenv("QUON_ALLOW_THREADS");
  allowed = text ? atol(text) : -1;
  count_file = getenv("QUON_COUNT_THREADS");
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

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*fn)(void *), void *arg) {
  static const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const long n = calls.fetch_add(1) + 1;
  if (allowed >= 0 && n > allowed) return EAGAIN;
  return create(thread, attr, fn, arg);
}
