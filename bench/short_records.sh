#!/usr/bin/env bash
# A second file of many short records against one record of the same bases:
# E. coli MG1655 (Debian's ragout-examples) against SIZE Mbp of random
# bases, once as one record and once cut into records of LENGTH bases. The
# short records find fewer hits (none across their ends), so the second run
# should take no longer than the first. Each QUON given (default:
# build/quon) runs both, in turn, at every THREADS count; prints wall and
# processor seconds, peak memory, and whether the output matches the first
# build's.
#
#   bench/short_records.sh [WORKDIR] [QUON...]
#
# SIZE (default 100), LENGTH (default 100), THREADS (default "all", or a
# list such as "all 1"; all: every processor).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quon-short}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$here/build/quon")
size=${SIZE:-100}
length=${LENGTH:-100}
read -r -a threads <<<"${THREADS:-all}"
examples=/usr/share/doc/ragout/examples
[ -d "$examples" ] || { echo "needs Debian's ragout-examples in $examples" >&2; exit 1; }
mkdir -p "$work"
[ -s "$work/MG1655.fa" ] || zcat "$examples/E.Coli/references/MG1655-K12.fasta.gz" >"$work/MG1655.fa"
one=$work/random${size}M.fa
many=$work/random${size}M_$length.fa
[ -s "$many" ] || python3 - "$size" "$length" "$one" "$many" <<'PY'
import random
import sys
size, length = int(sys.argv[1]) * 1000000, int(sys.argv[2])
seq = random.Random(42).randbytes(size).translate(bytes(b"ACGT"[i & 3] for i in range(256)))
with open(sys.argv[3], "wb") as f:
    f.write(b">random\n")
    for i in range(0, size, 80):
        f.write(seq[i:i + 80] + b"\n")
with open(sys.argv[4], "wb") as f:
    for k, i in enumerate(range(0, size, length)):
        f.write(b">r%d\n%s\n" % (k + 1, seq[i:i + length]))
PY

printf '%-26s %-8s %5s %8s %8s %9s  %s\n' build second "-P" "wall s" "CPU s" "peak MiB" output
for t in "${threads[@]}"; do
  args=()
  [ "$t" = all ] || args=(-P "$t")
  for second in "$one" "$many"; do
    label=$([ "$second" = "$one" ] && echo "1 record" || echo "${length} bp")
    i=0
    for quon in "${quons[@]}"; do
      /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$quon" "${args[@]}" "$work/MG1655.fa" "$second" \
        >"$work/out$i.txt" 2>"$work/err.txt"
      read -r wall user sys peak <"$work/time.txt"
      same=reference
      [ $i -eq 0 ] || { cmp -s "$work/out0.txt" "$work/out$i.txt" && same=same || same=DIFFERENT; }
      printf '%-26s %-8s %5s %8.1f %8.1f %9d  %s\n' "quon$i" "$label" "$t" \
        "$wall" "$(echo "$user + $sys" | bc -l)" "$((peak / 1024))" "$same"
      i=$((i + 1))
    done
  done
done
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
