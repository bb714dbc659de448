#!/usr/bin/env bash
# Benchmark: how quon's time grows with the number of first-file records,
# and contig sets against a reference, beside blastn -task blastn. Uses the
# genomes of Debian's ragout-examples when installed.
#
#   bench/records.sh [WORKDIR] [QUON...]
#
# Every QUON given (default: build/quon) is run on each job, side by side in
# one run, so that two builds can be compared on a noisy machine. Reports
# wall and CPU seconds, peak memory, and the stage times of quon's report.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d /tmp/quon-records-XXXXXX)}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$PWD/build/quon")
ex=/usr/share/doc/ragout/examples
[ -d "$ex" ] || { echo "needs Debian's ragout-examples in $ex" >&2; exit 1; }
mkdir -p "$work"

unpack() {  # unpack GZ OUT
  [ -s "$2" ] || zcat "$1" >"$2"
}
unpack "$ex/E.Coli/references/MG1655-K12.fasta.gz" "$work/mg1655.fa"
unpack "$ex/E.Coli/references/DH1.fasta.gz" "$work/dh1.fa"
unpack "$ex/E.Coli/mg1655_contigs.fasta.gz" "$work/mg1655_contigs.fa"
unpack "$ex/S.Aureus/references/COL.fasta.gz" "$work/col.fa"
unpack "$ex/S.Aureus/usa300_contigs.fasta.gz" "$work/usa300_contigs.fa"

# MG1655 cut into N records of equal length (the last one takes the rest).
for n in 1 16 256 1024; do
  [ -s "$work/mg1655_$n.fa" ] && continue
  python3 - "$n" "$work/mg1655.fa" >"$work/mg1655_$n.fa" <<'PY'
import sys
n = int(sys.argv[1])
seq = "".join(l.strip() for l in open(sys.argv[2]) if not l.startswith(">"))
step = len(seq) // n
for i in range(n):
    part = seq[step * i:] if i == n - 1 else seq[step * i:step * (i + 1)]
    print(">part%d" % (i + 1))
    for j in range(0, len(part), 80):
        print(part[j:j + 80])
PY
done

measure() {  # measure NAME CMD... -> one line: wall, CPU, peak memory
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err"
  awk -v name="$name" '{ printf "%-32s %8.1f %8.1f %8.0f", name, $1, $2 + $3, $4 / 1024 }' "$work/$name.time"
  # quon's stage times, total column
  if grep -q 'cpu-time' "$work/$name.err"; then
    awk '/pre-proc. cpu-time|chain.    cpu-time|ch.\/hit. cpu-time|align.    cpu-time/ {
           for (i = 1; i <= NF; i++) if ($i == "total:") printf " %8s", $(i + 1) }' "$work/$name.err"
  fi
  echo
}

printf '%-32s %8s %8s %8s %8s %8s %8s\n' job "wall s" "CPU s" "peak MiB" pre-proc chain align
jobs=(
  "records1:mg1655_1.fa dh1.fa"
  "records16:mg1655_16.fa dh1.fa"
  "records256:mg1655_256.fa dh1.fa"
  "records1024:mg1655_1024.fa dh1.fa"
  "usa300-col:usa300_contigs.fa col.fa"
  "mg1655contigs-dh1:mg1655_contigs.fa dh1.fa"
)
for job in "${jobs[@]}"; do
  name=${job%%:*}
  read -r q s <<<"${job#*:}"
  i=0
  for quon in "${quons[@]}"; do
    measure "$name.quon$i" "$quon" "$work/$q" "$work/$s" -d 2
    i=$((i + 1))
  done
  case $name in records16 | records256) continue ;; esac
  if command -v blastn >/dev/null 2>&1; then
    measure "$name.blastn" blastn -task blastn -query "$work/$q" -subject "$work/$s" -outfmt 6 -evalue 10
  fi
done
echo "data and outputs in $work"
