#!/usr/bin/env bash
# An assembly placed on a reference of its species, as SAM, beside minimap2:
# the contigs of the ragout examples (S. aureus USA300 against COL, V.
# cholerae H1 against O395) with quon's default, with -x asm, and with
# minimap2 -ax asm5 (and -N 5 -p 0.8): contigs placed, unmapped, secondary
# lines, primaries at MAPQ 60, and those minimap2 leaves unmapped
# (bench/placement.py); that samtools fastq gives back every contig; wall
# and processor seconds and peak memory.
#
#   bench/placement.sh [QUON] [WORKDIR] [THREADS]
#
# Needs ragout-examples, minimap2, samtools, GNU time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-placement}
threads=${3:-4}
examples=/usr/share/doc/ragout/examples
mkdir -p "$work"
unpack() { [ -s "$work/$1" ] || zcat "$2" >"$work/$1"; }
unpack usa.fa "$examples/S.Aureus/usa300_contigs.fasta.gz"
unpack col.fa "$examples/S.Aureus/references/COL.fasta.gz"
unpack h1.fa "$examples/V.Cholerae/h1_contigs.fasta.gz"
unpack o395.fa "$examples/V.Cholerae/references/O395.fasta.gz"

measure() {  # measure OUT CMD... -> "wall cpu MiB"
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$out" 2>"$work/err.txt"
  awk '{ printf "%6.2f s wall %6.2f s cpu %5.0f MiB", $1, $2 + $3, $4 / 1024 }' "$work/time.txt"
}

for pair in "usa col" "h1 o395"; do
  set -- $pair
  contigs=$work/$1.fa reference=$work/$2.fa
  echo "$1 against $2 ($(grep -c '>' "$contigs") contigs), $threads threads"
  for run in minimap2 minimap2-N5 default asm; do
    out=$work/$1.$run.sam
    case $run in
      minimap2) row=$(measure "$out" minimap2 -t "$threads" -ax asm5 "$reference" "$contigs") ;;
      minimap2-N5) row=$(measure "$out" minimap2 -t "$threads" -ax asm5 -N 5 -p 0.8 "$reference" "$contigs") ;;
      default) row=$(measure "$out" "$quon" -P "$threads" -q -d 7 "$contigs" "$reference") ;;
      asm) row=$(measure "$out" "$quon" -P "$threads" -q -x asm -d 7 "$contigs" "$reference") ;;
    esac
    back=$(samtools fastq "$out" 2>/dev/null | awk 'NR % 4 == 1' | wc -l)
    echo "$run: $row, samtools fastq gives back $back contigs"
    python3 "$here/bench/placement.py" "$out" "$work/$1.minimap2.sam"
  done
done
echo "data and outputs in $work"
