// libFuzzer target for the multi-FASTA reader: the input is written to a
// file and read as a sequence set, as quon reads a sequence file. A bad file
// must end with its message; a crash, a sanitizer report or a hang is a
// finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "core/params.h"
#include "sequence/sequence.h"

namespace {

// The input goes to a file in memory, opened by the reader through its
// /proc path as it would open a file on disk (a regular file, read twice):
// nothing is left in a temporary directory however the fuzzer ends, killed
// or crashed included.
int file = -1;
std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  file = memfd_create("quon-fuzz-reader", 0);
  if (file < 0) abort();
  path = "/proc/self/fd/" + std::to_string(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (ftruncate(file, 0) != 0) abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(file, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  // Each set is freed, as the end of quon's process would free it: a run of
  // millions of inputs would otherwise pass libFuzzer's memory limit.
  data set{};
  try {
    CreateDataSet(path.c_str(), &set);
  } catch (const QuonExit &) {
  }
  for (int k = 0; k < set.nbchunks; ++k) free(set.chunkname[k]);
  free(set.chunkname);
  free(set.chunksize);
  free(set.chunkstart);
  free(set.chunkidlength);
  free(set.data);
  free(set.filename);
  return 0;
}
