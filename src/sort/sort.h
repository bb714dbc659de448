// Ordering of results: the sort keys, the radix sort of MA lists and the
// merges of strands and records into the final list.
#pragma once

#include "run/records.h"

struct MA;
struct feature;

int key_score(const MA *ma);
int key_entropy(const MA *ma);
int key_mutual_information(const MA *ma);
int key_entropy_score(const MA *ma);
int key_position1(const MA *ma);
int key_position2(const MA *ma);
int key_identity(const MA *ma);
int key_identity1(const MA *ma);
int key_identity2(const MA *ma);
int key_chunk1(const MA *ma);
int key_chunk2(const MA *ma);
int key_chunk_pair(const MA *ma);

extern const MAKeyFunction gp_criterion_keys[9];
extern const MAKeyFunction gp_chunk_keys[9];

void RadixSort_MAList(MA **head, MA **tail, int bit, int runs);
void SortStrand_MAList(feature *f);
void MergeStrands_MALists(feature *forward, feature *reverse, MA **head, MA **tail);
void MergeSort_MALists(MA *head, MA *tail);
