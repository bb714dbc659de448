// The usage text as a user sees it with every option at its default.
#pragma once

#include <string>

// Builds a usage text as one string, for exact comparison with what a program prints. Fixed raw
// literals hold almost all of it, and the two arguments of the function below are spliced in where
// defaults are quoted. This constant goes between the blocks of options, so a change to its length
// shows up at every separator. It holds 79 blanks without a newline. The parentheses matter: with
// braces, 79 and ' ' would be taken as a list of characters, giving a string of two instead of 79.
inline const std::string kSep(79, ' ');

// Returns the whole text by value, with the arguments inserted character for character: xdrop "40"
// gives "(default 40)" on the -X line, while "40.0" would give a different text. Both are strings,
// so a caller must spell a value as it is to be printed. Since they are positional, replacing
// patterns means passing xdrop too. They change just the -X and -p defaults; other numbers,
// including the -X 40 and the seeds quoted under the -x presets, are fixed in the literals and
// have to be edited there. The default for patterns is two seeds joined by a comma, 12 and 15
// symbols long.
inline std::string ExpectedUsage(const std::string &xdrop = "25", const std::string &patterns = "###-#@-##@##,###--#-#--#-###") {
  // The list goes into the -p entry as one piece, commas included, without wrapping or checking,
  // so a long list makes a long line. The quotes around it and the two blanks before the opening
  // quote belong to the neighbouring literals: an empty list would leave an empty pair of quotes
  // there.
  std::string list = patterns;
  // The text starts right at the asterisk, with no newline before it, and ends with one newline.
  // Each literal before a separator ends in a newline and the one after begins with one, so a
  // separator is a line of its own, 79 blanks and a newline, 80 characters; dropping either
  // newline would join it to an option's text. Inside the literals spacing counts, backslashes and
  // percent signs stand for themselves, and a closing parenthesis directly followed by a double
  // quote ends the literal. That is why the parenthesis closing the -X default is the first
  // character of the next literal.
  return std::string(R"(*  usage:
  quon [options] { file.mfas | file1.mfas file2.mfas }
      -h       display this Help screen
      -d <int>    0 : Display alignment positions (kept for compatibility)
                  1 : Display alignment positions + alignments + stats (default)
                  2 : Display blast-like tabular output
                  3 : Display light tabular output (better for post-processing)
                  4 : Display BED file output
                  5 : Display PSL file output
                  6 : Display PAF file output
                  7 : Display SAM file output
                  8 : Display MAF file output
                  9 : Display BLAST tabular output (blastn -outfmt 6)
      -r <int>    0 : process forward (query) strand
                  1 : process Reverse complement strand
                  2 : process both forward and Reverse complement strands (default)
      -o <str> Output file
      -l       mask Lowercase regions (seed algorithm only)
      -s <int> Sort according to
                  0 : alignment scores
                  1 : entropy
                  2 : mutual information (experimental)
                  3 : both entropy and score
                  4 : positions on the 1st file
                  5 : positions on the 2nd file
                  6 : alignment % id
                  7 : 1st file sequence % id
                  8 : 2nd file sequence % id
                  10-18 : (0-8) + sort by first fasta chunks first
                  20-28 : (0-8) + sort by second fasta chunks first
                  30-38 : (0-8) + sort by both first/second chunks first
                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)
                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)
                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)
                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)
                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)
      -v       display the current Version
)") + kSep + R"(
      -M <int> select a scoring Matrix (default 3):
               [Match,Transversion,Transition],(Gopen,Gext)
                0 : [  1, -3, -2],( -8, -2)   1 : [  2, -3, -2],(-12, -4)
                2 : [  3, -3, -2],(-16, -4)   3 : [  5, -4, -3],(-16, -4)
                4 : [  5, -4, -2],(-16, -4)
      -C <int>[,<int>[,<int>[,<int>]]]
               reset match/mismatch/transistion/other Costs (penalties)
               you can also give the 16 values of matrix (ACGT order)
      -G <int>,<int> reset Gap opening/extension penalties
      -L <real>,<real> reset Lambda and K parameters of Gumbel law
      -X <int>  Xdrop threshold score (default )" + xdrop + R"()
      -E <int>  E-value threshold (default 10)
      -e <real> low complexity filter :
                minimal allowed Entropy of trinucleotide distribution
                ranging between 0 (no filter) and 6 (default 2.80)
)" + kSep + R"(
      -O <int> limit number of Output alignments (default 1000000)
               or auto: as many as the memory holds, the best-scoring kept
      -S <int> Select sequence from the first multi-fasta file (default 0)
                 * use 0 to select the full first multi-fasta file
      -T <int> forbid aligning too close regions (e.g. Tandem repeats)
               valid for single sequence comparison only (default 16 bp)
)" + kSep + R"(
      -p <str> seed Pattern(s)
                 * use '#' for match
                 * use '@' for match or transition
                 * use '-' or '_' for joker
                 * use ',' for seed separator (max: 32 seeds)
                 - example with one seed :
                    quon file.fas -p  "#@#--##--#-##@#"
                 - example with two complementary seeds :
                    quon file.fas -p "##-#-#@#-##@-##,##@#--@--##-#--###"
                 (default  ")" + list + R"(")
      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default 2)
)" + kSep + R"(
      -t <real> Trim out over-represented seeds codes
                ranging between 0.0 (no trim) and +inf (default 0.001)
      -a <int> statistical tolerance Alpha (%) (default 5%)
      -i <int> Indel rate (%)                  (default 8%)
      -m <int> Mutation rate (%)               (default 25%)
)" + kSep + R"(
      -W <int>,<int> Window <min,max> range for post-processing and grouping
                     alignments (default <64,65536>)
      -w <real> Window size coefficient for post-processing and grouping
                alignments (default 16)
                NOTE : -w 0 disables post-processing
      -P <int> number of Parallel worker threads (default: every processor available)
      -D <str> Dot plot of the alignments in an SVG file
      --shard <int>/<int> run only Shard I of N of the first file's records
      --columns <str> Columns of -d 9 by blastn's names (default: the 12 of -outfmt 6)
      -q       Quiet: no progress dots and no run report
)" + kSep + R"(
      --best-per-query <int> keep the N best-scoring alignments of each record
                     of the first file
      --one-to-one   keep the alignments that no better one covers for more
                     than half of their bases on either file
      --min-identity <real> keep the alignments of at least this % identity
      --min-length <int> keep the alignments of at least this many columns
      --min-query-cover <real> keep the alignments that span at least this %
                     of their record of the first file
      --dotplot-order <str> the first file's records down the dot plot in file
                     order, or by where their best alignment falls on the
                     second file (target)
      -x <str> preset of seeds and settings; options after it override it
                 near : genomes of the same or close species (about 90 % identity or more):
                         -p '#####-######' -t 10 -O auto
                 far  : distant homologs (60 to 70 % identity):
                         -p '####--@#@-#-@-@@@#,#@@#@@#@#@###,#@-#@#@----#-@@##@#' -m 33 -X 40 -O auto
                 asm  : an assembly against a reference of its species:
                         -p '#####-######' -E 1e-10 --secondaries 5 --secondary-ratio 0.8 -O auto
)" + kSep + R"(
      --secondaries <int> keep at most N secondary alignments of each record of
                     the first file (those over the bases of a better one)
      --secondary-ratio <real> keep the secondary alignments that score at least
                     this fraction of the best alignment over their bases
)" + kSep + R"(
      --report <str> a report comparing the two files (bases aligned, identity,
                     rearrangements, SNPs, indels) as text
      --report-json <str> the same report as JSON
      --vcf <str> the SNPs and indels of the one-to-one alignments in VCF, the
                     second file as the reference (BGZF for a .gz name)
)" + kSep + R"(
      --mask-low-complexity <real> no seeds in windows of 64 bases whose
                     trinucleotides repeat above this score (20 masks
                     tandem arrays of units up to 12 bases; random
                     bases score about 5)
)";
}
