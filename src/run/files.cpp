// The files of the command line: the sequence files and the -o files, kept
// apart so that no run writes over one of its own inputs, whichever order
// the command line names them in.
#include "run/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/process.h"
#include "run/records.h"
#include "run/run.h"

namespace {

// Files named so far, to refuse an output file that is one of the inputs.
struct NamedFile {
  dev_t device;
  ino_t inode;
};
NamedFile input_files[2];
int input_count = 0;

struct OutputFile {
  FILE *stream;
  dev_t device;
  ino_t inode;
  bool regular;
  bool created;
  char name[16384];
};
// Every -o of the command line, in order; the last one receives the output.
OutputFile *output_files = nullptr;
int output_count = 0;

void copy_name(char *target, const char *source) {
  strncpy(target, source, 16383);
  target[16383] = '\0';
}

[[noreturn]] void same_file_error(const char *name) {
  option_error("Can't write the output file \"", name, "\" : it is one of the sequence files");
}

}  // namespace

// The output file is created at once, but an existing file is only emptied
// once the whole command line has been read: until then it may still turn
// out to be one of the sequence files, which must not be destroyed.
void open_output(const char *name) {
  struct stat before;
  bool existed = stat(name, &before) == 0;
  if (existed) {
    for (int i = 0; i < input_count; ++i)
      if (input_files[i].device == before.st_dev && input_files[i].inode == before.st_ino) same_file_error(name);
  }
  int fd = open(name, O_WRONLY | O_CREAT, 0666);
  FILE *stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!stream) {
    if (fd >= 0) close(fd);
    option_error("Can't create file \"", name, "\"");
  }
  struct stat st;
  fstat(fd, &st);
  output_files = static_cast<OutputFile *>(
      realloc(output_files, sizeof(OutputFile) * static_cast<size_t>(output_count + 1)));
  if (!output_files) {
    fprintf(stderr, "* Allocation Error :\"output_files\", function \"ReadCommandLine()\"\n");
    quon_exit(1);
  }
  OutputFile &out = output_files[output_count++];
  out.stream = stream;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.regular = S_ISREG(st.st_mode);
  out.created = !existed;
  copy_name(out.name, name);
  gp.gp_output = stream;
  copy_name(gp_output_name, name);
}

void add_file(const char *argument) {
  if (gv.gv_nbfiles >= 2) option_error("Too many files : \"", argument, "\" is the third one ...");
  char *name = gp.gp_filename[gv.gv_nbfiles];
  copy_name(name, argument);
  FILE *probe = fopen(name, "r");
  if (!probe) option_error("Can't open file \"", name, "\"");
  struct stat st;
  if (fstat(fileno(probe), &st) == 0) {
    for (int i = 0; i < output_count; ++i) {
      if (output_files[i].device == st.st_dev && output_files[i].inode == st.st_ino) {
        fclose(probe);
        // A file that the -o itself brought into being holds nothing of the user's.
        if (output_files[i].created) unlink(output_files[i].name);
        same_file_error(output_files[i].name);
      }
    }
    input_files[input_count++] = {st.st_dev, st.st_ino};
  }
  fclose(probe);
  ++gv.gv_nbfiles;
}

// Empties the output files that existed before the run, now that none of
// them can be an input.
void truncate_outputs() {
  for (int i = 0; i < output_count; ++i)
    if (output_files[i].regular && !output_files[i].created) {
      fflush(output_files[i].stream);
      if (ftruncate(fileno(output_files[i].stream), 0) != 0) {
        option_error("Can't create file \"", output_files[i].name, "\"");
      }
    }
}
