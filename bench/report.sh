#!/usr/bin/env bash
# Benchmark: what --report and --vcf say of two genomes, beside MUMmer's
# dnadiff (nucmer, delta-filter -1 and -m, show-coords, show-snps -rlTHC,
# the -C of which keeps the SNPs no second one-to-one alignment covers) and
# fastANI on the pairs of Debian's ragout-examples, and beside the truth on
# pairs made by build/bench_plant_changes (inversions, relocations,
# translocations, insertions, deletions, SNPs and small indels planted into
# E. coli MG1655 and into a genome of build/bench_genome).
#
#   bench/report.sh [WORKDIR] [QUON]
#
# Prints, for each pair, quon's wall time beside dnadiff's and the figures of
# bench/report_check.py. Needs ragout-examples, mummer and fastani (Debian),
# python3 and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
work=${1:-$(mktemp -d /tmp/quon-report-XXXXXX)}
mkdir -p "$work"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUON_BENCH=ON >/dev/null
cmake --build build -j 3 --target quon bench_genome bench_plant_changes >/dev/null
quon=${2:-$here/build/quon}
ex=/usr/share/doc/ragout/examples
check=$here/bench/report_check.py

seconds() {  # seconds CMD... -> prints the wall time, the command's output to /dev/null
  /usr/bin/time -f %e -o "$work/time.txt" "$@" >/dev/null 2>"$work/time.err"
  cat "$work/time.txt"
}

# name, first file (the query), second file (the reference), quon's options
pairs=(
  "ecoli|$ex/E.Coli/references/DH1.fasta.gz|$ex/E.Coli/references/MG1655-K12.fasta.gz|-x near -E 1e-10"
  "hpylori|$ex/H.Pylori/references/Puno120.fasta.gz|$ex/H.Pylori/references/G27.fasta.gz|-E 1e-10"
  "vcholerae|$ex/V.Cholerae/h1_contigs.fasta.gz|$ex/V.Cholerae/references/O395.fasta.gz|-E 1e-10"
)
for pair in "${pairs[@]}"; do
  IFS='|' read -r name first second options <<<"$pair"
  zcat "$first" >"$work/$name.first.fa"
  zcat "$second" >"$work/$name.second.fa"
  (cd "$work" && seconds dnadiff -p "$name" "$name.second.fa" "$name.first.fa" >"$name.dnadiff.time")
  fastANI -q "$work/$name.first.fa" -r "$work/$name.second.fa" -o "$work/$name.ani" >/dev/null 2>&1
  # shellcheck disable=SC2086
  t=$(seconds "$quon" $options -d 6 -o "$work/$name.paf" --report "$work/$name.txt" --report-json "$work/$name.json" \
        --vcf "$work/$name.vcf" "$work/$name.first.fa" "$work/$name.second.fa")
  echo "$name: quon $options: $t s, dnadiff $(cat "$work/$name.dnadiff.time") s"
  python3 "$check" real "$name" "$work/$name.json" "$work/$name.vcf" "$work/$name" "$work/$name.ani"
done

mkdir -p "$work/planted-ecoli" "$work/planted-genome"
zcat "$ex/E.Coli/references/MG1655-K12.fasta.gz" >"$work/mg1655.fa"
build/bench_plant_changes "$work/mg1655.fa" "$work/planted-ecoli" 1 2>/dev/null
build/bench_genome "$work/planted-genome" 5000000 0.5 1 "$work/mg1655.fa" 2>/dev/null
build/bench_plant_changes "$work/planted-genome/a.fa" "$work/planted-genome" 2 2>/dev/null
status=0
for name in planted-ecoli planted-genome; do
  d=$work/$name
  t=$(seconds "$quon" -x near -E 1e-10 -d 0 -o "$d/out.txt" --report-json "$d/report.json" --vcf "$d/quon.vcf" \
        "$d/first.fa" "$d/second.fa")
  echo "$name: quon -x near -E 1e-10: $t s"
  python3 "$check" planted "$name" "$d/report.json" "$d/quon.vcf" "$d/truth.tsv" "$d/truth.vcf" || status=1
done
exit $status
