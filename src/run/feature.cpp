// The strand work record.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

void ClearStrandCounters(feature *f) {
  f->time_preproc = f->time_hits = f->time_align = f->time_postproc = 0;
  f->nb_keys_removed = f->nb_single_hit = f->nb_single_hit_tests = f->nb_single_hit_ext = 0;
  f->nb_align_tested = f->nb_chains_built = f->nb_align_detected = 0;
  f->nb_grouping_tests = f->nb_align_postpros = f->nb_align_linked = 0;
}

void AddStrandTimes(feature *to, const feature *from) {
  to->time_preproc += from->time_preproc;
  to->time_hits += from->time_hits;
  to->time_align += from->time_align;
  to->time_postproc += from->time_postproc;
}

void AddStrandCounters(feature *to, const feature *from) {
  AddStrandTimes(to, from);
  to->nb_keys_removed += from->nb_keys_removed;
  to->nb_single_hit += from->nb_single_hit;
  to->nb_single_hit_tests += from->nb_single_hit_tests;
  to->nb_single_hit_ext += from->nb_single_hit_ext;
  to->nb_align_tested += from->nb_align_tested;
  to->nb_chains_built += from->nb_chains_built;
  to->nb_align_detected += from->nb_align_detected;
  to->nb_grouping_tests += from->nb_grouping_tests;
  to->nb_align_postpros += from->nb_align_postpros;
  to->nb_align_linked += from->nb_align_linked;
}

// ---------------------------------------------------------------------------
// Messages kept back while a pass runs beside others.

struct PassLog {
  std::vector<std::pair<FILE *, std::string>> lines;
};

PassLog *CreatePassLog() { return new PassLog; }

void DeletePassLog(PassLog *log) { delete log; }

void WritePassLog(PassLog *log) {
  if (!log) return;
  for (const auto &[stream, text] : log->lines) fwrite(text.data(), 1, text.size(), stream);
  if (!log->lines.empty()) fflush(nullptr);
  delete log;
}

void StrandPrint(feature *f, FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (!f->log) {
    vfprintf(stream, format, args);
    va_end(args);
    return;
  }
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  f->log->lines.emplace_back(stream, std::move(text));
}

void StrandWarning(feature *f, const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  StrandPrint(f, stderr, "* Warning : \"%s\" \n", text.c_str());
}
