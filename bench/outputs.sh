#!/usr/bin/env bash
# Writes the outputs of a fixed set of runs into OUTDIR, so that two builds
# can be compared byte for byte (diff -r) after a change meant to make quon
# faster without changing what it writes.
#
#   bench/outputs.sh QUON OUTDIR [DATADIR]
set -euo pipefail
quon=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
data=${3:-/tmp/quon-outputs-data}
mkdir -p "$out" "$data"
gen=$here/build/bench_generate
[ -x "$gen" ] || { cmake -S "$here" -B "$here/build" -DQUON_BENCH=ON >/dev/null && cmake --build "$here/build" --target bench_generate >/dev/null; }
[ -f "$data/a/truth.tsv" ] || { mkdir -p "$data/a"; "$gen" "$data/a" 1 400000 1 100 2000 11; }
[ -f "$data/b/truth.tsv" ] || { mkdir -p "$data/b"; "$gen" "$data/b" 8 30000 3 20 1500 12; }
# the second file of pair a cut into records of 150 bases
[ -s "$data/a/short.fa" ] || awk '!/^>/ { s = s $0 } END { for (i = 0; i < length(s); i += 150) printf ">s%d\n%s\n", i / 150 + 1, substr(s, i + 1, 150) }' \
  "$data/a/second.fa" >"$data/a/short.fa"
# tandem arrays among random bases: in one record, and two files whose
# arrays meet in other phases, one of them changed in a base
[ -f "$data/t/pair.fa" ] || { mkdir -p "$data/t"; python3 - "$data/t" <<'EOF'
import random, sys
r = random.Random(41)
def rand(n): return ''.join(r.choice('ACGT') for _ in range(n))
def rep(unit, n): return (unit * (n // len(unit) + 1))[:n]
changed = list(rep('GAC', 1500)); changed[600] = 'T'
open(sys.argv[1] + '/one.fa', 'w').write('>one\n' + rand(500) + rep('ACG', 4000) + rand(300) + rep('ACGT', 1200) +
                                        rand(200) + rep('TTAGGG', 900) + rand(100) + '\n')
open(sys.argv[1] + '/pair.fa', 'w').write('>p1\n' + rand(400) + ''.join(changed) + rand(200) + '\n>p2\n' +
                                         rep('ACGT', 800) + rep('CCCTAA', 700) + rand(300) + '\n')
EOF
}
ex=$here/examples
run() {  # run NAME ARGS...
  local name=$1
  shift
  "$quon" "$@" >"$out/$name.out" 2>"$out/$name.err" || echo "exit $?" >>"$out/$name.out"
  # the report only: progress dots and warnings of the two strand threads
  # interleave freely, and the times change from run to run
  sed -n '/^-------/,$p' "$out/$name.err" | grep -v -E 'cpu-time|real-time' >"$out/$name.report" || true
  rm -f "$out/$name.err"
}
run ex_d1 "$ex/query.fa" "$ex/target.fa"
run ex_self -d 1 "$ex/query.fa"
run ex_c1 -c 1 -d 5 "$ex/query.fa" "$ex/target.fa"
run a_d1 -d 1 "$data/a/first.fa" "$data/a/second.fa"
run a_d5 -d 5 "$data/a/first.fa" "$data/a/second.fa"
run a_c1 -c 1 -d 2 "$data/a/first.fa" "$data/a/second.fa"
run a_self -d 2 "$data/a/first.fa"
run b_d1 -d 1 "$data/b/first.fa" "$data/b/second.fa"
run b_s -S 3 -s 45 -d 5 "$data/b/first.fa" "$data/b/second.fa"
run b_self -d 3 "$data/b/second.fa"
run b_opts -m 15 -i 3 -X 15 -w 0 -d 2 "$data/b/first.fa" "$data/b/second.fa"
run b_pat -p '##@#-#@##,#@-##-#@##@,###-###' -d 2 "$data/b/first.fa" "$data/b/second.fa"
run b_O -O 3 -d 0 "$data/b/first.fa" "$data/b/second.fa"
run a_short -d 2 "$data/a/first.fa" "$data/a/short.fa"
run a_short1 -P 1 -c 1 -d 3 "$data/a/first.fa" "$data/a/short.fa"
run b_light -p '###' -d 2 "$data/b/first.fa" "$data/b/second.fa"
run t_self -d 3 -e 0 "$data/t/one.fa"
run t_pair -d 2 -e 0 -c 1 "$data/t/one.fa" "$data/t/pair.fa"
run t_set -d 3 -e 0 "$data/t/pair.fa" "$data/t/one.fa"
