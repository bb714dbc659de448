#include "core/pending_file.h"

#include <fcntl.h>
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

int CreatePendingFile(PendingSlot slot, const char *name) {
  Pending &p = pending[slot];
  struct stat st;
  const bool existed = stat(name, &st) == 0;
  char *resolved = existed ? realpath(name, nullptr) : nullptr;
  char *kept = strdup(resolved ? resolved : name);
  free(resolved);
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
  p.live = 1;
  mode_t mode;
  if (existed) {
    mode = st.st_mode & 07777;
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

int CommitPendingFile(PendingSlot slot) {
  Pending &p = pending[slot];
  if (!p.live) return 0;
  if (rename(p.temporary, p.target) != 0) {
    const int error = errno;
    DiscardPendingFile(slot);
    return error ? error : EIO;
  }
  p.live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  release(p);
  return 0;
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
