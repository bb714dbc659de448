// The report of the comparison: text for a person (--report) and JSON for a
// pipeline (--report-json), the same figures in the same order.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "compare/compare.h"
#include "core/params.h"
#include "core/version.h"

namespace {

// Renders the figures of one finished comparison as a padded text table or as a JSON document.
// Each form is built by appending to one string, which is returned; both take their percentages
// and means from the same helpers, so the two agree apart from the decimals shown. The text goes
// through row, the JSON through Object, which must be opened after its parent's key and closed
// before the parent writes again. File names and the number of files come from the globals gp and
// gv, so those must be filled in before either report is asked for.
const char kBases[] = "ACGT";

#if defined(__GNUC__) || defined(__clang__)
// Has the compiler check the arguments against the format, which is parameter 2, with the values
// starting at 3.
__attribute__((format(printf, 2, 3)))
#endif
void append(std::string &text, const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, not what it stored: for a text of 600
  // characters n is 600, but line holds 511 and the terminator, so 511 are appended. A negative n,
  // an encoding error, appends nothing.
  if (n > 0) text.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// A whole of zero gives 0 instead of a division by zero, so an empty file reads 0.00% and the JSON
// never gets a NaN, which it can't express.
double percent(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}
double ratio(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}
double identity(const AlignmentFigures &a) { return percent(a.identical, a.columns); }

// ---------------------------------------------------------------------------
// Text: a label, then a column for each file.

constexpr int kLabel = 26, kColumn = 22;

// For example, 3 of 8 gives "3 (37.50%)".
std::string count_and_share(int64_t part, int64_t whole) {
  char text[64];
  snprintf(text, sizeof text, "%lld (%.2f%%)", static_cast<long long>(part), percent(part, whole));
  return text;
}
std::string count_and_bases(int64_t count, int64_t bases) {
  char text[64];
  snprintf(text, sizeof text, "%lld (%lld bp)", static_cast<long long>(count), static_cast<long long>(bases));
  return text;
}
std::string number(int64_t value) { return std::to_string(value); }
std::string real(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", value);
  return text;
}
// The value is already a percentage and is not scaled here: 99.5 gives "99.50%".
std::string share(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.2f%%", value);
  return text;
}

// An empty second leaves the line with one column, for figures that belong to the comparison and
// not to one file. The widths are minimums: a longer value is not cut to its column but pushes the
// rest of the line to the right.
void row(std::string &text, const char *label, const std::string &first, const std::string &second = "") {
  append(text, "%-*s%*s", kLabel, label, kColumn, first.c_str());
  if (!second.empty()) append(text, "%*s", kColumn, second.c_str());
  text += '\n';
}

void alignment_rows(std::string &text, const AlignmentFigures &a) {
  row(text, "alignments", number(a.alignments));
  row(text, "total length", number(a.length[0]), number(a.length[1]));
  row(text, "mean length", real(ratio(a.length[0], a.alignments)), real(ratio(a.length[1], a.alignments)));
  row(text, "identity", share(identity(a)));
}

// The order is that of Uncalled in variants.cpp without kCalled: count_found adds at why - 1, so
// kNotPlain (1) lands at 0, kOverlap (2) at 1 and kEnd (3) at 2. A change of order there must be
// made here and in the keys below too.
const char *const kUncalled[3] = {"N or ambiguity code", "alignments overlap", "alignment ends"};
const char *const kUncalledKeys[3] = {"not_called_ambiguous", "not_called_overlap", "not_called_end"};

void uncalled_rows(std::string &text, const int64_t (&uncalled)[3]) {
  text += "not called\n";
  for (int k = 0; k < 3; ++k) {
    const std::string label = std::string("  ") + kUncalled[k];
    row(text, label.c_str(), number(uncalled[k]));
  }
}

}  // namespace

std::string ReportText(const Comparison &c) {
  std::string t;
  append(t, "quon %s comparison\n", QUON_VERSION);
  // (names of any length, past the room of append's lines)
  t += std::string("first file:  ") + gp.gp_filename[0] + "\n";
  // Unless there are two files, the first one's name stands for both sides.
  t += std::string("second file: ") + (gv.gv_nbfiles == 2 ? gp.gp_filename[1] : gp.gp_filename[0]) + "\n\n";
  append(t, "%-*s%*s%*s\n", kLabel, "", kColumn, "[first]", kColumn, "[second]");
  t += "[Records]\n";
  row(t, "records", number(c.file[0].records), number(c.file[1].records));
  row(t, "aligned", count_and_share(c.file[0].aligned_records, c.file[0].records),
      count_and_share(c.file[1].aligned_records, c.file[1].records));
  // Unaligned figures are not stored but taken as the total less the aligned, so the two rows add
  // up to the total.
  row(t, "unaligned", count_and_share(c.file[0].records - c.file[0].aligned_records, c.file[0].records),
      count_and_share(c.file[1].records - c.file[1].aligned_records, c.file[1].records));
  t += "\n[Bases]\n";
  row(t, "bases", number(c.file[0].bases), number(c.file[1].bases));
  row(t, "aligned", count_and_share(c.file[0].aligned_bases, c.file[0].bases),
      count_and_share(c.file[1].aligned_bases, c.file[1].bases));
  row(t, "unaligned", count_and_share(c.file[0].bases - c.file[0].aligned_bases, c.file[0].bases),
      count_and_share(c.file[1].bases - c.file[1].aligned_bases, c.file[1].bases));
  t += "\n[One-to-one alignments]\n";
  alignment_rows(t, c.one_to_one);
  row(t, "ANI", share(c.ani.ani));
  // Written without row because words follow the number; the count still ends where the first
  // column does.
  append(t, "%-*s%*lld of %lld fragments of %d bp\n", kLabel, "  fragments counted", kColumn,
         static_cast<long long>(c.ani.counted), static_cast<long long>(c.ani.fragments), kAniFragment);
  t += "\n[Many-to-many alignments]\n";
  alignment_rows(t, c.many_to_many);
  t += "\n[Features of the one-to-one alignments]\n";
  const FeatureFigures &f = c.features[0], &g = c.features[1];
  row(t, "breakpoints", number(f.breakpoints), number(g.breakpoints));
  row(t, "relocations", count_and_bases(f.relocations, f.relocated_bases),
      count_and_bases(g.relocations, g.relocated_bases));
  row(t, "translocations", count_and_bases(f.translocations, f.translocated_bases),
      count_and_bases(g.translocations, g.translocated_bases));
  row(t, "inversions", count_and_bases(f.inversions, f.inverted_bases), count_and_bases(g.inversions, g.inverted_bases));
  row(t, "insertions", count_and_bases(f.insertions, f.inserted_bases),
      count_and_bases(g.insertions, g.inserted_bases));
  // SideFeatures counts a tandem as an insertion as well, so this row is a part of the one above
  // and not an addition to it.
  row(t, "  tandem", count_and_bases(f.tandems, f.tandem_bases), count_and_bases(g.tandems, g.tandem_bases));
  // One place can be both a gap and an insertion: with 500 bases between two alignments on this
  // file and 100 on the other, and kSmallIndel no more than 500, it adds 400 inserted bases and
  // 500 gap bases.
  row(t, "gaps", count_and_bases(f.gaps, f.gap_bases), count_and_bases(g.gaps, g.gap_bases));
  t += "\n[First file's records placed]\n";
  const PlacementFigures &p = c.placement;
  row(t, "placed", count_and_bases(p.placed, p.placed_bases));
  row(t, "unplaced", count_and_bases(p.unplaced, p.unplaced_bases));
  row(t, "split", count_and_bases(p.split, p.split_bases));
  const VariantFigures &v = c.variants;
  t += "\n[SNPs]\n";
  row(t, "SNPs", number(v.snps));
  int64_t transitions = 0;
  // With A, C, G, T as 0 to 3, flipping bit 1 pairs A with G (0 and 2) and C with T (1 and 3),
  // which are the transitions. The other eight substitutions are what is left of the SNPs.
  for (int a = 0; a < 4; ++a) transitions += v.substitutions[a][a ^ 2];
  row(t, "transitions", count_and_share(transitions, v.snps));
  row(t, "transversions", count_and_share(v.snps - transitions, v.snps));
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      if (a == b) continue;
      // The first index is the second file's base, as count_found fills the table by
      // [base2][base1], so "A>G" is an A in the second file and a G in the first.
      const char label[] = {' ', ' ', kBases[a], '>', kBases[b], '\0'};
      row(t, label, count_and_share(v.substitutions[a][b], v.snps));
    }
  // These come on top of the SNPs above: count_found returns before the totals when a difference
  // is not called.
  uncalled_rows(t, v.uncalled_snps);
  append(t, "\n[Small indels (under %d bases)]\n", kSmallIndel);
  // An insertion is bases of the first file against gaps in the second. A difference that holds
  // both kinds of gap counts once in this row and once in the next.
  row(t, "insertions", count_and_bases(v.insertions, v.inserted_bases));
  row(t, "deletions", count_and_bases(v.deletions, v.deleted_bases));
  uncalled_rows(t, v.uncalled_indels);
  return t;
}

// ---------------------------------------------------------------------------
// JSON.

namespace {

std::string json_string(const char *s) {
  std::string out = "\"";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*p));
      out += escape;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

// Members of one object, written one a line at a depth.
struct Object {
  // Nested objects share this one string, so what is written last always lands at the end,
  // whichever object writes it.
  std::string &text;
  int depth;
  // Kept by each object for itself, so opening a nested one does not disturb the parent's commas.
  bool first = true;

  Object(std::string &t, int d) : text(t), depth(d) { text += "{"; }
  // The comma goes before a member, not after it, so the last one needs no special case. At depth
  // 1 the name is indented by 4 spaces, and the value must follow at once.
  void key(const char *name) {
    text += first ? "\n" : ",\n";
    first = false;
    text.append(static_cast<size_t>(2 * (depth + 1)), ' ');
    text += json_string(name) + ": ";
  }
  void integer(const char *name, int64_t value) {
    key(name);
    text += std::to_string(value);
  }
  void real(const char *name, double value) {
    key(name);
    append(text, "%.4f", value);
  }
  void string(const char *name, const char *value) {
    key(name);
    text += json_string(value);
  }
  // Has to be called by hand, as there is no destructor to do it. It leaves no newline: the
  // parent's next key or its own close brings that.
  void close() {
    text += "\n";
    text.append(static_cast<size_t>(2 * depth), ' ');
    text += "}";
  }
};

void file_object(Object &o, const char *name, const FileFigures &f, const char *file) {
  o.key(name);
  // The constructor writes the brace, so this must come after the key.
  Object j(o.text, o.depth + 1);
  j.string("file", file);
  j.integer("records", f.records);
  j.integer("aligned_records", f.aligned_records);
  j.real("aligned_records_percent", percent(f.aligned_records, f.records));
  j.integer("unaligned_records", f.records - f.aligned_records);
  j.integer("bases", f.bases);
  j.integer("aligned_bases", f.aligned_bases);
  j.real("aligned_bases_percent", percent(f.aligned_bases, f.bases));
  j.integer("unaligned_bases", f.bases - f.aligned_bases);
  j.close();
}

void alignments_object(Object &o, const char *name, const AlignmentFigures &a) {
  o.key(name);
  Object j(o.text, o.depth + 1);
  j.integer("alignments", a.alignments);
  j.integer("length_first", a.length[0]);
  j.integer("length_second", a.length[1]);
  j.real("mean_length_first", ratio(a.length[0], a.alignments));
  j.real("mean_length_second", ratio(a.length[1], a.alignments));
  j.integer("columns", a.columns);
  j.integer("identical_columns", a.identical);
  j.real("identity", identity(a));
  j.close();
}

void features_object(Object &o, const char *name, const FeatureFigures &f) {
  o.key(name);
  Object j(o.text, o.depth + 1);
  j.integer("breakpoints", f.breakpoints);
  j.integer("relocations", f.relocations);
  j.integer("relocated_bases", f.relocated_bases);
  j.integer("translocations", f.translocations);
  j.integer("translocated_bases", f.translocated_bases);
  j.integer("inversions", f.inversions);
  j.integer("inverted_bases", f.inverted_bases);
  j.integer("insertions", f.insertions);
  j.integer("inserted_bases", f.inserted_bases);
  j.integer("tandem_insertions", f.tandems);
  j.integer("tandem_bases", f.tandem_bases);
  j.integer("gaps", f.gaps);
  j.integer("gap_bases", f.gap_bases);
  j.close();
}

}  // namespace

std::string ReportJson(const Comparison &c) {
  std::string t;
  Object top(t, 0);
  top.string("program", "quon");
  top.string("version", QUON_VERSION);
  file_object(top, "first", c.file[0], gp.gp_filename[0]);
  file_object(top, "second", c.file[1], gv.gv_nbfiles == 2 ? gp.gp_filename[1] : gp.gp_filename[0]);
  alignments_object(top, "one_to_one", c.one_to_one);
  alignments_object(top, "many_to_many", c.many_to_many);
  {
    top.key("ani");
    // Depth 1 because top is at 0; the scope lets each section name its object j.
    Object j(t, 1);
    j.real("ani", c.ani.ani);
    j.integer("fragment_length", kAniFragment);
    j.integer("fragments", c.ani.fragments);
    j.integer("fragments_counted", c.ani.counted);
    j.close();
  }
  {
    top.key("features");
    Object j(t, 1);
    features_object(j, "first", c.features[0]);
    features_object(j, "second", c.features[1]);
    j.close();
  }
  {
    top.key("placement");
    Object j(t, 1);
    const PlacementFigures &p = c.placement;
    j.integer("placed", p.placed);
    j.integer("placed_bases", p.placed_bases);
    j.integer("unplaced", p.unplaced);
    j.integer("unplaced_bases", p.unplaced_bases);
    j.integer("split", p.split);
    j.integer("split_bases", p.split_bases);
    j.close();
  }
  const VariantFigures &v = c.variants;
  {
    top.key("snps");
    Object j(t, 1);
    int64_t transitions = 0;
    for (int a = 0; a < 4; ++a) transitions += v.substitutions[a][a ^ 2];
    j.integer("snps", v.snps);
    j.integer("transitions", transitions);
    j.integer("transversions", v.snps - transitions);
    j.key("substitutions");
    Object k(t, 2);
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) {
        if (a == b) continue;
        const char label[] = {kBases[a], '>', kBases[b], '\0'};
        k.integer(label, v.substitutions[a][b]);
      }
    // Closed before j writes again, or the uncalled counts would fall inside the substitutions.
    k.close();
    for (int k = 0; k < 3; ++k) j.integer(kUncalledKeys[k], v.uncalled_snps[k]);
    j.close();
  }
  {
    top.key("small_indels");
    Object j(t, 1);
    // kSmallIndel is the first length that is too long, as VariantAction::close drops a run that
    // reaches it, so the longest indel counted is one base shorter.
    j.integer("longest", kSmallIndel - 1);
    j.integer("insertions", v.insertions);
    j.integer("inserted_bases", v.inserted_bases);
    j.integer("deletions", v.deletions);
    j.integer("deleted_bases", v.deleted_bases);
    for (int k = 0; k < 3; ++k) j.integer(kUncalledKeys[k], v.uncalled_indels[k]);
    j.close();
  }
  top.close();
  t += "\n";
  return t;
}
