// Seeds and hits: seed patterns and keys, the seed index of a query record,
// the scanners that find and chain hits (the tuples they make are tuples/).
#pragma once

#include <cstddef>

#include "tuples/tuples.h"

struct feature;
struct MA;


// ---------------------------------------------------------------------------
// Seed patterns (the seed table lives in `gp`).

// Heaviest pattern the index accepts: its key tables take 2^28 entries.
inline constexpr int MAX_SEED_BITWEIGHT = 28;

void InitMotifs();
// Key of the window starting at y under pattern `entry`, or -1 for no key.
int SeedKey(int entry, const unsigned char *codes, int y);
void DisplayMotifs();

// ---------------------------------------------------------------------------
// Seed index.

// The positions of key k are listcompress[first[k]] .. listcompress[first[k]
// + listcompress[first[k] - 1] - 1]: each run is preceded by its length, and
// a key without positions has offset 0, whose length slot holds 0. A reader
// may fetch the element that follows a run before testing the run's end.
struct KeyList {
  int *first;         // 2^bitweight offsets into listcompress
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
// stretches bound them: a block of the set that alone holds more takes more.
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
const int *SetIndexWindows(const SetIndex *index, int k, int key, int *count);
// Whether CreateSetIndex may index each pattern on all threads at once, when
// there are more threads than patterns; cleared only by the tests that hold
// the two ways against each other.
inline bool index_team_threads = true;
// Whether `index` was built over this set with the patterns in use.
bool SetIndexCovers(const SetIndex *index, const unsigned char *codes, int size, int nbchunks, const int *starts);
// Whether a run of `passes` passes over `records` first-file records against
// a second set of `second_size` bases is cheaper with the index.
bool SetIndexPays(long passes, long records, long second_size);
// The pass of Assemble through the index: the same hits, in the same order,
// to the same hit handling and checkpoints. The set is taken in stretches of
// at most `held_hits` hits (16 bytes each while they are sorted), unless a
// block of 4096 positions alone holds more.
inline constexpr size_t SET_INDEX_HELD_HITS = size_t{1} << 18;
void AssembleIndexed(const SetIndex *index, const unsigned char *s1, int len1, feature *f,
                     size_t held_hits = SET_INDEX_HELD_HITS);
void initialise_deltashift();
