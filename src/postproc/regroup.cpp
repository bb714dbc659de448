// Placeholder: grouping in windows.
#include "postproc/postproc.h"
#include "run/run.h"

void regroup_windows(feature *) {}
MA *main_regroup(MA *, feature *) { return nullptr; }
void window_linker(list_MA *, feature *) {}
void window_deleter(int, feature *) {}
list_MA *tree_q_delete(avltree *, MA *) { return nullptr; }
void clear_tree(feature *) {}
