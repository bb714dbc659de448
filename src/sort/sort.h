// Ordering of results: the sort keys, the radix sort of MA lists and the
// merges of strands and records into the final list.
#pragma once

#include <cstdint>

#include "core/params.h"

struct MA;
struct feature;

int64_t key_score(const MA *ma);
int64_t key_entropy(const MA *ma);
int64_t key_mutual_information(const MA *ma);
int64_t key_entropy_score(const MA *ma);
int64_t key_position1(const MA *ma);
int64_t key_position2(const MA *ma);
int64_t key_identity(const MA *ma);
int64_t key_identity1(const MA *ma);
int64_t key_identity2(const MA *ma);
int64_t key_chunk1(const MA *ma);
int64_t key_chunk2(const MA *ma);
int64_t key_chunk_pair(const MA *ma);

extern const MAKeyFunction gp_criterion_keys[9];
extern const MAKeyFunction gp_chunk_keys[9];
// Sets the key functions of gp from its order (-s): the run driver calls it
// once the command line is read, before anything is sorted.
void ResolveSortKeys();

// Sorts by decreasing sort key, looking at the key bits from `bit` down
// (TOP_KEY_BIT: all of them); equal keys keep their order. With `runs`, a
// run of MAs of equal chunk key moves as one block, led by its first MA.
inline constexpr uint64_t TOP_KEY_BIT = uint64_t{1} << 62;
void RadixSort_MAList(MA **head, MA **tail, uint64_t bit, int runs);
void SortStrand_MAList(feature *f);
void MergeStrands_MALists(feature *forward, feature *reverse, MA **head, MA **tail);
void MergeSort_MALists(MA *head, MA *tail);
// MergeSort_MALists of a record's list, freeing on the way the entries that
// the output can never write (it writes the first -O of the final list), so
// that a run whose alignments score alike, which the -O thresholds cannot
// tell apart, holds about twice -O of them instead of every one. What is
// written is the same: an entry past the first -O of the list is only ever
// pushed further back by later merges; and where the final list is sorted
// again at the end, by blocks of one chunk key, an entry past the first -O
// of its block can never come before the -O-th. Without `cut` every entry
// stays: a selection over the whole final list (select/select.h) may take
// out entries ahead of the -O-th, which brings later ones forward.
// With -O auto, the entries freed are those that KeepBestScoring would not
// keep: the final list then holds the -O best-scoring entries of the run
// once it is cut, whatever their order.
void MergeIntoResult(MA *head, MA *tail, bool cut = true);
// Keeps the `keep` entries of the final list that score highest, freeing the
// others: of equal scores, those of the earlier first-file records, and of
// the same record, those nearer the head. The kept ones stay in their order.
void KeepBestScoring(long keep);
// Once the final list is in its last order: marks the entries past its first
// -O, which the output does not write (gv_unwritten, with those freed
// before), and returns how many it writes.
long CountUnwritten();
