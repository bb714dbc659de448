// Chaining of seed hits along diagonals: the diagonal tables of a scan and
// the handling of one hit. Shared by the three scanners (and the tests, which
// place hits by hand).
#pragma once

#include "run/run.h"
#include "seeds/seeds.h"

// Diagonals listed for the cheap reset between scanned records; more than
// this and the tables are cleared whole.
inline constexpr int USED_DIAGONALS = 65535;

enum ScanKind { SCAN_SET, SCAN_SELF_REVERSE, SCAN_SELF };

struct HitContext {
  ScanKind kind;
  feature *f;
  const unsigned char *s1;  // indexed sequence
  int len1;
  const unsigned char *s2;  // scanned record
  int len2;
  int L;                    // diagonal offset
  int mask;                 // D: diagonal d lives in entry d & D
  int *lastpos;             // last_tuple_pos_with_diag
  tuple **lastptr;          // last_tuple_ptr_with_diag
  int *used;                // last_chunk_diag_used (SCAN_SET only)
  int nused;
};

// Allocates the two diagonal tables (and the list of used diagonals for
// SCAN_SET) for an indexed sequence of length len1, all entries empty.
void CreateDiagonalTables(HitContext *c, int len1);
// Empties the tables between two scanned records.
void ResetDiagonalTables(HitContext *c);
void DeleteDiagonalTables(HitContext *c);

// The hit of the window ending at R on the indexed sequence and at off on
// the scanned record (window start pos, span s).
void ChainHit(HitContext *c, int R, int off, int pos, int s);
