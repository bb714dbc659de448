/*
 * Runs programs for the tests and builds the inputs and global state that unit tests start from.
 * The direct program runs share one fork and exec routine that captures both output streams
 * through pipes, while shell scripts are run with their output sent to files and read back. The
 * remaining helpers reset the global parameters, generate or compress sequence data, and allocate
 * alignment structures that are released as one feature. Temporary directories and environment
 * changes are undone by destructors, so they last as long as the object that made them.
 */
#include "testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "align/align.h"
#include "seeds/seeds.h"
#include "core/feature.h"
#include "core/params.h"
#include "sort/sort.h"

static RunResult Run(const std::string &binary, const std::vector<std::string> &args, const std::string &stdin_text,
                     long megabytes);

RunResult RunQuon(const std::vector<std::string> &args, const std::string &stdin_text) {
  return Run(QUON_BINARY, args, stdin_text, 0);
}

RunResult RunQuonWithMemoryLimit(const std::vector<std::string> &args, long megabytes) {
  return Run(QUON_BINARY, args, "", megabytes);
}

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args) {
  return Run(program, args, "", 0);
}

// Returns the first executable match in PATH order, or an empty string. An empty entry means the
// current directory: "/usr/bin::/bin" tries /usr/bin, then ".", then /bin.
std::string FindProgram(const std::string &name) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A limit of 0 megabytes means none. The status is the exit code, 127 when the program could not
// be started, or -1 when it did not exit normally.
static RunResult Run(const std::string &binary, const std::vector<std::string> &args, const std::string &stdin_text,
                     long megabytes) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its own copies of the pipe ends: while it held the write end of its
    // stdin, it would never see end of file there.
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (megabytes > 0) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if defined(__SANITIZE_ADDRESS__)
      const char *variable = "ASAN_OPTIONS";
#else
      const char *variable = "TSAN_OPTIONS";
#endif
      // Sanitizers reserve far more address space than such a limit allows, so their allocator is
      // told to fail large requests with null instead. This caps a single allocation, whereas
      // RLIMIT_AS below caps the whole address space.
      std::string options = "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(megabytes);
      const char *old = getenv(variable);
      if (old && *old) options = std::string(old) + ":" + options;
      setenv(variable, options.c_str(), 1);
#else
      rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(megabytes) << 20;
      setrlimit(RLIMIT_AS, &limit);
#endif
    }
    std::vector<char *> argv;
    std::string program = binary;
    argv.push_back(program.data());
    // execv wants writable strings, so argv points into these copies, which must stay unchanged
    // until the call.
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // With the write ends still open here, the reads below would never report end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!stdin_text.empty()) {
    ssize_t w = write(in_pipe[1], stdin_text.data(), stdin_text.size());
    (void)w;
  }
  close(in_pipe[1]);
  RunResult result;
  // Both streams are drained together, since a child blocked on a full stderr pipe would never
  // finish its stdout.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with nothing left to read may report POLLHUP without POLLIN, so that has to
      // lead to the read as well.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished stream stays in its slot.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the X characters, hence an array and not a pointer to a
  // literal.
  char templ[] = "/tmp/quon-test-XXXXXX";
  char *made = mkdtemp(templ);
  if (!made) throw std::runtime_error("mkdtemp");
  path_ = made;
}

TempDir::~TempDir() {
  // The owner's rights are restored first in case a test removed them, and the error code keeps
  // the destructor from throwing.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string &name, const std::string &content) const {
  std::string p = File(name);
  std::ofstream f(p, std::ios::binary);
  f << content;
  return p;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The matrix is allocated only if there is none, but its scores are recomputed at every call,
// after the reset, because tests change both the score parameters and single cells.
void FreshParameters() {
  ResetParameters();
  ResolveSortKeys();
  StoreDefaultMotifs();
  if (!gp.gp_subst_matrix) gp.gp_subst_matrix = int_directtable(32, 32);
  ComputeSubstitutionMatrix();
}

// 135 and 6 are the rho and delta that the default rates give, and 142 is 135 + 6 + 1.
void DefaultReach() {
  gv.gv_rho = 135;
  gv.gv_delta = 6;
  gv.gv_rho_delta = 142;
}

// The fixed nonzero seed makes every call yield the same text, and the state runs on across
// records so that they differ. Output goes out line by line, so the genome is never held whole.
// The width must be positive, or the position would not advance.
void GenerateGenome(int records, int length, int width, const std::function<void(const std::string &)> &write) {
  uint64_t state = 88172645463325252ull;
  std::string line;
  for (int r = 0; r < records; ++r) {
    write(">chr" + std::to_string(r + 1) + " generated record\n");
    for (int done = 0; done < length;) {
      line.clear();
      for (int k = 0; k < width && done < length; ++k, ++done) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        char c = "ACGT"[state & 3];
        if ((done / 10000) % 7 == 3) c = static_cast<char>(c + 32);
        // Set last so that N wins over lower case: position 102000 is in a lower-case stretch (10
        // % 7 = 3) and in an N stretch (102 % 97 = 5), and becomes N.
        if ((done / 1000) % 97 == 5) c = 'N';
        line.push_back(c);
      }
      line.push_back('\n');
      write(line);
    }
  }
}

std::string SourcePath(const std::string &relative) { return std::string(QUON_SOURCE_DIR) + "/" + relative; }

std::vector<unsigned char> Codes(const std::string &letters) {
  std::vector<unsigned char> codes;
  for (char c : letters) codes.push_back(static_cast<unsigned char>(gp_letter_code[static_cast<unsigned char>(c)]));
  return codes;
}

// Only the end and the diagonal are stored: starts 10 and 25 with size 9 give end2 34 and diag 15,
// and the first start comes back as 34 - 9 - 15.
tuple *Tuple(int start1, int start2, int size, tuple *next) {
  tuple *t = static_cast<tuple *>(calloc(1, sizeof(tuple)));
  t->end2 = start2 + size;
  t->diag = start2 - start1;
  t->size = size;
  t->next = next;
  return t;
}

MA *NewMA(int left1, int left2, int right1, int right2, int64_t score, tuple *tuples) {
  MA *ma = static_cast<MA *>(calloc(1, sizeof(MA)));
  ma->left1 = left1;
  ma->left2 = left2;
  ma->right1 = right1;
  ma->right2 = right2;
  ma->score = score;
  ma->tuples = tuples;
  return ma;
}

void FreeFeature(feature *f) {
  for (MA *ma = f->MA_head; ma;) {
    // The link is read before FreeMA releases the node that holds it.
    MA *next = ma->next;
    FreeMA(ma);
    ma = next;
  }
  free(f->buffer01);
  free(f->MAcount);
  free(f->triplets_joint);
  free(f->joint_cells);
  FreeScanWorkspace(f);
  DeleteTuplePool(f->tuple_pool);
  free(f);
}

std::string Gzip(const std::string &text) {
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // With room for the worst case, a single deflate call can finish the stream; the string is then
  // cut to the bytes written.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

RunResult RunShell(const std::string &script, const std::string &dir) {
  const std::string file = dir + "/script.sh", out = dir + "/script.out", err = dir + "/script.err";
  {
    // The inner scope closes the file, so the script is on disk before bash opens it.
    std::ofstream s(file);
    s << "cd '" << dir << "' || exit 99\nQUON='" << QUON_BINARY << "'\n" << script << "\n";
  }
  const int status = std::system(("bash '" + file + "' >'" + out + "' 2>'" + err + "' </dev/null").c_str());
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

ScopedEnvironment::ScopedEnvironment(const char *name, const char *value) : name_(name) {
  // The old value is copied because setenv may invalidate the pointer; an unset variable stays
  // distinct from an empty one, so the destructor can unset it again.
  if (const char *old = getenv(name)) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

// Keeps the report from its first dashed line on, without the timing lines that differ between
// runs; with no such line the result is empty.
std::string ReportWithoutTimes(const std::string &err) {
  const size_t at = err.find("\n-------");
  if (at == std::string::npos) return "";
  std::string kept;
  for (const std::string &line : Lines(err.substr(at)))
    if (line.find("cpu-time") == std::string::npos && line.find("real-time") == std::string::npos) kept += line + "\n";
  return kept;
}
