#!/usr/bin/env python3
"""The figures of bench/report.sh: quon's --report-json and --vcf beside
dnadiff, show-snps and fastANI on a real pair, or beside the truth of a
pair made by bench_plant_changes.

  report_check.py real NAME REPORT.json QUON.vcf PREFIX FASTANI.out
      PREFIX: dnadiff's -p (its .report, .snps of show-snps -rlTHC over
      the delta-filter -1 alignments, and .1coords), beside PREFIX.allsnps
      (show-snps -rlTH of the .1delta) and PREFIX.allcoords (show-coords
      -THrcl of the .delta)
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
    # SNPs of show-snps -C over the one-to-one alignments, by reference
    # position; all of show-snps (-C left out: SNPs where two one-to-one
    # alignments overlap too) with its indels
    mummer = snp_positions(prefix + '.snps')
    mummer_all = {}
    for line in open(prefix + '.allsnps'):
        f = line.rstrip('\n').split('\t')
        mummer_all.setdefault(f[-2], {})[int(f[0])] = f[1] != '.' and f[2] != '.'
    positions = {chrom: sorted(p) for chrom, p in mummer_all.items()}
    one = Cover(prefix + '.1coords')
    anywhere = Cover(prefix + '.allcoords')

    snps = [(c, p) for c, p, r, a in vcf_records(vcf) if len(r) == 1 and len(a) == 1]
    quon = set(snps)

    def another_path(chrom, pos, reach=10):
        # a difference of MUMmer's near it that quon does not have as a
        # SNP, or an indel of MUMmer's where quon has a SNP
        if mummer_all.get(chrom, {}).get(pos) is False:
            return True
        p = positions.get(chrom, [])
        k = bisect.bisect_left(p, pos - reach)
        while k < len(p) and p[k] <= pos + reach:
            if (chrom, p[k]) not in quon:
                return True
            k += 1
        return False

    kinds = {}
    for s in snps:
        if s in mummer:
            kind = 'shared'
        elif not one.holds(*s):
            kind = 'outside, in another' if anywhere.holds(*s) else 'outside, in none'
        elif mummer_all.get(s[0], {}).get(s[1]):
            kind = 'overlap'
        elif another_path(*s):
            kind = 'path'
        else:
            kind = 'other'
        kinds[kind] = kinds.get(kind, 0) + 1
    shared = kinds.get('shared', 0)
    within = sum(n for k, n in kinds.items() if not k.startswith('outside'))
    print(f'{name}: SNPs quon {len(snps)}, show-snps -C {len(mummer)}, shared {shared} = '
          f'{100 * shared / max(1, len(snps)):.2f} % of quon\'s; of the {len(snps) - shared} others '
          f'{kinds.get("outside, in none", 0)} lie in no alignment of nucmer\'s and '
          f'{kinds.get("outside, in another", 0)} in one outside its one-to-one set; within its one-to-one '
          f'alignments {kinds.get("overlap", 0)} where two of them overlap (show-snps has them, -C leaves them '
          f'out), {kinds.get("path", 0)} beside a MUMmer difference quon does not have (another path), '
          f'{kinds.get("other", 0)} others; within nucmer\'s one-to-one alignments '
          f'{100 * shared / max(1, within):.2f} % agree')


class Cover:
    """The stretches of the reference that show-coords -THrcl lines cover."""

    def __init__(self, path):
        spans = {}
        for line in open(path):
            f = line.split('\t')
            spans.setdefault(f[11], []).append((int(f[0]), int(f[1])))
        self.spans = {}
        for chrom, s in spans.items():
            merged = []
            for b, e in sorted(s):
                if merged and b <= merged[-1][1] + 1:
                    merged[-1][1] = max(merged[-1][1], e)
                else:
                    merged.append([b, e])
            self.spans[chrom] = merged

    def holds(self, chrom, pos):
        s = self.spans.get(chrom, [])
        k = bisect.bisect_right(s, [pos, float('inf')])
        return k > 0 and s[k - 1][0] <= pos <= s[k - 1][1]


def snp_positions(path):
    snps = set()
    for line in open(path):
        f = line.rstrip('\n').split('\t')
        if f[1] != '.' and f[2] != '.':
            snps.add((f[-2], int(f[0])))
    return snps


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
