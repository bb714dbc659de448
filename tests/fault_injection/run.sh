#!/usr/bin/env bash
# Fails each allocation of a small run in turn (one failure per run) and
# checks that every run either completes or ends with status 1 and the
# message of its failure: never a signal, never another status.
#   run.sh QUON SHIM WORKDIR
set -u
quon=$1 shim=$2 work=$3
mkdir -p "$work"
cd "$work" || exit 2

# Two query records (one too short to index, so the record loop skips it)
# against two target records, one planted copy each way; -d 1 walks the
# alignment paths, -d 5 the PSL blocks.
seq_a=ACGTTGCATGCAAGCTTGACCGTAGGCTAGCTTACGATCGGATCCATGCAAGTCGACTTGCAGGCATGCGTACGATCGATCGTAGCTAGCTAGGCTTAACG
seq_b=TTGACCGTAGGCTAGCTTACGATCGGAACCATGCAAGTCGACTTGCAGGCATGCGTACGTTCGATCGTAGCTAGCTAGGCTTAACGACGTTGCATGCAAGC
printf '>q1\n%s%s\n>tiny\nACGT\n' "$seq_a" "$seq_b" > query.fa
printf '>t1\nGGGG%sCCCC\n>t2\nAAAA%sTTTT\n' "$seq_b" "$seq_a" > target.fa

# The same query gzip-compressed, as two members: it is inflated beside the
# reader's first pass.
head -c 100 query.fa | gzip -c > query.fa.gz
tail -c +101 query.fa | gzip -c >> query.fa.gz

# Three query records and a light pattern: the target is met through its own
# index, built once for the run. The last run writes the comparison's files.
printf '>q1\n%s\n>q2\n%s\n>tiny\nACGT\n' "$seq_a" "$seq_b" > query3.fa

runs=("-d 1 query.fa target.fa" "-d 5 -S 1 -o out.txt query.fa target.fa" "-d 1 query.fa.gz target.fa"
      "-d 2 -p ##-#@# query3.fa target.fa"
      "-d 2 -o out.txt --report report.txt --report-json report.json --vcf variants.vcf.gz query.fa target.fa")
failures=0
for args in "${runs[@]}"; do
  rm -f count.txt out.txt reference.txt
  # shellcheck disable=SC2086
  LD_PRELOAD=$shim QUON_COUNT_ALLOCATIONS=count.txt "$quon" $args > reference.out 2> reference.err
  status=$?
  if [ $status -ne 0 ] || [ ! -s count.txt ]; then
    echo "reference run failed ($status): quon $args"; cat reference.err; exit 1
  fi
  total=$(cat count.txt)
  [ -f out.txt ] && cp out.txt reference.txt
  for ((n = 1; n <= total; ++n)); do
    # shellcheck disable=SC2086
    LD_PRELOAD=$shim QUON_FAIL_ALLOCATION=$n "$quon" $args > run.out 2> run.err
    status=$?
    # A failed run leaves the earlier -o file and no file of its own.
    leftover=$(find . -name '.out.txt.*' | head -1)
    if [ -n "$leftover" ] || { [ -f reference.txt ] && ! cmp -s out.txt reference.txt; }; then
      echo "allocation $n of $total: the -o file was changed or a new file was left behind: quon $args"
      failures=$((failures + 1))
      rm -f .out.txt.*
      cp reference.txt out.txt
    elif [ $status -eq 0 ] && cmp -s run.out reference.out; then
      continue
    elif [ $status -eq 1 ] && grep -q -e '\* Allocation Error :"[^"]*", function ".*()"$' \
        -e '^ERROR :  cant create thread$' run.err; then
      continue
    fi
    echo "allocation $n of $total: status $status: quon $args"
    tail -3 run.err
    failures=$((failures + 1))
  done
  echo "quon $args: $total allocations, each failed once"
done
[ $failures -eq 0 ]
