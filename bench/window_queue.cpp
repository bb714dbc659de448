// The grouping's window queue under the traffic of a dense window: MAs enter
// in roughly increasing end order, a share of them long (their ends lie far
// ahead), the head leaves as the window slides, and every merge brings an MA
// back with the end of its customer. Runs the same operations through the
// sorted list searched from its tail and through the window queue with its
// key index, checks that both give the same order, and prints nanoseconds
// per operation for each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "align/align.h"
#include "postproc/postproc.h"

namespace {

struct Op {
  int kind;  // 0 push, 1 pop
  int ma;
};

template <class Push, class Pop>
double run(const std::vector<Op> &ops, std::vector<MA> &mas, Push push, Pop pop, std::vector<const MA *> *popped) {
  const auto start = std::chrono::steady_clock::now();
  for (const Op &op : ops) {
    if (op.kind == 0) {
      push(&mas[static_cast<size_t>(op.ma)]);
    } else {
      list_MA *e = pop();
      popped->push_back(e->ma);
      free(e);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  // arguments: MAs entering the window, window size in bases, share of long MAs in percent
  const int count = argc > 1 ? atoi(argv[1]) : 200000;
  const int window = argc > 2 ? atoi(argv[2]) : 16401;
  const int long_share = argc > 3 ? atoi(argv[3]) : 20;
  if (count < 1 || window < 1 || long_share < 0 || long_share > 100) {
    fprintf(stderr, "usage: bench_window_queue [MAs [window [long share %%]]]\n");
    return 1;
  }
  std::mt19937 rng(2026);
  // Every entering MA may also come back once, merged, with a later end.
  std::vector<MA> mas(static_cast<size_t>(count) * 2);
  std::vector<Op> ops;
  std::vector<int> ends;  // right2 of the MAs in the window, in entry order, for the slide
  int made = 0, front = 0, inside = 0;
  for (int i = 0; i < count; ++i) {
    front += static_cast<int>(rng() % 8);
    MA &m = mas[static_cast<size_t>(made)];
    m.left2 = front;
    m.right2 = front + 100 + static_cast<int>(rng() % 300) +
               (static_cast<int>(rng() % 100) < long_share ? 20000 + static_cast<int>(rng() % 20000) : 0);
    ops.push_back({0, made++});
    ++inside;
    if (rng() % 4 == 0) {
      // a merge: the head leaves, and comes back with a customer's end
      ops.push_back({1, -1});
      MA &merged = mas[static_cast<size_t>(made)];
      merged.right2 = front + 400 + static_cast<int>(rng() % 400);
      ops.push_back({0, made++});
    }
    // the slide: the window keeps about `window` bases of entries
    if (inside > window / 4) {
      ops.push_back({1, -1});
      --inside;
    }
  }
  while (inside-- > 0) ops.push_back({1, -1});

  queue_MA plain{nullptr, nullptr};
  std::vector<const MA *> plain_order;
  const double t_plain = run(
      ops, mas, [&](MA *m) { queue_push_and_sort_MA(&plain, m, nullptr); },
      [&]() { return queue_pop_MA(&plain); }, &plain_order);
  queue_MA indexed{nullptr, nullptr};
  avltree index{};
  std::vector<const MA *> indexed_order;
  const double t_indexed = run(
      ops, mas, [&](MA *m) { window_queue_push(&indexed, &index, m); },
      [&]() { return window_queue_pop(&indexed, &index); }, &indexed_order);
  if (plain_order != indexed_order) {
    fprintf(stderr, "bench_window_queue: the two queues gave different orders\n");
    return 1;
  }
  const double n = static_cast<double>(ops.size());
  printf("%zu operations, window %d, %d%% long MAs\n", ops.size(), window, long_share);
  printf("sorted list searched from the tail: %8.1f ns per operation\n", t_plain / n * 1e9);
  printf("window queue with its key index:    %8.1f ns per operation\n", t_indexed / n * 1e9);
  return 0;
}
