#!/usr/bin/env bash
# Tandem arrays against themselves, two builds side by side: wall seconds
# (one thread), whether output and report agree, and what
# --mask-low-complexity 20 leaves of the work.
#
#   bench/tandem.sh OLDQUON NEWQUON [DATADIR]
#
# The cases: ACG repeated over 9, 30, 90 and 600 kbp; (AG)n over 90 kbp with
# the default seeds (whose two-base words are left out of the index) and
# with a 14-bit seed that keeps them; a 90 kbp array of a 12-base unit with
# 2 % of its bases changed; and a mixed satellite of 150 kbp (arrays of
# units of 3, 5, 31 and 171 bases, one of them diverged, between random
# bases). A run of the old build is cut after TANDEM_OLD_LIMIT seconds
# (default 600) and shown as "> limit". With the ragout examples installed,
# the E. coli pair gives the masker's cost in coverage (bench/cover.py).
set -euo pipefail
old=$1
new=$2
data=${3:-/tmp/quon-tandem-data}
limit=${TANDEM_OLD_LIMIT:-600}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$data"

make_data() {  # the inputs, the same bases on every machine
  python3 - "$data" <<'EOF'
import random, sys
d = sys.argv[1]
r = random.Random(2024)
def rand(n): return ''.join(r.choice('ACGT') for _ in range(n))
def rep(unit, n): return (unit * (n // len(unit) + 1))[:n]
def diverge(s, rate):
    return ''.join(r.choice('ACGT'.replace(c, '')) if r.random() < rate else c for c in s)
def write(name, seq):
    with open(f'{d}/{name}.fa', 'w') as f:
        f.write(f'>{name}\n')
        for i in range(0, len(seq), 80): f.write(seq[i:i + 80] + '\n')
for kbp in (9, 30, 90, 600): write(f'acg{kbp}', rep('ACG', kbp * 1000))
write('ag90', rep('AG', 90000))
write('diverged90', diverge(rep(rand(12), 90000), 0.02))
alpha = rand(171)
write('mixed150', rand(5000) + rep('ACG', 20000) + rand(3000) + rep('AATGG', 20000) + rand(3000) +
      rep(rand(31), 20000) + rand(3000) + rep(alpha, 30000) + rand(3000) + diverge(rep(alpha, 30000), 0.02) +
      rand(13000))
EOF
}
[ -f "$data/mixed150.fa" ] || make_data

seconds() {  # seconds LOG: the wall time /usr/bin/time wrote last
  tail -1 "$1"
}
report() {  # the report without its times
  sed -n '/^-------/,$p' "$1" | grep -v -E 'cpu-time|real-time|^[0-9.]+$' || true
}
counter() {  # counter LOG NAME: the total of a report counter
  grep "# $2" "$1" | sed 's/.*total: *\([0-9]*\).*/\1/'
}

echo "| case | options | old s | new s | old / new | same bytes and report | single hits | --mask-low-complexity 20: s, single hits |"
echo "|---|---|---|---|---|---|---|---|"
run_case() {  # run_case NAME FILE OPTIONS...: FILE's outputs go beside it
  local name=$1 file=$2
  shift 2
  local o=${file%.fa}
  if [ $# -gt 2 ]; then o=$o-seed; fi
  local told
  if /usr/bin/time -f %e timeout "$limit" "$old" -P 1 "$@" "$file" >"$o.old.out" 2>"$o.old.err"; then
    told=$(seconds "$o.old.err")
  else
    told="> $limit"
  fi
  /usr/bin/time -f %e "$new" -P 1 "$@" "$file" >"$o.new.out" 2>"$o.new.err"
  local tnew
  tnew=$(seconds "$o.new.err")
  local same=n/a ratio=n/a
  if [[ $told != ">"* ]]; then
    same=no
    cmp -s "$o.old.out" "$o.new.out" && [ "$(report "$o.old.err")" = "$(report "$o.new.err")" ] && same=yes
    ratio=$(awk -v a="$told" -v b="$tnew" 'BEGIN { printf "%.0f", a / (b > 0.005 ? b : 0.005) }')
  fi
  /usr/bin/time -f %e "$new" -P 1 --mask-low-complexity 20 "$@" "$file" >"$o.mask.out" 2>"$o.mask.err"
  echo "| $name | $* | $told | $tnew | $ratio | $same | $(counter "$o.new.err" 'single hit ') | $(seconds "$o.mask.err"), $(counter "$o.mask.err" 'single hit ') |"
}
for kbp in 9 30 90 600; do run_case "ACG x $((kbp * 1000 / 3))" "$data/acg$kbp.fa" -d 3; done
run_case "(AG)n 90 kbp" "$data/ag90.fa" -d 3
run_case "(AG)n 90 kbp" "$data/ag90.fa" -d 3 -p '#@#-##-#@#'
run_case "12-base unit, 2 % changed, 90 kbp" "$data/diverged90.fa" -d 3
run_case "mixed satellite 150 kbp" "$data/mixed150.fa" -d 3

ex=/usr/share/doc/ragout/examples/E.Coli/references
if [ -f "$ex/MG1655-K12.fasta.gz" ]; then
  echo
  echo "E. coli MG1655 against DH1 (-d 2, -P 1):"
  for mask in "" "--mask-low-complexity 20"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f %e "$new" -P 1 -d 2 $mask "$ex/MG1655-K12.fasta.gz" "$ex/DH1.fasta.gz" \
      >"$data/ecoli${mask:+.mask}.tsv" 2>"$data/ecoli${mask:+.mask}.err"
    echo "  ${mask:-default}: $(seconds "$data/ecoli${mask:+.mask}.err") s $(grep 'low-complexity mask' "$data/ecoli${mask:+.mask}.err" || true)"
  done
  python3 "$here/bench/cover.py" "$data/ecoli.tsv" "$data/ecoli.mask.tsv" 1e-10 | tail -1
fi
