#!/usr/bin/env bash
# Benchmark: quon against blastn -task blastn and lastz (when installed) on
# generated pairs with planted homologous segments. Reports wall time, peak
# memory and the share of planted segments found.
#
#   bench/compare.sh [WORKDIR]
#
# Needs cmake, g++ and GNU time (/usr/bin/time); blastn (Debian ncbi-blast+)
# and lastz (Debian lastz) are compared when they are on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d /tmp/quon-bench-XXXXXX)}
mkdir -p "$work"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUON_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target quon bench_generate bench_evaluate >/dev/null
quon=$PWD/build/quon

# name: records1 length1 records2 per_record segment seed
sets=(
  "genomes:1 1600000 1 400 3000 1"
  "queries:20 50000 1 250 3000 2"
)

measure() {  # measure OUT ERR CMD... -> prints "seconds peak_MiB"
  local out=$1 err=$2
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$out" 2>"$err"
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' "$work/time.txt"
}

printf '%-8s %-8s %10s %10s   %s\n' "set" "tool" "wall (s)" "peak MiB" "planted segments found"
for entry in "${sets[@]}"; do
  name=${entry%%:*}
  read -r r1 l1 r2 per seg seed <<<"${entry#*:}"
  dir=$work/$name
  mkdir -p "$dir"
  [ -f "$dir/truth.tsv" ] || build/bench_generate "$dir" "$r1" "$l1" "$r2" "$per" "$seg" "$seed"

  read -r t m < <(measure "$dir/quon.out" "$dir/quon.err" "$quon" -d 2 "$dir/first.fa" "$dir/second.fa")
  awk -F'\t' '!/^#/ { s = $9 < $10 ? $9 : $10; e = $9 < $10 ? $10 : $9;
      print $1 "\t" $7 - 1 "\t" $8 "\t" $2 "\t" s - 1 "\t" e "\t" ($9 > $10 ? "-" : "+") }' \
      "$dir/quon.out" >"$dir/quon.hits"
  printf '%-8s %-8s %10s %10s\n' "$name" quon "$t" "$m"
  build/bench_evaluate "$dir/truth.tsv" "$dir/quon.hits"

  if command -v blastn >/dev/null 2>&1; then
    read -r t m < <(measure "$dir/blastn.out" "$dir/blastn.err" \
        blastn -task blastn -query "$dir/first.fa" -subject "$dir/second.fa" -outfmt 6)
    awk -F'\t' '{ s = $9 < $10 ? $9 : $10; e = $9 < $10 ? $10 : $9;
        print $1 "\t" $7 - 1 "\t" $8 "\t" $2 "\t" s - 1 "\t" e "\t" ($9 > $10 ? "-" : "+") }' \
        "$dir/blastn.out" >"$dir/blastn.hits"
    printf '%-8s %-8s %10s %10s\n' "$name" blastn "$t" "$m"
    build/bench_evaluate "$dir/truth.tsv" "$dir/blastn.hits"
  fi

  if command -v lastz >/dev/null 2>&1; then
    read -r t m < <(measure "$dir/lastz.out" "$dir/lastz.err" \
        lastz "$dir/first.fa[multiple]" "$dir/second.fa[multiple]" \
        --format=general-:name1,zstart1,end1,name2,zstart2+,end2+,strand2)
    awk -F'\t' '{ print $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }' "$dir/lastz.out" >"$dir/lastz.hits"
    printf '%-8s %-8s %10s %10s\n' "$name" lastz "$t" "$m"
    build/bench_evaluate "$dir/truth.tsv" "$dir/lastz.hits"
  fi
done
echo "data and outputs in $work"
