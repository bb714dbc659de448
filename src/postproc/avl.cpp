// The diagonal tree of the grouping window: an iterative AVL tree whose
// searches record their path in the tree record, so that no recursion depth
// or per-operation allocation is needed.
#include <cstdio>
#include <cstdlib>

#include "postproc/postproc.h"
#include "core/process.h"

// The directions and nodes of a path fit in the fixed arrays of the tree
// record; an AVL tree within these limits holds far more nodes than any
// window does.
static constexpr int AVL_PATH_LIMIT = AVL_MAX_PATH - 1;

avl_node *new_avl_node() { return quon_alloc_zero<avl_node>(1, "n", "\"new_avl_node\""); }

static avl_node *&child(avl_node *node, int dir) { return dir ? node->right : node->left; }

avl_data *avl_find(avltree *tree, int key) {
  avl_node *floor = nullptr;
  avl_node *ceiling = nullptr;
  for (avl_node *p = tree->root; p;) {
    if (key == p->data.key) return &p->data;
    if (p->data.key < key) {
      floor = p;
      p = p->right;
    } else {
      ceiling = p;
      p = p->left;
    }
  }
  if (floor) return &floor->data;
  return ceiling ? &ceiling->data : nullptr;
}

// Single or double rotation of a node whose balance reached -2 (dir 0, left
// heavy) or +2 (dir 1); returns the new root of the subtree. Sets *height_kept
// when the subtree kept its height, which only a deletion can cause.
static avl_node *rebalance(avl_node *y, bool *height_kept) {
  int dir = y->balance > 0 ? 1 : 0;
  int sign = dir ? 1 : -1;
  avl_node *x = child(y, dir);
  *height_kept = false;
  if (x->balance == -sign) {
    avl_node *w = child(x, !dir);
    child(x, !dir) = child(w, dir);
    child(w, dir) = x;
    child(y, dir) = child(w, !dir);
    child(w, !dir) = y;
    if (w->balance == sign) {
      x->balance = 0;
      y->balance = static_cast<signed char>(-sign);
    } else if (w->balance == -sign) {
      x->balance = static_cast<signed char>(sign);
      y->balance = 0;
    } else {
      x->balance = 0;
      y->balance = 0;
    }
    w->balance = 0;
    return w;
  }
  child(y, dir) = child(x, !dir);
  child(x, !dir) = y;
  if (x->balance == 0) {
    x->balance = static_cast<signed char>(-sign);
    y->balance = static_cast<signed char>(sign);
    *height_kept = true;
  } else {
    x->balance = 0;
    y->balance = 0;
  }
  return x;
}

avl_data *avl_insert(avltree *tree, int key) {
  tree->path_length = 0;
  if (!tree->root) {
    tree->root = new_avl_node();
    return &tree->root->data;
  }
  // top: the deepest node with a non-zero balance on the way down, the only
  // one that can need a rotation; top_parent is empty when top is the root.
  avl_node *top = tree->root;
  avl_node *top_parent = nullptr;
  avl_node *parent = nullptr;
  int dir = 0;
  int k = 0;
  for (avl_node *p = tree->root; p; parent = p, p = child(p, dir)) {
    if (key == p->data.key) return &p->data;
    if (p->balance != 0) {
      top_parent = parent;
      top = p;
      k = 0;
    }
    if (k >= AVL_PATH_LIMIT) {
      quon_start_line();
      fprintf(stderr, "* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n");
      quon_exit(1);
    }
    dir = key > p->data.key;
    tree->path_directions[k++] = static_cast<unsigned char>(dir);
  }
  tree->path_length = k;
  avl_node *n = new_avl_node();
  child(parent, dir) = n;
  k = 0;
  for (avl_node *p = top; p != n; p = child(p, tree->path_directions[k++]))
    p->balance = static_cast<signed char>(p->balance + (tree->path_directions[k] ? 1 : -1));
  if (top->balance == -2 || top->balance == 2) {
    bool unused;
    avl_node *w = rebalance(top, &unused);
    if (top_parent)
      child(top_parent, top_parent->right == top) = w;
    else
      tree->root = w;
  }
  return &n->data;
}

avl_data *avl_find_path(avltree *tree, int key) {
  tree->path_length = 0;
  tree->pending = nullptr;
  for (avl_node *p = tree->root; p;) {
    if (key == p->data.key) {
      tree->pending = p;
      return &p->data;
    }
    if (tree->path_length >= AVL_PATH_LIMIT) {
      quon_start_line();
      fprintf(stderr, "* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n");
      quon_exit(1);
    }
    int dir = key > p->data.key;
    tree->path_nodes[tree->path_length] = p;
    tree->path_directions[tree->path_length++] = static_cast<unsigned char>(dir);
    p = child(p, dir);
  }
  return nullptr;
}

// Puts `node` where path entry k stands: under path entry k - 1, or at the root.
static void replace_at(avltree *tree, int k, avl_node *node) {
  if (k == 0)
    tree->root = node;
  else
    child(tree->path_nodes[k - 1], tree->path_directions[k - 1]) = node;
}

void avl_delete(avltree *tree) {
  avl_node *p = tree->pending;
  if (!p) return;
  int k = tree->path_length;
  avl_node **pa = tree->path_nodes;
  unsigned char *da = tree->path_directions;
  if (!p->right) {
    replace_at(tree, k, p->left);
  } else {
    avl_node *r = p->right;
    if (!r->left) {
      r->left = p->left;
      r->balance = p->balance;
      replace_at(tree, k, r);
      pa[k] = r;
      da[k++] = 1;
    } else {
      int j = k++;
      avl_node *s;
      for (;;) {
        da[k] = 0;
        pa[k++] = r;
        s = r->left;
        if (!s->left) break;
        r = s;
      }
      s->left = p->left;
      r->left = s->right;
      s->right = p->right;
      s->balance = p->balance;
      replace_at(tree, j, s);
      pa[j] = s;
      da[j] = 1;
    }
  }
  free(p);
  tree->pending = nullptr;
  // Walk back up: the side that lost a level is recorded in the path.
  while (--k >= 0) {
    avl_node *y = pa[k];
    y->balance = static_cast<signed char>(y->balance + (da[k] ? -1 : 1));
    if (y->balance == 1 || y->balance == -1) break;
    if (y->balance == 2 || y->balance == -2) {
      bool height_kept;
      avl_node *w = rebalance(y, &height_kept);
      replace_at(tree, k, w);
      if (height_kept) break;
    }
  }
  tree->path_length = 0;
}
