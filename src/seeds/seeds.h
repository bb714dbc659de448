// Seeds and hits: seed patterns and keys, the seed index of a query record,
// the scanners that find and chain hits (the tuples they make are tuples/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuples/tuples.h"

struct feature;
struct MA;


// ---------------------------------------------------------------------------
// Seed patterns (the seed table lives in `gp`).

// Heaviest pattern the index accepts: its key is a 64-bit word.
inline constexpr int MAX_SEED_BITWEIGHT = 64;
// Heaviest pattern whose keys fit an int, which a table over the whole key
// space may index: a heavier one's keys are always met in buckets.
inline constexpr int MAX_TABLE_BITWEIGHT = 31;

void InitMotifs();
// Key of the window starting at y under pattern `entry`, or -1 for no key.
int SeedKey(int entry, const unsigned char *codes, int y);
// The key of the window starting at y under pattern `entry`, of any weight;
// false for a window with a masked base.
bool WideSeedKey(int entry, const unsigned char *codes, int y, uint64_t *key);
// Whether `key` is the key of a low-complexity word, which the index leaves
// out: above 11 bits a word of one base (every care position holding it),
// above 15 bits also a word of two bases.
bool KeyOfLowComplexity(int entry, uint64_t key);
void DisplayMotifs();

// ---------------------------------------------------------------------------
// Seed index.

// Keys met in a key space far larger than they are: sorted into buckets by
// a hash of the key, each bucket's keys in one piece, so that a lookup reads
// a bucket's start and a key or two and the memory follows the keys met,
// not the key space.
struct KeyBuckets {
  int shift;          // bucket of a key: KeyHash(key) >> shift
  int *start;         // per bucket, and one past the last: its first key
  uint64_t *keys;     // the keys, bucket by bucket
  int *value;         // per key: the offset of its run (KeyList), of its windows (the set's index)
  int count;          // keys
};
inline uint64_t KeyHash(uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }
inline size_t KeyBucket(const KeyBuckets &b, uint64_t key) { return static_cast<size_t>(KeyHash(key) >> b.shift); }
// The place of `key` among the buckets' keys, or -1 for a key not met.
inline int FindKey(const KeyBuckets &b, uint64_t key) {
  const size_t at = KeyBucket(b, key);
  for (int i = b.start[at], end = b.start[at + 1]; i < end; ++i)
    if (b.keys[i] == key) return i;
  return -1;
}

// The positions of key k are listcompress[first[k]] .. listcompress[first[k]
// + listcompress[first[k] - 1] - 1]: each run is preceded by its length, and
// a key without positions has offset 0, whose length slot holds 0. A reader
// may fetch the element that follows a run before testing the run's end.
// Where the key space is far larger than the record, `first` is none and
// `buckets` give each key met its offset instead (KeyRun reads either).
struct KeyList {
  int *first;         // 2^bitweight offsets into listcompress, or none
  KeyBuckets buckets; // the keys met and their offsets, when `first` is none
  int *listcompress;  // runs of positions, each after its length
  int total;          // positions stored
  void *tables;       // the strand's tables the index lives in
  // The keys the record's windows met, each once, in the order first met;
  // a trimmed one among them has the empty run.
  const int *keys;
  int nkeys;
};

// Builds the index in tables that the strand work record keeps from pass to
// pass (see ScanWorkspace); DeleteKeyList gives them back clean.
void CreateKeyList(const unsigned char *codes, int len, int motif, feature *f, KeyList *out);
void DeleteKeyList(KeyList *list);
// The offset of key's run in listcompress (0, the empty run, for a key
// without positions).
inline int KeyRun(const KeyList &list, uint64_t key) {
  if (list.first) return list.first[key];
  const int i = FindKey(list.buckets, key);
  return i < 0 ? 0 : list.buckets.value[i];
}
// How the keys of an index are met: a table over the whole key space, or
// buckets of the keys met. Both give the same runs; the run chooses by the
// memory each takes, and the tests and benchmarks force one way or the
// other (QUON_KEY_INDEX=table or buckets, read by SetKeyIndexWay) to hold
// them against each other; QUON_TUPLE_SLOTS likewise makes every scan keep
// its tuples as a long record's does.
enum class KeyIndexWay { kChosen, kTable, kBuckets };
inline KeyIndexWay key_index_way = KeyIndexWay::kChosen;
void SetKeyIndexWay();
// The threads that index a record of `windows` windows under a pattern of
// `weight` bits in a table: 1 but for a long record on a run of several
// threads; `key_team_threads` (the tests) forces a count.
inline int key_team_threads = 0;
int KeyTeamThreads(int weight, size_t windows);
// Whether a pattern of `weight` bits indexes a record of `windows` windows
// in a table over its key space (as it always did up to 2^20 keys, and
// while the table is no larger than the record's buckets would be).
inline bool KeysInTable(int weight, size_t windows) {
  if (weight > MAX_TABLE_BITWEIGHT) return false;
  if (key_index_way != KeyIndexWay::kChosen) return key_index_way == KeyIndexWay::kTable;
  const size_t n = size_t{1} << weight;
  return n <= (size_t{1} << 20) || n <= 4 * windows;
}

// What a strand keeps from one scan to the next: the key tables of each
// pattern and the diagonal tables. Made at the strand's first scan; another
// strand never touches it, so strands may scan at the same time.
struct ScanWorkspace;
ScanWorkspace *GetScanWorkspace(feature *f);
void FreeScanWorkspace(feature *f);
// The bytes a strand's workspace holds now; and the most it holds once a
// scan of an indexed sequence of `length` bases has run in an empty one
// (a workspace grown by a longer sequence before keeps what it has). The
// hits a pass through the set's index holds at once are counted as its
// stretches bound them: a block of the set that alone holds more takes more,
// up to SET_INDEX_BLOCK_HITS.
size_t ScanWorkspaceBytes(const feature *f);
size_t ScanBytes(int length);

// ---------------------------------------------------------------------------
// Scanners.

// At a checkpoint of the scan (final_flag: its end), the tuple lists that no
// later window can reach are aligned, or handed over to other workers when
// the record has a pipe.
void FlushTupleLists(const unsigned char *s1, int len1, const unsigned char *s2, int len2, bool final_flag,
                     feature *f);

void Assemble(const unsigned char *s1, int len1, const unsigned char *s2, int len2, int nbchunks,
              char **names, const int *sizes, const int *starts, feature *f);
void AssembleSelfReverse(const unsigned char *rev, const unsigned char *fwd, int len, feature *f);
void AssembleSelf(const unsigned char *s, int len, feature *f);
void ShowProgress(long position, long total, feature *f);

// ---------------------------------------------------------------------------
// Index of the second set: every pattern's windows of a whole set, built once
// a run, so that a pass meets the set through its own keys instead of
// scanning it. Read-only once built; the passes share it.

struct SetIndex;
const SetIndex *CreateSetIndex(const unsigned char *codes, int size, int nbchunks, const int *sizes,
                               const int *starts);
void DeleteSetIndex(const SetIndex *index);
// The processor time CreateSetIndex took, in cpu_ticks, over every thread.
uint64_t SetIndexTicks(const SetIndex *index);
// The starts of the windows of pattern k filed under `key` (2^bitweight
// keys), increasing, and their count.
const int *SetIndexWindows(const SetIndex *index, int k, uint64_t key, int *count);
// Whether CreateSetIndex may index each pattern on all threads at once, when
// there are more threads than patterns; cleared only by the tests that hold
// the two ways against each other.
inline bool index_team_threads = true;
// Whether `index` was built over this set with the patterns in use.
bool SetIndexCovers(const SetIndex *index, const unsigned char *codes, int size, int nbchunks, const int *starts);
// Whether a run of `passes` passes over `records` first-file records (of
// `first_size` bases in all) against a second set of `second_size` bases
// is cheaper with the index.
bool SetIndexPays(long passes, long records, long second_size, long first_size);
// The pass of Assemble through the index: the same hits, in the same order,
// to the same hit handling and checkpoints. The set is taken in stretches of
// at most `held_hits` hits (16 bytes each while they are sorted), unless a
// block of 4096 positions alone holds more. A pass whose largest block holds
// more than `block_hits` (a light seed against a long record) takes nothing
// and returns false, its counters as they were: the scan, which holds no
// hits, runs it instead.
inline constexpr size_t SET_INDEX_HELD_HITS = size_t{1} << 18;
inline constexpr size_t SET_INDEX_BLOCK_HITS = size_t{1} << 22;
bool AssembleIndexed(const SetIndex *index, const unsigned char *s1, int len1, feature *f,
                     size_t held_hits = SET_INDEX_HELD_HITS, size_t block_hits = SET_INDEX_BLOCK_HITS);
void initialise_deltashift();
