// Process helpers: ending the process, allocation, warnings and the thread
// clock.
#include "core/process.h"

#include "core/pending_file.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void quon_exit(int status) {
  // A run that ends here has not completed: its results never take the -o name.
  DiscardPendingFiles();
  fflush(nullptr);
  _exit(status);
}

void quon_allocation_error(const char *variable, const char *function) {
  quon_start_line();
  fprintf(stderr, "* Allocation Error :\"%s\", function \"%s()\"\n", variable, function);
  quon_exit(1);
}

void *quon_malloc(size_t bytes, const char *variable, const char *function) {
  void *p = malloc(bytes ? bytes : 1);
  if (!p) quon_allocation_error(variable, function);
  return p;
}

void *quon_calloc(size_t count, size_t bytes, const char *variable, const char *function) {
  void *p = calloc(count ? count : 1, bytes ? bytes : 1);
  if (!p) quon_allocation_error(variable, function);
  return p;
}

char *quon_strdup(const char *text, const char *variable, const char *function) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(quon_malloc(n, variable, function));
  memcpy(copy, text, n);
  return copy;
}

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The length of the character that starts at bytes[i] when it is shown as it
// is: 1 for printable ASCII, 2 to 4 for a well-formed UTF-8 character that a
// terminal prints (a name such as "données.fa" stays readable), 0 for a byte
// to escape. The C1 controls (U+0080 to U+009F, which some terminals obey as
// escape sequences), the marks that reorder text from right to left (U+202A
// to U+202E, U+2066 to U+2069), surrogates, overlong forms and code points
// past U+10FFFF are escaped byte by byte.
size_t shown_length(const unsigned char *bytes, size_t i, size_t length) {
  const unsigned char c = bytes[i];
  if (c < 0x80) return printable(c) ? 1 : 0;
  size_t n;
  uint32_t code;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (length - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((bytes[i + k] & 0xc0) != 0x80) return 0;
    code = code << 6 | (bytes[i + k] & 0x3f);
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[n] || code > 0x10ffff) return 0;
  if (code < 0xa0 || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if ((code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) return 0;
  return n;
}

}  // namespace

QuotedInput::QuotedInput(const char *text) : text_(text ? text : "") {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text_);
  const size_t length = strlen(text_);
  for (size_t i = 0; i < length;) {
    const size_t n = shown_length(bytes, i, length);
    if (n == 0) {
      escape(bytes, length);
      return;
    }
    i += n;
  }
}

QuotedInput::QuotedInput(const unsigned char *bytes, size_t length) : text_("") {
  escape(bytes, length);
}

QuotedInput::~QuotedInput() { free(copy_); }

void QuotedInput::escape(const unsigned char *bytes, size_t length) {
  size_t size = 1;
  for (size_t i = 0; i < length;) {
    const size_t n = shown_length(bytes, i, length);
    size += n ? n : 4;
    i += n ? n : 1;
  }
  if (size > sizeof small_) copy_ = static_cast<char *>(quon_malloc(size, "message", "QuotedInput"));
  char *out = copy_ ? copy_ : small_;
  text_ = out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < length;) {
    const size_t n = shown_length(bytes, i, length);
    if (n) {
      memcpy(out, bytes + i, n);
      out += n;
      i += n;
    } else {
      const unsigned char c = bytes[i++];
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    }
  }
  *out = '\0';
}

namespace {
std::atomic<bool (*)(const char *)> warning_keeper{nullptr};
}  // namespace

void SetWarningKeeper(bool (*keep)(const char *text)) { warning_keeper.store(keep, std::memory_order_release); }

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
  bool (*keep)(const char *) = warning_keeper.load(std::memory_order_acquire);
  if (!keep || !keep(text)) {
    quon_start_line();
    fprintf(stderr, "* Warning : \"%s\" \n", text);
  }
  if (text != small) free(text);
}

namespace {

// The last byte that reached standard error; a newline before anything has.
// The two strand threads write dots at the same time: each write runs under
// the stream's lock, and the byte is read whole.
std::atomic<unsigned char> last_error_byte{'\n'};

// Set by quon_start_line in the thread that is about to write a message.
// The newline is decided inside that message's own write, under the
// stream's lock, so that a dot another thread writes between the call and
// the message cannot leave the message behind it on the same line.
thread_local bool start_line_pending = false;

// Whether standard error is the tracking stream (routine tests never set it).
bool stderr_tracked = false;

// Writes everything or reports the failure (a short count marks the stream
// as failed, which the end of the run checks).
ssize_t write_error_stream(void *, const char *buffer, size_t size) {
  if (start_line_pending) {
    start_line_pending = false;
    if (last_error_byte.load(std::memory_order_relaxed) != '\n') {
      const char newline = '\n';
      while (write(STDERR_FILENO, &newline, 1) < 0 && errno == EINTR) {
      }
    }
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(STDERR_FILENO, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > 0) last_error_byte.store(static_cast<unsigned char>(buffer[done - 1]), std::memory_order_relaxed);
  return static_cast<ssize_t>(done);
}

}  // namespace

void TrackErrorStream() {
#if defined(__linux__)
  cookie_io_functions_t io = {nullptr, write_error_stream, nullptr, nullptr};
  FILE *tracked = fopencookie(nullptr, "w", io);
  if (!tracked) return;  // messages then start where the last output stopped
  // unbuffered as standard error is: dots show at once, and a message
  // written in one call reaches the file in one write
  setvbuf(tracked, nullptr, _IONBF, 0);
  stderr = tracked;
  stderr_tracked = true;
#endif
}

namespace {

// A stream of ours over a descriptor: stdio keeps only a flag when a write
// fails, and errno has moved on by the time anyone looks, so a full disk
// would be reported as a plain input/output error.
struct WriteSink {
  FILE *stream;
  int fd;
  bool owned;  // its descriptor is closed with it
  int error;   // errno of the first failed write, 0 while none failed
};
WriteSink sinks[4];

ssize_t sink_write(void *cookie, const char *buffer, size_t size) {
  WriteSink &sink = *static_cast<WriteSink *>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(sink.fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sink.error == 0) sink.error = n < 0 ? errno : EIO;
      // 0, never -1: stdio takes the count as unsigned, and a -1 has its
      // fwrite go on to copy past the end of the caller's data.
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int sink_close(void *cookie) {
  WriteSink &sink = *static_cast<WriteSink *>(cookie);
  const int fd = sink.fd;
  const bool owned = sink.owned;
  sink = WriteSink{};
  return owned ? close(fd) : 0;
}

FILE *open_sink(int fd, bool owned) {
  for (WriteSink &sink : sinks) {
    if (sink.stream) continue;
    sink = WriteSink{nullptr, fd, owned, 0};
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, sink_close};
    FILE *stream = fopencookie(&sink, "w", io);
    if (!stream) return nullptr;
    sink.stream = stream;
    // a terminal sees each line as it is written, a file or a pipe large pieces
    if (isatty(fd))
      setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    else
      setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return stream;
  }
  errno = EMFILE;
  return nullptr;
}

}  // namespace

FILE *OpenWriteStream(int fd) { return open_sink(fd, true); }

int WriteStreamError(FILE *stream, int seen) {
  for (const WriteSink &sink : sinks)
    if (sink.stream && sink.stream == stream && sink.error) return sink.error;
  return seen ? seen : EIO;
}

void TrackOutputStream() {
  static bool tracked = false;
  if (tracked) return;
  FILE *stream = open_sink(STDOUT_FILENO, false);
  if (!stream) return;  // failures are then reported without their cause
  stdout = stream;
  tracked = true;
}

namespace {
// Whether the warning of a refused thread has been written: once a run is
// enough, however many places meet the same shortage.
std::atomic<bool> thread_refusal_told{false};
}  // namespace

void quon_thread_refused(int error) {
  if (!thread_refusal_told.exchange(true))
    quon_warning("a thread could not be started (%s): the run goes on with the threads it has", strerror(error));
}

bool quon_start_thread(pthread_t *thread, void *(*fn)(void *), void *arg) {
  const int error = pthread_create(thread, nullptr, fn, arg);
  if (error == 0) return true;
  if (error == EAGAIN || error == ENOMEM) {
    quon_thread_refused(error);
    return false;
  }
  quon_start_line();
  fputs("ERROR :  cant create thread\n", stderr);
  fputs("please use mono-threaded quon\n", stderr);
  quon_exit(1);
}

void quon_run_team(void *(*fn)(void *), void *args, size_t size, int count, const char *function) {
  char *const arg = static_cast<char *>(args);
  pthread_t *ids = quon_alloc<pthread_t>(static_cast<size_t>(count), "threads", function);
  // members 1 .. started - 1 have threads; after a refusal no other is asked for
  int started = 1;
  while (started < count && quon_start_thread(&ids[started], fn, arg + static_cast<size_t>(started) * size))
    ++started;
  fn(arg);
  for (int i = started; i < count; ++i) fn(arg + static_cast<size_t>(i) * size);
  for (int i = 1; i < started; ++i) pthread_join(ids[i], nullptr);
  free(ids);
}

namespace {

// The members of a whole team wait at its gate until every thread is there
// or one was refused.
struct TeamGate {
  void *(*fn)(void *);
  char *args;
  size_t size;
  pthread_mutex_t mutex;
  // "The team's fate is known": `fate` becomes 1 (run) or -1 (give up) under
  // the mutex, once, and the caller broadcasts; the members wait while it is 0.
  pthread_cond_t decided;
  int fate;
};

struct GatedMember {
  TeamGate *gate;
  int index;
};

void *gated_member(void *p) {
  const GatedMember &m = *static_cast<const GatedMember *>(p);
  TeamGate &gate = *m.gate;
  pthread_mutex_lock(&gate.mutex);
  while (gate.fate == 0) pthread_cond_wait(&gate.decided, &gate.mutex);
  const bool run = gate.fate > 0;
  pthread_mutex_unlock(&gate.mutex);
  if (run) gate.fn(gate.args + static_cast<size_t>(m.index) * gate.size);
  return nullptr;
}

}  // namespace

bool quon_run_whole_team(void *(*fn)(void *), void *args, size_t size, int count, const char *function) {
  TeamGate gate = {fn, static_cast<char *>(args), size, {}, {}, 0};
  pthread_mutex_init(&gate.mutex, nullptr);
  pthread_cond_init(&gate.decided, nullptr);
  pthread_t *ids = quon_alloc<pthread_t>(static_cast<size_t>(count), "threads", function);
  GatedMember *members = quon_alloc<GatedMember>(static_cast<size_t>(count), "threads", function);
  int started = 1;
  for (; started < count; ++started) {
    members[started] = GatedMember{&gate, started};
    if (!quon_start_thread(&ids[started], gated_member, &members[started])) break;
  }
  const bool whole = started == count;
  pthread_mutex_lock(&gate.mutex);
  gate.fate = whole ? 1 : -1;
  pthread_cond_broadcast(&gate.decided);
  pthread_mutex_unlock(&gate.mutex);
  if (whole) fn(gate.args);
  for (int i = 1; i < started; ++i) pthread_join(ids[i], nullptr);
  free(ids);
  free(members);
  pthread_cond_destroy(&gate.decided);
  pthread_mutex_destroy(&gate.mutex);
  return whole;
}

#ifdef QUON_PERTURB
void quon_perturb() {
  // xorshift, one state a thread, seeded from the thread's address and the
  // clock so that runs differ
  thread_local uint64_t state = 0;
  if (state == 0) state = (reinterpret_cast<uintptr_t>(&state) ^ wall_ticks() ^ 0x9e3779b97f4a7c15ULL) | 1;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const unsigned roll = static_cast<unsigned>(state >> 32) & 63;
  if (roll < 16) {
    sched_yield();
  } else if (roll < 20) {
    const timespec pause = {0, static_cast<long>((state >> 8) % 200000)};  // up to 0.2 ms
    nanosleep(&pause, nullptr);
  }
}

int quon_perturb_stall_seconds() {
  const char *text = getenv("QUON_PERTURB_STALL");
  return text ? atoi(text) : 0;
}

bool quon_perturb_lose_wakeups() { return getenv("QUON_PERTURB_LOSE") != nullptr; }
#endif

void quon_start_line() {
  if (stderr_tracked) start_line_pending = true;
}

static uint64_t ticks_of(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * CLOCKS_PER_SEC +
         static_cast<uint64_t>(ts.tv_nsec) / (1000000000 / CLOCKS_PER_SEC);
}

uint64_t cpu_ticks() { return ticks_of(CLOCK_THREAD_CPUTIME_ID); }

uint64_t wall_ticks() { return ticks_of(CLOCK_MONOTONIC); }

