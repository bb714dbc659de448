// Chaining of seed hits along diagonals: the diagonal tables of a scan and
// the handling of one hit. Shared by the three scanners (and the tests, which
// place hits by hand).
#pragma once

#include <cstdint>

#include "core/feature.h"
#include "core/params.h"
#include "seeds/seeds.h"

// Diagonals listed for the cheap reset between scanned records; more than
// this and the tables are cleared whole.
inline constexpr int USED_DIAGONALS = 65535;
// Entries per bound of the `recent` table: 1 << RECENT_SHIFT.
inline constexpr int RECENT_SHIFT = 5;

enum ScanKind { SCAN_SET, SCAN_SELF_REVERSE, SCAN_SELF };

// The tuples the diagonals hold. Few diagonals hold one at a time, against
// an entry of the table for every diagonal of the record: for a long record
// a table of pointers beside it would take twice its bytes, so they are kept
// in a small hash of their own, by entry (a short record keeps the table,
// which costs less to read). A tuple is looked up only through a position of
// its diagonal at or after pos - rho of the hit (ChainHit), and the hits of
// a record come in increasing pos: a slot whose position has fallen behind
// that is never read again and goes when the hash is made anew. Each slot
// keeps its entry's position with it (every write of a position to an entry
// that holds a tuple passes here), so that making the hash anew reads no
// entry of the large table.
struct TupleSlot {
  tuple *held;
  unsigned entry;  // the entry of its diagonal plus one, 0 for a free slot
  int position;    // the entry's position
};
struct TupleSlots {
  tuple **table;  // per entry, for a table of at most TUPLE_TABLE_ENTRIES; otherwise none
  TupleSlot *slot;
  int mask;   // slots - 1 (0: none yet)
  int count;  // slots in use
};

struct HitContext {
  ScanKind kind;
  // The scanned record is the indexed one (a self scan, or the query record
  // met among the others of its own file): a lone record's rules apply.
  bool own_record;
  feature *f;
  const unsigned char *s1;  // indexed sequence
  int len1;
  const unsigned char *s2;  // scanned record
  int len2;
  int L;                    // diagonal offset
  int mask;                 // D: diagonal d lives in entry d & D
  int *lastpos;             // last_tuple_pos_with_diag, read through LastPos
  TupleSlots tuples;        // the tuple of an entry that holds one, read through LastTuple
  int *recent;              // per block of entries: no lower than any of their positions
  int *used;                // last_chunk_diag_used (SCAN_SET only)
  int nused;
};

// An entry of lastpos holds the last position p recorded on its diagonal and
// whether the tuple slots hold a tuple for it: p without one, ~p with one, 0
// for no position (positions are window ends, never 0). Nearly every hit
// records its position and empties its diagonal's tuple: with both in one
// word that is one store into one line, and the tuple is looked up only for
// a hit that chains.
inline int LastPos(const HitContext *c, int d) {
  const int e = c->lastpos[d & c->mask];
  return e ^ (e >> 31);
}
inline unsigned TupleSlotOf(unsigned entry, int mask) { return (entry * 0x9E3779B1u) & static_cast<unsigned>(mask); }
// The slot of entry i, or the free one where it would go.
inline TupleSlot *FindTupleSlot(const TupleSlots &s, int i) {
  const unsigned want = static_cast<unsigned>(i) + 1;
  unsigned at = TupleSlotOf(want, s.mask);
  while (s.slot[at].entry != 0 && s.slot[at].entry != want) at = (at + 1) & static_cast<unsigned>(s.mask);
  return &s.slot[at];
}
inline constexpr size_t TUPLE_TABLE_ENTRIES = size_t{1} << 20;
// Set by the tests (QUON_TUPLE_SLOTS in the environment, SetKeyIndexWay):
// every record keeps its tuples in slots, as a long one does.
inline bool tuple_slots_always = false;
inline tuple *LastTuple(const HitContext *c, int d) {
  const int i = d & c->mask;
  if (c->lastpos[i] >= 0) return nullptr;
  if (c->tuples.table) return c->tuples.table[i];
  const TupleSlot *slot = FindTupleSlot(c->tuples, i);
  return slot->entry ? slot->held : nullptr;
}
// Makes room when half the slots are in use: the slots of positions before
// `floor` are dropped, and the hash grows while it stays more than a
// quarter full.
void MakeTupleRoom(HitContext *c, int floor);
// Gives entry of d the tuple t (none: empties it), for a hit at `pos`.
inline void SetLastTuple(HitContext *c, int d, tuple *t, int pos) {
  const int i = d & c->mask;
  int &e = c->lastpos[i];
  if (t && c->tuples.table) {
    c->tuples.table[i] = t;
  } else if (t) {
    TupleSlots &s = c->tuples;
    if (2 * (s.count + 1) > s.mask + 1) MakeTupleRoom(c, pos - gv.gv_rho);
    TupleSlot *slot = FindTupleSlot(s, i);
    if (slot->entry == 0) ++s.count;
    *slot = TupleSlot{t, static_cast<unsigned>(i) + 1, e ^ (e >> 31)};
  }
  if ((e < 0) != (t != nullptr)) e = ~e;
}

// Every write to a position goes through these, so that `recent` bounds the
// entries of its block from above. SetLastPos keeps the entry's tuple;
// SetLonePos empties it.
inline void raise_recent(HitContext *c, int i, int end) {
  int &r = c->recent[i >> RECENT_SHIFT];
  r = end > r ? end : r;
}
inline void SetLastPos(HitContext *c, int d, int end) {
  const int i = d & c->mask;
  int &e = c->lastpos[i];
  if (e < 0) {
    e = ~end;
    if (!c->tuples.table) FindTupleSlot(c->tuples, i)->position = end;
  } else {
    e = end;
  }
  raise_recent(c, i, end);
}
inline void SetLonePos(HitContext *c, int d, int end) {
  const int i = d & c->mask;
  c->lastpos[i] = end;
  raise_recent(c, i, end);
}

inline void NoteUsed(HitContext *c, int S) {
  if (c->used && c->nused <= USED_DIAGONALS - 1) c->used[c->nused++] = S;
}

// The diagonals [lo, hi] on which a window ending at `off` (starting at
// `pos`) can lie.
struct DiagonalRange {
  int lo;
  int hi;
};
inline DiagonalRange WindowDiagonals(ScanKind kind, int L, int off, int pos) {
  return kind == SCAN_SELF ? DiagonalRange{0, pos} : DiagonalRange{off, L + pos};
}

// Whether the candidates of a hit on diagonal S are the plain run
// S - delta .. S + delta: all within the window's diagonals, and in
// consecutive table entries. Such a hit can be settled by one pass over the
// run instead of the search in shift order.
inline bool PlainCandidates(const HitContext *c, int S, int delta, DiagonalRange r) {
  const int below = S - delta, above = S + delta;
  return below >= r.lo && above <= r.hi && (below & c->mask) + 2 * delta == (above & c->mask);
}

// Diagonal tables kept from one scan to the next, clean between scans.
struct DiagonalTables {
  int mask;
  int *lastpos;
  TupleSlots tuples;
  int *recent;
  int *used;
};

// Gives the scan `c` (for an indexed sequence of length len1) the kept tables
// when they have the size it needs, or new ones in their place.
void BorrowDiagonalTables(HitContext *c, DiagonalTables *kept, int len1);
// Takes the tables back, cleared of what the scan wrote.
void ReturnDiagonalTables(HitContext *c, DiagonalTables *kept);
void FreeDiagonalTables(DiagonalTables *kept);
// The bytes of kept tables, and of the tables of a scan of an indexed
// sequence of len1 bases.
size_t DiagonalTablesBytes(const DiagonalTables *kept);
size_t DiagonalTableBytes(int len1);
// The diagonal tables the strand of `f` keeps (in its ScanWorkspace).
DiagonalTables *KeptDiagonalTables(feature *f);

// The buffers of a pass through the index of the second set, kept in the
// ScanWorkspace too so that a pass allocates nothing once they are large
// enough (see setindex.cpp).
struct SetPassBuffers;
SetPassBuffers **KeptSetPassBuffers(feature *f);
void FreeSetPassBuffers(SetPassBuffers *b);
// The bytes kept buffers hold; and the most a pass over a record that meets
// `keys` keys (over every pattern) leaves in empty ones, its hits as the
// stretches bound them.
size_t SetPassBuffersBytes(const SetPassBuffers *b);
size_t SetPassBytes(size_t keys);

// Allocates the two diagonal tables (and the list of used diagonals for
// SCAN_SET) for an indexed sequence of length len1, all entries empty.
void CreateDiagonalTables(HitContext *c, int len1);
// Empties the tables between two scanned records.
void ResetDiagonalTables(HitContext *c);
void DeleteDiagonalTables(HitContext *c);

// The hit of the window ending at R on the indexed sequence and at off on
// the scanned record (window start pos, span s).
void ChainHit(HitContext *c, int R, int off, int pos, int s);

// The earliest end a hit ending at off may chain to: rho bases before it,
// and never the 0 of an entry without a position. In the first rho bases of
// a record off - rho is not above 0, and every hit there would otherwise
// take the ordered search over its candidates: a set of short records had
// nearly all of its hits there.
inline int ChainFloor(int off, int rho) { return off - rho > 1 ? off - rho : 1; }

// The lone-hit rule: a hit on diagonal S ending at off chains to nothing
// when none of its candidate entries S - delta .. S + delta holds an end at
// or after ChainFloor(off, rho). Every scan settles most of its hits by the
// bounds of the blocks of entries (`recent`, each above every entry of its
// block): this is the one reading of them. A run narrower than a block lies within
// the blocks of its two ends, even where it wraps around the end of the
// table; a wider one, which must be plain (PlainCandidates), spans every
// block between them. ChainHit reads the entries themselves when the bounds
// do not settle a hit.
inline int CandidateBound(const int *recent, int D, int delta, int S, bool narrow) {
  const int b0 = ((S - delta) & D) >> RECENT_SHIFT, b1 = ((S + delta) & D) >> RECENT_SHIFT;
  // both bounds are read whether or not they differ: cheaper than the branch
  int latest = recent[b0] > recent[b1] ? recent[b0] : recent[b1];
  if (!narrow)
    for (int b = b0 + 1; b < b1; ++b) latest = recent[b] > latest ? recent[b] : latest;
  return latest;
}

// Nearly every hit finds no recent hit on its diagonal or the ones around it,
// and only leaves its position behind. Those are settled here, inline in the
// scan and with the parameters held by the caller; whatever may chain goes
// to ChainHit, which decides it again from the start.
template <ScanKind kind>
inline void QuickHit(HitContext *c, int R, int off, int pos, int s, int rho, int delta, bool lone_hits_tested) {
  const int S = c->L + off - R;
  if (lone_hits_tested || !PlainCandidates(c, S, delta, WindowDiagonals(kind, c->L, off, pos))) {
    ChainHit(c, R, off, pos, s);
    return;
  }
  if (CandidateBound(c->recent, c->mask, delta, S, 2 * delta < (1 << RECENT_SHIFT)) >= ChainFloor(off, rho)) {
    ChainHit(c, R, off, pos, s);
    return;
  }
  SetLonePos(c, S, off);
  NoteUsed(c, S);
  ++c->f->nb_single_hit;
}

// Whether stored position R pairs with the window ending at off: the self
// comparisons meet every pair of windows once, the later one scanned.
template <ScanKind kind>
inline bool PairsWith(int R, int off, int L, int T) {
  if (kind == SCAN_SELF) return R < off - T;
  if (kind == SCAN_SELF_REVERSE) return R < L - off;
  return true;
}

// A hit on S ending at off whose candidate entries S - delta .. S + delta
// (within the two blocks of S - delta and S + delta, when 2 * delta is less
// than a block) all end before `floor` can chain to nothing: it is recorded
// alone, as ChainHit would record it, and true is returned. False, with
// nothing changed, when ChainHit must look at the entries. The caller keeps
// the count of used diagonals in a local, so that the stores here cannot
// make it read the context again.
inline bool SettleLoneHit(int *lastpos, int *recent, int D, int delta, int S, int off, int floor, int *used,
                          int &nused) {
  if (__builtin_expect(CandidateBound(recent, D, delta, S, true) >= floor, 0)) return false;
  const int i = S & D;
  lastpos[i] = off;
  int &r = recent[i >> RECENT_SHIFT];
  r = off > r ? off : r;
  if (used && nused <= USED_DIAGONALS - 1) used[nused++] = S;
  return true;
}

// Hits of a window whose diagonal entries WindowHits fetches ahead. A hit
// that settles alone takes a few nanoseconds, its entry's fetch a hundred:
// a window of a frequent key (a genome rich in G and C has many) walks a
// long run of hits, and 8 ahead left part of each fetch waiting. 16 was
// quickest on E. coli and on a 57 % GC pair alike (24 and 32 lost again).
inline constexpr int PREFETCH_HITS = 16;

// The hits of one window of the scan (ending at off, starting at pos, span
// s) with the stored positions run .. stop, in their order, up to the first
// that does not pair with it. Each is handled as QuickHit would, but with
// the tables and counts held in registers across the run: stores into the
// tables could otherwise alias every field of the context, and the compiler
// would read them all again for each hit. The last hits' diagonal entries
// are fetched here, PREFETCH_HITS ahead; the first ones are the caller's.
template <ScanKind pairing>
inline void WindowHits(HitContext *c, const int *run, const int *stop, int off, int pos, int s, int T, int rho,
                       int delta, bool lone_hits_tested) {
  const int L = c->L, D = c->mask;
  {
    const int *end = run;
    while (end < stop && PairsWith<pairing>(*end, off, L, T)) ++end;
    stop = end;
  }
  if (lone_hits_tested) {
    // every hit may start a chain of its own: the single-hit test decides
    for (; run < stop; ++run) ChainHit(c, *run, off, pos, s);
    return;
  }
  // The candidates of a hit on S lie in entries S - delta .. S + delta, taken
  // around the end of the table, and only clamped into the window's
  // diagonals: within two blocks, whose bounds settle the hit when neither
  // reaches the floor. Wider candidate runs all go to ChainHit.
  int *const lastpos = c->lastpos;
  int *const recent = c->recent;
  const int LO = L + off;
  const int floor = 2 * delta < (1 << RECENT_SHIFT) ? ChainFloor(off, rho) : INT32_MIN;
  const int64_t count = stop - run;
  int64_t slow = 0;
  int *const used = c->used;
  int nused = c->nused;
  while (run < stop) {
    for (; run < stop; ++run) {
      const int R = *run;
      {
        const int *ahead = run + PREFETCH_HITS < stop ? run + PREFETCH_HITS : stop - 1;
        const int A = LO - *ahead;
        __builtin_prefetch(recent + (((A - delta) & D) >> RECENT_SHIFT), 1);
        __builtin_prefetch(lastpos + (A & D), 1);
      }
      if (!SettleLoneHit(lastpos, recent, D, delta, LO - R, off, floor, used, nused)) break;
    }
    if (run == stop) break;
    c->nused = nused;
    ChainHit(c, *run, off, pos, s);
    nused = c->nused;
    ++slow;
    ++run;
  }
  c->nused = nused;
  c->f->nb_single_hit += count - slow;
}

// The chain of tuple lists of a scan for `f`: its head, and the pool of f
// (kept from scan to scan) that the hits of this thread take tuples and lists
// from until the chain is closed. Every list must have been handed on by then.
void OpenTupleChain(feature *f);
void CloseTupleChain(feature *f);
// Forgets every list of the chain, unaligned and not given back: a scan
// told to stop (feature::chain) leaves its chain so, and its pool must be
// deleted once the lists handed on before have come back.
void DropTupleChain(feature *f);
