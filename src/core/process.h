// Process helpers: ending the process, allocation that cannot fail softly,
// warnings on standard error and the processor clock of a thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Flushes every stream and ends the process at once with `status`. Safe to
// call from a strand thread while the other strand still runs: no static is
// destroyed and no thread object is torn down.
[[noreturn]] void quon_exit(int status);

// Allocation that cannot fail softly: on failure writes
// "* Allocation Error :\"<variable>\", function \"<function>()\"\n" to standard
// error and ends the process with status 1. `function` is written as given,
// so callers whose message quotes the name pass it with its quotes.
void *quon_malloc(size_t bytes, const char *variable, const char *function);
// The same message and end, for memory that something else failed to get.
[[noreturn]] void quon_allocation_error(const char *variable, const char *function);
void *quon_calloc(size_t count, size_t bytes, const char *variable, const char *function);
template <class T>
inline T *quon_alloc(size_t count, const char *variable, const char *function) {
  return static_cast<T *>(quon_malloc(count * sizeof(T), variable, function));
}
template <class T>
inline T *quon_alloc_zero(size_t count, const char *variable, const char *function) {
  return static_cast<T *>(quon_calloc(count, sizeof(T), variable, function));
}
char *quon_strdup(const char *text, const char *variable, const char *function);

// Writes "* Warning : \"<text>\" \n" to standard error, <text> being `format`
// formatted as printf does, in one write so that the warnings of the two
// strand threads do not mix.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 1, 2)))
#endif
void quon_warning(const char *format, ...);
// A warning goes to `keep` first, which keeps it (true) for a thread that
// works ahead of its place in the output and must write its warnings there
// (see SetThreadWarningLog), or lets it through to standard error.
void SetWarningKeeper(bool (*keep)(const char *text));

// Text taken from the input as a message quotes it: a record name, a file
// name, a word of the command line, a byte of a file. Printable ASCII and
// well-formed UTF-8 characters that a terminal prints stay as they are (so
// "données.fa" reads as typed); any other byte, a control byte, a C1
// control, a mark that reorders the line, a byte of broken UTF-8, is written
// as a C hex escape of two digits (\x1b for ESC, \xe9 for a Latin-1 e acute),
// so that a damaged or hostile name can neither clear the terminal, move the
// cursor, turn the line round nor break a message over lines. Text that
// needs no escape is used in place; an escaped copy lives as long as the
// object, so a message writes
//   fprintf(stderr, "... \"%s\" ...", QuotedInput(name).c_str());
class QuotedInput {
 public:
  explicit QuotedInput(const char *text);
  QuotedInput(const unsigned char *bytes, size_t length);
  ~QuotedInput();
  QuotedInput(const QuotedInput &) = delete;
  QuotedInput &operator=(const QuotedInput &) = delete;
  const char *c_str() const { return text_; }

 private:
  void escape(const unsigned char *bytes, size_t length);
  const char *text_;
  char *copy_ = nullptr;
  char small_[128];
};

// Standard error remembers the last byte written to it, so that a message
// written after progress dots or a stage text can start a line of its own
// instead of following them. TrackErrorStream puts that in place; the run
// driver calls it first thing. Until it has run, standard error counts as
// being at the start of a line.
void TrackErrorStream();
// Starts a new line on standard error unless it is at the start of one.
// Every error and warning calls it before its first byte.
void quon_start_line();

// A write stream over `fd` (closed with it) that remembers why its first
// write failed; WriteStreamError gives that errno for such a stream, and
// for any other the errno `seen` right after the failure (EIO when that is
// 0), so that a full disk is reported as "No space left on
// device". TrackOutputStream makes standard output such a stream; the run
// driver calls it first thing.
FILE *OpenWriteStream(int fd);
int WriteStreamError(FILE *stream, int seen);
void TrackOutputStream();

// Starts a thread running fn(arg) and returns true. When the system has no
// room for one more thread (its stack, or the memory a thread takes: EAGAIN
// or ENOMEM), returns false, having written once a run the warning
// "a thread could not be started (<cause>): the run goes on with the threads
// it has"; every caller then does the work with the threads it has, or on
// the calling thread alone, and writes the same output. Any other failure
// writes "ERROR :  cant create thread" and "please use mono-threaded quon"
// and ends the process with status 1.
[[nodiscard]] bool quon_start_thread(pthread_t *thread, void *(*fn)(void *), void *arg);
// The warning of a thread that cannot be started for lack of memory (error
// EAGAIN or ENOMEM), once a run, for a caller that finds no room for what a
// thread of its would need before it asks for the thread.
void quon_thread_refused(int error);

// Runs fn on each of `count` arguments at once, the first on the calling
// thread (which has nothing else to do meanwhile), and returns once every
// one has ended; `function` names the caller in an allocation error. The
// members that get no thread run on the calling thread after its own, one
// after the other: a member must not wait for another.
void quon_run_team(void *(*fn)(void *), void *args, size_t size, int count, const char *function);
template <class T>
inline void quon_run_team(void *(*fn)(void *), T *args, int count, const char *function) {
  quon_run_team(fn, static_cast<void *>(args), sizeof(T), count, function);
}
// The same for members that wait for each other: either every member runs
// at once, and the result is true, or none runs, when the system refused a
// thread for one of them.
[[nodiscard]] bool quon_run_whole_team(void *(*fn)(void *), void *args, size_t size, int count,
                                       const char *function);
template <class T>
[[nodiscard]] inline bool quon_run_whole_team(void *(*fn)(void *), T *args, int count, const char *function) {
  return quon_run_whole_team(fn, static_cast<void *>(args), sizeof(T), count, function);
}

// A random yield or short sleep of the calling thread, in the stress build
// only (QUON_PERTURB): called where threads hand work to each other, it
// widens the gaps between an unlock and the next lock so that a lost
// wake-up or a wrong order of events is met in a few hundred runs instead of
// once in a thousand. Nothing at all in every other build.
#ifdef QUON_PERTURB
void quon_perturb();
// What the stress build's environment asks for: QUON_PERTURB_STALL, the
// seconds a stalled pipeline waits before it gives up (0 when unset); and
// QUON_PERTURB_LOSE, a pipeline that drops the wake-ups of finished passes,
// so that the watchdog can be seen to end it.
int quon_perturb_stall_seconds();
bool quon_perturb_lose_wakeups();
#else
inline void quon_perturb() {}
#endif

// Processor time of the calling thread, in clock ticks (CLOCKS_PER_SEC a second).
uint64_t cpu_ticks();
// Time since an arbitrary start, in the same ticks: far cheaper to read
// than the processor time, which takes a system call.
uint64_t wall_ticks();

