#!/usr/bin/env bash
# What a hit costs on genomes of different composition, and what -P N costs
# beyond -P 1: per pair, the report's hits, chains and alignments, its
# chaining seconds and hits per second of them at -P 1, and the processor
# seconds (user + system) at -P 1 and -P N, ROUNDS rounds taken in turn so
# that the machine's drift falls on both alike; medians are printed.
#
#   bench/perhit.sh [QUON] [WORKDIR] [N] [ROUNDS]
#
# The pairs: E. coli MG1655 / DH1 and H. pylori G27 / Puno120 (Debian's
# ragout-examples), and from build/bench_genome a 57 % GC pair grown from
# MG1655's codons, whole and as the second genome's draft contigs against
# the first. Needs GNU time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-perhit}
threads=${3:-8}
rounds=${4:-3}
examples=/usr/share/doc/ragout/examples
mkdir -p "$work"
unpack() {  # unpack NAME GZ
  [ -s "$work/$1" ] || zcat "$2" >"$work/$1"
}
unpack mg.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
unpack dh1.fa "$examples/E.Coli/references/DH1.fasta.gz"
unpack g27.fa "$examples/H.Pylori/references/G27.fasta.gz"
unpack puno.fa "$examples/H.Pylori/references/Puno120.fasta.gz"
gen=$here/build/bench_genome
[ -x "$gen" ] || { cmake -S "$here" -B "$here/build" -DQUON_BENCH=ON >/dev/null && cmake --build "$here/build" --target bench_genome >/dev/null; }
[ -s "$work/gc57/b_contigs.fa" ] || { mkdir -p "$work/gc57"; "$gen" "$work/gc57" 5700000 0.57 1 "$work/mg.fa" >/dev/null 2>&1; }
pairs=("E.coli:$work/mg.fa $work/dh1.fa" "H.pylori:$work/g27.fa $work/puno.fa"
       "GC57:$work/gc57/a.fa $work/gc57/b.fa" "GC57-draft:$work/gc57/b_contigs.fa $work/gc57/a.fa")
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
total() { grep -E "$1" "$2" | sed 's/.*total: *//; s/s .*//'; }
printf '%-11s %10s %9s %7s %8s %9s %8s %8s %6s\n' pair hits chains aligns chain_s Mhits/s cpu_P1 "cpu_P$threads" ratio
for pair in "${pairs[@]}"; do
  name=${pair%%:*}
  read -r -a files <<<"${pair#*:}"
  for ((r = 0; r < rounds; ++r)); do
    for p in 1 "$threads"; do
      /usr/bin/time -f '%U %S' -o "$work/time" "$quon" -P "$p" "${files[@]}" >/dev/null 2>"$work/report.$p"
      awk '{print $1 + $2}' "$work/time" >>"$work/cpu.$p"
    done
    total 'chain\. +cpu-time' "$work/report.1" >>"$work/chain"
  done
  hits=$(total 'single hit' "$work/report.1")
  chains=$(total 'chains built' "$work/report.1")
  aligns=$(total 'align\. detected' "$work/report.1")
  chain=$(median <"$work/chain")
  cpu1=$(median <"$work/cpu.1")
  cpun=$(median <"$work/cpu.$threads")
  printf '%-11s %10s %9s %7s %8.2f %9.1f %8.2f %8.2f %6.3f\n' "$name" "$hits" "$chains" "$aligns" "$chain" \
    "$(awk -v h="$hits" -v s="$chain" 'BEGIN {print h / s / 1e6}')" "$cpu1" "$cpun" \
    "$(awk -v a="$cpun" -v b="$cpu1" 'BEGIN {print a / b}')"
  rm -f "$work/chain" "$work/cpu.1" "$work/cpu.$threads"
done
