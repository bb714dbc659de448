// Placeholder: lists and link tables.
#include "postproc/postproc.h"
#include "run/run.h"

list_MA *queue_push_and_sort_MA(queue_MA *, MA *, list_MA *) { return nullptr; }
list_MA *queue_extract_MA(queue_MA *, MA *) { return nullptr; }
list_MA *queue_pop_MA(queue_MA *) { return nullptr; }
void table_MA_clear(table_MA *) {}
int table_MA_insert(table_MA *, list_MA *, int, list_MA *) { return 0; }
int table_MA_delete(table_MA *, list_MA *) { return 1; }
list_MA *new_data(avl_data *, avl_data *, list_MA *) { return nullptr; }
avl_data *avl_data_unlink(avl_data *e) { return e; }
