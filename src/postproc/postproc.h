// Post-processing: link tables and queues of the grouping window, the
// balanced tree over diagonals, grouping in windows, and filtering.
#pragma once

#include "core/window.h"

struct MA;
struct feature;

// Lists and tables.
list_MA *queue_push_and_sort_MA(queue_MA *list, MA *ma, list_MA *queue_element);
list_MA *queue_extract_MA(queue_MA *list, MA *ma);
list_MA *queue_pop_MA(queue_MA *list);
// The window queue: the same order as queue_push_and_sort_MA and
// queue_pop_MA give, with `index` (a tree over the keys, the right2 of each
// element's MA when it was made, empty with the queue) to place a new
// element at once. Elements leave it only through window_queue_unlink or
// window_queue_pop.
list_MA *window_queue_push(queue_MA *queue, avltree *index, MA *ma, list_MA *queue_element = nullptr);
// Links an element already made (its `queue_key` set) in its place.
void window_queue_link(queue_MA *queue, avltree *index, list_MA *element);
void window_queue_unlink(queue_MA *queue, avltree *index, list_MA *element);
list_MA *window_queue_pop(queue_MA *queue, avltree *index);
// The element of `ma` among the elements whose key is its right2, or none.
list_MA *window_queue_find(avltree *index, const MA *ma);
// The last element whose key is at most `key`, or none.
list_MA *window_queue_last_at_most(avltree *index, int64_t key);
void table_MA_clear(table_MA *table);
int table_MA_insert(table_MA *table, list_MA *partner, int64_t score, list_MA *owner);
int table_MA_delete(table_MA *table, list_MA *partner);
list_MA *new_data(avl_data *entry, avl_data *neighbour, list_MA *queue_element);
avl_data *avl_data_unlink(avl_data *entry);

// Balanced tree.
avl_node *new_avl_node();
avl_data *avl_find(avltree *tree, int key);
avl_data *avl_insert(avltree *tree, int key);
avl_data *avl_find_path(avltree *tree, int key);
void avl_delete(avltree *tree);

// Grouping in windows.
// QUON_GROUPING=scan in the environment (for the tests) makes the linker
// look at every MA of every diagonal of its band (gp_grouping_scan).
void SetGroupingWay();
void regroup_windows(feature *f);
// One window pass over the run starting at `first`; `before` is the MA that
// precedes the run in the strand list, empty when the run starts the list.
// Returns the first MA after the run, or none.
MA *main_regroup(MA *first, MA *before, feature *f);
// Puts m into the window, in Q and in T with new cleared link tables, and
// returns its T element.
list_MA *window_enter(feature *f, MA *m);
void window_linker(list_MA *e, feature *f);
void window_deleter(int threshold, feature *f);
// `runs`, when given, is the tree record through which the entries' run
// indexes are worked on (see feature::T_runs); without it the entry's list is
// walked from its head.
list_MA *tree_q_delete(avltree *tree, MA *ma, avltree *runs);
void clear_tree(feature *f);

// Filtering.
// Statistics of the pieces of an MA's path: a tuple's pairs, a gapped region
// between two tuples, the right and the left border. The three registers
// carry the trinucleotides across pieces; REGISTER_RESET starts them empty.
void alignment_ungapped_stats(const unsigned char *s1, int p1, const unsigned char *s2, int p2, int n, int *reg1,
                              int *reg2, int *reg_ident, MA *ma, feature *f);
void alignment_SG_stats_Border_noflush(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                       int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f);
void right_alignment_SG_stats_Border(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                     int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f);
void left_alignment_SG_stats_Border(const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                                    int len2, int *reg1, int *reg2, int *reg_ident, MA *ma, feature *f);

inline constexpr int REGISTER_RESET = static_cast<int>(0xFC000000u);

void filter_MA_list(feature *f, const unsigned char *query, const unsigned char *codes2, const int *chunkstart);
int filter_MA(feature *f, MA *ma, const unsigned char *query, const unsigned char *record2);
void alignment_stats_MA(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, feature *f,
                        int full);
