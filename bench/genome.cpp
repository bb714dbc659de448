// Writes a pair of bacterial-like genomes of a chosen base composition, for
// measuring quon on compositions that no example genome has:
//
//   bench_genome OUTDIR LENGTH GC SEED [GENOME.fa]
//
// gives OUTDIR/a.fa (LENGTH bases, about GC of them G or C), OUTDIR/b.fa, a
// rearranged and mutated copy of it, and OUTDIR/b_contigs.fa, b cut into the
// contigs of a draft assembly. Uniform random bases would miss what makes a
// real genome's chance hits: its genes, whose codon usage skews the word
// frequencies that the seeds meet. So a genome is mostly genes (about 87 %),
// each a run of codons from a chain of codons after codons counted on the
// long open reading frames of GENOME.fa (a real genome: its codon usage and
// codon pairs), tilted towards G and C (third positions most) until coding
// sequence reaches the composition asked for; without GENOME.fa, amino acids
// are drawn independently. With E. coli MG1655 and GC 0.57, codon positions
// come out at 64 / 45 / 67 % GC. A share of the genes are paralogs of earlier
// ones (15 to 30 % diverged), intergenic spacers are poorer in G and C, and
// repeat families are inserted: insertion elements (four families of 1.1 to
// 1.5 kbp, 4 to 12 copies each, nearly identical), ribosomal operons (5 kbp,
// 6 copies) and a short palindromic repeat (35 bp, hundreds of copies at
// 10 %). The second genome is the first cut into 25 to 80 blocks, a few
// moved and a fifth inverted, each mutated at a divergence drawn from 1 to
// 5 % (transitions twice as often as transversions, an indel of 1 to 10
// bases per ten substitutions), with a few islands lost and new ones, poorer
// in G and C, gained, and insertion elements of its own. The same arguments
// always give the same files.
//
//   bench_genome [--chromosomes N] [--repeats] [--divergence LO,HI] OUTDIR LENGTH GC SEED [GENOME.fa]
//
// make larger genomes of the kind that whole-genome comparisons meet:
// --chromosomes cuts the LENGTH bases into N chromosomes of equal length
// (named a_chr1 ... and b_chr1 ...), the second genome's blocks then also
// exchanged between chromosomes (translocations); --repeats adds
// interspersed repeat families whose copies differ by 10 to 20 % (three
// SINE-like of about 300 bp, 10 % of the genome; two LINE-like of 6 kbp,
// most copies cut short at their 5' end, 15 %), tandem arrays of 2 to 60 bp
// units (1.5 %) and a satellite of 171 bp units in the middle of each
// chromosome (1.2 %); --divergence sets the range of the second genome's
// block divergences (default 0.01,0.05). Without them the files are those
// of the first form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937_64 rng;

double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }
int between(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)); }
bool chance(double p) { return uniform() < p; }

bool is_gc(char c) { return c == 'G' || c == 'C'; }

char random_base(double gc) {
  if (chance(gc)) return chance(0.5) ? 'G' : 'C';
  return chance(0.5) ? 'A' : 'T';
}

std::string revcomp(const std::string &s) {
  std::string out(s.rbegin(), s.rend());
  for (char &c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return out;
}

// The standard code, codons in TCAG order; '*' stops.
const char kCode[] = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
const char kBases[] = "TCAG";
// Amino-acid frequencies of bacterial proteomes (per cent).
double aa_frequency(char a) {
  switch (a) {
    case 'A': return 9.5; case 'R': return 5.5; case 'N': return 3.9; case 'D': return 5.1;
    case 'C': return 1.1; case 'Q': return 4.4; case 'E': return 5.8; case 'G': return 7.4;
    case 'H': return 2.2; case 'I': return 6.0; case 'L': return 10.5; case 'K': return 4.5;
    case 'M': return 2.5; case 'F': return 3.9; case 'P': return 4.5; case 'S': return 5.8;
    case 'T': return 5.3; case 'W': return 1.3; case 'Y': return 2.9; case 'V': return 7.0;
    default: return 0;
  }
}

// Substitutions at `rate` (transitions two thirds of them), and an indel of 1
// to 10 bases for every `indels` substitutions, new bases at `gc`.
std::string mutate(const std::string &s, double rate, double indels, double gc) {
  std::string out;
  out.reserve(s.size() + s.size() / 50);
  const double indel = rate * indels;
  for (size_t i = 0; i < s.size(); ++i) {
    if (chance(indel)) {
      const int n = between(1, 10);
      if (chance(0.5)) {
        i += static_cast<size_t>(n) - 1;
        continue;
      }
      for (int k = 0; k < n; ++k) out += random_base(gc);
    }
    char c = s[i];
    if (chance(rate)) {
      if (chance(2.0 / 3)) {
        c = c == 'A' ? 'G' : c == 'G' ? 'A' : c == 'C' ? 'T' : 'C';
      } else {
        const bool purine = c == 'A' || c == 'G';
        c = purine ? (chance(0.5) ? 'C' : 'T') : (chance(0.5) ? 'A' : 'G');
      }
    }
    out += c;
  }
  return out;
}

// Codons after codons: a first-order chain over the 61 sense codons, counted
// on the long open reading frames of a real genome when one is given (nearly
// all of them are genes), so that codon usage and codon pairs are a real
// genome's; then tilted towards G and C (third positions most) until coding
// sequence reaches the composition asked for. Without a genome, the amino
// acids are drawn independently and each codon weighted by its G and C.
struct CodonChain {
  std::vector<std::string> codons;           // sense codons
  std::vector<std::vector<double>> counts;   // [previous][next]
  std::vector<std::vector<double>> cumulative;
  std::vector<double> tilt;                  // per codon, its G and C weighted by position

  CodonChain() {
    for (int i = 0; i < 64; ++i)
      if (kCode[i] != '*') codons.push_back({kBases[i / 16], kBases[(i / 4) % 4], kBases[i % 4]});
    const size_t n = codons.size();
    counts.assign(n, std::vector<double>(n, 0));
    for (const std::string &c : codons)
      tilt.push_back(0.45 * is_gc(c[0]) + 0.2 * is_gc(c[1]) + 1.0 * is_gc(c[2]));
  }
  int index(const char *c) const {
    auto code = [](char b) { return b == 'T' ? 0 : b == 'C' ? 1 : b == 'A' ? 2 : b == 'G' ? 3 : -1; };
    const int a = code(c[0]), b = code(c[1]), d = code(c[2]);
    if (a < 0 || b < 0 || d < 0) return -1;
    const int i = a * 16 + b * 4 + d;
    if (kCode[i] == '*') return -2;
    int k = 0;
    for (int j = 0; j < i; ++j) k += kCode[j] != '*';
    return k;
  }
  // Counts the codon pairs of the open frames of at least 300 codons of s.
  void learn(const std::string &s) {
    for (int strand = 0; strand < 2; ++strand) {
      const std::string t = strand ? revcomp(s) : s;
      for (int frame = 0; frame < 3; ++frame) {
        std::vector<int> run;
        for (size_t i = static_cast<size_t>(frame); i + 3 <= t.size(); i += 3) {
          const int k = index(t.data() + i);
          if (k >= 0) {
            run.push_back(k);
            continue;
          }
          if (run.size() >= 300)
            for (size_t j = 1; j < run.size(); ++j) counts[static_cast<size_t>(run[j - 1])][static_cast<size_t>(run[j])] += 1;
          run.clear();
        }
      }
    }
  }
  void independent() {
    for (size_t j = 0; j < codons.size(); ++j) {
      const double w = aa_frequency(kCode[index_in_code(j)]);
      for (size_t i = 0; i < codons.size(); ++i) counts[i][j] = w;
    }
  }
  static int index_in_code(size_t sense) {
    int k = 0, at = 0;
    for (; at < 64; ++at)
      if (kCode[at] != '*' && k++ == static_cast<int>(sense)) break;
    return at;
  }
  void make(double beta) {
    cumulative.assign(codons.size(), std::vector<double>(codons.size(), 0));
    for (size_t i = 0; i < codons.size(); ++i) {
      double total = 0;
      for (size_t j = 0; j < codons.size(); ++j) {
        total += (counts[i][j] + 0.01) * std::exp(beta * tilt[j]);
        cumulative[i][j] = total;
      }
      for (double &x : cumulative[i]) x /= total;
    }
  }
  size_t next(size_t prev) const {
    const std::vector<double> &c = cumulative[prev];
    const size_t i = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), uniform()) - c.begin());
    return std::min(i, codons.size() - 1);
  }
  double sample_gc(int n) const {
    size_t k = 0;
    long gcs = 0;
    for (int i = 0; i < n; ++i) {
      k = next(k);
      for (char b : codons[k]) gcs += is_gc(b);
    }
    return static_cast<double>(gcs) / (3.0 * n);
  }
};

struct Genes {
  CodonChain chain;
  double gc = 0.5;
  std::vector<std::string> made;

  std::string gene() {
    if (made.size() > 20 && chance(0.12)) {
      const std::string &parent = made[static_cast<size_t>(between(0, static_cast<int>(made.size()) - 1))];
      std::string g = mutate(parent, 0.15 + 0.15 * uniform(), 0.02, gc);
      made.push_back(g);
      return g;
    }
    // lengths of bacterial genes: about 1 kbp, seldom under 300 bp
    const int codons = std::max(80, static_cast<int>(std::exp(std::log(300.0) + 0.55 * std::normal_distribution<>(0, 1)(rng))));
    std::string g = "ATG";
    size_t k = static_cast<size_t>(between(0, static_cast<int>(chain.codons.size()) - 1));
    for (int i = 0; i < codons; ++i) {
      k = chain.next(k);
      g += chain.codons[k];
    }
    g += chance(0.6) ? "TAA" : chance(0.7) ? "TGA" : "TAG";
    made.push_back(g);
    return g;
  }
};

struct Family {
  std::string copy;
  int copies;
  double divergence;
};

// A copy of an interspersed repeat's consensus: cut at its 5' end to
// `kept` of its length, mutated at a divergence drawn within [lo, hi] from
// the consensus (so that two copies differ from each other at about twice
// that), on either strand.
std::string repeat_copy(const std::string &consensus, double kept, double lo, double hi, double gc) {
  const size_t n = std::max<size_t>(30, static_cast<size_t>(kept * static_cast<double>(consensus.size())));
  const std::string copy = mutate(consensus.substr(consensus.size() - std::min(n, consensus.size())), lo + (hi - lo) * uniform(), 0.1, gc);
  return chance(0.5) ? copy : revcomp(copy);
}

// The interspersed repeats of --repeats, as a share of the genome each.
struct Repeats {
  std::vector<std::string> sines, lines;
  double sine_bases = 0, line_bases = 0, tandem_bases = 0;
  std::string satellite_unit;

  Repeats(Genes &genes, double gc) {
    // SINE-like: about 300 bp, an A-rich tail
    for (int i = 0; i < 3; ++i) {
      std::string s;
      for (int k = between(280, 320); k > 0; --k) s += random_base(gc + 0.05);
      for (int k = between(10, 30); k > 0; --k) s += chance(0.85) ? 'A' : random_base(gc);
      sines.push_back(s);
    }
    // LINE-like: about 6 kbp of open reading frames
    for (int i = 0; i < 2; ++i) {
      std::string l;
      while (l.size() < 6000) l += genes.gene();
      l.resize(static_cast<size_t>(between(5800, 6200)));
      lines.push_back(l);
    }
    for (int k = 0; k < 171; ++k) satellite_unit += random_base(0.38);
  }

  // After each gene of the backbone: one element of each kind whose share
  // of the genome so far (`made` bases) falls short of its aim: SINEs 10 %,
  // LINEs 15 % (most copies cut short at their 5' end), tandem arrays 1.5 %.
  void insert(std::string &a, double gc) {
    const double made = static_cast<double>(a.size());
    if (sine_bases < 0.10 * made) {
      const std::string c = repeat_copy(sines[rng() % sines.size()], chance(0.3) ? 0.4 + 0.6 * uniform() : 1, 0.05, 0.10, gc);
      sine_bases += static_cast<double>(c.size());
      a += c;
    }
    if (line_bases < 0.15 * made) {
      const std::string c = repeat_copy(lines[rng() % lines.size()], chance(0.15) ? 1 : 0.05 + 0.55 * uniform(), 0.05, 0.10, gc);
      line_bases += static_cast<double>(c.size());
      a += c;
    }
    if (tandem_bases < 0.015 * made) {
      std::string unit;
      for (int k = between(2, 60); k > 0; --k) unit += random_base(gc);
      std::string array;
      for (int n = between(100, 2000); static_cast<int>(array.size()) < n;) array += unit;
      array = mutate(array, 0.01 + 0.09 * uniform(), 0.1, gc);
      tandem_bases += static_cast<double>(array.size());
      a += array;
    }
  }

  // A satellite array of `length` bases, its 171 bp units 2 to 6 % from the
  // unit of every chromosome's.
  std::string satellite(size_t length, double gc) const {
    std::string s;
    while (s.size() < length) s += mutate(satellite_unit, 0.02 + 0.04 * uniform(), 0.1, gc);
    s.resize(length);
    return s;
  }
};

// The options before OUTDIR.
struct Options {
  int chromosomes = 1;
  bool repeats = false;
  double divergence = 0.01, spread = 0.04;  // of the second genome's blocks
};

bool read_options(int *argc, char ***argv, Options *o) {
  while (*argc > 1 && strncmp((*argv)[1], "--", 2) == 0) {
    const std::string name = (*argv)[1];
    if (name == "--repeats") {
      o->repeats = true;
    } else if (name == "--chromosomes" && *argc > 2) {
      o->chromosomes = atoi((*argv)[2]);
      --*argc, ++*argv;
      if (o->chromosomes < 1 || o->chromosomes > 1000) return false;
    } else if (name == "--divergence" && *argc > 2) {
      double lo, hi;
      if (sscanf((*argv)[2], "%lf,%lf", &lo, &hi) != 2 || lo < 0 || hi < lo || hi > 0.5) return false;
      o->divergence = lo;
      o->spread = hi - lo;
      --*argc, ++*argv;
    } else {
      return false;
    }
    --*argc, ++*argv;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const char *program = argv[0];
  if (!read_options(&argc, &argv, &options) || (argc != 5 && argc != 6)) {
    fprintf(stderr, "usage: %s [--chromosomes N] [--repeats] [--divergence LO,HI] OUTDIR LENGTH GC SEED [GENOME.fa]\n",
            program);
    return 2;
  }
  const std::string dir = argv[1];
  const long length = atol(argv[2]);
  const double gc = atof(argv[3]);
  rng.seed(static_cast<uint64_t>(atoll(argv[4])));
  if (length < 100000L * options.chromosomes || gc <= 0.2 || gc >= 0.8) {
    fprintf(stderr, "LENGTH of at least 100000 a chromosome, GC within 0.2 .. 0.8\n");
    return 2;
  }
  // Coding sequence a little richer in G and C than the genome, spacers
  // poorer; the third codon position carries most of the bias.
  const double coding_gc = gc + 0.02, spacer_gc = gc - 0.07;
  Genes genes;
  if (argc == 6) {
    FILE *in = fopen(argv[5], "r");
    if (!in) {
      fprintf(stderr, "cannot read %s\n", argv[5]);
      return 1;
    }
    std::string model;
    char line[4096];
    while (fgets(line, sizeof line, in))
      if (line[0] != '>')
        for (const char *c = line; *c; ++c)
          if (*c > ' ') model += static_cast<char>(*c & ~0x20);
    fclose(in);
    genes.chain.learn(model);
  } else {
    genes.chain.independent();
  }
  genes.gc = gc;
  double lo = -6, hi = 6;
  for (int i = 0; i < 30; ++i) {
    const double beta = (lo + hi) / 2;
    genes.chain.make(beta);
    (genes.chain.sample_gc(200000) < coding_gc ? lo : hi) = beta;
  }
  // islands gained by the second genome: poorer in G and C
  CodonChain island = genes.chain;
  island.make(lo - 1.5);
  std::vector<Family> families;
  for (int i = 0; i < 4; ++i) {
    std::string is;
    while (static_cast<int>(is.size()) < between(1100, 1500)) is += genes.gene();
    is.resize(static_cast<size_t>(between(1100, 1500)));
    families.push_back({is, between(4, 12), 0.005});
  }
  {
    std::string rrn;
    for (int i = 0; i < 5000; ++i) rrn += random_base(0.53);
    families.push_back({rrn, 6, 0.001});
  }
  const std::string rep = [&] {
    std::string half;
    for (int i = 0; i < 15; ++i) half += random_base(gc + 0.1);
    return half + "GCA" + revcomp(half) + "TC";
  }();

  // genes and spacers, repeats dropped in at random places
  std::string a;
  a.reserve(static_cast<size_t>(length) + 10000);
  int total_copies = 0;
  for (const Family &f : families) total_copies += f.copies;
  const double repeat_every = static_cast<double>(length) / total_copies;
  std::vector<int> pending;
  for (size_t f = 0; f < families.size(); ++f)
    for (int k = 0; k < families[f].copies; ++k) pending.push_back(static_cast<int>(f));
  std::shuffle(pending.begin(), pending.end(), rng);
  double next_repeat = repeat_every * uniform();
  std::unique_ptr<Repeats> repeats;
  if (options.repeats) repeats = std::make_unique<Repeats>(genes, gc);
  while (static_cast<long>(a.size()) < length) {
    std::string g = genes.gene();
    a += chance(0.5) ? g : revcomp(g);
    const int spacer = std::max(10, static_cast<int>(std::exp(std::log(110.0) + 0.8 * std::normal_distribution<>(0, 1)(rng))));
    for (int i = 0; i < spacer; ++i) a += random_base(spacer_gc);
    if (chance(0.08)) a += chance(0.5) ? mutate(rep, 0.10, 0, gc) : revcomp(mutate(rep, 0.10, 0, gc));
    if (!pending.empty() && static_cast<double>(a.size()) >= next_repeat) {
      const Family &f = families[static_cast<size_t>(pending.back())];
      pending.pop_back();
      const std::string copy = mutate(f.copy, f.divergence, 0.1, gc);
      a += chance(0.5) ? copy : revcomp(copy);
      next_repeat += repeat_every;
    }
    if (repeats) repeats->insert(a, gc);
  }
  a.resize(static_cast<size_t>(length));

  // the chromosomes, of equal lengths; with repeats, a satellite array of
  // 1.2 % of each in its middle
  const int n = options.chromosomes;
  std::vector<std::string> as;
  for (int c = 0; c < n; ++c) {
    const size_t begin = static_cast<size_t>(length) * static_cast<size_t>(c) / static_cast<size_t>(n);
    const size_t end = static_cast<size_t>(length) * static_cast<size_t>(c + 1) / static_cast<size_t>(n);
    as.push_back(a.substr(begin, end - begin));
    if (repeats) {
      std::string &chromosome = as.back();
      const size_t array = chromosome.size() * 12 / 1000;
      chromosome.replace(chromosome.size() / 2 - array / 2, array, repeats->satellite(array, gc));
    }
  }
  a.clear();
  a.shrink_to_fit();

  // the second genome: each chromosome cut into blocks, a few moved within
  // it, a few exchanged with other chromosomes (translocations), islands
  // lost and gained, each block mutated at its own divergence and a fifth
  // inverted
  std::vector<std::vector<std::string>> blocks(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    const std::string &chromosome = as[static_cast<size_t>(c)];
    const long chromosome_length = static_cast<long>(chromosome.size());
    std::vector<std::string> cut;
    for (size_t at = 0; at < chromosome.size();) {
      const size_t size = std::min(chromosome.size() - at, static_cast<size_t>(between(static_cast<int>(chromosome_length / 80), static_cast<int>(chromosome_length / 25))));
      cut.push_back(chromosome.substr(at, size));
      at += size;
    }
    std::vector<size_t> order(cut.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int moves = 0; moves < 4; ++moves) {
      const size_t from = static_cast<size_t>(between(1, static_cast<int>(order.size()) - 1));
      const size_t to = static_cast<size_t>(between(1, static_cast<int>(order.size()) - 1));
      std::swap(order[from], order[to]);
    }
    for (size_t i : order) blocks[static_cast<size_t>(c)].push_back(std::move(cut[i]));
  }
  for (int t = 0; n > 1 && t < 2 * n; ++t) {
    std::vector<std::string> &x = blocks[rng() % static_cast<size_t>(n)];
    std::vector<std::string> &y = blocks[rng() % static_cast<size_t>(n)];
    if (&x != &y) std::swap(x[static_cast<size_t>(between(1, static_cast<int>(x.size()) - 1))], y[static_cast<size_t>(between(1, static_cast<int>(y.size()) - 1))]);
  }
  std::vector<std::string> bs;
  for (std::vector<std::string> &chromosome : blocks) {
    std::string b;
    for (std::string &block : chromosome) {
      if (chance(0.05)) {  // an island lost
        const size_t cut = static_cast<size_t>(between(5000, 40000));
        if (cut < block.size() / 2) block.erase(block.size() / 3, cut);
      }
      block = mutate(block, options.divergence + options.spread * uniform(), 0.1, gc);
      if (chance(0.2)) block = revcomp(block);
      b += block;
      if (chance(0.08)) {  // an island gained, poorer in G and C
        const int size = between(5000, 40000);
        std::string s;
        while (static_cast<int>(s.size()) < size) {
          std::string g = "ATG";
          size_t k = 0;
          for (int c = between(100, 500); c > 0; --c) {
            k = island.next(k);
            g += island.codons[k];
          }
          s += g + "TAA";
          for (int j = 0; j < 80; ++j) s += random_base(0.4);
        }
        b += s;
      }
      if (chance(0.1)) b += mutate(families[static_cast<size_t>(between(0, 3))].copy, 0.005, 0.1, gc);
      std::string().swap(block);
    }
    bs.push_back(std::move(b));
  }

  // a draft assembly of the second genome: contigs of lengths spread as an
  // assembler's are (a median near 13 kbp, a few of 100 kbp and more), on
  // either strand, the gaps between them lost
  std::vector<std::pair<std::string, std::string>> contigs;
  for (const std::string &b : bs)
    for (size_t at = 0; at < b.size();) {
      const size_t size = std::max<size_t>(500, static_cast<size_t>(std::exp(9.5 + 1.3 * std::normal_distribution<>(0, 1)(rng))));
      std::string c = b.substr(at, size);
      contigs.push_back({"contig_" + std::to_string(contigs.size() + 1), chance(0.5) ? c : revcomp(c)});
      at += size + static_cast<size_t>(between(0, 200));
    }
  auto write_records = [&](const std::string &name, const std::vector<std::pair<std::string, std::string>> &records) {
    FILE *f = fopen((dir + "/" + name).c_str(), "w");
    if (!f) return false;
    for (const auto &[record, s] : records) {
      fprintf(f, ">%s length=%zu\n", record.c_str(), s.size());
      for (size_t i = 0; i < s.size(); i += 80)
        fprintf(f, "%.*s\n", static_cast<int>(std::min<size_t>(80, s.size() - i)), s.data() + i);
    }
    return fclose(f) == 0;
  };
  // one chromosome keeps the names it always had
  auto named = [n](const char *genome, std::vector<std::string> &chromosomes) {
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t c = 0; c < chromosomes.size(); ++c)
      records.push_back({n == 1 ? std::string("skewed_") + genome : std::string(genome) + "_chr" + std::to_string(c + 1),
                         std::move(chromosomes[c])});
    return records;
  };
  double ga = 0, gb = 0, la = 0, lb = 0;
  for (const std::string &s : as) {
    for (char c : s) ga += is_gc(c);
    la += static_cast<double>(s.size());
  }
  for (const std::string &s : bs) {
    for (char c : s) gb += is_gc(c);
    lb += static_cast<double>(s.size());
  }
  fprintf(stderr, "a: %.0f bp, GC %.2f %%; b: %.0f bp, GC %.2f %%, %zu contigs\n", la, 100.0 * ga / la, lb,
          100.0 * gb / lb, contigs.size());
  return write_records("a.fa", named("a", as)) && write_records("b.fa", named("b", bs)) &&
                 write_records("b_contigs.fa", contigs)
             ? 0
             : 1;
}
