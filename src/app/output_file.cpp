// The -o file. Results are written to a pending file (run/pending_file.h)
// that takes the -o name only once the run has succeeded. Outputs that are
// no regular file (a terminal, a pipe, /dev/full) are written directly. Of several -o, only the last one is ever
// opened: the others are checked and left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pending_file.h"
#include "core/process.h"
#include "core/params.h"
#include "app/app.h"

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

// Files named so far, to refuse an output file that is one of the inputs.
FileIdentity input_files[2];
int input_count = 0;

struct NamedOutput {
  char name[16384];
  bool existed;
  FileIdentity identity;  // when it existed
};
// Every -o of the command line; the last one receives the output.
NamedOutput *outputs = nullptr;
int output_count = 0;

void copy_name(char *target, const char *source) {
  size_t length = strnlen(source, 16383);
  memcpy(target, source, length);
  target[length] = '\0';
}

[[noreturn]] void same_file_error(const char *name) {
  option_error("Can't write the output file \"", name, "\" : it is one of the sequence files");
}

[[noreturn]] void cannot_create(const char *name) {
  if (errno == ENOMEM) {
    fprintf(stderr, "* Allocation Error :\"gp_output\", function \"ReadCommandLine()\"\n");
    quon_exit(1);
  }
  option_error("Can't create file \"", name, "\"");
}

// The folder of `path` (with its last '/') and the name inside it.
void split_path(const char *path, char **folder, const char **base) {
  const char *slash = strrchr(path, '/');
  size_t length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  *folder = static_cast<char *>(quon_malloc(length + 1, "output_file", "ReadCommandLine"));
  memcpy(*folder, path, length);
  (*folder)[length] = '\0';
  *base = slash ? slash + 1 : path;
}

// Whether the output goes to a temporary that takes the -o name at the end.
bool pending_output = false;
int pending_fd = -1;

[[noreturn]] void write_error(int error) {
  fprintf(stderr, "* Error : unable to write the output file \"%s\": %s \n", gp_output_name,
          strerror(error ? error : EIO));
  quon_exit(1);
}

}  // namespace

void NoteOutputFile(const char *name) {
  struct stat st;
  bool existed = stat(name, &st) == 0;
  if (existed) {
    for (int i = 0; i < input_count; ++i)
      if (input_files[i].device == st.st_dev && input_files[i].inode == st.st_ino) same_file_error(name);
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    if (S_ISDIR(st.st_mode) || access(name, W_OK) != 0) cannot_create(name);
  } else {
    char *folder;
    const char *base;
    split_path(name, &folder, &base);
    bool writable = access(folder[0] ? folder : ".", W_OK | X_OK) == 0;
    free(folder);
    if (!writable) cannot_create(name);
  }
  outputs = static_cast<NamedOutput *>(realloc(outputs, sizeof(NamedOutput) * static_cast<size_t>(output_count + 1)));
  if (!outputs) {
    fprintf(stderr, "* Allocation Error :\"output_files\", function \"ReadCommandLine()\"\n");
    quon_exit(1);
  }
  NamedOutput &out = outputs[output_count++];
  copy_name(out.name, name);
  out.existed = existed;
  out.identity = existed ? FileIdentity{st.st_dev, st.st_ino} : FileIdentity{};
}

void NoteInputFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  for (int i = 0; i < output_count; ++i)
    if (outputs[i].existed && outputs[i].identity.device == st.st_dev && outputs[i].identity.inode == st.st_ino)
      same_file_error(outputs[i].name);
  if (input_count < 2) input_files[input_count++] = {st.st_dev, st.st_ino};
}

void OpenOutputFile() {
  if (output_count == 0) return;
  const char *name = outputs[output_count - 1].name;
  copy_name(gp_output_name, name);
  struct stat st;
  bool existed = stat(name, &st) == 0;
  int fd;
  if (existed && !S_ISREG(st.st_mode)) {
    fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) cannot_create(name);
  } else {
    fd = CreatePendingFile(kPendingOutput, name);
    if (fd < 0) cannot_create(name);
    pending_output = true;
    pending_fd = fd;
  }
  gp.gp_output = OpenWriteStream(fd);
  if (!gp.gp_output) {
    const int error = errno;
    close(fd);
    DiscardPendingFile(kPendingOutput);
    errno = error;
    cannot_create(name);
  }
}

void ForgetNamedFiles() {
  DiscardOutputFile();
  free(outputs);
  outputs = nullptr;
  output_count = 0;
  input_count = 0;
}

void DiscardOutputFile() {
  pending_output = false;
  DiscardPendingFile(kPendingOutput);
}

void CommitOutputFile() {
  if (!pending_output) return;
  FILE *out = gp.gp_output;
  errno = 0;
  if (fflush(out) != 0 || ferror(out)) write_error(WriteStreamError(out, errno));
  if (fsync(pending_fd) != 0) write_error(errno);
  gp.gp_output = nullptr;
  if (fclose(out) != 0) write_error(errno);
  const int error = CommitPendingFile(kPendingOutput);
  pending_output = false;
  if (error) write_error(error);
}
