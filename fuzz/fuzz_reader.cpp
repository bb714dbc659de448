// libFuzzer target for the multi-FASTA reader: the input is written to a
// file and read as a sequence set, as quon reads a sequence file. A bad file
// must end with its message; a crash, a sanitizer report or a hang is a
// finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "run/records.h"
#include "sequence/sequence.h"

static std::string path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char name[] = "/tmp/quon-fuzz-reader-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) abort();
  close(fd);
  path = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(bytes, 1, size, file) != size) abort();
  fclose(file);
  // The sets of earlier inputs are not freed: the program never frees one.
  static data set;
  if (sigsetjmp(quon_exit_point, 0) == 0) CreateDataSet(path.c_str(), &set);
  return 0;
}
