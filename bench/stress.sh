#!/usr/bin/env bash
# The worker threads run many times over one small generated pair, in the
# stress build (cmake -DQUON_PERTURB=ON: random yields and pauses before the
# pool's locks), so that the gaps where a wake-up could be lost or an order
# of events could go wrong are met often. Every run must end within its time
# with the bytes of the single-threaded run; a run that hangs is ended by the
# pipeline's own watchdog (cut to a few seconds here) or by timeout, and
# counts as a failure.
#
#   bench/stress.sh QUON [RUNS_PER_COUNT] [WORKDIR]
#
# RUNS_PER_COUNT (default 60) runs at each of -P 2 to 8, each with its
# processors limited to three when taskset is there (more threads than
# processors is where the gaps open). A quarter of the runs has the memory
# budget of the passes as large as the machine allows, a quarter one that
# holds a few short passes (the long one runs alone), a quarter none at
# all (every pass alone), so that passes wait for memory and workers let
# their buffers go, and a quarter has every record's strands run one after
# the other and an -O limit that sends passes back to run again, so that
# passes wait for their other strand, running or sent back. Prints one line a thread count and a summary; exit 1
# when any run failed.
set -euo pipefail
quon=$1
runs=${2:-60}
work=${3:-/tmp/quon-stress}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"
gen=$(dirname "$quon")/bench_generate
[ -x "$gen" ] || gen=$here/build/bench_generate
# One long record among many short ones: the long pass is still scanning,
# its lists handed to the other workers, when every other pass is done, which
# is when a lost wake-up has no later event to hide it.
if [ ! -f "$work/pair/second.fa" ]; then
  mkdir -p "$work/long" "$work/short" "$work/pair"
  "$gen" "$work/long" 1 600000 1 300 3000 5
  "$gen" "$work/short" 40 5000 1 80 1000 6
  for part in long short; do
    sed "s/^>/>$part/" "$work/$part/first.fa" >>"$work/pair/first.fa"
    sed "s/^>/>$part/" "$work/$part/second.fa" >>"$work/pair/second.fa"
  done
fi
pair=("$work/pair/first.fa" "$work/pair/second.fa")
"$quon" -P 1 -d 2 "${pair[@]}" >"$work/serial.out" 2>/dev/null
"$quon" -P 1 -d 2 -O 20 -E 1e5 "${pair[@]}" >"$work/serial-O.out" 2>/dev/null
pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 3 ]; then pin=(taskset -c 0-2); fi

failed=0
total=0
for threads in 2 3 4 5 6 7 8; do
  hangs=0 wrong=0 errors=0
  for ((i = 0; i < runs; ++i)); do
    status=0
    budgets=("" 16M 1 "")
    budget=${budgets[$((i % 4))]}
    apart= limit=() expected=$work/serial.out
    if [ $((i % 4)) -eq 3 ]; then apart=0 limit=(-O 20 -E 1e5) expected=$work/serial-O.out; fi
    QUON_PASS_MEMORY=$budget QUON_STRANDS_APART=$apart QUON_PERTURB_STALL=3 timeout 60 "${pin[@]}" "$quon" -P "$threads" -d 2 \
      "${limit[@]}" "${pair[@]}" >"$work/run.out" 2>"$work/run.err" || status=$?
    if [ $status -eq 124 ] || grep -q 'nothing has ended' "$work/run.err"; then
      hangs=$((hangs + 1))
    elif [ $status -ne 0 ]; then
      errors=$((errors + 1))
    elif ! cmp -s "$work/run.out" "$expected"; then
      wrong=$((wrong + 1))
    fi
  done
  printf -- '-P %d: %d runs, %d hung, %d failed otherwise, %d with other bytes\n' "$threads" "$runs" "$hangs" "$errors" "$wrong"
  failed=$((failed + hangs + errors + wrong))
  total=$((total + runs))
done
# The watchdog: with the wake-ups of finished passes and jobs dropped on
# purpose, the run must end by itself with its message and status 1.
status=0
QUON_PERTURB_LOSE=1 QUON_PERTURB_STALL=2 timeout 120 "${pin[@]}" "$quon" -P 3 -d 2 "${pair[@]}" >/dev/null \
  2>"$work/run.err" || status=$?
if [ $status -eq 1 ] && grep -q '^\* Error : the alignment threads have all been waiting for' "$work/run.err"; then
  echo "watchdog: a run whose wake-ups are lost ends with its message"
else
  echo "watchdog: a run whose wake-ups are lost ended with status $status"
  failed=$((failed + 1))
fi
echo "stress: $total runs, $failed failed"
[ $failed -eq 0 ]
