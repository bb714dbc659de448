// PAF (-d 6), SAM (-d 7) and MAF (-d 8), the formats genome-comparison
// pipelines read, and the table of blastn's -outfmt 6 (-d 9). In all of them
// the first-file record is the query and the second-file record the target,
// and the path of an MA is written along the target's forward strand, which
// is the first-file record as aligned (its reverse complement for a reverse
// MA). Records go by their ID, the first word of the header, as in every
// reader of these formats: a SAM file is used with the FASTA it came from,
// which samtools and IGV index by ID.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "align/align.h"
#include "align/walk.h"
#include "output/entry.h"
#include "output/output.h"
#include "core/process.h"
#include "core/params.h"
#include "core/version.h"

namespace {

// An identical column as samtools counts it, so that the NM of a SAM record
// survives `samtools calmd`: the same letter, case aside, other than N and U
// (htslib reads U as N, and an unknown base matches nothing).
bool same_base(unsigned char a, unsigned char b) {
  const int x = a & 15, y = b & 15;
  return x == y && x != 6 && x != 7;
}

// The columns of one MA from its start to its end: the run-length CIGAR with
// =, X, I (a first-file base against a gap) and D (a second-file base against
// a gap), the counts, and for MAF the two rows. The buffers serve every MA
// a thread writes.
struct Columns {
  char op;
  long run;
  long identical, differing, inserted, deleted;
  long openings;  // runs of I and of D
  bool rows;
  std::string cigar;
  std::string row1, row2;
};
// One set of buffers per thread that writes entries, made when it first
// walks an MA; ReleaseFormatBuffers gives a worker's back.
thread_local Columns *thread_columns = nullptr;

void flush_run(Columns &c) {
  if (c.run == 0) return;
  char text[24];
  snprintf(text, sizeof text, "%ld%c", c.run, c.op);
  c.cigar += text;
  c.run = 0;
}

void add_op(Columns &c, char op) {
  if (op != c.op) {
    flush_run(c);
    c.op = op;
    if (op == 'I' || op == 'D') ++c.openings;
  }
  ++c.run;
}

// Every base of the MA comes here once, in a column of CoveringColumns.
struct ColumnAction {
  Columns &c;
  void operator()(const MAColumn &column) const {
    switch (column.kind) {
      case STEP_PAIR:
        if (same_base(column.c1, column.c2)) {
          add_op(c, '=');
          ++c.identical;
        } else {
          add_op(c, 'X');
          ++c.differing;
        }
        if (c.rows) {
          c.row1 += gp_alphabet[column.c1];
          c.row2 += gp_alphabet[column.c2];
        }
        break;
      case STEP_S1_GAP:
        add_op(c, 'I');
        ++c.inserted;
        if (c.rows) {
          c.row1 += gp_alphabet[column.c1];
          c.row2 += '-';
        }
        break;
      default:
        add_op(c, 'D');
        ++c.deleted;
        if (c.rows) {
          c.row1 += '-';
          c.row2 += gp_alphabet[column.c2];
        }
        break;
    }
  }
};

constexpr WalkNames COLUMN_NAMES = {
    {"left_alignment_SG_columns_Border()", "alignment_SG_columns_Border_noflush()",
     "right_alignment_SG_columns_Border()"},
    {"left_alignment_SG_columns_Border", "alignment_SG_columns_Border_noflush", "right_alignment_SG_columns_Border"}};

const Columns &walk(const Entry &e, bool rows) {
  if (!thread_columns) thread_columns = new (quon_malloc(sizeof(Columns), "columns", "walk")) Columns();
  Columns &c = *thread_columns;
  c.op = 0;
  c.run = 0;
  c.identical = c.differing = c.inserted = c.deleted = c.openings = 0;
  c.rows = rows;
  c.cigar.clear();
  c.row1.clear();
  c.row2.clear();
  ColumnAction action{c};
  WalkMACovering(e.s1, e.s2, e.ma, COLUMN_NAMES, action);
  flush_run(c);
  return c;
}

long edit_distance(const Columns &c) { return c.differing + c.inserted + c.deleted; }

// The E-value and the bit score close every PAF line, and follow the
// alignment's own tags on a SAM line. SAM's f type is single precision: in
// BAM an E-value below about 1e-38 becomes 0.
void write_score_tags(FILE *out, const Entry &e, const Columns &c, bool last = true) {
  fprintf(out, "NM:i:%ld\tAS:i:%ld\tZE:f:%g\tZB:f:%g%c", edit_distance(c), static_cast<long>(e.ma->score),
          e.evalue, e.bitscore, last ? '\n' : '\t');
}

// ZC, the percentage of its first-file record the alignment spans, as
// --min-query-cover measures it: a contig placed by a short stretch alone
// reads so on its line, whatever its mapping quality says of the place.
// Only the whole record makes 100.
void write_query_cover(FILE *out, const Entry &e) {
  double cover = e.S > 0 ? 100.0 * static_cast<double>(e.len1) / static_cast<double>(e.S) : 0;
  if (e.len1 < e.S) cover = std::min(cover, 99.9999);
  fprintf(out, "ZC:f:%.6g\n", cover);
}

// The command line for a header: the words joined by spaces, each quoted as
// a POSIX shell would need it, so that the line can be run again. A word with
// a byte outside printable ASCII (a tab, a newline, UTF-8) is written in
// $'...' form with escapes, since SAM header values and MAF lines must stay
// on one line of printable characters.
//
// Only the first shard of a sharded run writes a header, and the shards
// joined in order are the whole run's output: the header names the whole
// run, so "--shard I/N" is left out. So are the options that change no
// other byte of the output and must not change this one (the thread count
// "-P N", -q), as the command line reader marked them.
std::string command_line() {
  std::string line;
  for (int i = 0; i < gv.gv_argc; ++i) {
    if (gv.gv_argv_unwritten && gv.gv_argv_unwritten[i]) continue;
    const unsigned char *w = reinterpret_cast<const unsigned char *>(gv.gv_argv[i]);
    if (!line.empty()) line += ' ';
    bool plain = *w != 0, printable = true;
    for (const unsigned char *p = w; *p; ++p) {
      if (*p < 0x20 || *p > 0x7e) printable = false;
      const bool safe = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                        (*p && std::string("_-+./:=,@%").find(static_cast<char>(*p)) != std::string::npos);
      if (!safe) plain = false;
    }
    if (plain) {
      line += reinterpret_cast<const char *>(w);
    } else if (printable) {
      line += '\'';
      for (const unsigned char *p = w; *p; ++p)
        if (*p == '\'')
          line += "'\\''";
        else
          line += static_cast<char>(*p);
      line += '\'';
    } else {
      line += "$'";
      for (const unsigned char *p = w; *p; ++p) {
        char text[8];
        switch (*p) {
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          case '\r': line += "\\r"; break;
          case '\\': line += "\\\\"; break;
          case '\'': line += "\\'"; break;
          default:
            if (*p < 0x20 || *p > 0x7e) {
              snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(*p));
              line += text;
            } else {
              line += static_cast<char>(*p);
            }
        }
      }
      line += '\'';
    }
  }
  return line;
}

int digits(long value) {
  char text[24];
  return snprintf(text, sizeof text, "%ld", value);
}

// Bases [from, to) of a record in the case of the input, through a buffer
// on the stack: a primary SAM line holds a whole record.
void write_bases(FILE *out, const unsigned char *s, long from, long to) {
  char text[4096];
  while (from < to) {
    const long n = std::min(to - from, static_cast<long>(sizeof text));
    for (long i = 0; i < n; ++i) text[i] = gp_alphabet[s[from + i]];
    fwrite(text, 1, static_cast<size_t>(n), out);
    from += n;
  }
}

// Names as SAM takes them. QNAME is 1 to 254 bytes of ! to ~ other than @;
// RNAME, and the SN of the @SQ lines that it names, any number of bytes of
// ! to ~ other than quotes, brackets, braces, parentheses, angle brackets,
// the backslash, the comma and the backquote; neither may begin with * or =
// (a lone * is no name at all). An ID these rules refuse is written with a _
// for each byte they refuse, a _ before it when it is empty or begins with *
// or =, and, as a QNAME longer than 254 bytes, as its first 245 bytes, a ~
// and eight hexadecimal digits of a hash of the whole ID, so that two long
// IDs that begin alike stay two names. Two records whose IDs give one name
// are told apart afterwards (see make_unique).
constexpr int kMaxQueryName = 254;

bool sam_name_byte(unsigned char c, SamField field) {
  if (c < 0x21 || c > 0x7e) return false;
  if (field == SamField::kQuery) return c != '@';
  return strchr("\"'(),<>[\\]{}`", c) == nullptr;
}

// FNV-1a, 32 bits.
uint32_t name_hash(const unsigned char *p, int length) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < length; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The name of an ID, handed to put(bytes, length) piece by piece.
template <class Put>
void sam_name(const char *id, int length, SamField field, Put put) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(id);
  const int prefix = length == 0 || p[0] == '*' || p[0] == '=' ? 1 : 0;
  const bool cut = field == SamField::kQuery && prefix + length > kMaxQueryName;
  const int kept = cut ? kMaxQueryName - 9 - prefix : length;
  bool plain = true;
  for (int i = 0; i < kept && plain; ++i) plain = sam_name_byte(p[i], field);
  if (prefix) put("_", 1);
  if (plain) {
    put(id, static_cast<size_t>(kept));
  } else {
    for (int i = 0; i < kept; ++i) put(sam_name_byte(p[i], field) ? id + i : "_", 1);
  }
  if (cut) {
    char hash[16];
    put(hash, static_cast<size_t>(snprintf(hash, sizeof hash, "~%08lx",
                                           static_cast<unsigned long>(name_hash(p, length)))));
  }
}

// Whether an ID is its own name.
bool sam_name_as_is(const char *id, int length, SamField field) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(id);
  if (length == 0 || p[0] == '*' || p[0] == '=' || (field == SamField::kQuery && length > kMaxQueryName)) return false;
  for (int i = 0; i < length; ++i)
    if (!sam_name_byte(p[i], field)) return false;
  return true;
}

}  // namespace

// The names of one field that are not those of their IDs: each record whose
// ID gives the name of an earlier record of its set, by record number.
struct SamFieldNames {
  std::vector<std::pair<int, std::string>> renamed;
  const std::string *find(int record) const {
    auto at = std::lower_bound(renamed.begin(), renamed.end(), record,
                               [](const std::pair<int, std::string> &r, int k) { return r.first < k; });
    return at != renamed.end() && at->first == record ? &at->second : nullptr;
  }
};

struct SamNames {
  SamFieldNames query, reference;
};

namespace {

void write_sam_name(FILE *out, const data &set, int record, SamField field, const SamNames *names) {
  if (names) {
    const SamFieldNames &table = field == SamField::kQuery ? names->query : names->reference;
    if (const std::string *name = table.find(record)) {
      fwrite(name->data(), 1, name->size(), out);
      return;
    }
  }
  sam_name(set.chunkname[record], record_id(set, record), field,
           [out](const char *p, size_t n) { fwrite(p, 1, n, out); });
}

// Makes the names of one field unique over the records of a set. The first
// record of each name keeps it; each later one gets the name followed by _
// and the least number from 2 up that gives a name no record has and no
// earlier record got (a QNAME cut shorter to make room, within its 254
// bytes). So names that were unique are written as before, and the order of
// the records alone decides which one keeps a shared name.
void make_unique(const data &set, SamField field, SamFieldNames *out) {
  const int n = set.nbchunks;
  std::vector<std::string_view> names(static_cast<size_t>(n));
  std::deque<std::string> made;
  for (int k = 0; k < n; ++k) {
    const char *id = set.chunkname[k];
    const int length = record_id(set, k);
    if (sam_name_as_is(id, length, field)) {
      names[k] = std::string_view(id, static_cast<size_t>(length));
    } else {
      std::string &name = made.emplace_back();
      sam_name(id, length, field, [&name](const char *p, size_t m) { name.append(p, m); });
      names[k] = name;
    }
  }
  std::vector<int> order(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
  std::vector<int> later;  // records whose name an earlier record has
  for (int i = 1; i < n; ++i)
    if (names[order[i]] == names[order[i - 1]]) later.push_back(order[i]);
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  auto held = [&](std::string_view name) {
    auto at = std::lower_bound(order.begin(), order.end(), name,
                               [&](int k, std::string_view v) { return names[k] < v; });
    return at != order.end() && names[*at] == name;
  };
  std::set<std::string, std::less<>> given;
  std::map<std::string_view, long> next;  // the number to try next, by name
  for (const int k : later) {
    const std::string_view base = names[k];
    long &number = next.try_emplace(base, 2).first->second;
    std::string name;
    do {
      char suffix[24];
      const size_t length = static_cast<size_t>(snprintf(suffix, sizeof suffix, "_%ld", number++));
      const size_t room =
          field == SamField::kQuery && base.size() + length > kMaxQueryName ? kMaxQueryName - length : base.size();
      name.assign(base.substr(0, room));
      name.append(suffix, length);
    } while (held(name) || given.count(name));
    given.insert(name);
    out->renamed.emplace_back(k, std::move(name));
  }
}

}  // namespace

SamNames *MakeSamNames() {
  SamNames *names = new (quon_malloc(sizeof(SamNames), "sam_names", "display_MA_list")) SamNames();
  try {
    make_unique(gv.gv_data[0], SamField::kQuery, &names->query);
    make_unique(gv.gv_data[1], SamField::kReference, &names->reference);
  } catch (const std::bad_alloc &) {
    quon_allocation_error("sam_names", "display_MA_list");
  }
  return names;
}

void FreeSamNames(SamNames *names) {
  if (!names) return;
  names->~SamNames();
  free(names);
}

namespace {

// Numbers as blastn writes them in its tables, so that a reader of those
// finds the forms it knows: an E-value below 1e-180 as 0.0, below 0.001
// with a mantissa of three digits, then with fewer decimals as it grows; a
// bit score above 99.9 as a whole number, below with one decimal.
void write_blast_evalue(FILE *out, double e) {
  if (e < 1e-180)
    fputs("0.0", out);
  else if (e < 0.001)
    fprintf(out, "%.2e", e);
  else if (e < 0.1)
    fprintf(out, "%.3f", e);
  else if (e < 1)
    fprintf(out, "%.2f", e);
  else if (e < 10)
    fprintf(out, "%.1f", e);
  else
    fprintf(out, "%.0f", e);
}

void write_blast_bitscore(FILE *out, double bits) { fprintf(out, bits > 99.9 ? "%.0f" : "%.1f", bits); }

// The percentage of the query's bases an alignment covers, rounded to the
// nearest (a half up), except that only the whole query makes 100.
long query_cover(long covered, long length) {
  if (length <= 0) return 0;
  const long percent = (200 * covered + length) / (2 * length);
  return percent >= 100 && covered < length ? 99 : percent;
}

constexpr int kStandardColumns[kBlastStandardColumns] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

}  // namespace

const char *const kBlastColumns[] = {"qseqid", "sseqid", "pident", "length",   "mismatch", "gapopen",
                                     "qstart", "qend",   "sstart", "send",     "evalue",   "bitscore",
                                     "qlen",   "slen",   "qcovhsp", "score",   "nident",   "gaps"};
const int kBlastColumnCount = static_cast<int>(sizeof kBlastColumns / sizeof kBlastColumns[0]);

int BlastColumn(const char *name, size_t length) {
  for (int k = 0; k < kBlastColumnCount; ++k)
    if (strlen(kBlastColumns[k]) == length && memcmp(kBlastColumns[k], name, length) == 0) return k;
  return -1;
}

void write_paf(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  const Columns &c = walk(e, false);
  const long aligned = c.identical + c.differing + c.inserted + c.deleted;
  fprintf(out, "%.*s\t%ld\t%ld\t%ld\t%c\t", e.id1, e.idname1, e.S, e.begin1, e.end1, e.strand_sign);
  fprintf(out, "%.*s\t%ld\t%ld\t%ld\t", e.id2, e.idname2, e.size2, static_cast<long>(ma->left2),
          static_cast<long>(ma->right2));
  fprintf(out, "%ld\t%ld\t255\ttp:A:P\tcg:Z:%s\t", c.identical, aligned, c.cigar.c_str());
  write_score_tags(out, e, c);
}

void write_sam(FILE *out, const Entry &e, SamRole role, const SamNames *names) {
  const MA *ma = e.ma;
  const Columns &c = walk(e, false);
  // The primary line holds the whole query, its unaligned ends clipped soft,
  // so that the query can be had back from the file; the other lines hold
  // their aligned bases alone.
  const bool primary = role.flag == 0;
  write_sam_name(out, gv.gv_data[0], ma->chunk1, SamField::kQuery, names);
  fprintf(out, "\t%ld\t", static_cast<long>((ma->reverse ? 16 : 0) | role.flag));
  write_sam_name(out, gv.gv_data[1], ma->chunk2, SamField::kReference, names);
  fprintf(out, "\t%ld\t%ld\t", static_cast<long>(ma->left2) + 1, static_cast<long>(role.mapq));
  // the clips are the ends of the record as aligned, that is along the target
  const char clip = primary ? 'S' : 'H';
  if (ma->left1 > 0) fprintf(out, "%ld%c", static_cast<long>(ma->left1), clip);
  fputs(c.cigar.c_str(), out);
  if (e.S > ma->right1) fprintf(out, "%ld%c", e.S - ma->right1, clip);
  fputs("\t*\t0\t0\t", out);
  if (primary)
    write_bases(out, e.s1, 0, e.S);
  else
    write_bases(out, e.s1, ma->left1, ma->right1);
  fputs("\t*\t", out);
  write_score_tags(out, e, c, false);
  write_query_cover(out, e);
}

void write_sam_unmapped(FILE *out, int record, const SamNames *names) {
  const data &first = gv.gv_data[0];
  const long S = first.chunksize[record];
  write_sam_name(out, first, record, SamField::kQuery, names);
  fputs("\t4\t*\t0\t0\t*\t*\t0\t0\t", out);
  if (S > 0)
    write_bases(out, first.data + first.chunkstart[record], 0, S);
  else
    fputc('*', out);
  fputs("\t*\n", out);
}

void write_maf(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  const Columns &c = walk(e, true);
  // only the score: Biopython's reader refuses any other key on this line
  fprintf(out, "a score=%ld\n", static_cast<long>(ma->score));
  // the two rows line up, as LAST and lastz write them
  const int name = std::max(e.id1, e.id2);
  const int start = std::max(digits(ma->left1), digits(ma->left2));
  const int size = std::max(digits(e.len1), digits(e.len2));
  const int source = std::max(digits(e.S), digits(e.size2));
  fprintf(out, "s %.*s%*s %*ld %*ld %c %*ld %s\n", e.id2, e.idname2, name - e.id2, "", start,
          static_cast<long>(ma->left2), size, e.len2, '+', source, e.size2, c.row2.c_str());
  // a - row counts its start on the reverse complement, as the MA does
  fprintf(out, "s %.*s%*s %*ld %*ld %c %*ld %s\n", e.id1, e.idname1, name - e.id1, "", start,
          static_cast<long>(ma->left1), size, e.len1, e.strand_sign, source, e.S, c.row1.c_str());
  fputc('\n', out);
}

void write_blast(FILE *out, const Entry &e) {
  const MA *ma = e.ma;
  const Columns &c = walk(e, false);
  const long columns = c.identical + c.differing + c.inserted + c.deleted;
  const bool chosen = gp.gp_column_count > 0;
  const int *list = chosen ? gp.gp_columns : kStandardColumns;
  const int count = chosen ? gp.gp_column_count : kBlastStandardColumns;
  for (int k = 0; k < count; ++k) {
    if (k > 0) fputc('\t', out);
    switch (list[k]) {
      case 0: fprintf(out, "%.*s", e.id1, e.idname1); break;
      case 1: fprintf(out, "%.*s", e.id2, e.idname2); break;
      case 2:
        fprintf(out, "%.3f", columns ? 100.0 * static_cast<double>(c.identical) / static_cast<double>(columns) : 0.0);
        break;
      case 3: fprintf(out, "%ld", columns); break;
      case 4: fprintf(out, "%ld", c.differing); break;
      case 5: fprintf(out, "%ld", c.openings); break;
      case 6: fprintf(out, "%ld", e.begin1 + 1); break;
      case 7: fprintf(out, "%ld", e.end1); break;
      // a reverse hit is told by its subject range running from high to low
      case 8: fprintf(out, "%ld", ma->reverse ? static_cast<long>(ma->right2) : ma->left2 + 1L); break;
      case 9: fprintf(out, "%ld", ma->reverse ? ma->left2 + 1L : static_cast<long>(ma->right2)); break;
      case 10: write_blast_evalue(out, e.evalue); break;
      case 11: write_blast_bitscore(out, e.bitscore); break;
      case 12: fprintf(out, "%ld", e.S); break;
      case 13: fprintf(out, "%ld", e.size2); break;
      case 14: fprintf(out, "%ld", query_cover(e.len1, e.S)); break;
      case 15: fprintf(out, "%ld", static_cast<long>(ma->score)); break;
      case 16: fprintf(out, "%ld", c.identical); break;
      case 17: fprintf(out, "%ld", c.inserted + c.deleted); break;
      default: break;
    }
  }
  fputc('\n', out);
}

void write_sam_header(FILE *out, const SamNames *names) {
  const data &second = gv.gv_data[1];
  fputs("@HD\tVN:1.6\n", out);
  for (int j = 0; j < second.nbchunks; ++j) {
    fputs("@SQ\tSN:", out);
    write_sam_name(out, second, j, SamField::kReference, names);
    fprintf(out, "\tLN:%ld\n", static_cast<long>(second.chunksize[j]));
  }
  fprintf(out, "@PG\tID:quon\tPN:quon\tVN:%s\tCL:%s\n", QUON_VERSION, command_line().c_str());
}

void write_maf_header(FILE *out) {
  fputs("##maf version=1 scoring=quon\n", out);
  fprintf(out, "# %s\n\n", command_line().c_str());
}

void ReleaseFormatBuffers() {
  if (!thread_columns) return;
  thread_columns->~Columns();
  free(thread_columns);
  thread_columns = nullptr;
}
