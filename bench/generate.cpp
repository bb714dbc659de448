// Writes a generated benchmark pair with planted homologous segments:
//   bench_generate OUTDIR RECORDS1 LENGTH1 RECORDS2 PER_RECORD SEGMENT SEED [DIVERGENCES]
// gives OUTDIR/first.fa, OUTDIR/second.fa and OUTDIR/truth.tsv (one planted
// segment a line: first record, begin, end, second record, begin, end, strand,
// divergence; 0-based half-open). DIVERGENCES, a comma-separated list of
// shares of substituted bases (default 0.02,0.05,0.10,0.15,0.20,0.25,0.30),
// are given to the segments in turn.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plant.h"

int main(int argc, char **argv) {
  if (argc != 8 && argc != 9) {
    fprintf(stderr, "usage: %s OUTDIR RECORDS1 LENGTH1 RECORDS2 PER_RECORD SEGMENT SEED [DIVERGENCES]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<double> divergences = {0.02, 0.05, 0.10, 0.15, 0.20, 0.25, 0.30};
  if (argc == 9) {
    divergences.clear();
    for (const char *d = argv[8]; *d;) {
      char *end;
      divergences.push_back(strtod(d, &end));
      if (end == d) return 2;
      d = *end == ',' ? end + 1 : end;
    }
  }
  plant::Pair p = plant::MakePair(static_cast<uint32_t>(atoi(argv[7])), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]),
                                  atoi(argv[5]), atoi(argv[6]), divergences);
  plant::WriteFasta(dir + "/first.fa", p.first);
  plant::WriteFasta(dir + "/second.fa", p.second);
  FILE *truth = fopen((dir + "/truth.tsv").c_str(), "w");
  if (!truth) return 1;
  for (const plant::Segment &s : p.segments)
    fprintf(truth, "%s\t%d\t%d\t%s\t%d\t%d\t%c\t%.2f\n", p.first[static_cast<size_t>(s.record1)].name.c_str(),
            s.begin1, s.end1, p.second[static_cast<size_t>(s.record2)].name.c_str(), s.begin2, s.end2,
            s.reverse ? '-' : '+', s.divergence);
  return fclose(truth) == 0 ? 0 : 1;
}
