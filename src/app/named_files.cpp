// The files the command line names for writing: the -o file and the -D
// picture. Each is checked where it stands, at once, so that a run of hours
// does not end in a file that cannot be written, and neither may be one of
// the files the run reads (nor the picture the alignments' file). Both are
// written to pending files (core/pending_file.h) that take their names
// together, only once the run has succeeded; a name that is no regular file
// (a terminal, a pipe, /dev/full) is written directly, and a name of one of
// the process's descriptors (/dev/stdout) through that descriptor. Of
// several -o, only the last one is ever opened: the others are checked and
// left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "compare/compare.h"
#include "output/output.h"
#include "core/params.h"
#include "core/pending_file.h"
#include "core/process.h"

namespace {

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

// The name as given, cut to the room of a name.
void keep_name(char *target, const char *source) {
  size_t length = strnlen(source, 16383);
  memcpy(target, source, length);
  target[length] = '\0';
}

[[noreturn]] void same_file_error(const char *name) {
  option_error("Can't write the output file \"", name, "\" : it is one of the sequence files");
}

// A file that cannot be made, or the -o file's name that could not be kept;
// `variable` names, in the allocation message, what memory lacked for.
[[noreturn]] void cannot_create(const char *name, bool output = true, const char *variable = "gp_output") {
  if (output && errno == ENOMEM) {
    fprintf(stderr, "* Allocation Error :\"%s\", function \"ReadCommandLine()\"\n", variable);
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
  fprintf(stderr, "* Error : unable to write the output file \"%s\": %s \n", QuotedInput(gp_output_name).c_str(),
          strerror(error ? error : EIO));
  quon_exit(1);
}

}  // namespace

void NoteOutputFile(const char *name) {
  // what is written is the file at the end of the name's links, or the
  // descriptor the name stands for
  WriteName where;
  errno = ResolveWriteName(name, &where);
  if (errno) cannot_create(name);
  struct stat st;
  const bool existed = where.descriptor >= 0 ? fstat(where.descriptor, &st) == 0 : stat(where.path, &st) == 0;
  bool writable;
  if (existed) {
    for (int i = 0; i < input_count; ++i)
      if (SameIdentity(input_files[i], IdentityOf(st))) same_file_error(name);
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    if (where.descriptor >= 0)
      writable = (fcntl(where.descriptor, F_GETFL) & O_ACCMODE) != O_RDONLY;
    else
      writable = !S_ISDIR(st.st_mode) && access(where.path, W_OK) == 0;
  } else {
    char *folder;
    const char *base;
    split_path(where.path, &folder, &base);
    writable = access(folder[0] ? folder : ".", W_OK | X_OK) == 0;
    free(folder);
  }
  FreeWriteName(&where);
  if (!writable) cannot_create(name);
  outputs = static_cast<NamedOutput *>(realloc(outputs, sizeof(NamedOutput) * static_cast<size_t>(output_count + 1)));
  if (!outputs) {
    fprintf(stderr, "* Allocation Error :\"output_files\", function \"ReadCommandLine()\"\n");
    quon_exit(1);
  }
  NamedOutput &out = outputs[output_count++];
  keep_name(out.name, name);
  out.existed = existed;
  out.identity = existed ? IdentityOf(st) : FileIdentity{};
}

void NoteInputFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  for (int i = 0; i < output_count; ++i)
    if (outputs[i].existed && SameIdentity(outputs[i].identity, IdentityOf(st)))
      same_file_error(outputs[i].name);
  if (input_count < 2) input_files[input_count++] = IdentityOf(st);
}

void OpenOutputFile() {
  if (output_count == 0) return;
  const char *name = outputs[output_count - 1].name;
  keep_name(gp_output_name, name);
  bool pending;
  const int fd = OpenNamedFile(kPendingOutput, name, &pending);
  if (fd < 0) cannot_create(name);
  pending_output = pending;
  pending_fd = fd;
  gp.gp_output = OpenWriteStream(fd);
  if (!gp.gp_output) {
    const int error = errno;
    close(fd);
    DiscardOutputFile();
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

void CommitNamedFiles() {
  if (pending_output) {
    FILE *out = gp.gp_output;
    errno = 0;
    if (fflush(out) != 0 || ferror(out)) write_error(WriteStreamError(out, errno));
    if (fsync(pending_fd) != 0) write_error(errno);
    gp.gp_output = nullptr;
    if (fclose(out) != 0) write_error(errno);
  }
  PendingSlot failed;
  const int error = CommitPendingFiles(&failed);
  pending_output = false;
  if (error && failed == kPendingOutput) write_error(error);
  if (error && failed != kPendingDotplot) ComparisonWriteError(failed, error);
  if (error) DotplotWriteError(error);
}

// ---------------------------------------------------------------------------
// The -D picture.

namespace {

// Two names of one file, or of one file still to be made.
bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return SameIdentity(IdentityOf(sa), IdentityOf(sb));
  WriteName wa{nullptr, -1, false}, wb{nullptr, -1, false};
  const bool same = ResolveWriteName(a, &wa) == 0 && ResolveWriteName(b, &wb) == 0 && wa.path && wb.path &&
                    strcmp(wa.path, wb.path) == 0;
  FreeWriteName(&wa);
  FreeWriteName(&wb);
  return same;
}

}  // namespace

namespace {

// A file written at the end of the run the way its name leads (beside it,
// copied into it, through a descriptor or in place): whether it can be, now.
// The temporary's name may lack memory, which is no fault of the file.
void check_writable(const char *name, PendingSlot slot) {
  bool pending;
  const int fd = OpenNamedFile(slot, name, &pending);
  if (fd < 0) cannot_create(name, errno == ENOMEM, "pending_file");
  close(fd);
  DiscardPendingFile(slot);
}

bool is_sequence_file(const char *name) {
  for (int i = 0; i < gv.gv_nbfiles; ++i)
    if (same_file(name, gp.gp_filename[i])) return true;
  return false;
}

bool is_output_file(const char *name) {
  if (gp_output_name[0]) return same_file(name, gp_output_name);
  // Standard output redirected to a file: that file holds the alignments.
  struct stat out, st;
  return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && stat(name, &st) == 0 &&
         SameIdentity(IdentityOf(out), IdentityOf(st));
}

}  // namespace

void SetDotplotFile(const char *name) {
  strncpy(gp_dotplot_name, name, sizeof gp_dotplot_name - 1);
  gp_dotplot_name[sizeof gp_dotplot_name - 1] = '\0';
  check_writable(name, kPendingDotplot);
}

void CheckDotplotFile() {
  const char *name = gp_dotplot_name;
  if (!name[0]) return;
  if (is_sequence_file(name))
    option_error("Can't write the dot plot file \"", name, "\" : it is one of the sequence files");
  if (is_output_file(name)) option_error("Can't write the dot plot file \"", name, "\" : it is the output file");
}

// ---------------------------------------------------------------------------
// The files of the comparison.

namespace {

constexpr PendingSlot kCompareSlots[kCompareFiles] = {kPendingReport, kPendingReportJson, kPendingVariants};

}  // namespace

void SetComparisonFile(int file, const char *name) {
  char *kept = gp.gp_compare_file[file];
  const size_t room = sizeof gp.gp_compare_file[file];
  strncpy(kept, name, room - 1);
  kept[room - 1] = '\0';
  if (strcmp(name, "-") != 0) check_writable(name, kCompareSlots[file]);
}

void CheckComparisonFiles(bool bgzf) {
  for (int file = 0; file < kCompareFiles; ++file) {
    const char *name = gp.gp_compare_file[file];
    const char *option = kCompareOptions[file];
    if (!name[0]) continue;
    if (strcmp(name, "-") == 0) {
      // Standard output takes one file, and only when the alignments go to -o.
      if (!gp_output_name[0])
        option_error("\"", option, " -\" writes to standard output, where the alignments go: give them a file with -o");
      for (int other = 0; other < file; ++other)
        if (strcmp(gp.gp_compare_file[other], "-") == 0)
          option_error("\"", option, " -\" and another file of the comparison cannot both go to standard output");
      continue;
    }
    char what[64], which[64];
    snprintf(what, sizeof what, "Can't write the %s file \"", option);
    if (is_sequence_file(name)) option_error(what, name, "\" : it is one of the sequence files");
    if (is_output_file(name)) option_error(what, name, "\" : it is the output file");
    if (gp_dotplot_name[0] && same_file(name, gp_dotplot_name)) option_error(what, name, "\" : it is the dot plot file");
    for (int other = 0; other < file; ++other) {
      if (!gp.gp_compare_file[other][0] || strcmp(gp.gp_compare_file[other], "-") == 0) continue;
      snprintf(which, sizeof which, "\" : it is the %s file", kCompareOptions[other]);
      if (same_file(name, gp.gp_compare_file[other])) option_error(what, name, which);
    }
    const size_t length = strlen(name);
    if (file == kVariantFile && !bgzf && length >= 3 && strcmp(name + length - 3, ".gz") == 0)
      option_error("\"--vcf\" names a .gz file, which is written in BGZF: this quon was built without zlib, \"",
                   name, "\" cannot be written");
  }
}
