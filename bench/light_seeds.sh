#!/usr/bin/env bash
# Memory and time of light seeds: a random record against itself with
# -p '#' (2 bits) and -p '##' (4 bits), whose hits grow with the square of
# the length and whose chains never close. Each QUON given (default:
# build/quon) runs each case in turn, with every processor and with -P 1;
# prints wall seconds, peak resident memory (GNU time) and the exit status
# with the first words of an error.
#
#   bench/light_seeds.sh [WORKDIR] [QUON...]
#
# LIMIT (megabytes) runs every case under that limit on the address space
# (prlimit --as), as `ulimit -v` would. CASES (default "#:10000 #:20000
# #:30000 ##:60000") lists the seeds and lengths.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quon-light}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$here/build/quon")
read -r -a cases <<<"${CASES:-#:10000 #:20000 #:30000 ##:60000}"
mkdir -p "$work"
limit=()
[ -z "${LIMIT:-}" ] || limit=(prlimit --as=$((LIMIT * 1024 * 1024)))

record() {  # record LENGTH -> the path of a random record of LENGTH bases (fixed seed)
  local file=$work/random$1.fa
  [ -s "$file" ] || python3 - "$1" >"$file" <<'PY'
import random
import sys
n = int(sys.argv[1])
rng = random.Random(n)
seq = "".join(rng.choice("ACGT") for _ in range(n))
print(">random%d" % n)
for i in range(0, n, 80):
    print(seq[i:i + 80])
PY
  echo "$file"
}

printf '%-10s %-6s %-24s %5s %8s %9s  %s\n' seed bases build "-P" "wall s" "peak MiB" "status"
for c in "${cases[@]}"; do
  seed=${c%%:*}
  length=${c##*:}
  file=$(record "$length")
  i=0
  for quon in "${quons[@]}"; do
    for threads in "" 1; do
      args=()
      [ -z "$threads" ] || args=(-P "$threads")
      status=0
      "${limit[@]}" /usr/bin/time -f "%e %M" -o "$work/time.txt" "$quon" "${args[@]}" -p "$seed" "$file" \
        >"$work/out.txt" 2>"$work/err.txt" || status=$?
      # GNU time puts "Command exited with non-zero status" first
      read -r wall peak < <(tail -n 1 "$work/time.txt") || true
      message=$(grep -a -m1 -o -E '\* (Allocation )?Error :.{0,60}' "$work/err.txt" || true)
      printf '%-10s %-6s %-24s %5s %8s %9d  %s\n' "'$seed'" "$length" "quon$i" "${threads:-all}" "$wall" \
        "$((peak / 1024))" "$status ${message}"
    done
    i=$((i + 1))
  done
done
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)${LIMIT:+, address space limited to $LIMIT MB}"
