// Post-processing: link tables and queues of the grouping window, the
// balanced tree over diagonals, grouping in windows, and filtering.
#pragma once

struct MA;
struct feature;
struct list_MA;
struct tuple;

// A link table: up to four partners, best score first.
struct table_MA {
  int count;
  int score[4];
  list_MA *partner[4];
};

// One element standing for one MA in a sorted doubly linked list.
struct list_MA {
  MA *ma;
  list_MA *next;
  list_MA *prev;
  list_MA *queue;  // element of the same MA in the window queue
  table_MA *customer;
  table_MA *producer;
  // Summary of the MA's tuple chain, filled by grouping on first use and
  // valid while the element is in the diagonal tree (the chain of an MA in
  // the tree does not change): the last tuple, and bounds on the first- and
  // second-sequence ends of all its tuples. Empty until filled.
  tuple *last_tuple;
  int end1_bound;
  int end2_bound;
};

// A list of elements, sorted by `right2` of their MAs.
struct queue_MA {
  list_MA *head;
  list_MA *tail;
};

// Diagonal entry: the window's MAs ending on one diagonal.
struct avl_data {
  int key;
  queue_MA list;
  avl_data *prev;
  avl_data *next;
};

struct avl_node {
  signed char balance;
  avl_node *left;
  avl_node *right;
  avl_data data;
};

inline constexpr int AVL_MAX_PATH = 256;

struct avltree {
  avl_node *root;
  int path_length;
  avl_node *path_nodes[AVL_MAX_PATH];
  unsigned char path_directions[AVL_MAX_PATH];
  avl_node *pending;
};

// Lists and tables.
list_MA *queue_push_and_sort_MA(queue_MA *list, MA *ma, list_MA *queue_element);
list_MA *queue_extract_MA(queue_MA *list, MA *ma);
list_MA *queue_pop_MA(queue_MA *list);
void table_MA_clear(table_MA *table);
int table_MA_insert(table_MA *table, list_MA *partner, int score, list_MA *owner);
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
void regroup_windows(feature *f);
// One window pass over the run starting at `first`; `before` is the MA that
// precedes the run in the strand list, empty when the run starts the list.
// Returns the first MA after the run, or none.
MA *main_regroup(MA *first, MA *before, feature *f);
void window_linker(list_MA *e, feature *f);
void window_deleter(int threshold, feature *f);
list_MA *tree_q_delete(avltree *tree, MA *ma);
void clear_tree(feature *f);

// Filtering.
void filter_MA_list(feature *f, const unsigned char *query, const unsigned char *codes2, const int *chunkstart);
int filter_MA(feature *f, MA *ma, const unsigned char *query, const unsigned char *record2);
void alignment_stats_MA(const unsigned char *s1, const unsigned char *s2, int offset1, MA *ma, feature *f,
                        int full);
