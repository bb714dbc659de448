// Placeholder: the balanced tree.
#include "postproc/postproc.h"
#include "run/run.h"

avl_node *new_avl_node() { return nullptr; }
avl_data *avl_find(avltree *, int) { return nullptr; }
avl_data *avl_insert(avltree *, int) { return nullptr; }
avl_data *avl_find_path(avltree *, int) { return nullptr; }
void avl_delete(avltree *) {}
