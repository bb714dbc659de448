#!/usr/bin/env python3
"""Many tiny first-file records: random pieces of a genome, mutated.

    bench/tiny_records.py GENOME.fa COUNT [SEED] > records.fa

Writes COUNT records r0, r1, ... of 30 to 300 bases each, taken at random
places of the genome's records (forward strand), with 5 % of their bases
replaced by another base. The same GENOME, COUNT and SEED (default 1) give
the same file on every machine: the generator is Python's own Mersenne
Twister, seeded once.
"""
import random
import sys


def read_records(path):
    records, parts = [], []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                if parts:
                    records.append("".join(parts))
                parts = []
            else:
                parts.append(line.strip().upper())
    if parts:
        records.append("".join(parts))
    return [r for r in records if len(r) >= 300]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    genome = read_records(sys.argv[1])
    if not genome:
        sys.exit("no record of 300 bases or more in " + sys.argv[1])
    count = int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) == 4 else 1)
    other = {b: [c for c in "ACGT" if c != b] for b in "ACGT"}
    out = sys.stdout
    for i in range(count):
        seq = genome[rng.randrange(len(genome))]
        length = rng.randint(30, 300)
        start = rng.randrange(len(seq) - length + 1)
        piece = list(seq[start:start + length])
        for j in range(length):
            if rng.random() < 0.05 and piece[j] in other:
                piece[j] = rng.choice(other[piece[j]])
        out.write(">r%d\n" % i)
        text = "".join(piece)
        for j in range(0, len(text), 80):
            out.write(text[j:j + 80] + "\n")


if __name__ == "__main__":
    main()
