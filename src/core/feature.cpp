// The strand work record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/feature.h"
#include "core/process.h"
#include "core/params.h"

void initialise_aligment(int length, feature *f) {
  // InitFeatureIfRoom asks for the same length + 1 ints, and make_feature accepts either buffer,
  // so the two sizes must stay equal.
  f->buffer01 = quon_alloc<int>(static_cast<size_t>(length) + 1, "feature->buffer01", "initialise_aligment");
}

void CreateCountMA(feature *f) { f->MAcount = quon_alloc_zero<int>(SCORE_RANGES, "f->MAcount", "CreateCountMA"); }

namespace {

// With `buffer` the record's alignment buffer, made already.
void make_feature(feature **slot, int *buffer) {
  // Zeroed memory leaves the list heads, the log, the pipe and the counters null or 0; only what
  // must start otherwise is set below.
  feature *f = quon_alloc_zero<feature>(1, "feature", "InitFeature");
  f->dots_printed = 1;
  f->chain.mark = INT64_MAX;
  if (buffer)
    f->buffer01 = buffer;
  else
    initialise_aligment(ALIGNMENT_BUFFER_SIZE, f);
  CreateCountMA(f);
  CreateJointTable(f);
  *slot = f;
}

}  // namespace

void InitFeature(feature **slot) { make_feature(slot, nullptr); }

bool InitFeatureIfRoom(feature **slot) {
  // Plain malloc, so that a shortage comes back as false. The smaller allocations in make_feature
  // still end the run when they fail.
  int *buffer = static_cast<int *>(malloc((static_cast<size_t>(ALIGNMENT_BUFFER_SIZE) + 1) * sizeof(int)));
  if (!buffer) return false;
  make_feature(slot, buffer);
  return true;
}

void CreateJointTable(feature *f) {
  f->triplets_joint = int_directtable(64, 64);
  // One memset from row 0 covers the whole table, which relies on int_directtable laying its 64
  // rows out in one block.
  memset(f->triplets_joint[0], 0, 64 * 64 * sizeof(int));
  // Room for each of the 4096 cells once. The entries need no clearing, since joint_count tells
  // how many are valid.
  f->joint_cells = quon_alloc<int>(64 * 64, "itable", "int_directtable");
  f->joint_count = 0;
}

namespace {

// Wall time between two reads of the processor time, in ticks.
constexpr uint64_t kReadEvery = CLOCKS_PER_SEC / 4000;

uint64_t *stage_time(feature *f, int stage) {
  // The order here fixes which index of unread_wall belongs to which stage; AccountTime and
  // SettleTime both go through it.
  uint64_t *const times[4] = {&f->time_preproc, &f->time_hits, &f->time_align, &f->time_postproc};
  return times[stage];
}

}  // namespace

void StartTimeAccounting(feature *f) {
  f->last_clock = cpu_ticks();
  f->wall_clock = f->read_wall = wall_ticks();
  for (uint64_t &w : f->unread_wall) w = 0;
}

void SettleTime(feature *f) {
  const uint64_t now = cpu_ticks();
  // Held at 0 when the clock has not passed last_clock, which LeaveTimeOut may have moved ahead;
  // the unsigned difference would wrap otherwise.
  const uint64_t cpu = now > f->last_clock ? now - f->last_clock : 0;
  f->last_clock = now;
  f->read_wall = f->wall_clock;
  uint64_t wall = 0;
  int longest = 0;
  for (int k = 0; k < 4; ++k) {
    wall += f->unread_wall[k];
    if (f->unread_wall[k] > f->unread_wall[longest]) longest = k;
  }
  // With no stage closed since the last read, the time belongs to none, as
  // the time after a pass's last stage does.
  if (wall == 0) return;
  uint64_t given = 0;
  for (int k = 0; k < 4; ++k) {
    // The product of two 64-bit times can exceed 64 bits, hence the 128-bit step. Shares round
    // down: cpu 10 over wall times 1, 1, 1, 0 gives 3, 3, 3, 0, and the 1 left over goes to the
    // longest stage, the first one on a tie, so that the sum stays 10.
    const uint64_t share = static_cast<uint64_t>(static_cast<unsigned __int128>(cpu) * f->unread_wall[k] / wall);
    *stage_time(f, k) += share;
    given += share;
    f->unread_wall[k] = 0;
  }
  *stage_time(f, longest) += cpu - given;
}

void AccountTime(feature *f, uint64_t *accumulator) {
  int stage = 0;
  while (stage < 3 && stage_time(f, stage) != accumulator) ++stage;
  const uint64_t now = wall_ticks();
  // the wall time of the stage; at least a tick, so that a stage closed at
  // once still takes its share when nothing else ran
  f->unread_wall[stage] += now > f->wall_clock ? now - f->wall_clock : 1;
  f->wall_clock = now;
  // wall_clock must be moved before this call, since SettleTime takes it as the new read_wall.
  // With the POSIX CLOCKS_PER_SEC of 1000000 the limit is 250 ticks.
  if (now - f->read_wall >= kReadEvery) SettleTime(f);
}

// Moving the starting points forward makes the next differences smaller by the same amounts.
// read_wall stays, so the time left out still counts towards the next read.
void LeaveTimeOut(feature *f, uint64_t cpu, uint64_t wall) {
  f->last_clock += cpu;
  f->wall_clock += wall;
}

// A counter added to the record has to be added here and in AddStrandCounters too. The clocks are
// left alone; StartTimeAccounting sets them.
void ClearStrandCounters(feature *f) {
  f->time_preproc = f->time_hits = f->time_align = f->time_postproc = 0;
  for (uint64_t &w : f->unread_wall) w = 0;
  f->nb_keys_removed = f->nb_single_hit = f->nb_single_hit_tests = f->nb_single_hit_ext = 0;
  f->nb_align_tested = f->nb_chains_built = f->nb_align_detected = 0;
  f->nb_grouping_tests = f->nb_align_postpros = f->nb_align_linked = 0;
}

// Wall time still in unread_wall is not carried over, so SettleTime has to run on `from` first.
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
  char text[];
};

// Both pointers are null in an empty log; otherwise tail is the last line, so appending needs no
// walk.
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

void AppendPassLog(PassLog *to, PassLog *from) {
  if (from->head) {
    if (to->tail)
      to->tail->next = from->head;
    else
      to->head = from->head;
    to->tail = from->tail;
  }
  // Only the shell goes: the lines now belong to `to`.
  free(from);
}

void WritePassLog(PassLog *log) {
  if (!log) return;
  for (PassLogLine *line = log->head; line; line = line->next) {
    if (line->warning) quon_start_line();
    fputs(line->text, line->stream);
  }
  // A null argument flushes every open output stream, whichever ones the lines went to.
  if (log->head) fflush(nullptr);
  DeletePassLog(log);
}

namespace {

// Formats into a new line of the log, `prefix` and `suffix` around the text.
void log_line(PassLog *log, FILE *stream, bool warning, const char *prefix, const char *suffix, const char *format,
              va_list args) {
  va_list again;
  // The measuring call below uses up args, so the real formatting needs its own copy.
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  const size_t length = strlen(prefix) + static_cast<size_t>(n > 0 ? n : 0) + strlen(suffix);
  // Line and text share one block, so a single free releases both. A warning "low" takes 13 + 3 +
  // 3 characters and the final null.
  PassLogLine *line = static_cast<PassLogLine *>(quon_malloc(sizeof(PassLogLine) + length + 1, "log", "StrandPrint"));
  line->next = nullptr;
  line->stream = stream;
  line->warning = warning;
  char *at = line->text;
  at = stpcpy(at, prefix);
  if (n > 0) vsnprintf(at, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  // Starts on the null that vsnprintf wrote. After a formatting error the line holds just prefix
  // and suffix.
  strcpy(at + (n > 0 ? n : 0), suffix);
  if (log->tail)
    log->tail->next = line;
  else
    log->head = line;
  log->tail = line;
}

}  // namespace

namespace {

thread_local PassLog *thread_warning_log = nullptr;

void log_text(PassLog *log, const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_line(log, stderr, true, "* Warning : \"", "\" \n", format, args);
  va_end(args);
}

}  // namespace

void SetThreadWarningLog(PassLog *log) {
  thread_warning_log = log;
  // The keeper stays set when a thread's log is taken away; LogThreadWarning then returns false
  // for that thread.
  if (log) SetWarningKeeper(LogThreadWarning);
}

bool LogThreadWarning(const char *text) {
  if (!thread_warning_log) return false;
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  log_text(thread_warning_log, "%s", text);
  return true;
}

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
    // n leaves out the final null: 255 characters just fit, while 256 would be cut and take the
    // allocated path.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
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
