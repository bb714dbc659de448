#!/usr/bin/env python3
"""Figures of an assembly placed on a reference, from SAM files:

    bench/placement.py SAM PEER.sam

For SAM: the records it holds (every contig, placed or not), those placed (a
primary line) with their bases, those unmapped (FLAG 4), the secondary and
supplementary lines, the primaries at MAPQ 60 and those among them whose
alignment spans less than half of the contig (ZC:f: below 50, where SAM
has the tag). Then, beside PEER.sam (minimap2's): the contigs SAM places
and the peer leaves unmapped, how many of those are at MAPQ 60, and of
those how many are short contigs (under 500 bp) placed over 90 % or more of
their length and how many are placed by less than half of it; and the
contigs the peer places and SAM does not.
"""
import sys


def read(path):
    records = {}
    for line in open(path):
        if line.startswith('@'):
            continue
        f = line.rstrip('\n').split('\t')
        name, flag, mapq = f[0], int(f[1]), int(f[4])
        r = records.setdefault(name, {'primary': None, 'unmapped': False, 'secondary': 0, 'supplementary': 0,
                                      'length': 0})
        tags = dict((t[:2], t[5:]) for t in f[11:])
        if flag & 4:
            r['unmapped'] = True
            r['length'] = len(f[9])
        elif flag & 256:
            r['secondary'] += 1
        elif flag & 2048:
            r['supplementary'] += 1
        else:
            cover = float(tags['ZC']) if 'ZC' in tags else None
            r['primary'] = (mapq, cover)
            r['length'] = len(f[9])
    return records


def low_cover(r):
    return r['primary'][1] is not None and r['primary'][1] < 50


def main():
    ours, peer = read(sys.argv[1]), read(sys.argv[2])
    placed = [r for r in ours.values() if r['primary']]
    at60 = [r for r in placed if r['primary'][0] == 60]
    print('  records %d, placed %d (%d bp), unmapped %d, secondary %d, supplementary %d, '
          'primary at MAPQ 60 %d (spanning under 50 %%: %d)' %
          (len(ours), len(placed), sum(r['length'] for r in placed), sum(r['unmapped'] for r in ours.values()),
           sum(r['secondary'] for r in ours.values()), sum(r['supplementary'] for r in ours.values()), len(at60),
           sum(low_cover(r) for r in at60)))
    only = [r for n, r in ours.items() if r['primary'] and n in peer and not peer[n]['primary']]
    only60 = [r for r in only if r['primary'][0] == 60]
    short = [r for r in only60 if r['length'] < 500 and r['primary'][1] is not None and r['primary'][1] >= 90]
    missed = [n for n, r in peer.items() if r['primary'] and not (n in ours and ours[n]['primary'])]
    print('  placed here, unmapped by the peer %d; at MAPQ 60 %d: short contigs placed whole %d, '
          'spanning under 50 %% %d; placed by the peer, not here %d' %
          (len(only), len(only60), len(short), sum(low_cover(r) for r in only60), len(missed)))


main()
