#!/usr/bin/env python3
"""Share of each record of a FASTA file that one run's alignments cover:

    bench/coverage.py FORMAT TABLE RECORDS.fa [EVALUE]

FORMAT says where a run's table names the records of RECORDS.fa and their
stretches: `tab` for the 12 columns of quon -d 2 and blastn -outfmt 6 (the
second-file record, sstart, send; only alignments with an E-value at most
EVALUE, default 1e-10, count), `paf-query` and `paf-target` for the query
or the target side of PAF lines (every line counts). quon names a record by
its whole header with '_' for blanks: the identifiers of RECORDS.fa bring
both to one name. Prints a line for each record (covered bases, length,
per cent) and one for them all.
"""
import sys

form, table, fasta = sys.argv[1:4]
ev = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-10
lengths, order, name = {}, [], None
for line in open(fasta):
    if line.startswith('>'):
        name = line[1:].split()[0]
        order.append(name)
        lengths[name] = 0
    elif name:
        lengths[name] += len(line.strip())


def norm(record):
    if record in lengths:
        return record
    for i in order:
        if record.startswith(i + '_'):
            return i
    return record


by = {}
for line in open(table):
    if line.startswith('#') or not line.strip():
        continue
    f = line.rstrip('\n').split('\t')
    if form == 'tab':
        if float(f[10]) > ev:
            continue
        record, s, e = f[1], int(f[8]) - 1, int(f[9])
        if s >= e:
            s, e = e - 1, s + 1
    elif form == 'paf-query':
        record, s, e = f[0], int(f[2]), int(f[3])
    elif form == 'paf-target':
        record, s, e = f[5], int(f[7]), int(f[8])
    else:
        sys.exit('FORMAT is tab, paf-query or paf-target')
    by.setdefault(norm(record), []).append((s, e))
covered_all = 0
for record in order:
    covered, end = 0, 0
    for s, e in sorted(by.get(record, [])):
        if e > end:
            covered += e - max(s, end)
            end = e
    covered_all += covered
    print(f"{record}\t{covered}\t{lengths[record]}\t{100.0 * covered / max(1, lengths[record]):.3f} %")
total = sum(lengths.values())
print(f"all\t{covered_all}\t{total}\t{100.0 * covered_all / max(1, total):.3f} %")
