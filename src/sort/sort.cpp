// Sorting and merging of MA lists. Every operation relinks the list nodes in
// place: no array of pointers is built, whatever the number of alignments.
#include "sort/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"

// ---------------------------------------------------------------------------
// Criterion keys: a larger key comes first.

int64_t key_score(const MA *ma) { return ma->score; }

int64_t key_entropy(const MA *ma) { return static_cast<int>(ma->entropy * 1000.0f); }

int64_t key_mutual_information(const MA *ma) { return static_cast<int>(ma->mutual_information * 1000.0f); }

// The product passes the int range long before the score does.
int64_t key_entropy_score(const MA *ma) {
  return static_cast<int64_t>(static_cast<float>(ma->score) * ma->entropy);
}

// Both branches are S minus the end on the forward strand, so MAs come out by
// increasing end on the first-file record whatever their strand.
int64_t key_position1(const MA *ma) {
  if (ma->reverse) return ma->left1;
  return gv.gv_data[0].chunksize[ma->chunk1] - ma->right1;
}

int64_t key_position2(const MA *ma) { return 2147483647 - ma->left2; }

// Identity in thousandths of `errors` over `length`. The product is taken in
// 64 bits so that an alignment of millions of bases cannot overflow it. An
// MA without length has no column to be identical in: it gets the lowest key
// and goes after every real alignment.
static int identity_key(int64_t errors, int64_t length) {
  if (length == 0) return 0;
  return static_cast<int>(1000 - 1000 * errors / length);
}

int64_t key_identity(const MA *ma) {
  return identity_key(static_cast<int64_t>(ma->transitions) + ma->transversions + ma->gaps,
                      static_cast<int64_t>(ma->right2) - ma->left2 + ma->q_base_insert);
}

int64_t key_identity1(const MA *ma) {
  return identity_key(static_cast<int64_t>(ma->transitions) + ma->transversions + ma->q_base_insert,
                      std::llabs(static_cast<int64_t>(ma->right1) - ma->left1));
}

int64_t key_identity2(const MA *ma) {
  return identity_key(static_cast<int64_t>(ma->transitions) + ma->transversions + ma->t_base_insert,
                      static_cast<int64_t>(ma->right2) - ma->left2);
}

// ---------------------------------------------------------------------------
// Chunk keys: only ever compared for equality.

int64_t key_chunk1(const MA *ma) { return ma->chunk1; }

int64_t key_chunk2(const MA *ma) { return ma->chunk2; }

// Unsigned arithmetic: the pair number wraps instead of overflowing when the
// two files hold more than 2^32 record pairs.
int64_t key_chunk_pair(const MA *ma) {
  uint32_t records1 = static_cast<uint32_t>(gv.gv_data[0].nbchunks);
  uint32_t pair = static_cast<uint32_t>(ma->chunk2) * records1 + static_cast<uint32_t>(ma->chunk1);
  return static_cast<int>(pair);
}

const MAKeyFunction gp_criterion_keys[9] = {key_score, key_entropy, key_mutual_information, key_entropy_score,
                                            key_position1, key_position2, key_identity, key_identity1,
                                            key_identity2};
const MAKeyFunction gp_chunk_keys[9] = {nullptr, nullptr, nullptr, nullptr, key_chunk1,
                                        key_chunk2, key_chunk1, key_chunk2, key_chunk_pair};

void ResolveSortKeys() {
  gp.gp_sort_key = gp_criterion_keys[gp.gp_sort % 10];
  gp.gp_chunk_key = gp_chunk_keys[gp.gp_sort / 10];
}

// ---------------------------------------------------------------------------
// Radix sort, most significant bit first.

namespace {

struct Bucket {
  MA *head = nullptr;
  MA *tail = nullptr;
  void append(MA *first, MA *last) {
    if (tail)
      tail->next = first;
    else
      head = first;
    tail = last;
  }
};

// The bits the sort reads of a key. A key of the int range is read as its
// low 31 bits, as keys always were (so a negative one, from a rare negative
// score, sorts as 2^31 plus itself); a larger score sorts above all of them.
inline uint64_t radix_bits(int64_t key) {
  return key >= 0 ? static_cast<uint64_t>(key) : static_cast<uint64_t>(key) & 0x7FFFFFFFu;
}

void radix_sort(MA **head, MA **tail, uint64_t bit, bool runs) {
  Bucket ones, zeros;
  MA *node = *head;
  while (node) {
    MA *last = node;
    if (runs) {
      // A run of equal chunk keys travels as one block, led by its first node.
      int64_t chunk = gp.gp_chunk_key(last);
      while (last->next) {
        int64_t following = gp.gp_chunk_key(last->next);
        if (following != chunk) break;
        chunk = following;
        last = last->next;
      }
    }
    MA *after = last->next;
    if (radix_bits(gp.gp_sort_key(node)) & bit)
      ones.append(node, last);
    else
      zeros.append(node, last);
    node = after;
  }
  if (ones.tail) ones.tail->next = nullptr;
  if (zeros.tail) zeros.tail->next = nullptr;
  // A bucket of one node is already in order; splitting it further would
  // only call the key again.
  if (bit >> 1) {
    if (ones.head != ones.tail) radix_sort(&ones.head, &ones.tail, bit >> 1, runs);
    if (zeros.head != zeros.tail) radix_sort(&zeros.head, &zeros.tail, bit >> 1, runs);
  }
  if (ones.head) {
    ones.tail->next = zeros.head;
    *head = ones.head;
    *tail = zeros.tail ? zeros.tail : ones.tail;
  } else {
    *head = zeros.head;
    *tail = zeros.tail;
  }
}

}  // namespace

void RadixSort_MAList(MA **head, MA **tail, uint64_t bit, int runs) {
  if (!*head) {
    *head = nullptr;
    *tail = nullptr;
    return;
  }
  // A bit that no key holds sends every MA the same way and leaves the list
  // as it is: the sort starts at the highest bit some key holds. Keys of
  // the int range never hold more than 31 bits, scores seldom more than 20.
  uint64_t held = 0;
  for (const MA *ma = *head; ma; ma = ma->next) held |= radix_bits(gp.gp_sort_key(ma));
  while (bit > held) bit >>= 1;
  if (bit == 0) return;
  // Without a chunk key there are no runs to keep together.
  radix_sort(head, tail, bit, runs && gp.gp_chunk_key);
}

void SortStrand_MAList(feature *f) {
  if (!f->MA_head) return;
  if (gp.gp_sort < 20) {
    RadixSort_MAList(&f->MA_head, &f->MA_tail, TOP_KEY_BIT, 0);
    return;
  }
  // Each block of MAs against one second-file record is sorted on its own;
  // the blocks keep the order in which the scan met the records.
  Bucket joined;
  MA *node = f->MA_head;
  while (node) {
    MA *last = node;
    while (last->next && last->next->chunk2 == node->chunk2) last = last->next;
    MA *after = last->next;
    last->next = nullptr;
    if (node != last) RadixSort_MAList(&node, &last, TOP_KEY_BIT, 0);
    joined.append(node, last);
    node = after;
  }
  f->MA_head = joined.head;
  f->MA_tail = joined.tail;
}

// ---------------------------------------------------------------------------
// Merges.

namespace {

// Merges list b into list a node by node; `b_first` says whether b's node
// goes before a's node. On exhaustion the rest of the other list follows.
template <class Before>
void merge_lists(MA *a, MA *a_tail, MA *b, MA *b_tail, Before b_first, MA **head, MA **tail) {
  Bucket out;
  while (a && b) {
    MA *taken;
    if (b_first(b, a)) {
      taken = b;
      b = b->next;
    } else {
      taken = a;
      a = a->next;
    }
    out.append(taken, taken);
  }
  // Both lists start non-empty, so exactly one of them has nodes left.
  if (a)
    out.append(a, a_tail);
  else
    out.append(b, b_tail);
  *head = out.head;
  *tail = out.tail;
}

}  // namespace

void MergeStrands_MALists(feature *forward, feature *reverse, MA **head, MA **tail) {
  if (!forward->MA_head) {
    *head = reverse->MA_head;
    *tail = reverse->MA_tail;
  } else if (!reverse->MA_head) {
    *head = forward->MA_head;
    *tail = forward->MA_tail;
  } else if (gp.gp_sort < 20) {
    merge_lists(
        forward->MA_head, forward->MA_tail, reverse->MA_head, reverse->MA_tail,
        [](const MA *r, const MA *f) { return gp.gp_sort_key(r) >= gp.gp_sort_key(f); }, head, tail);
  } else {
    merge_lists(
        forward->MA_head, forward->MA_tail, reverse->MA_head, reverse->MA_tail,
        [](const MA *r, const MA *f) {
          if (r->chunk2 != f->chunk2) return r->chunk2 < f->chunk2;
          return gp.gp_sort_key(r) >= gp.gp_sort_key(f);
        },
        head, tail);
  }
  // The merged list owns the MAs now; the strand records must not keep
  // pointers into it, whose links no longer match their head and tail.
  forward->MA_head = forward->MA_tail = nullptr;
  reverse->MA_head = reverse->MA_tail = nullptr;
}

void MergeSort_MALists(MA *head, MA *tail) {
  if (!head) return;
  if (!gv.gv_result_head) {
    gv.gv_result_head = head;
    gv.gv_result_tail = tail;
    return;
  }
  switch (gp.gp_sort_chunks) {
    case 0:
      merge_lists(
          gv.gv_result_head, gv.gv_result_tail, head, tail,
          [](const MA *r, const MA *f) { return gp.gp_sort_key(r) > gp.gp_sort_key(f); }, &gv.gv_result_head,
          &gv.gv_result_tail);
      return;
    case 2:
    case 5:
      merge_lists(
          gv.gv_result_head, gv.gv_result_tail, head, tail,
          [](const MA *r, const MA *f) {
            if (r->chunk2 != f->chunk2) return r->chunk2 < f->chunk2;
            return gp.gp_sort_key(r) > gp.gp_sort_key(f);
          },
          &gv.gv_result_head, &gv.gv_result_tail);
      return;
    default:
      break;
  }
  // Insertion by first-file record. Records are searched in increasing
  // order, so an ordinary run always takes the first branch.
  if (gv.gv_result_tail->chunk1 < head->chunk1) {
    gv.gv_result_tail->next = head;
    gv.gv_result_tail = tail;
  } else if (gv.gv_result_head->chunk1 > tail->chunk1) {
    tail->next = gv.gv_result_head;
    gv.gv_result_head = head;
  } else {
    MA *before = nullptr;
    MA *at = gv.gv_result_head;
    while (at && at->chunk1 < head->chunk1) {
      before = at;
      at = at->next;
    }
    if (tail->next) {
      quon_warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
      tail->next = nullptr;
    }
    tail->next = at;
    if (before)
      before->next = head;
    else
      gv.gv_result_head = head;
    if (!at) gv.gv_result_tail = tail;
  }
}

namespace {

// An entry of the final list that the output will not write: counted by
// strand, and its first-file record marked.
void note_unwritten(const MA *ma) {
  ++gv.gv_unwritten[ma->reverse ? 1 : 0];
  if (!gv.gv_unwritten_records)
    gv.gv_unwritten_records = quon_alloc_zero<unsigned char>(
        static_cast<size_t>(gv.gv_data[0].nbchunks > 0 ? gv.gv_data[0].nbchunks : 1), "gv_unwritten_records",
        "MergeIntoResult");
  gv.gv_unwritten_records[ma->chunk1] = 1;
}

// Frees the list that starts at `ma`, none of which the output will write.
long free_entries(MA *ma) {
  long freed = 0;
  while (ma) {
    MA *next = ma->next;
    note_unwritten(ma);
    FreeMA(ma);
    ma = next;
    ++freed;
  }
  return freed;
}

// The order of KeepBestScoring: the higher score first, then the earlier
// first-file record (the list's own order decides the rest).
struct Rank {
  int64_t score;
  int chunk1;
};
bool ahead_of(const Rank &a, const Rank &b) { return a.score > b.score || (a.score == b.score && a.chunk1 < b.chunk1); }

// Where the final list is sorted again at the end: each run of equal chunk
// key of the record's list keeps its first -O entries.
void cut_runs(MA *head, MA **tail) {
  const long limit = gp.gp_nbO;
  MA *ma = head;
  while (ma) {
    const int64_t chunk = gp.gp_chunk_key(ma);
    long kept = 1;
    MA *last = ma;  // the last entry kept of this run
    while (last->next && gp.gp_chunk_key(last->next) == chunk && kept < limit) {
      last = last->next;
      ++kept;
    }
    // entries of the same run past its first -O
    MA *beyond = last->next;
    MA *end = beyond;
    MA *before_end = nullptr;
    while (end && gp.gp_chunk_key(end) == chunk) {
      before_end = end;
      end = end->next;
    }
    if (before_end) {
      before_end->next = nullptr;
      gv.gv_result_cut += free_entries(beyond);
      last->next = end;
    }
    if (!end) *tail = last;
    ma = end;
  }
}

}  // namespace

void KeepBestScoring(long keep) {
  long length = 0;
  for (const MA *ma = gv.gv_result_head; ma; ma = ma->next) ++length;
  if (keep < 1 || length <= keep) return;
  Rank *ranks = quon_alloc<Rank>(static_cast<size_t>(length), "ranks", "KeepBestScoring");
  {
    Rank *r = ranks;
    for (const MA *ma = gv.gv_result_head; ma; ma = ma->next) *r++ = {ma->score, ma->chunk1};
  }
  std::nth_element(ranks, ranks + keep - 1, ranks + length, ahead_of);
  const Rank last = ranks[keep - 1];  // the last one kept
  long ahead = 0;
  for (long i = 0; i < length; ++i) ahead += ahead_of(ranks[i], last);
  free(ranks);
  // of the entries that rank alike with the last one kept, the first ones
  long alike = keep - ahead;
  MA *kept_tail = nullptr;
  MA **link = &gv.gv_result_head;
  while (MA *ma = *link) {
    const Rank r{ma->score, ma->chunk1};
    if (ahead_of(r, last) || (!ahead_of(last, r) && alike-- > 0)) {
      kept_tail = ma;
      link = &ma->next;
      continue;
    }
    *link = ma->next;
    ma->next = nullptr;
    gv.gv_result_cut += free_entries(ma);
  }
  gv.gv_result_tail = kept_tail;
}

long CountUnwritten() {
  long written = 0;
  const MA *ma = gv.gv_result_head;
  for (; ma && written < gp.gp_nbO; ma = ma->next) ++written;
  for (; ma; ma = ma->next) note_unwritten(ma);
  return written;
}

void MergeIntoResult(MA *head, MA *tail, bool cut) {
  if (!head) return;
  const bool sorted_again = gp.gp_sort_chunks == 4 || gp.gp_sort_chunks == 6 || gp.gp_sort_chunks == 8;
  for (const MA *ma = head; ma; ma = ma->next) ++gv.gv_result_count;
  if (!cut) {
    MergeSort_MALists(head, tail);
    return;
  }
  if (gp.gp_nbO_auto) {
    // Which entries are kept does not depend on the order of the list: each
    // cut frees only entries of which more than -O rank ahead already.
    MergeSort_MALists(head, tail);
    if (gv.gv_result_count - gv.gv_result_cut > 2L * gp.gp_nbO) KeepBestScoring(gp.gp_nbO);
    return;
  }
  if (sorted_again && gp.gp_chunk_key) cut_runs(head, &tail);
  MergeSort_MALists(head, tail);
  // Walking to the -O-th entry costs -O steps: done once the list holds
  // twice that, each walk frees at least as many entries as it steps over.
  const long limit = gp.gp_nbO;
  const long length = gv.gv_result_count - gv.gv_result_cut;
  if (sorted_again || length <= 2 * limit) return;
  MA *last = gv.gv_result_head;
  for (long i = 1; i < limit; ++i) last = last->next;
  MA *beyond = last->next;
  last->next = nullptr;
  gv.gv_result_tail = last;
  gv.gv_result_cut += free_entries(beyond);
}
