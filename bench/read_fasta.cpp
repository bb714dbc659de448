// Times the multi-FASTA reader on a generated 100 Mbp file: 100 records of
// 1 Mbp in 80-column lines, with some lowercase and N stretches so that every
// path of the reader is exercised. Prints the time of one CreateData call.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sequence/sequence.h"
#include "testutil.h"

int main() {
  char folder[] = "/tmp/quon-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(folder) + "/genome.fa";
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) {
    perror("fopen");
    return 1;
  }
  const int records = 100, record_length = 1000000, width = 80;
  GenerateGenome(records, record_length, width, [out](const std::string &line) {
    fwrite(line.data(), 1, line.size(), out);
  });
  fclose(out);

  unsigned char *codes = nullptr;
  int size = 0, nbchunks = 0;
  char **names = nullptr;
  int *lengths = nullptr, *starts = nullptr;
  int base_count[4] = {}, triplet_count[64] = {};
  const auto begin = std::chrono::steady_clock::now();
  CreateData(path.c_str(), &codes, &size, &nbchunks, &names, &lengths, &starts, base_count, triplet_count);
  const auto end = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(end - begin).count();
  printf("CreateData: %d bases in %d records, %.3f s (%.0f Mbp/s)\n", size, nbchunks, seconds,
         size / seconds / 1e6);

  unlink(path.c_str());
  rmdir(folder);
  for (int k = 0; k < nbchunks; ++k) free(names[k]);
  free(names);
  free(lengths);
  free(starts);
  free(codes);
  return size == records * record_length && nbchunks == records ? 0 : 1;
}
