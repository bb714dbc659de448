// Placeholder: sorting and merging.
#include "sort/sort.h"

int key_score(const MA *) { return 0; }
int key_entropy(const MA *) { return 0; }
int key_mutual_information(const MA *) { return 0; }
int key_entropy_score(const MA *) { return 0; }
int key_position1(const MA *) { return 0; }
int key_position2(const MA *) { return 0; }
int key_identity(const MA *) { return 0; }
int key_identity1(const MA *) { return 0; }
int key_identity2(const MA *) { return 0; }
int key_chunk1(const MA *) { return 0; }
int key_chunk2(const MA *) { return 0; }
int key_chunk_pair(const MA *) { return 0; }

const MAKeyFunction gp_criterion_keys[9] = {key_score, key_entropy, key_mutual_information, key_entropy_score,
                                            key_position1, key_position2, key_identity, key_identity1,
                                            key_identity2};
const MAKeyFunction gp_chunk_keys[9] = {nullptr, nullptr, nullptr, nullptr, key_chunk1,
                                        key_chunk2, key_chunk1, key_chunk2, key_chunk_pair};

void RadixSort_MAList(MA **, MA **, int, int) {}
void SortStrand_MAList(feature *) {}
void MergeStrands_MALists(feature *, feature *, MA **head, MA **tail) { *head = nullptr; *tail = nullptr; }
void MergeSort_MALists(MA *, MA *) {}
