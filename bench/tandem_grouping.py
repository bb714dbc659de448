#!/usr/bin/env python3
"""A tandem repeat against mutated copies of it, for the grouping's windows.

    bench/tandem_grouping.py REPEAT OUTDIR [SEED]

Writes OUTDIR/q.fa, 15 kbp of first-file records: 5 kbp of (AG)n and
2.5 kbp of (CT)n, each with 15 % of their bases replaced by a random base,
and five random records of 1.5 kbp; and OUTDIR/t.fa, one record of an
(AG)n stretch of REPEAT bases between two random flanks of 3.5 kbp (an
18 kbp repeat gives 25 kbp). Each mutated copy aligns in pieces on every
other diagonal of the repeat, forward for (AG)n and on the reverse strand
for (CT)n, so the window of the grouping holds many MAs on each diagonal.
The same REPEAT and SEED (default 1) give the same files on every machine:
the generator is Python's own Mersenne Twister, seeded once.
"""
import os
import random
import sys


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    repeat = int(sys.argv[1])
    out = sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) == 4 else 1)

    def bases(n):
        return "".join(rng.choice("ACGT") for _ in range(n))

    def mutate(s, rate):
        return "".join(rng.choice("ACGT") if rng.random() < rate else c for c in s)

    first = [("ag", mutate("AG" * 2500, 0.15)), ("ct", mutate("CT" * 1250, 0.15))]
    first += [("r%d" % i, bases(1500)) for i in range(5)]
    second = bases(3500) + "AG" * (repeat // 2) + bases(3500)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "q.fa"), "w") as f:
        for name, s in first:
            f.write(">%s\n%s\n" % (name, s))
    with open(os.path.join(out, "t.fa"), "w") as f:
        f.write(">t\n%s\n" % second)


if __name__ == "__main__":
    main()
