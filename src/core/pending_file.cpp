#include "core/pending_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/process.h"

namespace {

// Read by the signal handler: the names are set before `live`, and freed
// only once it is cleared.
struct Pending {
  char *temporary;
  char *target;
  volatile sig_atomic_t live;
  bool in_place;  // copied into its target at the commit rather than renamed
};
Pending pending[kPendingSlots];

// The ones a run is ended by from outside (a terminal, a batch scheduler's
// limits and time-outs, a closed pipe) and that end it by default.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM};

void remove_pending_on_signal(int signal) {
  for (Pending &p : pending)
    if (p.live) unlink(p.temporary);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void release(Pending &p) {
  free(p.temporary);
  free(p.target);
  p.temporary = p.target = nullptr;
}

// The longest chain of links followed, as the system's own limit.
constexpr int kMostLinks = 40;

// `folder` and `base` joined by one '/', in a new allocation.
char *join(const char *folder, const char *base) {
  const size_t length = strlen(folder);
  const bool slash = length > 0 && folder[length - 1] == '/';
  const size_t size = length + strlen(base) + 2;
  char *path = static_cast<char *>(malloc(size));
  if (path) snprintf(path, size, "%s%s%s", folder, slash ? "" : "/", base);
  return path;
}

// The process whose descriptors the folder lists (/proc/PID/fd or
// /proc/PID/task/TID/fd), or 0.
long descriptor_folder_owner(const char *folder) {
  auto number = [](const char *&p) {
    long value = 0;
    if (*p < '0' || *p > '9') return -1L;
    while (*p >= '0' && *p <= '9' && value < 1L << 40) value = value * 10 + (*p++ - '0');
    return value;
  };
  if (strncmp(folder, "/proc/", 6) != 0) return 0;
  const char *p = folder + 6;
  const long pid = number(p);
  if (pid <= 0) return 0;
  if (strncmp(p, "/task/", 6) == 0) {
    p += 6;
    if (number(p) < 0) return 0;
  }
  return strcmp(p, "/fd") == 0 ? pid : 0;
}

// The descriptor a name of a descriptor folder stands for, or -1.
int descriptor_number(const char *base) {
  long value = 0;
  if (!*base) return -1;
  for (const char *p = base; *p; ++p) {
    if (*p < '0' || *p > '9' || value > 1 << 24) return -1;
    value = value * 10 + (*p - '0');
  }
  return static_cast<int>(value);
}

// The target of the link `path`, in a new allocation, or null with errno set.
char *read_link(const char *path) {
  for (size_t size = 256;; size *= 2) {
    char *target = static_cast<char *>(malloc(size));
    if (!target) return nullptr;
    const ssize_t n = readlink(path, target, size);
    if (n < 0) {
      free(target);
      return nullptr;
    }
    if (static_cast<size_t>(n) < size) {
      target[n] = '\0';
      return target;
    }
    free(target);
  }
}

// Whether this user may rename another file over `file` in `folder`: a
// sticky folder (/tmp) lets only the file's owner, the folder's owner or a
// privileged user take the name from it.
bool replaceable(const struct stat &folder, const struct stat &file) {
  if (!(folder.st_mode & S_ISVTX)) return true;
  const uid_t me = geteuid();
  return me == 0 || me == file.st_uid || me == folder.st_uid;
}

// The slot's temporary beside `path`; `st` is the file there, or null.
int create_pending(PendingSlot slot, const char *path, const struct stat *st) {
  Pending &p = pending[slot];
  char *kept = strdup(path);
  // hidden beside the name: ".name.XXXXXX"
  const size_t length = kept ? strlen(kept) + 9 : 0;
  char *temporary = kept ? static_cast<char *>(malloc(length)) : nullptr;
  if (!temporary) {
    free(kept);
    errno = ENOMEM;
    return -1;
  }
  const char *slash = strrchr(kept, '/');
  const size_t folder = slash ? static_cast<size_t>(slash - kept) + 1 : 0;
  snprintf(temporary, length, "%.*s.%s.XXXXXX", static_cast<int>(folder), kept, kept + folder);
  bool in_place = false;
  if (st) {
    struct stat folder_st;
    const char cut = kept[folder];
    kept[folder] = '\0';
    in_place = stat(kept, &folder_st) == 0 && !replaceable(folder_st, *st);
    kept[folder] = cut;
    // the commit opens it again; a file that cannot be written is met now
    const int target = in_place ? open(kept, O_WRONLY | O_NOCTTY | O_CLOEXEC) : 0;
    if (target < 0) {
      const int error = errno;
      free(temporary);
      free(kept);
      errno = error;
      return -1;
    }
    if (in_place) close(target);
  }
  const int fd = mkstemp(temporary);
  if (fd < 0) {
    const int error = errno;
    free(temporary);
    free(kept);
    errno = error;
    return -1;
  }
  p.temporary = temporary;
  p.target = kept;
  p.in_place = in_place;
  p.live = 1;
  mode_t mode;
  if (st) {
    mode = st->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    DiscardPendingFile(slot);
    errno = error;
    return -1;
  }
  return fd;
}

// Writes the bytes of `from` over those of `to`, which keeps its inode, its
// owner and its permissions; 0 or the errno of the failure.
int copy_into(const char *from, const char *to) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = open(to, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  off_t written = 0;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    for (ssize_t done = 0; done < n && !error;) {
      const ssize_t m = write(out, buffer + done, static_cast<size_t>(n - done));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) error = m < 0 ? errno : EIO;
      else done += m;
    }
    if (error) break;
    written += n;
  }
  // the earlier bytes are overwritten before the length is cut, so that a
  // larger file never needs the room of both
  if (!error && ftruncate(out, written) != 0) error = errno;
  if (!error && fsync(out) != 0) error = errno;
  if (close(out) != 0 && !error) error = errno;
  close(in);
  return error;
}

// Gives the slot's temporary its name; 0 or the errno of the failure (the
// temporary is then removed).
int commit(PendingSlot slot) {
  Pending &p = pending[slot];
  int error = 0;
  if (!p.in_place && rename(p.temporary, p.target) != 0) {
    error = errno ? errno : EIO;
    // a folder that refuses the rename after all (a privilege the system
    // withholds, a file mounted on its own) may still let it be written
    if (error == EPERM || error == EACCES || error == EBUSY) p.in_place = true;
  }
  if (p.in_place) error = copy_into(p.temporary, p.target);
  if (error || p.in_place) {
    DiscardPendingFile(slot);
    return error;
  }
  p.live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  release(p);
  return 0;
}

}  // namespace

void ArmPendingFileSignals() {
  for (int s : kEndingSignals) {
    // a signal the caller chose to ignore stays ignored
    struct sigaction now;
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    signal(s, remove_pending_on_signal);
  }
  signal(SIGXFSZ, SIG_IGN);
}

int ResolveWriteName(const char *name, WriteName *where) {
  *where = WriteName{nullptr, -1, false};
  char *current = strdup(name);
  if (!current) return ENOMEM;
  for (int links = 0;; ++links) {
    char *slash = strrchr(current, '/');
    char *folder;
    if (!slash) {
      folder = realpath(".", nullptr);
    } else if (slash == current) {
      folder = realpath("/", nullptr);
    } else {
      *slash = '\0';
      folder = realpath(current, nullptr);
      *slash = '/';
    }
    char *path = folder ? join(folder, slash ? slash + 1 : current) : nullptr;
    int error = path ? 0 : errno ? errno : ENOMEM;
    free(current);
    current = nullptr;
    const long owner = path ? descriptor_folder_owner(folder) : 0;
    const int descriptor = owner ? descriptor_number(strrchr(path, '/') + 1) : -1;
    struct stat st;
    if (!error && (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))) {
      // the file itself, or where it will be made
      where->path = path;
      free(folder);
      return 0;
    }
    if (!error && descriptor >= 0) {
      // an open descriptor's name, which is a link of its own kind: what it
      // leads to is that descriptor's file, not a name to write
      if (owner == getpid()) {
        where->descriptor = descriptor;
        free(path);
      } else {
        where->path = path;
        where->foreign = true;
      }
      free(folder);
      return 0;
    }
    if (!error && links == kMostLinks) error = ELOOP;
    char *target = error ? nullptr : read_link(path);
    if (!error && !target) error = errno ? errno : ENOMEM;
    if (!error) {
      current = target[0] == '/' ? target : join(folder, target);
      if (current != target) free(target);
      if (!current) error = ENOMEM;
    }
    free(path);
    free(folder);
    if (error) return error;
  }
}

void FreeWriteName(WriteName *where) {
  free(where->path);
  where->path = nullptr;
}

int OpenNamedFile(PendingSlot slot, const char *name, bool *pending_file) {
  *pending_file = false;
  WriteName where;
  const int error = ResolveWriteName(name, &where);
  if (error) {
    errno = error;
    return -1;
  }
  int fd;
  struct stat st;
  if (where.descriptor >= 0) {
    const int flags = fcntl(where.descriptor, F_GETFL);
    if (flags == -1) {
      fd = -1;
    } else if ((flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      fd = -1;
    } else {
      fd = fcntl(where.descriptor, F_DUPFD_CLOEXEC, 0);
    }
  } else if (where.foreign) {
    fd = open(where.path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  } else if (stat(where.path, &st) == 0 && !S_ISREG(st.st_mode)) {
    // a terminal, a pipe or a device cannot be replaced: written as it is
    fd = open(where.path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  } else {
    const bool existed = stat(where.path, &st) == 0;
    fd = create_pending(slot, where.path, existed ? &st : nullptr);
    *pending_file = fd >= 0;
  }
  const int kept = errno;
  FreeWriteName(&where);
  errno = kept;
  return fd;
}

int CommitPendingFiles(PendingSlot *failed) {
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  int error = 0;
  // a copy can fail half way (a full disk); a rename, once the folder has
  // let the temporary be made, hardly ever: the copies go first
  for (const bool in_place : {true, false})
    for (int slot = 0; slot < kPendingSlots && !error; ++slot) {
      if (!pending[slot].live || pending[slot].in_place != in_place) continue;
      error = commit(static_cast<PendingSlot>(slot));
      if (error) *failed = static_cast<PendingSlot>(slot);
    }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

void DiscardPendingFile(PendingSlot slot) {
  Pending &p = pending[slot];
  if (!p.live) return;
  p.live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  unlink(p.temporary);
  release(p);
}

void DiscardPendingFiles() {
  for (int slot = 0; slot < kPendingSlots; ++slot) DiscardPendingFile(static_cast<PendingSlot>(slot));
}
