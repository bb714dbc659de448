// The strand work record.
#include <cstring>

#include "run/feature.h"
#include "run/process.h"
#include "run/records.h"

void initialise_aligment(int length, feature *f) {
  f->buffer01 = quon_alloc<int>(static_cast<size_t>(length) + 1, "feature->buffer01", "initialise_aligment");
}

void CreateCountMA(feature *f) { f->MAcount = quon_alloc_zero<int>(32, "f->MAcount", "CreateCountMA"); }

void InitFeature(feature **slot) {
  feature *f = quon_alloc_zero<feature>(1, "feature", "InitFeature");
  f->dots_printed = 1;
  initialise_aligment(ALIGNMENT_BUFFER_SIZE, f);
  CreateCountMA(f);
  f->triplets_joint = int_directtable(64, 64);
  *slot = f;
}

void AccountTime(feature *f, uint64_t *accumulator) {
  uint64_t now = cpu_ticks();
  *accumulator += now - f->last_clock;
  f->last_clock = now;
}
