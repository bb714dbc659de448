#!/usr/bin/env bash
# Peak memory and wall time against the number of threads and the memory
# budget of the passes: ten generated records of 10 Mbp against 100 records
# holding planted copies of them (each running pass holds its record's seed
# index and diagonal tables, some 30 bytes a base), and E. coli MG1655
# against DH1 (one record each: two passes, far below any budget) when
# Debian's ragout-examples are installed.
#
#   bench/memory.sh [WORKDIR] [QUON...]
#
# Every QUON given (default: build/quon) runs each case in turn, so that two
# builds can be compared side by side on a noisy machine; the budget cases set
# QUON_PASS_MEMORY. Prints wall seconds, processor seconds, peak resident
# memory, and whether the output is the one of the first -P 1 run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quon-memory}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$here/build/quon")
gen=$(dirname "${quons[0]}")/bench_generate
[ -x "$gen" ] || gen=$here/build/bench_generate
mkdir -p "$work/long"
[ -s "$work/long/second.fa" ] || "$gen" "$work/long" 10 10000000 100 10 2000 1

run() {  # run LABEL QUON BUDGET FIRST SECOND THREADS
  local label=$1 quon=$2 budget=$3 first=$4 second=$5 threads=$6
  QUON_PASS_MEMORY=$budget /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$quon" -P "$threads" "$first" "$second" \
    >"$work/out.txt" 2>"$work/err.txt"
  read -r wall user sys peak <"$work/time.txt"
  local same=reference
  if [ -f "$work/$label.reference" ]; then
    cmp -s "$work/out.txt" "$work/$label.reference" && same=same || same=DIFFERENT
  else
    cp "$work/out.txt" "$work/$label.reference"
  fi
  printf '%-8s %-28s %4s %8s %8.2f %8.1f %8d  %s\n' "$label" "$(basename "$(dirname "$(dirname "$quon")")")/$(basename "$(dirname "$quon")")" \
    "$threads" "${budget:-default}" "$wall" "$(echo "$user + $sys" | bc -l)" "$((peak / 1024))" "$same"
}

printf '%-8s %-28s %4s %8s %8s %8s %8s  %s\n' case quon P budget "wall s" "cpu s" "peak MB" output
for threads in 1 15; do
  for budget in "" 2G; do
    [ "$threads" = 1 ] && [ -n "$budget" ] && continue
    for quon in "${quons[@]}"; do run long "$quon" "$budget" "$work/long/first.fa" "$work/long/second.fa" "$threads"; done
  done
done
examples=/usr/share/doc/ragout/examples/E.Coli/references
if [ -d "$examples" ]; then
  [ -s "$work/MG1655.fa" ] || zcat "$examples/MG1655-K12.fasta.gz" >"$work/MG1655.fa"
  [ -s "$work/DH1.fa" ] || zcat "$examples/DH1.fasta.gz" >"$work/DH1.fa"
  for threads in 1 8; do
    for quon in "${quons[@]}"; do run ecoli "$quon" "" "$work/MG1655.fa" "$work/DH1.fa" "$threads"; done
  done
fi
echo "machine: $(nproc) processors available, load average $(cut -d' ' -f1-3 /proc/loadavg)"
