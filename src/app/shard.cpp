// Shards: a run over the first file's records cut into N contiguous pieces,
// each run as its own process (on its own machine), whose outputs joined in
// order are the whole run's output byte for byte. Each shard reads both files
// whole, so that everything that depends on the sets (composition, lambda and
// K, the search space of the E-values and of the minimal score, the records a
// record is compared with in a one-file run) is the whole run's; only the
// record loop is cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "align/align.h"
#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"
#include "app/app.h"
#include "sequence/sequence.h"

void ShardRange(int nbchunks, const int *lengths, int shard, int shards, int *begin, int *end) {
  // Record j goes to the shard that holds the middle of its bases when the
  // set's bases are cut into `shards` equal stretches: the shards are
  // contiguous, each within one record of its share, and the cut depends on
  // the record lengths alone.
  uint64_t total = 0;
  for (int j = 0; j < nbchunks; ++j) total += lengths[j] > 0 ? static_cast<uint64_t>(lengths[j]) : 0;
  *begin = *end = 0;
  uint64_t before = 0;
  for (int j = 0; j < nbchunks; ++j) {
    const uint64_t length = lengths[j] > 0 ? static_cast<uint64_t>(lengths[j]) : 0;
    // 2 x total < 2^32 and shards < 2^31: the product stays below 2^63. An
    // empty record at the very end would land one past the last shard.
    uint64_t owner = total ? static_cast<uint64_t>(shards) * (2 * before + length) / (2 * total) : 0;
    if (owner >= static_cast<uint64_t>(shards)) owner = static_cast<uint64_t>(shards) - 1;
    before += length;
    if (owner + 1 < static_cast<uint64_t>(shard)) *begin = j + 1;
    if (owner < static_cast<uint64_t>(shard)) *end = j + 1;
  }
}

void SelectShard() {
  const data &first = gv.gv_data[0];
  int begin, end;
  ShardRange(first.nbchunks, first.chunksize, gp.gp_shard, gp.gp_shards, &begin, &end);
  gv.gv_chunk_next = begin;
  gv.gv_chunk_end = end;
  // The progress line of a shard is drawn over its own records.
  int *dots = quon_alloc_zero<int>(static_cast<size_t>(first.nbchunks > 0 ? first.nbchunks : 1), "dots",
                                   "SelectShard");
  int *own = ComputeDotsTable(end - begin, first.chunksize + begin);
  for (int j = begin; j < end; ++j) dots[j] = own[j - begin];
  free(own);
  free(gv.gv_dots);
  gv.gv_dots = dots;
}

void CheckShardLimit() {
  if (gp.gp_shards <= 1) return;
  // The -O limit counts over the whole run: the alignments written, and the
  // closings of each strand by score range (k significant bits), which raise
  // the strand's threshold to the bottom of a range, 2^(k-1) - 1, once more
  // than the limit fall in it. Only ranges whose bottom lies above the
  // threshold can raise it, and the threshold of every pass is the same (its
  // search space is the whole first set). When every shard stays within 1/N
  // of the limit in each of these counts, the whole run stays within the
  // limit, which then never acts; a shard beyond its share cannot tell, and
  // ends rather than give output that may not join into the whole run's.
  const long share = gp.gp_nbO / gp.gp_shards;
  const long threshold = PassThreshold(0);
  long most = 0;
  most = gv.gv_result_count;  // those freed as never written among them
  for (int k = 0; k < 2; ++k)
    for (int bits = 0; bits < SCORE_RANGES; ++bits) {
      const long bottom = bits > 0 ? (1L << (bits - 1)) - 1 : 0;
      if (bottom > threshold && gv.gv_features[k]->MAcount[bits] > most) most = gv.gv_features[k]->MAcount[bits];
    }
  if (most <= share) return;
  quon_start_line();
  fprintf(stderr,
          "* Error : \"shard %d/%d counts %ld alignments (to write, or of one score range above the minimal score), "
          "more than its share (%ld) of the -O limit (%ld): the whole run could be cut by the limit, so the shards "
          "would not join into its output; give every shard a larger -O\" \n",
          gp.gp_shard, gp.gp_shards, most, share, static_cast<long>(gp.gp_nbO));
  quon_exit(1);
}
