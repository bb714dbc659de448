#!/usr/bin/env bash
# Benchmark: a first file of many tiny records against a bacterial genome,
# beside blastn at the same thread count. The records are random pieces of
# 30 to 300 bp of E. coli MG1655 with 5 % of their bases substituted
# (bench/tiny_records.py, fixed seed), searched against E. coli DH1
# (4.6 Mbp). Uses the genomes of Debian's ragout-examples.
#
#   bench/tiny_records.sh [WORKDIR] [QUON...]
#
# COUNTS (default "10000 100000") sets the numbers of records. Every QUON
# given (default: build/quon) runs with -P 1 and with its default thread
# count (every processor), side by side in one run; blastn -task blastn
# searches a makeblastdb database of DH1 with -num_threads 1 and with every
# processor (-mt_mode 1: queries spread over the threads). Reports wall,
# user and system seconds and peak memory (GNU time).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quon-tiny}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$here/build/quon")
read -r -a counts <<<"${COUNTS:-10000 100000}"
examples=/usr/share/doc/ragout/examples
[ -d "$examples" ] || { echo "needs Debian's ragout-examples in $examples" >&2; exit 1; }
mkdir -p "$work"
unpack() {  # unpack NAME GZ
  [ -s "$work/$1" ] || zcat "$2" >"$work/$1"
}
unpack MG1655.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
unpack DH1.fa "$examples/E.Coli/references/DH1.fasta.gz"
[ -f "$work/DH1.nsq" ] || makeblastdb -in "$work/DH1.fa" -dbtype nucl -out "$work/DH1" >/dev/null
all=$(nproc)

measure() {  # measure LABEL CMD... -> one line of the table
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"
  awk -v label="$label" '{ printf "%-34s %8.1f %8.1f %8.1f %9.0f\n", label, $1, $2, $3, $4 / 1024 }' "$work/time.txt"
}

printf '%-34s %8s %8s %8s %9s\n' job "wall s" "user s" "sys s" "peak MiB"
for n in "${counts[@]}"; do
  records=$work/tiny$n.fa
  [ -s "$records" ] || python3 "$here/bench/tiny_records.py" "$work/MG1655.fa" "$n" 1 >"$records"
  i=0
  for quon in "${quons[@]}"; do
    measure "$n records, quon$i -P 1" "$quon" -P 1 -d 2 "$records" "$work/DH1.fa"
    measure "$n records, quon$i -P $all" "$quon" -d 2 "$records" "$work/DH1.fa"
    i=$((i + 1))
  done
  for t in 1 "$all"; do
    measure "$n records, blastn -num_threads $t" blastn -task blastn -query "$records" -db "$work/DH1" \
      -num_threads "$t" -mt_mode 1 -outfmt 6
  done
done
echo "machine: $all processors available, load average $(cut -d' ' -f1-3 /proc/loadavg)"
