#!/usr/bin/env python3
"""The figures of bench/report.sh: quon's --report-json and --vcf beside
dnadiff, show-snps and fastANI on a real pair, or beside the truth of a
pair made by bench_plant_changes.

  report_check.py real NAME REPORT.json QUON.vcf PREFIX FASTANI.out
      PREFIX: dnadiff's -p (its .report, .snps of show-snps -rlTHC over
      the delta-filter -1 alignments, and .1coords)
  report_check.py planted NAME REPORT.json QUON.vcf TRUTH.tsv TRUTH.vcf
"""
import bisect
import json
import sys


def vcf_records(path):
    records = []
    for line in open(path):
        if line.startswith('#'):
            continue
        f = line.split('\t')
        records.append((f[0], int(f[1]), f[3], f[4]))
    return records


def dnadiff_report(path):
    figures = {}
    section = ''
    for line in open(path):
        if line.startswith('['):
            section = line.strip()
            continue
        f = line.split()
        if len(f) == 3:  # the first of a name: 1-to-1 before M-to-M
            figures.setdefault((section, f[0]), (f[1], f[2]))
    return figures


def percent(cell):  # "4624010(99.66%)" -> 99.66
    return float(cell.split('(')[1].rstrip('%)'))


def real(name, report, vcf, prefix, fastani):
    q = json.load(open(report))
    d = dnadiff_report(prefix + '.report')
    ref_aligned = percent(d[('[Bases]', 'AlignedBases')][0])
    qry_aligned = percent(d[('[Bases]', 'AlignedBases')][1])
    identity = float(d[('[Alignments]', 'AvgIdentity')][0])
    ani = float(open(fastani).read().split()[2])
    print(f'{name}: aligned first {q["first"]["aligned_bases_percent"]:.2f} % (dnadiff QRY {qry_aligned:.2f}, '
          f'{q["first"]["aligned_bases_percent"] - qry_aligned:+.2f}), second '
          f'{q["second"]["aligned_bases_percent"]:.2f} % (REF {ref_aligned:.2f}, '
          f'{q["second"]["aligned_bases_percent"] - ref_aligned:+.2f})')
    print(f'{name}: one-to-one identity {q["one_to_one"]["identity"]:.2f} (dnadiff {identity:.2f}, '
          f'{q["one_to_one"]["identity"] - identity:+.2f}); ANI {q["ani"]["ani"]:.2f} (fastANI {ani:.2f}, '
          f'{q["ani"]["ani"] - ani:+.2f})')
    # SNPs of show-snps -C over the one-to-one alignments, by reference position
    mummer, mummer_all = set(), {}
    for line in open(prefix + '.snps'):
        f = line.rstrip('\n').split('\t')
        mummer_all.setdefault(f[10], []).append(int(f[0]))
        if f[1] != '.' and f[2] != '.':
            mummer.add((f[10], int(f[0])))
    for positions in mummer_all.values():
        positions.sort()
    cover = {}
    for line in open(prefix + '.1coords'):
        f = line.split('\t')
        cover.setdefault(f[11], []).append((int(f[0]), int(f[1])))
    for spans in cover.values():
        spans.sort()

    def aligned(chrom, pos):
        spans = cover.get(chrom, [])
        k = bisect.bisect_right(spans, (pos, float('inf')))
        return any(b <= pos <= e for b, e in spans[max(0, k - 50):k])

    snps = [(c, p) for c, p, r, a in vcf_records(vcf) if len(r) == 1 and len(a) == 1]
    quon = set(snps)

    def near_other(chrom, pos, reach=10):
        positions = mummer_all.get(chrom, [])
        k = bisect.bisect_left(positions, pos - reach)
        while k < len(positions) and positions[k] <= pos + reach:
            if (chrom, positions[k]) not in quon:
                return True
            k += 1
        return False

    shared = sum(1 for s in snps if s in mummer)
    only = [s for s in snps if s not in mummer]
    inside = [s for s in only if aligned(*s)]
    near = sum(1 for s in inside if near_other(*s))
    within = [s for s in snps if aligned(*s)]
    print(f'{name}: SNPs quon {len(snps)}, show-snps -C {len(mummer)}, shared {shared} = '
          f'{100 * shared / max(1, len(snps)):.2f} % of quon\'s; of the {len(only)} others {len(only) - len(inside)} lie '
          f'outside nucmer\'s one-to-one alignments and {len(inside)} inside, {near} of these within 10 bp of a '
          f'MUMmer difference quon does not have (another path); within nucmer\'s alignments '
          f'{100 * sum(1 for s in within if s in mummer) / max(1, len(within)):.2f} % agree')


def planted(name, report, vcf, truth_tsv, truth_vcf):
    q = json.load(open(report))
    kinds = {}
    for line in open(truth_tsv):
        if line.startswith('#'):
            continue
        kind = line.split('\t')[0]
        kinds[kind] = kinds.get(kind, 0) + 1
    truth = vcf_records(truth_vcf)
    t_snps = sum(1 for _, _, r, a in truth if len(r) == len(a))
    t_ins = [len(a) - 1 for _, _, r, a in truth if len(a) > len(r)]
    t_del = [len(r) - 1 for _, _, r, a in truth if len(r) > len(a)]
    ok = True

    def line(label, got, want, tolerance=0.0):
        nonlocal ok
        good = abs(got - want) <= tolerance * want
        ok = ok and good
        print(f'{name}: {label:34} {got:8} of {want:8} {"ok" if good else "MISSED"}')

    for side in ('first', 'second'):
        f = q['features'][side]
        line(f'inversions ({side})', f['inversions'], kinds.get('inversion', 0))
        line(f'relocations ({side})', f['relocations'], kinds.get('relocation', 0))
        line(f'translocations ({side})', f['translocations'], kinds.get('translocation', 0))
    line('insertions (first)', q['features']['first']['insertions'], kinds.get('insertion', 0))
    line('insertions (second: deletions)', q['features']['second']['insertions'], kinds.get('deletion', 0))
    line('SNPs (within 2 %)', q['snps']['snps'], t_snps, 0.02)
    line('small insertions (within 2 %)', q['small_indels']['insertions'], len(t_ins), 0.02)
    line('small deletions (within 2 %)', q['small_indels']['deletions'], len(t_del), 0.02)
    got = set(vcf_records(vcf))
    same = sum(1 for r in truth if r in got)
    print(f'{name}: VCF records {len(got)}, planted {len(truth)}, the same line {same} '
          f'({100 * same / max(1, len(got)):.2f} % of quon\'s, {100 * same / max(1, len(truth)):.2f} % of the planted)')
    return ok


if __name__ == '__main__':
    if len(sys.argv) == 7 and sys.argv[1] == 'real':
        real(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == 'planted':
        sys.exit(0 if planted(*sys.argv[2:]) else 1)
    else:
        sys.exit(__doc__)
