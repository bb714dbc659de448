// The roles of a query's alignments as SAM names them: which one is its
// primary line, which are other parts of the query placed elsewhere, which
// only cover bases a better one covers, and how sure each placement is. The
// SAM output writes them; the limit on secondary alignments of every format
// (select/) reads them.
#pragma once

#include <cstdint>

// The highest mapping quality written.
inline constexpr unsigned char kMaxQuality = 60;

// What a SAM record says of its alignment beside the others of its query:
// its flag without the strand (0 for the primary line, 256 secondary, 2048
// supplementary), its mapping quality, and the best score of the other
// alignments of its query over the same bases (0 when there is none).
struct SamRole {
  short flag;
  unsigned char mapq;
  int64_t rival = 0;
};

// One alignment as the roles see it: its first-file record, its range on
// that record's forward strand (0-based, half-open) and its score; and the
// highest mapping quality it may be given (60 for no other bound): that of
// its E-value (EvalueQuality), and the one it had beside alignments of its
// query that a selection has since taken out.
struct SamSpan {
  int query;
  long begin, end;
  int64_t score;
  unsigned char ceiling = kMaxQuality;
};

// The phred value of the chance that a search space of the run's size holds
// an alignment of this E-value or better at random, 1 - e^-E, within 0..60:
// a placement can be no surer than its alignment is real. 60 from an
// E-value of about 1e-6 down; 0 from about 1.6 up.
unsigned char EvalueQuality(double evalue);

struct MA;
// The span of an alignment on its first-file record of `length` bases, with
// the ceiling the limit on secondary alignments left it (60 for none).
SamSpan SpanOf(const MA *ma, long length);

// Two alignments of one query cover the same bases when their ranges
// overlap by at least half of the shorter one: when the middle of the
// shorter lies within the longer, ends included.
inline bool SameQueryBases(const SamSpan &a, const SamSpan &b) {
  const long length_a = a.end - a.begin, length_b = b.end - b.begin;
  const SamSpan &shorter = length_a <= length_b ? a : b;
  const SamSpan &longer = length_a <= length_b ? b : a;
  const long middle2 = shorter.begin + shorter.end;
  return 2 * longer.begin <= middle2 && middle2 <= 2 * longer.end;
}

// The roles of n alignments, whatever their order. Alignments are taken
// from the best score down (the earlier of a tie first): one that covers
// the same bases as an alignment already kept is secondary; the others are
// kept, the first of its query primary and the rest supplementary (parts
// of the query placed elsewhere). The mapping quality of an alignment of
// score s is 10 lambda (s - s2) / ln 10 rounded down, within 0..60 and at
// most its span's ceiling, where s2 is its rival: the phred value of a
// wrong placement whose odds fall by e^lambda per point of score.
// Secondary alignments get 0.
void AssignSamRoles(const SamSpan *spans, int n, double lambda, SamRole *roles);
