// Plants known changes into a copy of a genome, for measuring what
// --report and --vcf find against what was planted:
//
//   bench_plant_changes GENOME.fa OUTDIR SEED
//
// The first record of GENOME.fa (bench_genome's a.fa, or a real genome) is
// cut into two records, its first four fifths and the rest: OUTDIR/second.fa,
// the reference. OUTDIR/first.fa is a copy of them with, on its first record,
// 8 inversions, 8 relocations (stretches moved 50 to 500 kbp away along the
// record), 4 insertions of new sequence and 4 deletions, 4 translocations
// (2 stretches of each record moved into the other), all of 2 to 20 kbp
// (insertions and deletions of 1 to 5 kbp) 30 kbp apart or more; and, in
// every stretch copied, SNPs at one base in 500 (transitions two thirds of
// them) and small indels of 1 to 10 bases at one in 5000, each at least 200
// bases from a stretch's ends and 30 from the next, every indel one that
// only one place of its repeat can hold (the form bcftools norm leaves
// alone). OUTDIR/truth.tsv lists the changes planted and counts them, and
// OUTDIR/truth.vcf holds the SNPs and small indels on second.fa, sorted,
// as quon's --vcf writes them. The same arguments give the same files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937_64 rng;

int between(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)); }
bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
char base() { return "ACGT"[rng() % 4]; }

std::string revcomp(const std::string &s) {
  std::string out(s.rbegin(), s.rend());
  for (char &c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return out;
}

struct Variant {
  int record;
  long position;  // 1-based, of REF's first base
  std::string ref, alt;
};

// A change at a place of a record of the reference: what replaces the
// reference's [begin, end) in the copy.
struct Site {
  int record;
  long begin, end;
  enum Kind { kInversion, kCut, kPaste, kInsertion, kDeletion } kind;
  int piece;    // for a paste, the cut it takes
  long length;  // of an insertion
};

// Copies reference[begin, end) with SNPs and small indels, listed in
// `truth` on reference coordinates.
std::string mutated(const std::string &r, int record, long begin, long end, std::vector<Variant> &truth) {
  std::string out;
  long next = begin + 200;  // the first place a change may stand
  for (long at = begin; at < end;) {
    if (at >= next && at + 200 < end) {
      if (chance(1.0 / 500)) {
        const char from = r[static_cast<size_t>(at)];
        char to;
        if (chance(2.0 / 3))
          to = from == 'A' ? 'G' : from == 'G' ? 'A' : from == 'C' ? 'T' : 'C';
        else
          do to = base();
          while (to == from || to == (from == 'A' ? 'G' : from == 'G' ? 'A' : from == 'C' ? 'T' : 'C'));
        if (from != 'N') {
          truth.push_back({record, at + 1, std::string(1, from), std::string(1, to)});
          out += to;
          ++at;
          next = at + 30;
          continue;
        }
      }
      if (chance(1.0 / 5000)) {
        const int n = between(1, 10);
        const char before = r[static_cast<size_t>(at - 1)];
        if (chance(0.5)) {
          // deletion of r[at, at + n): alone of its repeat when the base
          // before differs from its last
          if (before != r[static_cast<size_t>(at + n - 1)]) {
            truth.push_back({record, at, r.substr(static_cast<size_t>(at - 1), static_cast<size_t>(n) + 1),
                             std::string(1, before)});
            at += n;
            next = at + 30;
            continue;
          }
        } else {
          std::string s;
          for (int k = 0; k < n; ++k) s += base();
          // and an insertion when its last base differs from the one before
          // and its first from the one after
          if (s.back() != before && s.front() != r[static_cast<size_t>(at)]) {
            truth.push_back({record, at, std::string(1, before), before + s});
            out += s;
            next = at + 30;
          }
        }
      }
    }
    out += r[static_cast<size_t>(at)];
    ++at;
  }
  return out;
}

void write_fasta(FILE *f, const char *name, const std::string &s) {
  fprintf(f, ">%s\n", name);
  for (size_t i = 0; i < s.size(); i += 80) fprintf(f, "%.*s\n", static_cast<int>(std::min<size_t>(80, s.size() - i)), s.data() + i);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s GENOME.fa OUTDIR SEED\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[2];
  rng.seed(static_cast<uint64_t>(atoll(argv[3])));
  FILE *in = fopen(argv[1], "r");
  if (!in) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::string genome;
  char line[65536];
  int headers = 0;
  while (fgets(line, sizeof line, in)) {
    if (line[0] == '>') {
      if (++headers > 1) break;
      continue;
    }
    for (const char *c = line; *c; ++c)
      if (*c > ' ') genome += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
  }
  fclose(in);
  if (genome.size() < 1000000) {
    fprintf(stderr, "the genome's first record needs 1 Mbp at least\n");
    return 2;
  }
  const std::string ref[2] = {genome.substr(0, genome.size() * 4 / 5), genome.substr(genome.size() * 4 / 5)};

  // Places of the changes: each change takes a slot of its record, the
  // slots far enough apart; a relocation or a translocation takes two, the
  // cut and where it goes.
  std::vector<Site> sites;
  std::vector<std::pair<int, long>> taken;  // record, slot start
  auto free_at = [&](int record, long at) {
    for (const auto &[r, t] : taken)
      if (r == record && std::labs(t - at) < 30000) return false;
    return at > 20000 && at + 30000 < static_cast<long>(ref[record].size());
  };
  auto slot = [&](int record, long near = -1) {
    for (int tries = 0;; ++tries) {
      if (tries > 1000000) {
        fprintf(stderr, "no room left for the changes: a longer genome is needed\n");
        exit(2);
      }
      long at = near < 0 ? between(0, static_cast<int>(ref[record].size()))
                         : near + (chance(0.5) ? 1 : -1) * between(50000, 500000);
      if (free_at(record, at)) {
        taken.push_back({record, at});
        return at;
      }
    }
  };
  int cuts = 0;
  std::vector<std::string> lines;
  auto plant = [&](Site::Kind kind, int record, int to_record) {
    const long at = slot(record);
    const long length = kind == Site::kInsertion || kind == Site::kDeletion ? between(1000, 5000) : between(2000, 20000);
    const long end = kind == Site::kInsertion ? at : at + length;
    if (kind == Site::kCut) {
      const long to = to_record == record ? slot(record, at) : slot(to_record);
      sites.push_back({record, at, end, Site::kCut, cuts, 0});
      sites.push_back({to_record, to, to, Site::kPaste, cuts, 0});
      ++cuts;
      char text[160];
      snprintf(text, sizeof text, "%s\t%ld\tchr%d:%ld-%ld\tchr%d:%ld", to_record == record ? "relocation" : "translocation",
               length, record + 1, at + 1, end, to_record + 1, to + 1);
      lines.push_back(text);
      return;
    }
    sites.push_back({record, at, end, kind, 0, length});
    char text[160];
    snprintf(text, sizeof text, "%s\t%ld\tchr%d:%ld-%ld", kind == Site::kInversion ? "inversion"
                                                           : kind == Site::kInsertion ? "insertion" : "deletion",
             length, record + 1, at + 1, end);
    lines.push_back(text);
  };
  for (int k = 0; k < 6; ++k) plant(Site::kInversion, 0, 0);
  for (int k = 0; k < 6; ++k) plant(Site::kCut, 0, 0);
  for (int k = 0; k < 4; ++k) plant(Site::kInsertion, 0, 0);
  for (int k = 0; k < 4; ++k) plant(Site::kDeletion, 0, 0);
  for (int k = 0; k < 2; ++k) plant(Site::kCut, 0, 1);
  for (int k = 0; k < 2; ++k) plant(Site::kCut, 1, 0);

  // The copy, record by record: the reference's stretches between the
  // sites, mutated, and at each site what it puts there. The cut stretches
  // are mutated first, to be pasted where they go.
  std::vector<Variant> truth;
  std::vector<std::string> cut_text(static_cast<size_t>(cuts));
  for (const Site &s : sites)
    if (s.kind == Site::kCut) cut_text[static_cast<size_t>(s.piece)] = mutated(ref[s.record], s.record, s.begin, s.end, truth);
  std::string copy[2];
  for (int record = 0; record < 2; ++record) {
    std::vector<Site> here;
    for (const Site &s : sites)
      if (s.record == record) here.push_back(s);
    std::sort(here.begin(), here.end(), [](const Site &a, const Site &b) { return a.begin < b.begin; });
    long at = 0;
    for (const Site &s : here) {
      copy[record] += mutated(ref[record], record, at, s.begin, truth);
      switch (s.kind) {
        case Site::kInversion:
          copy[record] += revcomp(mutated(ref[record], record, s.begin, s.end, truth));
          break;
        case Site::kPaste:
          copy[record] += cut_text[static_cast<size_t>(s.piece)];
          break;
        case Site::kInsertion:
          for (long k = 0; k < s.length; ++k) copy[record] += base();
          break;
        default:  // a cut or a deletion: nothing here
          break;
      }
      at = s.end;
    }
    copy[record] += mutated(ref[record], record, at, static_cast<long>(ref[record].size()), truth);
  }
  std::sort(truth.begin(), truth.end(), [](const Variant &a, const Variant &b) {
    return a.record != b.record ? a.record < b.record : a.position < b.position;
  });

  FILE *f = fopen((dir + "/second.fa").c_str(), "w");
  FILE *g = fopen((dir + "/first.fa").c_str(), "w");
  FILE *t = fopen((dir + "/truth.tsv").c_str(), "w");
  FILE *v = fopen((dir + "/truth.vcf").c_str(), "w");
  if (!f || !g || !t || !v) {
    fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return 1;
  }
  write_fasta(f, "chr1", ref[0]);
  write_fasta(f, "chr2", ref[1]);
  write_fasta(g, "chr1", copy[0]);
  write_fasta(g, "chr2", copy[1]);
  long snps = 0, insertions = 0, inserted = 0, deletions = 0, deleted = 0;
  fprintf(v, "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%zu>\n##contig=<ID=chr2,length=%zu>\n", ref[0].size(),
          ref[1].size());
  fprintf(v, "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n");
  for (const Variant &x : truth) {
    fprintf(v, "chr%d\t%ld\t.\t%s\t%s\t.\tPASS\t.\n", x.record + 1, x.position, x.ref.c_str(), x.alt.c_str());
    if (x.ref.size() == x.alt.size()) {
      ++snps;
    } else if (x.alt.size() > x.ref.size()) {
      ++insertions;
      inserted += static_cast<long>(x.alt.size() - 1);
    } else {
      ++deletions;
      deleted += static_cast<long>(x.ref.size() - 1);
    }
  }
  fprintf(t, "# kind\tlength\twhere\tto\n");
  for (const std::string &l : lines) fprintf(t, "%s\n", l.c_str());
  fprintf(t, "# snps\t%ld\n# small insertions\t%ld\t%ld bp\n# small deletions\t%ld\t%ld bp\n", snps, insertions, inserted,
          deletions, deleted);
  const bool ok = fclose(f) == 0 && fclose(g) == 0 && fclose(t) == 0 && fclose(v) == 0;
  fprintf(stderr, "second: %zu + %zu bp; first: %zu + %zu bp; %ld SNPs, %ld + %ld small indels\n", ref[0].size(),
          ref[1].size(), copy[0].size(), copy[1].size(), snps, insertions, deletions);
  return ok ? 0 : 1;
}
