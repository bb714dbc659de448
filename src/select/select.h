// Selection of the alignments kept: the choices of --best-per-query,
// --one-to-one, --min-identity, --min-length, --min-query-cover,
// --secondary-ratio and --secondaries, made once
// the alignments are grouped, filtered and sorted, and before anything is
// written, so that every format, the dot plot and the -O cut see the same
// alignments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MA;

// The selections in the order they are made; the run report lists them so.
// The three thresholds look at one alignment at a time; the limit on
// secondary alignments (--secondary-ratio, then --secondaries) weighs the
// alignments of a first-file record against each other; --one-to-one
// weighs every alignment of the run against the others; --best-per-query
// keeps the best of each first-file record among those left.
enum Selection {
  kMinIdentity,
  kMinLength,
  kMinQueryCover,
  kSecondaryRatio,
  kSecondaries,
  kOneToOne,
  kBestPerQuery,
  kSelections
};

// The option's name, as the command line and the report give it.
const char *SelectionName(int selection);
// Whether its option was given.
bool SelectionGiven(int selection);
bool AnySelectionGiven();

// Alignments each selection has taken out so far, by strand (0 forward, 1
// reverse).
extern int64_t gv_selection_removed[kSelections][2];

// Whether the selection needs the whole run's alignments at once: the -O cut
// of the final list must then wait for it (see MergeIntoResult).
bool SelectsWholeRun();

// The selections that a record's alignments decide alone, made on the list of
// one first-file record (both strands, in their final order) before it joins
// the final list. The alignments taken out are freed.
void SelectRecord(MA **head, MA **tail);
// The others, on the final list once it is sorted.
void SelectResult(MA **head, MA **tail);

// The steps themselves, on any list.
//
// Keeps the alignments that meet the three thresholds.
void SelectThresholds(MA **head, MA **tail);
// The limit on secondary alignments, the alignments of a first-file record
// that cover the same bases as a better one of the record (those SAM writes
// as secondary, align/sam_roles.h): keeps those that score at least
// gp_secondary_ratio of the best alignment of the record over their bases,
// and of these the gp_secondaries best of each record (of equal scores,
// those nearer the head of the list). Primary and supplementary alignments
// stay. Each alignment kept keeps, as the most it may be given, the SAM
// mapping quality it had beside all of them: the rivals taken out still
// tell how sure its place is.
void SelectSecondaries(MA **head, MA **tail);
// Keeps the gp_best_per_query best-scoring alignments of each first-file
// record; of equal scores, those nearer the head of the list.
void SelectBestPerQuery(MA **head, MA **tail);
// Goes through the alignments by decreasing score (of equal scores, the one
// nearer the head first) and keeps one unless the alignments already kept
// cover more than half of its bases on the first-file record or more than
// half on the second-file record.
void SelectOneToOne(MA **head, MA **tail);
// An alignment, or a stretch of one, as --one-to-one weighs it: its
// stretches on the two sets in set coordinates (records back to back, the
// first set's on its forward strand) and its score.
struct OneToOneSpan {
  int64_t begin1, length1, begin2, length2;
  int64_t score;
};
// The choice of SelectOneToOne over `spans`, in the order of a list: 1 for
// each one it keeps.
std::vector<char> OneToOneKept(const std::vector<OneToOneSpan> &spans);
