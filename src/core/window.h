// Records of the grouping window: link tables, queues of MAs and the
// balanced tree over diagonals. The strand work record holds one queue and
// one tree.
#pragma once

#include <cstdint>

struct MA;
struct list_MA;
struct tuple;
struct avl_node;

// A link table: up to four partners, best score first. A link scores the
// MA the two partners would make, a sum of two alignment scores: 64 bits.
struct table_MA {
  int count;
  int64_t score[4];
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
  int queue_key;  // right2 of the MA when the element was made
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
  // Kept by grouping beside the list: the runs of equal right2 of `list` by
  // their right2 (see window_queue_push), empty when the grouping walks every
  // element; the length of `list`; the right2 of its head, the smallest; and
  // a bound on the scores of its MAs (the largest score the entry has held).
  avl_node *runs;
  int count;
  int head_key;
  int64_t score_bound;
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
