#!/usr/bin/env bash
# The frequent-key trim (-t) of the near seed, measured: for each pair and
# each trim, wall and processor seconds, peak memory, the alignments written,
# the share of the second file's bases its alignments at E <= 1e-10 cover,
# and the share of those the untrimmed run (-t 0.001, the default's) covers
# that it covers too. Every run has -O large enough that nothing is cut.
#
#   bench/trim.sh [QUON] [WORKDIR] [THREADS] [TRIMS] [PAIRS]
#
# TRIMS (default "0.001 1 3 10 30") and PAIRS (default "ecoli hpylori
# vcholerae saureus rep5", and rep20) are lists. The real pairs come from
# ragout-examples (E. coli MG1655 against DH1, H. pylori G27 against
# Puno120, V. cholerae H1 contigs against the H1 assembly, S. aureus USA300
# contigs against COL); rep5 and rep20 are the repeat-rich pairs of
# build/bench_genome (bench/repeats.sh makes them the same way). Needs GNU
# time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-trim}
threads=${3:-4}
trims=${4:-0.001 1 3 10 30}
pairs=${5:-ecoli hpylori vcholerae saureus rep5}
gen=$(dirname "$quon")/bench_genome
[ -x "$gen" ] || gen=$here/build/bench_genome
examples=/usr/share/doc/ragout/examples
mkdir -p "$work"
unpack() { [ -s "$work/$1" ] || zcat "$2" >"$work/$1"; }

files() {  # files PAIR -> "FIRST SECOND"
  case $1 in
    ecoli)
      unpack mg.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
      unpack dh1.fa "$examples/E.Coli/references/DH1.fasta.gz"
      echo "$work/mg.fa $work/dh1.fa" ;;
    hpylori)
      unpack g27.fa "$examples/H.Pylori/references/G27.fasta.gz"
      unpack puno.fa "$examples/H.Pylori/references/Puno120.fasta.gz"
      echo "$work/g27.fa $work/puno.fa" ;;
    vcholerae)
      unpack h1c.fa "$examples/V.Cholerae/h1_contigs.fasta.gz"
      unpack h1.fa "$examples/V.Cholerae/references/H1.fasta.gz"
      echo "$work/h1c.fa $work/h1.fa" ;;
    saureus)
      unpack usa.fa "$examples/S.Aureus/usa300_contigs.fasta.gz"
      unpack col.fa "$examples/S.Aureus/references/COL.fasta.gz"
      echo "$work/usa.fa $work/col.fa" ;;
    rep5 | rep20)
      [ -x "$gen" ] || { echo "no $gen: build the benchmarks (-DQUON_BENCH=ON)" >&2; exit 1; }
      local size=5000000 chromosomes=1
      [ "$1" = rep20 ] && size=20000000 chromosomes=4
      unpack mg.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
      [ -s "$work/$1/b.fa" ] || { mkdir -p "$work/$1" && "$gen" --chromosomes $chromosomes --repeats \
        --divergence 0.02,0.05 "$work/$1" $size 0.45 1 "$work/mg.fa" 2>/dev/null; }
      echo "$work/$1/a.fa $work/$1/b.fa" ;;
  esac
}

echo "pair      trim     wall s   cpu s   MiB  alignments  covered %  of untrimmed's %   ($threads threads)"
for pair in $pairs; do
  read -r first second < <(files "$pair")
  for t in $trims; do
    out=$work/$pair.t$t.tsv
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$quon" -P "$threads" -p '#####-######' -t "$t" \
      -O 2000000000 -d 2 "$first" "$second" >"$out" 2>"$work/err.txt"
    covered=$(python3 "$here/bench/coverage.py" tab "$out" "$second" | awk '$1 == "all" { print $4 }')
    share=-
    [ -f "$work/$pair.t0.001.tsv" ] &&
      share=$(python3 "$here/bench/cover.py" "$work/$pair.t0.001.tsv" "$out" 1e-10 "$second" | sed 's/.*: //; s/ %//')
    awk -v p="$pair" -v t="$t" -v n="$(grep -vc '^#' "$out")" -v c="$covered" -v s="$share" \
      '{ printf "%-9s %-6s %8.2f %7.2f %5.0f %11d %10s %18s\n", p, t, $1, $2 + $3, $4 / 1024, n, c, s }' "$work/time.txt"
  done
done
