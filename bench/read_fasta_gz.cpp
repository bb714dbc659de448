// Times the multi-FASTA reader on a gzip file: the generated 100 Mbp file of
// bench_read_fasta (100 records of 1 Mbp in 80-column lines, lowercase and N
// stretches), written plain and gzip-compressed (level 6, one member). Each
// round reads the plain file, the gzip file and inflates the gzip file alone,
// so that the cost of reading a gzip file can be set against decompression
// plus plain reading on one noisy machine:
//   bench_read_fasta_gz [ROUNDS]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/params.h"
#include "sequence/sequence.h"
#include "testutil.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double time_read(const std::string &path, int *size_out) {
  unsigned char *codes = nullptr;
  int size = 0, nbchunks = 0;
  char **names = nullptr;
  int *lengths = nullptr, *starts = nullptr;
  int base_count[4] = {}, triplet_count[64] = {};
  const auto begin = std::chrono::steady_clock::now();
  CreateData(path.c_str(), &codes, &size, &nbchunks, &names, &lengths, &starts, base_count, triplet_count);
  const double t = seconds_since(begin);
  for (int k = 0; k < nbchunks; ++k) free(names[k]);
  free(names);
  free(lengths);
  free(starts);
  free(codes);
  *size_out = size;
  return t;
}

// Decompression alone, through the same library and block size as the reader.
double time_inflate(const std::string &path) {
  const auto begin = std::chrono::steady_clock::now();
  gzFile in = gzopen(path.c_str(), "rb");
  gzbuffer(in, 1 << 20);
  std::vector<char> block(1 << 20);
  while (gzread(in, block.data(), static_cast<unsigned>(block.size())) > 0) {
  }
  gzclose(in);
  return seconds_since(begin);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  char folder[] = "/tmp/quon-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string plain = std::string(folder) + "/genome.fa", packed = plain + ".gz";
  FILE *out = fopen(plain.c_str(), "wb");
  gzFile gz = gzopen(packed.c_str(), "wb6");
  if (!out || !gz) {
    perror("open");
    return 1;
  }
  const int records = 100, record_length = 1000000, width = 80;
  GenerateGenome(records, record_length, width, [out, gz](const std::string &line) {
    fwrite(line.data(), 1, line.size(), out);
    gzwrite(gz, line.data(), static_cast<unsigned>(line.size()));
  });
  fclose(out);
  gzclose(gz);

  std::vector<double> t_plain, t_gzip, t_inflate;
  int size_plain = 0, size_gzip = 0;
  for (int round = 0; round < rounds; ++round) {
    t_plain.push_back(time_read(plain, &size_plain));
    t_gzip.push_back(time_read(packed, &size_gzip));
    t_inflate.push_back(time_inflate(packed));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double p = median(t_plain), g = median(t_gzip), i = median(t_inflate);
  printf("plain file: %d bases, median %.3f s (%.0f Mbp/s)\n", size_plain, p, size_plain / p / 1e6);
  printf("gzip file:  %d bases, median %.3f s (%.0f Mbp/s)\n", size_gzip, g, size_gzip / g / 1e6);
  printf("inflate alone: median %.3f s; gzip / (plain + inflate) = %.2f (%d rounds)\n", i, g / (p + i), rounds);

  unlink(plain.c_str());
  unlink(packed.c_str());
  rmdir(folder);
  return size_plain == records * record_length && size_gzip == size_plain ? 0 : 1;
}
