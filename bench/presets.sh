#!/usr/bin/env bash
# The presets beside the default and the peers, side by side at the same
# threads: wall and processor seconds, peak memory, and
#  - for -x near, the share of the second-file bases the default's
#    alignments at E <= 1e-10 cover that each run's cover too, on contigs
#    against their reference (S. aureus USA300 against COL) and on two
#    strains (E. coli MG1655 against DH1), beside blastn -task megablast over
#    a makeblastdb database;
#  - for -x far, the planted homologies found per divergence (15 to 40 %) on
#    generated pairs of 20 records of 50 kbp against 1 Mbp, beside blastn
#    -task blastn and lastz when they are installed.
#
#   bench/presets.sh [QUON] [WORKDIR] [THREADS]
#
# Needs ragout-examples and ncbi-blast+ (lastz optional), GNU time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quon=${1:-$here/build/quon}
work=${2:-/tmp/quon-presets}
threads=${3:-8}
gen=$(dirname "$quon")/bench_generate
evaluate=$(dirname "$quon")/bench_evaluate
examples=/usr/share/doc/ragout/examples
mkdir -p "$work"
unpack() { [ -s "$work/$1" ] || zcat "$2" >"$work/$1"; }
unpack usa.fa "$examples/S.Aureus/usa300_contigs.fasta.gz"
unpack col.fa "$examples/S.Aureus/references/COL.fasta.gz"
unpack mg.fa "$examples/E.Coli/references/MG1655-K12.fasta.gz"
unpack dh1.fa "$examples/E.Coli/references/DH1.fasta.gz"

measure() {  # measure OUT CMD... -> "wall cpu MiB"
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$out" 2>"$work/err.txt"
  awk '{ printf "%6.2f %6.2f %6.0f", $1, $2 + $3, $4 / 1024 }' "$work/time.txt"
}

echo "near: wall s, cpu s, peak MiB, second-file bases covered of the default's (E <= 1e-10), $threads threads"
for pair in "usa col" "mg dh1"; do
  set -- $pair
  [ -f "$work/$2.nsq" ] || makeblastdb -in "$work/$2.fa" -dbtype nucl -out "$work/$2" >/dev/null
  default=$(measure "$work/$1.default.tsv" "$quon" -P "$threads" -d 2 "$work/$1.fa" "$work/$2.fa")
  printf '  %-4s %-10s %s\n' "$1" default "$default"
  for run in near megablast; do
    if [ $run = near ]; then
      row=$(measure "$work/$1.$run.tsv" "$quon" -P "$threads" -x near -d 2 "$work/$1.fa" "$work/$2.fa")
    else
      row=$(measure "$work/$1.$run.tsv" blastn -task megablast -query "$work/$1.fa" -db "$work/$2" -outfmt 6 \
        -num_threads "$threads" -mt_mode 1)
    fi
    share=$(python3 "$here/bench/cover.py" "$work/$1.default.tsv" "$work/$1.$run.tsv" 1e-10 "$work/$2.fa")
    printf '  %-4s %-10s %s   %s\n' "$1" $run "$row" "${share##*: }"
  done
done

echo "far: wall s, cpu s, peak MiB, planted homologies found (15 20 25 30 35 40 % divergence; 30-40 % pooled)"
to_hits() {  # the 12-column table as bench_evaluate reads it
  awk -F'\t' '!/^#/ { s = $9 < $10 ? $9 : $10; e = $9 < $10 ? $10 : $9;
    print $1 "\t" $7 - 1 "\t" $8 "\t" $2 "\t" s - 1 "\t" e "\t" ($9 > $10 ? "-" : "+") }' "$1"
}
for seed in 1 2 3; do
  set_dir=$work/far$seed
  [ -f "$set_dir/truth.tsv" ] || { mkdir -p "$set_dir"; "$gen" "$set_dir" 20 50000 1 250 3000 $seed 0.15,0.20,0.25,0.30,0.35,0.40 >/dev/null; }
done
for run in default far blastn lastz; do
  case $run in
    blastn) command -v blastn >/dev/null || continue ;;
    lastz) command -v lastz >/dev/null || continue ;;
  esac
  total="0 0 0"
  : >"$work/far.$run.found"
  for seed in 1 2 3; do
    d=$work/far$seed
    case $run in
      default) row=$(measure "$d/$run.tsv" "$quon" -P "$threads" -d 2 "$d/first.fa" "$d/second.fa") ;;
      far) row=$(measure "$d/$run.tsv" "$quon" -P "$threads" -x far -d 2 "$d/first.fa" "$d/second.fa") ;;
      blastn)
        [ -f "$d/second.nsq" ] || makeblastdb -in "$d/second.fa" -dbtype nucl -out "$d/second" >/dev/null
        row=$(measure "$d/$run.tsv" blastn -task blastn -query "$d/first.fa" -db "$d/second" -outfmt 6 \
          -num_threads "$threads" -mt_mode 1) ;;
      lastz)
        row=$(measure "$d/$run.gen" lastz "$d/second.fa[multiple]" "$d/first.fa[multiple]" \
          --format=general-:name2,zstart2+,end2+,name1,zstart1,end1,strand2)
        awk -F'\t' '{ print $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }' "$d/$run.gen" >"$d/$run.hits" ;;
    esac
    [ $run = lastz ] || to_hits "$d/$run.tsv" >"$d/$run.hits"
    "$evaluate" "$d/truth.tsv" "$d/$run.hits" >>"$work/far.$run.found"
    total=$(echo "$total $row" | awk '{ printf "%.2f %.2f %.0f", $1 + $4, $2 + $5, ($3 > $6 ? $3 : $6) }')
  done
  found=$(sed -n 's/.*divergence *\([0-9]*\)%: *\([0-9]*\)\/ *\([0-9]*\).*/\1 \2 \3/p' "$work/far.$run.found" |
    awk '{ f[$1] += $2; n[$1] += $3; if ($1 >= 30) { pf += $2; pn += $3 } }
      END { for (d = 15; d <= 40; d += 5) printf " %5.1f", n[d] ? 100 * f[d] / n[d] : 0;
            printf "   %5.1f", pn ? 100 * pf / pn : 0 }')
  printf '  %-8s %s  %s\n' $run "$total" "$found"
done
echo "data and outputs in $work"
