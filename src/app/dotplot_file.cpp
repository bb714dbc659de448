// The -D file on the command line: it is checked at once, so that a run of
// hours does not end in a picture that cannot be written, and it may not be
// one of the files the run reads or the file that receives the alignments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "output/output.h"
#include "core/pending_file.h"
#include "core/params.h"
#include "app/app.h"

namespace {

// The name with its folder resolved, for a file that may not exist yet.
std::string folder_resolved(const char *name) {
  const char *slash = strrchr(name, '/');
  std::string folder(".");
  if (slash == name)
    folder.assign(1, '/');
  else if (slash)
    folder.assign(name, static_cast<size_t>(slash - name));
  char *resolved = realpath(folder.c_str(), nullptr);
  std::string result = std::string(resolved ? resolved : folder.c_str()) + "/" + (slash ? slash + 1 : name);
  free(resolved);
  return result;
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return folder_resolved(a) == folder_resolved(b);
}

[[noreturn]] void cannot_create(const char *name) { option_error("Can't create file \"", name, "\""); }

}  // namespace

void SetDotplotFile(const char *name) {
  strncpy(gp_dotplot_name, name, sizeof gp_dotplot_name - 1);
  gp_dotplot_name[sizeof gp_dotplot_name - 1] = '\0';
  struct stat st;
  if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) cannot_create(name);
    int fd = open(name, O_WRONLY);
    if (fd < 0) cannot_create(name);
    close(fd);
    return;
  }
  // The picture will be written beside its name: try that now.
  int fd = CreatePendingFile(kPendingDotplot, name);
  if (fd < 0) cannot_create(name);
  close(fd);
  DiscardPendingFile(kPendingDotplot);
}

void CheckDotplotFile() {
  const char *name = gp_dotplot_name;
  if (!name[0]) return;
  for (int i = 0; i < gv.gv_nbfiles; ++i)
    if (same_file(name, gp.gp_filename[i]))
      option_error("Can't write the dot plot file \"", name, "\" : it is one of the sequence files");
  bool output;
  if (gp_output_name[0]) {
    output = same_file(name, gp_output_name);
  } else {
    // Standard output redirected to a file: that file holds the alignments.
    struct stat out, st;
    output = fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && stat(name, &st) == 0 &&
             out.st_dev == st.st_dev && out.st_ino == st.st_ino;
  }
  if (output) option_error("Can't write the dot plot file \"", name, "\" : it is the output file");
}
