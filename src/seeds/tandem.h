// Hits inside exact tandem arrays, settled a diagonal at a time.
//
// A window of an array of n bases that repeats a unit of p bases meets every
// window of the same phase in every array of the same unit: about n / p
// hits, and the array against itself n * n / p, nearly all of which only
// move the end of a tuple along its diagonal by one base. Inside such a
// pair of arrays the hits run on along each diagonal, the same window of
// the unit meeting the same one at every step, until one of the two
// windows leaves its array. So the scan takes each diagonal's first hit in
// the pair of arrays as it always does, and when the diagonal then holds a
// tuple that ends where its last hit ends, it moves that tuple, the
// diagonal's last position and the hit count on at once to where the run
// ends; the run's later hits are passed over. What the tables then hold
// early changes no decision of any hit in between: every test that reads a
// diagonal's position asks whether it is recent enough, and a diagonal in a
// run is recent throughout; a tuple grows by the distance between two ends,
// so it ends up the same whatever the order. The scan stays in the order of
// its hits for everything else, and its outputs and counters are those of
// the hit-by-hit scan.
#pragma once

#include <cstdint>

#include "seeds/chaining.h"
#include "seeds/seeds.h"
#include "sequence/sequence.h"

// Whether scans settle the runs of hits inside tandem arrays at once;
// cleared by QUON_TANDEM_RUNS=0 in the environment (SetKeyIndexWay), for the
// tests that hold the two ways against each other.
inline bool tandem_runs = true;

struct TandemScan;
struct SetIndex;

// The exact tandem arrays of codes[0 .. len) whose every base may take part
// in a seed; *out is freed by the caller.
int TandemArrays(const unsigned char *codes, int len, PeriodicStretch **out);
// Where the smallest rotation of each array's unit starts, in an array of
// n (freed by the caller; none for none): two units are rotations of each
// other when their smallest rotations are the same.
int *UnitRotations(const unsigned char *codes, const PeriodicStretch *arrays, int n);
// Whether the pass of the indexed sequence s1 should scan the set rather than
// meet it through its index `ix`: the index hands over every hit, and the
// hits among the tandem arrays the two share would cost more than a scan of
// the whole set, which settles them a diagonal at a time. Either way the
// pass finds the same.
bool TandemScanPays(const SetIndex *ix, const unsigned char *s1, int len1);

// The arrays of the indexed sequence of length len1 whose windows the index
// `lists` (one per pattern) holds at every phase, or none when there are
// none or the run's parameters do not allow it (see tandem.cpp).
TandemScan *CreateTandemScan(const unsigned char *s1, int len1, const KeyList *lists);
void DeleteTandemScan(TandemScan *t);
// The arrays of the scanned record s2[0 .. len2), met as the scan begins it.
void StartTandemRecord(TandemScan *t, const unsigned char *s2, int len2);

// Whether arrays of the scanned record meet arrays of the indexed sequence.
bool TandemRecordMeets(const TandemScan *t);
// Whether the window of pattern k starting at pos lies in an array of the
// scanned record that meets arrays of the indexed sequence (pos grows from
// window to window of one record).
bool TandemWindow(TandemScan *t, int pos, int k);
// The hits of such a window (TandemWindow true), as WindowHits would handle
// them, the runs among them settled at once.
template <ScanKind pairing>
void TandemWindowHits(TandemScan *t, HitContext *c, const int *run, const int *stop, int off, int pos, int s, int k,
                      int T, int rho, int delta, bool lone_hits_tested);
