#!/usr/bin/env python3
"""Share of the second-file bases that one run's alignments cover, also
covered by another's:

    bench/cover.py REFERENCE.tsv OTHER.tsv [EVALUE [SECOND.fa ...]]

Both are tables of 12 columns as quon -d 2 and blastn -outfmt 6 write them
(qseqid sseqid pident length mismatch gaps qstart qend sstart send evalue
bitscore; comment lines skipped); only alignments with an E-value at most
EVALUE (default 1e-10) count. quon names a subject by its whole header with
'_' for blanks, blastn by its identifier: the identifiers of the FASTA files
given bring both to one name.
"""
import sys
IDS = []
for fa in sys.argv[4:]:
    IDS += [l[1:].split()[0] for l in open(fa) if l.startswith('>')]
def norm(name):
    for i in IDS:
        if name == i or name.startswith(i + '_'): return i
    return name
def intervals(path, ev):
    by = {}
    for line in open(path):
        if line.startswith('#') or not line.strip(): continue
        f = line.rstrip('\n').split('\t')
        if float(f[10]) > ev: continue
        s, e = int(f[8]), int(f[9])
        if s > e: s, e = e, s
        by.setdefault(norm(f[1]), []).append((s - 1, e))
    out = {}
    for k, v in by.items():
        v.sort(); m = []
        for s, e in v:
            if m and s <= m[-1][1]: m[-1][1] = max(m[-1][1], e)
            else: m.append([s, e])
        out[k] = m
    return out
def total(d): return sum(e - s for v in d.values() for s, e in v)
def inter(a, b):
    t = 0
    for k, va in a.items():
        vb = b.get(k, []); j = 0
        for s, e in va:
            while j < len(vb) and vb[j][1] <= s: j += 1
            i = j
            while i < len(vb) and vb[i][0] < e:
                t += min(e, vb[i][1]) - max(s, vb[i][0]); i += 1
    return t
ev = float(sys.argv[3]) if len(sys.argv) > 3 else 1e-10
a = intervals(sys.argv[1], ev); b = intervals(sys.argv[2], ev)
print(f"default covers {total(a)}, other {total(b)}, shared {inter(a,b)}: {100.0*inter(a,b)/max(1,total(a)):.3f} %")
