// The strand work record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/feature.h"
#include "run/process.h"
#include "run/records.h"

// Sets up the work record of a strand, sums its times and counters, and decides when its messages
// reach their stream. While a record's log is null, StrandPrint and StrandWarning write at once.
// Once a log is attached, they add formatted lines to it in call order, and WritePassLog later
// replays them or DeletePassLog drops them. A pass run on a worker thread can thus have its output
// appear in its serial place, or not at all.
void initialise_aligment(int length, feature *f) {
  f->buffer01 = quon_alloc<int>(static_cast<size_t>(length) + 1, "feature->buffer01", "initialise_aligment");
}

void CreateCountMA(feature *f) { f->MAcount = quon_alloc_zero<int>(SCORE_RANGES, "f->MAcount", "CreateCountMA"); }

void InitFeature(feature **slot) {
  feature *f = quon_alloc_zero<feature>(1, "feature", "InitFeature");
  f->dots_printed = 1;
  initialise_aligment(ALIGNMENT_BUFFER_SIZE, f);
  CreateCountMA(f);
  f->triplets_joint = int_directtable(64, 64);
  *slot = f;
}

// Charges the time since last_clock and moves the mark, so consecutive calls split the time
// without gap or overlap: a mark of 100 and a clock of 130 add 30. cpu_ticks reads the calling
// thread's own clock, so the mark must come from the same thread.
void AccountTime(feature *f, uint64_t *accumulator) {
  uint64_t now = cpu_ticks();
  *accumulator += now - f->last_clock;
  f->last_clock = now;
}

// Leaves MAcount, last_clock and the log alone; a caller reusing the record for another pass sets
// the score counts itself.
void ClearStrandCounters(feature *f) {
  f->time_preproc = f->time_hits = f->time_align = f->time_postproc = 0;
  f->nb_keys_removed = f->nb_single_hit = f->nb_single_hit_tests = f->nb_single_hit_ext = 0;
  f->nb_align_tested = f->nb_chains_built = f->nb_align_detected = 0;
  f->nb_grouping_tests = f->nb_align_postpros = f->nb_align_linked = 0;
}

// Kept apart from the counters because a pass that is run again still spent its time, while its
// counts are dropped.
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
// Messages kept back while a pass runs beside others. Plain allocations, so
// that running out of memory here ends the run with its message like
// everywhere else.

struct PassLogLine {
  PassLogLine *next;
  FILE *stream;
  bool warning;  // starts on a line of its own, as every warning does
  // Shares the node's allocation, so a single free releases both.
  char text[];
};

struct PassLog {
  PassLogLine *head;
  PassLogLine *tail;
};

PassLog *CreatePassLog() { return quon_alloc_zero<PassLog>(1, "log", "CreatePassLog"); }

void DeletePassLog(PassLog *log) {
  if (!log) return;
  for (PassLogLine *line = log->head; line;) {
    PassLogLine *next = line->next;
    free(line);
    line = next;
  }
  free(log);
}

// Splices the whole list without copying and frees the emptied `from`, which must not be used
// afterwards. Unlike deleting or writing, this needs both logs to be non-null.
void AppendPassLog(PassLog *to, PassLog *from) {
  if (from->head) {
    if (to->tail)
      to->tail->next = from->head;
    else
      to->head = from->head;
    to->tail = from->tail;
  }
  free(from);
}

void WritePassLog(PassLog *log) {
  if (!log) return;
  for (PassLogLine *line = log->head; line; line = line->next) {
    if (line->warning) quon_start_line();
    fputs(line->text, line->stream);
  }
  // Lines may have gone to different streams, so all are flushed.
  if (log->head) fflush(nullptr);
  DeletePassLog(log);
}

namespace {

// Formats into a new line of the log, `prefix` and `suffix` around the text.
void log_line(PassLog *log, FILE *stream, bool warning, const char *prefix, const char *suffix, const char *format,
              va_list args) {
  // The measuring call uses up `args`; the second formatting needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  const size_t length = strlen(prefix) + static_cast<size_t>(n > 0 ? n : 0) + strlen(suffix);
  // A warning "abc" takes 13 + 3 + 3 characters, plus one byte for the terminator.
  PassLogLine *line = static_cast<PassLogLine *>(quon_malloc(sizeof(PassLogLine) + length + 1, "log", "StrandPrint"));
  line->next = nullptr;
  line->stream = stream;
  line->warning = warning;
  char *at = line->text;
  at = stpcpy(at, prefix);
  if (n > 0) vsnprintf(at, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  strcpy(at + (n > 0 ? n : 0), suffix);
  if (log->tail)
    log->tail->next = line;
  else
    log->head = line;
  log->tail = line;
}

}  // namespace

void StrandPrint(feature *f, FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (f->log)
    log_line(f->log, stream, false, "", "", format, args);
  else
    vfprintf(stream, format, args);
  va_end(args);
}

void StrandWarning(feature *f, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (f->log) {
    log_line(f->log, stderr, true, "* Warning : \"", "\" \n", format, args);
  } else {
    char small[256];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    // At most 255 characters fit beside the terminator; a longer text is formatted again from the
    // copy.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
      // The text is already formatted, so a percent sign in it must not be read as a directive.
      quon_warning("%s", small);
    } else {
      char *text = static_cast<char *>(quon_malloc(static_cast<size_t>(n > 0 ? n : 0) + 1, "warning", "quon_warning"));
      vsnprintf(text, static_cast<size_t>(n > 0 ? n : 0) + 1, format, again);
      quon_warning("%s", text);
      free(text);
    }
    va_end(again);
  }
  va_end(args);
}
