// Sorted element lists, link tables and diagonal entries of the grouping
// window.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "align/align.h"
#include "postproc/postproc.h"
#include "core/process.h"

static list_MA *new_element(MA *ma, list_MA *queue_element) {
  list_MA *element = quon_alloc<list_MA>(1, "new_list_MA", "\"queue_push_and_sort_MA\"");
  element->ma = ma;
  element->queue = queue_element;
  element->customer = nullptr;
  element->producer = nullptr;
  element->last_tuple = nullptr;
  element->end1_bound = 0;
  element->end2_bound = 0;
  element->queue_key = ma->right2;
  return element;
}

// Puts `element` right after `after`, or at the head when `after` is empty.
static void link_after(queue_MA *list, list_MA *after, list_MA *element) {
  element->prev = after;
  if (after) {
    element->next = after->next;
    after->next = element;
  } else {
    element->next = list->head;
    list->head = element;
  }
  if (element->next)
    element->next->prev = element;
  else
    list->tail = element;
}

list_MA *queue_push_and_sort_MA(queue_MA *list, MA *ma, list_MA *queue_element) {
  list_MA *element = new_element(ma, queue_element);
  // MAs mostly arrive in increasing right2 order, so the search from the tail
  // is short; stopping at the first key that is not larger keeps equal keys in
  // their order of arrival.
  list_MA *after = list->tail;
  while (after && after->ma->right2 > ma->right2) after = after->prev;
  link_after(list, after, element);
  return element;
}

static void unlink_element(queue_MA *list, list_MA *element) {
  if (element->prev)
    element->prev->next = element->next;
  else
    list->head = element->next;
  if (element->next)
    element->next->prev = element->prev;
  else
    list->tail = element->prev;
  element->next = nullptr;
  element->prev = nullptr;
}

list_MA *queue_extract_MA(queue_MA *list, MA *ma) {
  list_MA *element = list->head;
  while (element && element->ma != ma) element = element->next;
  if (!element) {
    quon_warning("queue_extract_MA() : missing MA in the queue");
    return nullptr;
  }
  unlink_element(list, element);
  return element;
}

list_MA *queue_pop_MA(queue_MA *list) {
  list_MA *element = list->head;
  if (element) unlink_element(list, element);
  return element;
}

// The window queue keeps the order of queue_push_and_sort_MA, but finds the
// place of a new element through a tree over its keys instead of walking
// from the tail: an MA merged in the window comes back with the end of its
// customer, and the walk would pass nearly every MA of the window, once per
// merge. Each key of the tree holds the first and the last element of the
// run of elements with that key. The lists of the diagonal entries are kept
// the same way, each with a tree of its own.
void window_queue_link(queue_MA *queue, avltree *index, list_MA *element) {
  const int key = element->queue_key;
  // the run of this key, else of the largest key below it, else of a larger one
  avl_data *run = avl_find(index, key);
  link_after(queue, run && run->key <= key ? run->list.tail : nullptr, element);
  if (run && run->key == key) {
    run->list.tail = element;
  } else {
    run = avl_insert(index, key);
    run->key = key;
    run->list.head = run->list.tail = element;
  }
}

list_MA *window_queue_push(queue_MA *queue, avltree *index, MA *ma, list_MA *queue_element) {
  list_MA *element = new_element(ma, queue_element);
  window_queue_link(queue, index, element);
  return element;
}

list_MA *window_queue_find(avltree *index, const MA *ma) {
  avl_data *run = avl_find(index, ma->right2);
  if (!run || run->key != ma->right2) return nullptr;
  for (list_MA *element = run->list.head;; element = element->next) {
    if (element->ma == ma) return element;
    if (element == run->list.tail) return nullptr;
  }
}

list_MA *window_queue_last_at_most(avltree *index, int64_t key) {
  if (key < INT32_MIN) return nullptr;
  const int bound = key > INT32_MAX ? INT32_MAX : static_cast<int>(key);
  avl_data *run = avl_find(index, bound);
  return run && run->key <= bound ? run->list.tail : nullptr;
}

void window_queue_unlink(queue_MA *queue, avltree *index, list_MA *element) {
  avl_data *run = avl_find_path(index, element->queue_key);
  if (run) {
    if (run->list.head == element && run->list.tail == element)
      avl_delete(index);
    else if (run->list.head == element)
      run->list.head = element->next;
    else if (run->list.tail == element)
      run->list.tail = element->prev;
  }
  unlink_element(queue, element);
}

list_MA *window_queue_pop(queue_MA *queue, avltree *index) {
  list_MA *element = queue->head;
  if (element) window_queue_unlink(queue, index, element);
  return element;
}

void table_MA_clear(table_MA *table) { memset(table, 0, sizeof *table); }

// Moves entry k up while it beats the entry above it.
static void table_raise(table_MA *table, int k) {
  while (k > 0 && table->score[k] > table->score[k - 1]) {
    const int64_t score = table->score[k];
    table->score[k] = table->score[k - 1];
    table->score[k - 1] = score;
    list_MA *partner = table->partner[k];
    table->partner[k] = table->partner[k - 1];
    table->partner[k - 1] = partner;
    --k;
  }
}

int table_MA_insert(table_MA *table, list_MA *partner, int64_t score, list_MA *owner) {
  if (table->count < 4) {
    int k = table->count++;
    table->score[k] = score;
    table->partner[k] = partner;
    table_raise(table, k);
    return 1;
  }
  if (table->score[3] >= score) return 0;
  list_MA *victim = table->partner[3];
  table->score[3] = score;
  table->partner[3] = partner;
  // Links are mutual: the evicted partner must forget the owner too, or it
  // would later try a link the owner no longer keeps.
  if (table == owner->producer) {
    if (victim->customer) table_MA_delete(victim->customer, owner);
  } else if (table == owner->customer) {
    if (victim->producer) table_MA_delete(victim->producer, owner);
  } else {
    quon_warning("table_MA_insert() : missing l in concurrent list");
  }
  table_raise(table, 3);
  return 1;
}

int table_MA_delete(table_MA *table, list_MA *partner) {
  int k = 0;
  while (k < table->count && table->partner[k] != partner) ++k;
  if (k == table->count) {
    quon_warning("table_MA_delete() element not found");
    return 1;
  }
  for (; k + 1 < table->count; ++k) {
    table->score[k] = table->score[k + 1];
    table->partner[k] = table->partner[k + 1];
  }
  --table->count;
  table->score[table->count] = 0;
  table->partner[table->count] = nullptr;
  return 1;
}

list_MA *new_data(avl_data *entry, avl_data *neighbour, list_MA *queue_element) {
  if (!entry) return nullptr;
  list_MA *first = quon_alloc<list_MA>(1, "first", "\"new_data()\"");
  first->ma = queue_element->ma;
  first->next = nullptr;
  first->prev = nullptr;
  first->queue = queue_element;
  first->customer = quon_alloc_zero<table_MA>(1, "first->customer", "\"new_data()\"");
  first->producer = quon_alloc_zero<table_MA>(1, "first->producer", "\"new_data()\"");
  first->last_tuple = nullptr;
  first->end1_bound = 0;
  first->end2_bound = 0;
  first->queue_key = first->ma->right2;
  entry->list.head = first;
  entry->list.tail = first;
  entry->key = first->ma->right1 - first->ma->right2;
  entry->prev = nullptr;
  entry->next = nullptr;
  // The neighbour is the floor of the key when there is one, else the
  // smallest key of the tree: in the second case the entry goes first.
  if (neighbour) {
    if (neighbour->key > entry->key) {
      entry->next = neighbour;
      entry->prev = neighbour->prev;
      if (neighbour->prev) neighbour->prev->next = entry;
      neighbour->prev = entry;
    } else {
      entry->prev = neighbour;
      entry->next = neighbour->next;
      if (neighbour->next) neighbour->next->prev = entry;
      neighbour->next = entry;
    }
  }
  return first;
}

avl_data *avl_data_unlink(avl_data *entry) {
  if (entry->prev) entry->prev->next = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  entry->prev = nullptr;
  entry->next = nullptr;
  return entry;
}
