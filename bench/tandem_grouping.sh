#!/usr/bin/env bash
# Benchmark: grouping over a growing tandem repeat. 15 kbp of first-file
# records, mutated (AG)n and (CT)n among random ones, against an (AG)n
# stretch of each length of REPEATS between random flanks
# (bench/tandem_grouping.py, fixed seed), with short light seeds and no
# entropy filter, so that nearly every alignment is an MA the windows group:
#
#   quon -P 1 -d 4 -X 35 -e 0 -p '##-#@#-#-#' -c 2 q.fa t.fa
#
#   bench/tandem_grouping.sh [WORKDIR] [QUON...]
#
# REPEATS (default "6000 12000 18000 36000") sets the lengths. Every QUON
# given (default: build/quon) runs on each pair, one after the other; SCAN=1
# adds a run of the first QUON with QUON_GROUPING=scan (the linker looking
# at every MA of every diagonal of its band). Reports wall seconds and the
# report's post-processing seconds, the alignments taken into windows (both
# strands) and peak memory (GNU time), then whether every run wrote the same
# output and the same report counters as the first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quon-tandem-grouping}
shift || true
quons=("$@")
[ ${#quons[@]} -gt 0 ] || quons=("$here/build/quon")
read -r -a repeats <<<"${REPEATS:-6000 12000 18000 36000}"
mkdir -p "$work"

printf '%-7s %-36s %8s %9s %10s %8s  %s\n' repeat run wall_s postpro_s postpros peak_MB same
for repeat in "${repeats[@]}"; do
  dir=$work/$repeat
  [ -s "$dir/t.fa" ] || python3 "$here/bench/tandem_grouping.py" "$repeat" "$dir"
  runs=()
  for quon in "${quons[@]}"; do runs+=("$quon"); done
  [ "${SCAN:-0}" = 1 ] && runs+=("scan:${quons[0]}")
  k=0
  for run in "${runs[@]}"; do
    quon=${run#scan:}
    way=
    [ "$run" != "$quon" ] && way=scan
    QUON_GROUPING=$way /usr/bin/time -f "%e %M" -o "$dir/time.txt" \
      "$quon" -P 1 -d 4 -X 35 -e 0 -p '##-#@#-#-#' -c 2 "$dir/q.fa" "$dir/t.fa" >"$dir/out.$k" 2>"$dir/err.$k"
    grep -E '^  # ' "$dir/err.$k" >"$dir/counters.$k"
    same=-
    if [ $k -gt 0 ]; then
      if cmp -s "$dir/out.0" "$dir/out.$k" && cmp -s "$dir/counters.0" "$dir/counters.$k"; then same=yes; else same=DIFFERENT; fi
    fi
    postpro=$(awk '/post-pro. cpu-time/ { print $(NF - 1) }' "$dir/err.$k" | tr -d s)
    postpros=$(awk '/# align. postpros/ { print $NF }' "$dir/err.$k")
    read -r wall peak <"$dir/time.txt"
    label=$run
    [ ${#label} -gt 36 ] && label=...${label: -33}
    printf '%-7s %-36s %8.1f %9s %10s %8d  %s\n' "$repeat" "$label" "$wall" "$postpro" "$postpros" \
      $((peak / 1024)) "$same"
    k=$((k + 1))
  done
done
