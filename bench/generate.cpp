// Writes a generated benchmark pair with planted homologous segments:
//   bench_generate OUTDIR RECORDS1 LENGTH1 RECORDS2 PER_RECORD SEGMENT SEED
// gives OUTDIR/first.fa, OUTDIR/second.fa and OUTDIR/truth.tsv (one planted
// segment a line: first record, begin, end, second record, begin, end, strand,
// divergence; 0-based half-open).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plant.h"

int main(int argc, char **argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: %s OUTDIR RECORDS1 LENGTH1 RECORDS2 PER_RECORD SEGMENT SEED\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  plant::Pair p = plant::MakePair(static_cast<uint32_t>(atoi(argv[7])), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]),
                                  atoi(argv[5]), atoi(argv[6]), {0.02, 0.05, 0.10, 0.15, 0.20, 0.25, 0.30});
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
