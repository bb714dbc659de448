// Process helpers: ending the process, allocation, warnings and the thread
// clock.
#include "run/process.h"
#include "run/run.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void quon_exit(int status) {
  // A run that ends here has not completed: its results never take the -o name.
  DiscardOutputFile();
  fflush(nullptr);
  _exit(status);
}

static void allocation_error(const char *variable, const char *function) {
  fprintf(stderr, "* Allocation Error :\"%s\", function \"%s()\"\n", variable, function);
  quon_exit(1);
}

void *quon_malloc(size_t bytes, const char *variable, const char *function) {
  void *p = malloc(bytes ? bytes : 1);
  if (!p) allocation_error(variable, function);
  return p;
}

void *quon_calloc(size_t count, size_t bytes, const char *variable, const char *function) {
  void *p = calloc(count ? count : 1, bytes ? bytes : 1);
  if (!p) allocation_error(variable, function);
  return p;
}

char *quon_strdup(const char *text, const char *variable, const char *function) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(quon_malloc(n, variable, function));
  memcpy(copy, text, n);
  return copy;
}

void quon_warning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // Most warnings fit on the stack; a longer one (a long record name) is
  // allocated like everything else, so that a failure there ends cleanly.
  char small[1024];
  const size_t size = static_cast<size_t>(n > 0 ? n : 0) + 1;
  char *text = size <= sizeof small ? small : static_cast<char *>(quon_malloc(size, "warning", "quon_warning"));
  vsnprintf(text, size, format, again);
  va_end(again);
  fprintf(stderr, "* Warning : \"%s\" \n", text);
  if (text != small) free(text);
}

uint64_t cpu_ticks() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * CLOCKS_PER_SEC +
         static_cast<uint64_t>(ts.tv_nsec) / (1000000000 / CLOCKS_PER_SEC);
}

