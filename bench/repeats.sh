#!/usr/bin/env bash
# A whole-genome comparison of the kind -x near is made for, at any size: a
# generated genome of several chromosomes with interspersed repeat families,
# tandem arrays and a satellite (build/bench_genome --repeats) against a copy
# of it at 2 to 5 % with inversions, moves and translocations. For each run:
# wall and processor seconds, peak memory, the alignments written, and the
# share of each chromosome of the second genome that they cover (quon: at
# E <= 1e-10; minimap2: every line, its query side), beside minimap2 -x asm5
# on the same threads.
#
#   bench/repeats.sh [QUON] [WORKDIR] [THREADS] [SIZE] [CHROMOSOMES] [RUNS]
#
# SIZE is the whole genome (default 20000000), cut into CHROMOSOMES
# (default 4); RUNS is a list of runs (default "near minimap2"): near,
# near-O1M (-x near -O 1000000, a limit in output order), default, minimap2,
# or "quon:OPTIONS" for any other (words split on commas). Needs GNU time,
# ragout-examples (the codon usage of E. coli MG1655) and minimap2 for its
# run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-repeats}
threads=${3:-4}
size=${4:-20000000}
chromosomes=${5:-4}
runs=${6:-near minimap2}
gen=$(dirname "$quon")/bench_genome
[ -x "$gen" ] || gen=$here/build/bench_genome
pair=$work/r${size}x$chromosomes
mkdir -p "$pair"
[ -s "$work/mg.fa" ] || zcat /usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz >"$work/mg.fa"
[ -s "$pair/b.fa" ] || "$gen" --chromosomes "$chromosomes" --repeats --divergence 0.02,0.05 "$pair" "$size" 0.45 1 \
  "$work/mg.fa"

echo "$size bp in $chromosomes chromosomes, $threads threads: wall s, cpu s, peak MiB, alignments, % of each chromosome of b covered (and of all)"
for run in $runs; do
  out=$pair/$run.out
  case $run in
    near) set -- "$quon" -P "$threads" -x near -d 2 ;;
    near-O1M) set -- "$quon" -P "$threads" -x near -O 1000000 -d 2 ;;
    default) set -- "$quon" -P "$threads" -d 2 ;;
    minimap2) set -- minimap2 -x asm5 -t "$threads" ;;
    quon:*) IFS=, read -r -a words <<<"${run#quon:}"; set -- "$quon" -P "$threads" "${words[@]}" -d 2 ;;
    *) echo "unknown run $run" >&2; exit 2 ;;
  esac
  /usr/bin/time -f "%e %U %S %M" -o "$pair/time.txt" "$@" "$pair/a.fa" "$pair/b.fa" >"$out" 2>"$pair/err.txt"
  format=tab
  [ "$run" = minimap2 ] && format=paf-query
  cover=$(python3 "$here/bench/coverage.py" $format "$out" "$pair/b.fa")
  grep -h 'unwritten' "$pair/err.txt" | sed 's/^/    /' || true
  percents=$(awk '{ printf " %s", $4 }' <<<"$cover")
  awk -v r="$run" -v n="$(grep -vc '^#' "$out")" -v c="$percents" \
    '{ printf "  %-10s %8.2f %8.2f %6.0f %9d  %s\n", r, $1, $2 + $3, $4 / 1024, n, c }' "$pair/time.txt"
done
