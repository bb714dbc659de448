// The diagonal tree: rotations, nearest-key search and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "postproc/postproc.h"

namespace {

// Owns the nodes of one avltree and frees them at the end of the test, also when an ASSERT leaves
// it early.
struct Tree {
  avltree t{};
  ~Tree() { free_nodes(t.root); }
  // Children go before their parent, since the links are read from the parent.
  static void free_nodes(avl_node *n) {
    if (!n) return;
    free_nodes(n->left);
    free_nodes(n->right);
    free(n);
  }
  // Inserts as grouping does: the key is stored right after the insertion.
  avl_data *insert(int key) {
    // Returns the data of a new node or of the one already holding the key, so storing the key
    // again is harmless for a duplicate.
    avl_data *d = avl_insert(&t, key);
    d->key = key;
    return d;
  }
  // Deletion takes two steps: the search records the path and the pending node in the tree, and
  // avl_delete, which receives no key, acts on that record. Nothing may change the tree in
  // between.
  bool erase(int key) {
    if (!avl_find_path(&t, key)) return false;
    avl_delete(&t);
    return true;
  }
};

// Steps back from the embedded data to the node around it, because the tree functions return the
// data while pending holds a node.
avl_node *node_of(avl_data *d) {
  return reinterpret_cast<avl_node *>(reinterpret_cast<char *>(d) - offsetof(avl_node, data));
}

// Height of a subtree, failing the test on a wrong balance or key order.
int checked_height(const avl_node *n, long low, long high, std::vector<int> *keys) {
  if (!n) return 0;
  // The bounds are exclusive, so a duplicate key fails as well as a misplaced one.
  EXPECT_GT(n->data.key, low);
  EXPECT_LT(n->data.key, high);
  int hl = checked_height(n->left, low, n->data.key, keys);
  // Recorded between the two subtrees, which yields the keys in ascending order.
  keys->push_back(n->data.key);
  int hr = checked_height(n->right, n->data.key, high, keys);
  // Balance is the right height minus the left: a root with a single left child has -1.
  EXPECT_EQ(n->balance, hr - hl) << "at key " << n->data.key;
  EXPECT_LE(std::abs(hr - hl), 1);
  return 1 + std::max(hl, hr);
}

std::vector<int> checked_keys(const avltree &t) {
  std::vector<int> keys;
  // The outer bounds lie beyond the range of int, so no key can collide with them.
  checked_height(t.root, -(1L << 40), 1L << 40, &keys);
  return keys;
}

TEST(AvlTest, InsertionRotations) {
  struct Case {
    // The orders cover the four rotations: a single one to the left, a single one to the right,
    // then the two double ones. Each must end with 2 above 1 and 3.
    std::vector<int> order;
  } cases[] = {{{1, 2, 3}}, {{3, 2, 1}}, {{3, 1, 2}}, {{1, 3, 2}}};
  for (const Case &c : cases) {
    Tree tree;
    for (int k : c.order) tree.insert(k);
    ASSERT_NE(tree.t.root, nullptr);
    EXPECT_EQ(tree.t.root->data.key, 2);
    EXPECT_EQ(tree.t.root->balance, 0);
    ASSERT_NE(tree.t.root->left, nullptr);
    ASSERT_NE(tree.t.root->right, nullptr);
    EXPECT_EQ(tree.t.root->left->data.key, 1);
    EXPECT_EQ(tree.t.root->right->data.key, 3);
    EXPECT_EQ(checked_keys(tree.t), (std::vector<int>{1, 2, 3}));
  }
}

TEST(AvlTest, InsertingAnExistingKeyReturnsItsDataUnchanged) {
  Tree tree;
  for (int k : {5, 3}) tree.insert(k);
  avl_data *before = avl_find(&tree.t, 3);
  // The same address shows that no second node was made for key 3.
  EXPECT_EQ(avl_insert(&tree.t, 3), before);
  EXPECT_EQ(tree.t.root->balance, -1);
  EXPECT_EQ(checked_keys(tree.t), (std::vector<int>{3, 5}));
}

TEST(AvlTest, FindReturnsFloorElseMinimum) {
  Tree tree;
  EXPECT_EQ(avl_find(&tree.t, 4), nullptr);
  for (int k : {10, 20, 30, 40, 50, 60, 70}) tree.insert(k);
  const struct {
    int key, expected;
  } cases[] = {{25, 20}, {5, 10}, {35, 30}, {75, 70}, {40, 40}, {10, 10}, {11, 10}, {69, 60}};
  for (const auto &c : cases) {
    avl_data *d = avl_find(&tree.t, c.key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->key, c.expected) << "key " << c.key;
  }
}

TEST(AvlTest, FindPathSetsPendingOnlyForPresentKeys) {
  Tree tree;
  for (int k : {10, 20, 30}) tree.insert(k);
  avl_data *d = avl_find_path(&tree.t, 30);
  // After balancing, 20 is the root and 30 its right child, so the path holds one node, the one
  // above the match.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(tree.t.pending, node_of(d));
  EXPECT_EQ(tree.t.path_length, 1);
  // A miss must also clear the pending node left by the search for 30, or the deletion below would
  // remove that one.
  EXPECT_EQ(avl_find_path(&tree.t, 25), nullptr);
  EXPECT_EQ(tree.t.pending, nullptr);
  avl_delete(&tree.t);  // nothing pending: nothing removed
  EXPECT_EQ(checked_keys(tree.t), (std::vector<int>{10, 20, 30}));
}

TEST(AvlTest, DeletingTheRootPromotesItsSuccessor) {
  Tree tree;
  for (int k : {1, 2, 3}) tree.insert(k);
  ASSERT_TRUE(tree.erase(2));
  // Node 2 has two children, so the next larger key, 3, takes its place and keeps 1 on its left.
  EXPECT_EQ(tree.t.root->data.key, 3);
  EXPECT_EQ(checked_keys(tree.t), (std::vector<int>{1, 3}));
}

// Every deletion case (leaf, no right child, right child without left child,
// deep successor) and every rebalancing on the way up, against std::set.
TEST(AvlTest, RandomInsertionsAndDeletionsKeepBalanceAndOrder) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 30; ++round) {
    Tree tree;
    std::set<int> model;
    // Up to 200 draws from 601 possible values, so duplicates occur and must be ignored just as
    // the set ignores them.
    const int n = 1 + static_cast<int>(rng() % 200);
    std::uniform_int_distribution<int> key(-300, 300);
    for (int k = 0; k < n; ++k) {
      int v = key(rng);
      tree.insert(v);
      model.insert(v);
    }
    ASSERT_EQ(checked_keys(tree.t), std::vector<int>(model.begin(), model.end()));
    std::vector<int> order(model.begin(), model.end());
    std::shuffle(order.begin(), order.end(), rng);
    // The list grows inside the loop, so its size is read again on every pass and it is reached by
    // index, as push_back would invalidate iterators.
    for (size_t i = 0; i < order.size(); ++i) {
      // interleave a few insertions so that deletions meet varied shapes
      if (i % 7 == 3) {
        int v = key(rng);
        // A key still in the tree is already waiting in order; adding it twice would make its
        // second erase fail.
        if (!model.count(v)) {
          tree.insert(v);
          model.insert(v);
          order.push_back(v);
        }
      }
      ASSERT_TRUE(tree.erase(order[i]));
      model.erase(order[i]);
      // Erasing the key again must find nothing, and it leaves pending null for the check below.
      EXPECT_FALSE(tree.erase(order[i]));
      ASSERT_EQ(checked_keys(tree.t), std::vector<int>(model.begin(), model.end())) << "round " << round;
      EXPECT_EQ(tree.t.pending, nullptr);
    }
    EXPECT_EQ(tree.t.root, nullptr);
  }
}

// A degenerate chain of nodes, deeper than any balanced tree could be.
avl_node *chain(int depth) {
  avl_node *root = nullptr;
  // Points at the link to fill next, first the root and then the right link of the last node, so
  // the first node needs no special case.
  avl_node **slot = &root;
  for (int k = 0; k < depth; ++k) {
    avl_node *n = new_avl_node();
    n->data.key = k;
    *slot = n;
    slot = &n->right;
  }
  return root;
}

TEST(AvlDeathTest, PathLimitsEndTheRun) {
  // Key 299 sits at the far end of the chain, so the search has to walk through all 300 nodes. A
  // balanced tree of int keys stays below 50 levels.
  EXPECT_EXIT(
      {
        avltree t{};
        t.root = chain(300);
        avl_find_path(&t, 299);
      },
      ::testing::ExitedWithCode(1), "^\\* Error : \"maximal avltree heigh exceeded, \\(try with -w 0 parameter\\)\" \n$");
  // Key 1000 is larger than any in the chain, so the insertion also descends along its whole
  // length.
  EXPECT_EXIT(
      {
        avltree t{};
        t.root = chain(300);
        avl_insert(&t, 1000);
      },
      ::testing::ExitedWithCode(1),
      "^\\* Error : \"maximal avl tree heigh exceeded, \\(try with -w 0 parameter\\)\\\\n\" \n$");
}

}  // namespace
