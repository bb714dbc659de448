#!/usr/bin/env bash
# Wall time against the number of threads, quon beside blastn with the same
# count: S. aureus USA300 contigs against COL (many first-file records) and
# E. coli MG1655 against DH1 (one record each). blastn searches a makeblastdb
# database of the second genome with -task blastn -num_threads N -mt_mode 1
# (queries spread over the threads).
#
#   bench/threads.sh [QUON] [WORKDIR] [COUNTS...]
#
# Needs the Debian packages ragout-examples (the genomes) and ncbi-blast+,
# and GNU time. COUNTS default to 1 2 4 8 and every processor available.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-threads}
shift $(( $# < 2 ? $# : 2 ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 "$(nproc)")
examples=/usr/share/doc/ragout/examples
mkdir -p "$work"
unpack() {  # unpack NAME GZ
  [ -s "$work/$1" ] || zcat "$2" >"$work/$1"
}
unpack usa300_contigs.fa "$examples/S.Aureus/usa300_contigs.fasta.gz"
unpack COL.fa "$examples/S.Aureus/references/COL.fasta.gz"
unpack MG1655.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
unpack DH1.fa "$examples/E.Coli/references/DH1.fasta.gz"
for db in COL DH1; do
  [ -f "$work/$db.nsq" ] || [ -f "$work/$db.00.nsq" ] ||
    makeblastdb -in "$work/$db.fa" -dbtype nucl -out "$work/$db" >/dev/null
done

seconds() {  # seconds CMD... -> wall seconds
  /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"
  cat "$work/time.txt"
}

printf '%-22s %4s %10s %10s %8s\n' "case" "N" "quon (s)" "blastn (s)" "ratio"
for entry in "aureus:usa300_contigs COL" "ecoli:MG1655 DH1"; do
  name=${entry%%:*}
  read -r first second <<<"${entry#*:}"
  for n in "${counts[@]}"; do
    q=$(seconds "$quon" -P "$n" -d 2 "$work/$first.fa" "$work/$second.fa")
    b=$(seconds blastn -task blastn -query "$work/$first.fa" -db "$work/$second" -num_threads "$n" -mt_mode 1 \
        -outfmt 6)
    printf '%-22s %4s %10s %10s %8.2f\n' "$name ($first/$second)" "$n" "$q" "$b" "$(echo "$q / $b" | bc -l)"
  done
done
echo "machine: $(nproc) processors available, load average $(cut -d' ' -f1-3 /proc/loadavg)"
