// The two kernels of a bridge between tuples, for BridgeTuples and for the
// tests that hold them against each other: the serial banded walk, which
// takes every bridge, and the walk in AVX2 registers, which takes the common
// ones on x86-64 processors that have the instructions.
#pragma once

#include "align/align.h"

// Serial banded walk of a bridge from (p1, p2) to (p1 + len1, p2 + len2) over
// the diagonals [lo, hi] (which hold 0 and len2 - len1), with the floor
// `floor`, in the strand record's buffer01. Returns the end cell's score,
// `floor` when the band collapsed, MINUS_INFINITY when the end diagonal was
// trimmed. With `settle`, a walk whose end diagonal has been trimmed stops
// there and returns MINUS_INFINITY: its result could only have been `floor`
// or MINUS_INFINITY, and a caller that only asks whether the bridge beats a
// bar of at least `floor` gets the same answer from either.
int SerialBridge(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                 int len2, int lo, int hi, int floor, feature *f, bool settle = false);

// The substitution matrix as bytes, for the register walks: row[x] holds
// the scores of s1 code x against every s2 code, column[y] those of every s1
// code against s2 code y, each as codes 0..15 then 16..31. An entry beyond a
// byte is stored saturated, and the largest magnitudes say whether a walk may
// use them: over the codes below 16 (a stretch pair without lowercase) and
// over every code, INT_MAX when some entry there does not fit a byte.
struct ScoreBytes {
  alignas(32) signed char row[32][32];
  alignas(32) signed char column[32][32];
  int largest_low;
  int largest;
  // The four plain bases' scores, index 4x + y, when they all fit a byte,
  // and the largest of them.
  alignas(16) signed char plain[16];
  bool plain_fits;
  int plain_largest;
};
void MakeScoreBytes(int *const *matrix, ScoreBytes *bytes);

// Widest side of the band, in diagonals, that the registers hold.
inline constexpr int VECTOR_BRIDGE_SIDE = 64;
// Bound on the magnitude of every real value, below which the register walk
// keeps its fill values out of every maximum and its sums clear of overflow.
inline constexpr long VECTOR_BRIDGE_REACH = 1L << 23;

// Whether this processor runs the register walk.
bool VectorBridgeSupported();
// Whether the register walk gives the serial walk's result for this bridge:
// no cell pairs a base with itself, the band fits in the registers, the
// values stay within VECTOR_BRIDGE_REACH and the matrix is one block.
bool VectorBridgeTakes(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2,
                       int p2, int len2, int lo, int hi);

// Whether ExtendRight and ExtendLeft may run in registers; cleared only by
// the tests that hold them against the serial walk.
inline bool extensions_in_registers = true;
// Whether QuickExtendRight and QuickExtendLeft may walk their side diagonals
// in registers; cleared only by the tests that hold them against the serial
// walk.
inline bool quick_sides_in_registers = true;
// Whether they may walk diagonal 0 in registers; cleared only by the same
// tests.
inline bool quick_main_in_registers = true;
// Largest |best| and |X| the register walk of the side diagonals takes: its
// 16-bit lanes then hold every sum that decides anything (quick_avx2.cpp).
inline constexpr int QUICK_SIDES_LANE_LIMIT = 32000;
// Largest gap charge it takes, so that its start values stay 32-bit sums.
inline constexpr int QUICK_SIDES_COST_LIMIT = 1 << 20;

#if defined(__x86_64__)
// The side diagonals of a quick estimate (1, -1, 2, -2, ... delta, -delta)
// walked at once from index k0 with the best score top found on diagonal
// e. a and c are the s1 and s2 positions of index 0 on diagonal 0 (the
// bases just before the start for the left walk, which reads a[-k] and
// c[-t - k]; the right walk reads a[k] and c[t + k]). True when none of them
// beats top before falling below -X or reaching index limit: the serial
// walk over them would then change nothing. False when one might, or the
// registers cannot take the case; the serial walk decides.
bool VectorQuickSides(const Scoring &scoring, const unsigned char *a, const unsigned char *c, bool left, int delta,
                      int k0, int limit, int top, int e, int X);

// Diagonal 0 of a quick estimate (a and c as above), sixteen cells at a
// time from index k while they lie below `limit` and hold plain bases: *sum,
// *top and *last_k (the index of the last improvement) move as the serial
// walk moves them. Returns the index reached. *ended tells that the sum fell
// below -X at that index, where the serial walk breaks off; otherwise the
// serial walk goes on from there.
int VectorQuickMain(const Scoring &scoring, const unsigned char *a, const unsigned char *c, bool left, int k,
                    int limit, int X, int *sum, int *top, int *last_k, bool *ended);

// The register walk, in 8-bit lanes, of the gapped extension ExtendRight
// (left false) or ExtendLeft (left true) runs from (p1, p2) over the band
// [-D, D] with the floor `floor`: true, with *best and the positions set as
// the serial walk sets them, when it takes the extension. False when it
// cannot (a band or stretch too wide, scores beyond the bytes), leaving
// everything alone. The caller keeps the extensions in which a cell would
// pair a base with itself.
bool VectorExtend(const Scoring &scoring, const unsigned char *s1, int p1, int len1, const unsigned char *s2, int p2,
                  int len2, bool left, int D, int floor, int *best, int *pos1, int *pos2);

// The register walk of a bridge over a1[0 .. len1) and a2[0 .. len2), with
// the serial walk's arguments and results. Only for bridges that
// VectorBridgeTakes, on a processor that VectorBridgeSupported. It runs in
// 8-bit lanes where VectorBridge8 takes the bridge, else in 16-bit lanes
// where VectorBridge16 does, in 32-bit lanes (VectorBridge32) otherwise.
int VectorBridge(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                 int lo, int hi, int floor, bool settle = false);
// The walk in 32-bit lanes.
int VectorBridge32(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                   int lo, int hi, int floor, bool settle = false);
// The walk in 16-bit lanes: true, with the result in *score, when it takes
// the bridge: no side of the band wider than 15 diagonals, the floor within
// 30000 of 0, and every path of the band, from the costs and the matrix
// entries the walk meets, within 30000 of 0 (the walk checks the entries as
// it meets them, so it may give up midway). False, with *score of no
// meaning, otherwise.
bool VectorBridge16(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                    int lo, int hi, int floor, bool settle, int *score);
// The walk in 8-bit lanes, with VectorBridge16's arguments and results:
// true when it takes the bridge, the side of the band being at most 15
// diagonals, the gap costs between -128 and 0 (the extension from -8) and
// the entries bytes, and every value of the band staying within a byte's
// reach of a bias chosen from the floor for the whole walk (it checks as it
// goes, and gives up as soon as one does not).
bool VectorBridge8(const Scoring &scoring, const unsigned char *s1, int len1, const unsigned char *s2, int len2,
                   int lo, int hi, int floor, bool settle, int *score);
// The bias of the 8-bit walk puts the floor at this value of the byte, or
// is this lowest one when the floor lies further down: a value v is kept as
// v - max(floor - VECTOR_BRIDGE8_FLOOR_AT, VECTOR_BRIDGE8_LOWEST_BIAS), and
// taken while that lies within -127 .. 126 (it is lowered further only for
// gap costs whose shifted forms would otherwise pass the real terms of the
// first layer).
inline constexpr int VECTOR_BRIDGE8_FLOOR_AT = -73;
inline constexpr int VECTOR_BRIDGE8_LOWEST_BIAS = -40;
#endif
