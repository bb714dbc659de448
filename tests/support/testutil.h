// Helpers shared by the tests: running quon as a process, temporary files,
// and a fresh parameter state for routine tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs build/quon with the given arguments (no shell involved) and captures
// standard output, standard error and the exit status.
RunResult RunQuon(const std::vector<std::string> &args, const std::string &stdin_text = "");

// The same with a cap on the child's memory, so that a large allocation fails
// (under AddressSanitizer through its own allocator limit).
RunResult RunQuonWithMemoryLimit(const std::vector<std::string> &args, long megabytes);

// Runs another program (a full path, as FindProgram gives) the same way.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args);

// The full path of an executable found on PATH, or "" when there is none:
// a test that needs an optional tool skips with a message when it is absent.
//   const std::string groff = FindProgram("groff");
//   if (groff.empty()) GTEST_SKIP() << "groff is not installed";
std::string FindProgram(const std::string &name);

// A temporary directory removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // Writes `content` to a file of that name inside the directory and returns its path.
  std::string Write(const std::string &name, const std::string &content) const;
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string &text);

// Puts gp, the seed table and the substitution matrix back to the state of a
// run's start (defaults, matrix built), as the run driver does before reading
// the command line.
void FreshParameters();

// The reach the run driver derives from the default parameters: rho 135,
// delta 6, rho + delta + 1.
void DefaultReach();

// The generated genome of the reader benchmarks: `records` records of
// `length` bases in lines of `width`, with lowercase and N stretches so that
// every path of the reader is taken. Each line, newline included, goes to
// `write`.
void GenerateGenome(int records, int length, int width, const std::function<void(const std::string &)> &write);

// Source-tree path of a file (examples, fixtures).
std::string SourcePath(const std::string &relative);

// Letters to sequence codes.
std::vector<unsigned char> Codes(const std::string &letters);

struct tuple;
struct MA;
// A tuple of an MA's chain covering [start1, start1 + size) on the first
// sequence and [start2, start2 + size) on the second, followed by `next`.
tuple *Tuple(int start1, int start2, int size, tuple *next = nullptr);
// An MA over the given extent and tuple chain, statistics cleared.
MA *NewMA(int left1, int left2, int right1, int right2, int64_t score, tuple *tuples);

struct feature;
// Frees a work record made by InitFeature, with the MAs of its list.
void FreeFeature(feature *f);

// `text` as one gzip member (the bytes a `gzip -c` of it would hold, up to
// the header's time and name fields).
std::string Gzip(const std::string &text);

// Runs a bash script (pipes, process substitution, redirections of standard
// input) in `dir`, with QUON set to the quon binary, and captures its
// standard output, standard error and exit status.
RunResult RunShell(const std::string &script, const std::string &dir);

// An environment variable set (or, with none, unset) for the life of the
// object, as the runs of quon it starts inherit it; the old value comes back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char *name, const char *value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// The run report of a run's standard error without its processor and wall
// times, which change from run to run: what two runs that must agree share.
std::string ReportWithoutTimes(const std::string &err);
