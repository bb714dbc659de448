// The dot plot of -D: the alignments that the output driver writes, drawn as
// one segment each in an SVG picture, the second file along x (left to right)
// and the first file along y (top to bottom, as the rows of a matrix).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "align/align.h"
#include "output/entry.h"
#include "output/output.h"
#include "core/pending_file.h"
#include "core/process.h"
#include "core/params.h"

namespace {

// Layout, in pixels.
constexpr double kPlotMax = 730;     // the longer axis
constexpr double kPlotMin = 190;     // the shorter axis is stretched to at least this
constexpr double kLeft = 74;         // room for the y tick labels
constexpr double kTop = 100;         // room for the legend and the x tick labels
constexpr double kStrip = 6;         // record bands along the axes
constexpr double kNames = 150;       // least room for the record names, right and below
constexpr double kNameSlot = 11;     // room one name takes across the y axis
// Names along x slant down at 45 degrees: two of them stand this far apart
// along x when their lines are kNameSlot apart.
constexpr double kSlantSlot = 16;
constexpr double kSlant = 0.70710678118654752;  // sin 45 = cos 45
constexpr double kCharWidth = 6.2;   // widest average character at font size 10
constexpr double kBoundaryGap = 2;   // closest two record boundaries drawn across the plot
constexpr double kNarrowBand = 0.5;  // records narrower than this share one band
constexpr double kTickSpacing = 60;  // smallest distance between two ticks
// Characters of a record's ID shown beside its band: IDs are whole in any
// ordinary file, and the room beside the plot grows to hold them.
constexpr size_t kNameChars = 100;
constexpr size_t kFileChars = 90;    // characters of a file name shown in the legend
// Segments are written in integer tenths of a pixel: finer than any screen
// shows, and alignments that fall on the same tenth are drawn once.
constexpr double kUnit = 10;

// Blue and vermillion of the Okabe-Ito palette, told apart by readers with
// any common form of colour blindness.
const char *const kForwardColour = "#0072B2";
const char *const kReverseColour = "#D55E00";

#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 2, 3)))
#endif
void put(std::string &s, const char *format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    s.append(buffer, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  s.append(big.data(), static_cast<size_t>(n));
}

// Length of the well-formed UTF-8 character at p that XML may carry, 0 when
// the bytes are no such character.
size_t utf8_length(const unsigned char *p) {
  auto tail = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return tail(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    if (p[1] < low || p[1] > high || !tail(p[2])) return 0;
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high || !tail(p[2]) || !tail(p[3])) return 0;
    return 4;
  }
  return 0;
}

// Appends `text` as XML character data. Record names are whatever the FASTA
// header lines held: markup characters become entities, bytes that XML cannot
// carry (control characters, broken UTF-8) become '?', and past `limit`
// characters an ellipsis stands for the rest.
void put_text(std::string &s, const char *text, size_t limit) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  for (size_t count = 0; *p; ++count) {
    if (count == limit) {
      s += "\xE2\x80\xA6";
      return;
    }
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&apos;"; break;
        default: s += c < 0x20 && c != '\t' ? '?' : static_cast<char>(c); break;
      }
      ++p;
      continue;
    }
    size_t n = utf8_length(p);
    if (n == 0) {
      s += '?';
      ++p;
    } else {
      s.append(reinterpret_cast<const char *>(p), n);
      p += n;
    }
  }
}

size_t text_length(const char *text) {
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if ((*p & 0xC0) != 0x80) ++n;
  return n;
}

void put_bases(std::string &s, long long bases) {
  if (bases >= 1000000)
    put(s, "%.2f Mb", static_cast<double>(bases) / 1e6);
  else if (bases >= 1000)
    put(s, "%.1f kb", static_cast<double>(bases) / 1e3);
  else
    put(s, "%lld bp", bases);
}

// The records along one axis, in file order unless reordered.
struct Axis {
  const data *set = nullptr;
  int first = 0;  // first record drawn
  int count = 0;  // records drawn
  std::vector<int> records;  // the record at each place along the axis
  std::vector<int> place;    // the place of each record of the set, -1 when not drawn
  long long bases = 0;
  double scale = 0;          // pixels per base
  double length = 0;         // pixels
  std::vector<double> start; // pixel where each place starts, and the end
  int size(int k) const { return set->chunksize[records[static_cast<size_t>(k)]]; }
};

void init_axis(Axis &a, const data &set, int first, int count) {
  a.set = &set;
  a.first = first;
  a.count = count;
  a.records.resize(static_cast<size_t>(count));
  a.place.assign(static_cast<size_t>(set.nbchunks), -1);
  for (int k = 0; k < count; ++k) {
    a.records[static_cast<size_t>(k)] = first + k;
    a.place[static_cast<size_t>(first + k)] = k;
    a.bases += set.chunksize[first + k];
  }
}

void reorder_axis(Axis &a, const std::vector<int> &records) {
  a.records = records;
  for (int k = 0; k < a.count; ++k) a.place[static_cast<size_t>(a.records[static_cast<size_t>(k)])] = k;
}

void place_axis(Axis &a, double scale) {
  a.scale = scale;
  a.start.resize(static_cast<size_t>(a.count) + 1);
  long long before = 0;
  for (int k = 0; k < a.count; ++k) {
    a.start[static_cast<size_t>(k)] = static_cast<double>(before) * scale;
    before += a.size(k);
  }
  a.start[static_cast<size_t>(a.count)] = static_cast<double>(before) * scale;
  a.length = a.start[static_cast<size_t>(a.count)];
}

double band_width(const Axis &a, int k) { return a.start[static_cast<size_t>(k) + 1] - a.start[static_cast<size_t>(k)]; }

// Tick step: 1, 2 or 5 times a power of ten, at least kTickSpacing pixels.
long long tick_step(double scale) {
  double wanted = kTickSpacing / scale;
  for (long long power = 1; power <= 1000000000000LL; power *= 10)
    for (long long m : {1LL, 2LL, 5LL})
      if (static_cast<double>(m * power) >= wanted) return m * power;
  return 1000000000000LL;
}

int tick_label(char *buffer, size_t size, long long value, long long step) {
  if (step >= 100000) return snprintf(buffer, size, "%g Mb", static_cast<double>(value) / 1e6);
  if (step >= 100) return snprintf(buffer, size, "%g kb", static_cast<double>(value) / 1e3);
  return snprintf(buffer, size, "%lld bp", value);
}

// Ticks inside each record, counting from its start; the labels that would
// run into the previous one are left out.
void put_ticks(std::string &s, const Axis &a, bool horizontal) {
  long long step = tick_step(a.scale);
  std::string marks, labels;
  double last = -1e9;
  for (int k = 0; k < a.count; ++k) {
    long long size = a.size(k);
    for (long long t = step; t <= size; t += step) {
      double p = a.start[static_cast<size_t>(k)] + static_cast<double>(t) * a.scale;
      char label[64];
      int chars = tick_label(label, sizeof label, t, step);
      if (horizontal) {
        put(marks, "M%.1f %.0fv-4", kLeft + p, kTop);
        double half = chars * 3.0 + 2;
        if (p - half < last + 4) continue;
        put(labels, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n", kLeft + p, kTop - 7, label);
        last = p + half;
      } else {
        put(marks, "M%.0f %.1fh-4", kLeft, kTop + p);
        if (p < last + 12) continue;
        put(labels, "<text x=\"%.0f\" y=\"%.1f\" dy=\"0.35em\" text-anchor=\"end\">%s</text>\n", kLeft - 7, kTop + p,
            label);
        last = p;
      }
    }
  }
  if (!marks.empty()) put(s, "<path stroke=\"#444\" stroke-width=\"1\" d=\"%s\"/>\n", marks.c_str());
  s += labels;
}

// Record bands along the axis, outside the plot, in two alternating greys;
// a run of records too narrow to show one by one shares a mid-grey band.
void put_bands(std::string &s, const Axis &a, bool horizontal, double across) {
  auto rect = [&](double from, double to, const char *fill) {
    if (horizontal)
      put(s, "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.0f\" fill=\"%s\"/>\n", kLeft + from, across,
          to - from, kStrip, fill);
    else
      put(s, "<rect x=\"%.1f\" y=\"%.2f\" width=\"%.0f\" height=\"%.2f\" fill=\"%s\"/>\n", across, kTop + from,
          kStrip, to - from, fill);
  };
  int k = 0;
  while (k < a.count) {
    if (band_width(a, k) >= kNarrowBand) {
      rect(a.start[static_cast<size_t>(k)], a.start[static_cast<size_t>(k) + 1], k % 2 ? "#9a9a9a" : "#cfcfcf");
      ++k;
      continue;
    }
    int run = k;
    while (k < a.count && band_width(a, k) < kNarrowBand) ++k;
    rect(a.start[static_cast<size_t>(run)], a.start[static_cast<size_t>(k)], "#b4b4b4");
  }
}

// The names shown beside the bands: each record's ID (its header up to the
// first space). Longer records choose first; a name that would overlap one
// already placed is left out, its record keeping its band.
struct Names {
  std::vector<char> named;  // by place
  double widest = 0;        // pixels the longest name shown takes along its line
  double reach = 0;         // along x, where the slanted names end at the furthest
};

std::string shown_name(const data &set, int record) {
  const char *name = set.chunkname[record] ? set.chunkname[record] : "";
  return std::string(name, static_cast<size_t>(set.chunkname[record] ? record_id(set, record) : 0));
}

Names place_names(const Axis &a, bool horizontal) {
  Names n;
  const double slot = horizontal ? kSlantSlot : kNameSlot;
  std::vector<int> order(static_cast<size_t>(a.count));
  for (int k = 0; k < a.count; ++k) order[static_cast<size_t>(k)] = k;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return a.size(x) > a.size(y); });
  std::vector<char> taken(static_cast<size_t>(std::ceil(a.length)) + 2, 0);
  n.named.assign(static_cast<size_t>(a.count), 0);
  for (int k : order) {
    double centre = (a.start[static_cast<size_t>(k)] + a.start[static_cast<size_t>(k) + 1]) / 2;
    long from = std::max(0L, std::lround(centre - slot / 2));
    long to = std::min(static_cast<long>(taken.size()) - 1, std::lround(centre + slot / 2));
    bool free_room = true;
    for (long p = from; p <= to && free_room; ++p) free_room = !taken[static_cast<size_t>(p)];
    if (!free_room) continue;
    for (long p = from; p <= to; ++p) taken[static_cast<size_t>(p)] = 1;
    n.named[static_cast<size_t>(k)] = 1;
    const std::string name = shown_name(*a.set, a.records[static_cast<size_t>(k)]);
    const double width = static_cast<double>(std::min(text_length(name.c_str()), kNameChars + 1)) * kCharWidth;
    n.widest = std::max(n.widest, width);
    n.reach = std::max(n.reach, centre + width * kSlant);
  }
  return n;
}

void put_names(std::string &s, const Axis &a, const Names &n, bool horizontal, double across) {
  for (int k = 0; k < a.count; ++k) {
    if (!n.named[static_cast<size_t>(k)]) continue;
    const int record = a.records[static_cast<size_t>(k)];
    const char *whole = a.set->chunkname[record] ? a.set->chunkname[record] : "";
    const std::string name = shown_name(*a.set, record);
    double centre = (a.start[static_cast<size_t>(k)] + a.start[static_cast<size_t>(k) + 1]) / 2;
    if (horizontal)
      put(s, "<text class=\"name\" transform=\"translate(%.1f %.1f) rotate(45)\" dy=\"0.35em\">", kLeft + centre,
          across);
    else
      put(s, "<text class=\"name\" x=\"%.1f\" y=\"%.1f\" dy=\"0.35em\">", across, kTop + centre);
    put_text(s, name.c_str(), kNameChars);
    // The whole header line, when the ID is not all of it, as a tooltip.
    if (name.size() < strlen(whole) || text_length(name.c_str()) > kNameChars) {
      s += "<title>";
      put_text(s, whole, SIZE_MAX);
      s += "</title>";
    }
    s += "</text>\n";
  }
}

// Record boundaries across the plot; one that would fall within kBoundaryGap
// of the previous drawn one is left out, the bands still showing it.
void put_boundaries(std::string &s, const Axis &a, bool vertical_lines, double across) {
  std::string d;
  double last = 0;
  for (int k = 1; k < a.count; ++k) {
    double p = a.start[static_cast<size_t>(k)];
    if (p - last < kBoundaryGap || a.length - p < kBoundaryGap) continue;
    if (vertical_lines)
      put(d, "M%.1f %.0fv%.1f", kLeft + p, kTop, across);
    else
      put(d, "M%.0f %.1fh%.1f", kLeft, kTop + p, across);
    last = p;
  }
  if (!d.empty()) put(s, "<path stroke=\"#c4c4c4\" stroke-width=\"0.6\" d=\"%s\"/>\n", d.c_str());
}

struct Segment {
  int x1, y1, x2, y2;
  bool operator<(const Segment &o) const {
    if (x1 != o.x1) return x1 < o.x1;
    if (y1 != o.y1) return y1 < o.y1;
    if (x2 != o.x2) return x2 < o.x2;
    return y2 < o.y2;
  }
  bool operator==(const Segment &o) const = default;
};

void put_segments(std::string &s, std::vector<Segment> &segments, const char *id, const char *colour) {
  std::sort(segments.begin(), segments.end());
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  put(s, "<path id=\"%s\" stroke=\"%s\" d=\"", id, colour);
  size_t n = 0;
  for (const Segment &g : segments) {
    put(s, "M%d %dl%d %d", g.x1, g.y1, g.x2 - g.x1, g.y2 - g.y1);
    if (++n % 16 == 0) s += '\n';
  }
  s += "\"/>\n";
}

int unit(double pixels) { return static_cast<int>(std::lround(pixels * kUnit)); }

// --dotplot-order target: the records along y by where their best alignment
// (the highest score, the first of equal ones in the list) begins along x,
// so that an assembly against its reference climbs down as a staircase;
// records without an alignment drawn come last, each group in file order.
void order_by_target(Axis &y, const Axis &x, const std::vector<const MA *> &drawn) {
  std::vector<const MA *> best(static_cast<size_t>(y.count), nullptr);
  for (const MA *ma : drawn) {
    const int k = y.place[static_cast<size_t>(ma->chunk1)];
    if (k < 0 || x.place[static_cast<size_t>(ma->chunk2)] < 0) continue;
    const MA *&b = best[static_cast<size_t>(k)];
    if (!b || ma->score > b->score) b = ma;
  }
  // bases along x before each place
  std::vector<long long> before(static_cast<size_t>(x.count) + 1, 0);
  for (int k = 0; k < x.count; ++k) before[static_cast<size_t>(k) + 1] = before[static_cast<size_t>(k)] + x.size(k);
  auto where = [&](int k) {
    const MA *b = best[static_cast<size_t>(k)];
    return before[static_cast<size_t>(x.place[static_cast<size_t>(b->chunk2)])] + b->left2;
  };
  std::vector<int> places(static_cast<size_t>(y.count));
  for (int k = 0; k < y.count; ++k) places[static_cast<size_t>(k)] = k;
  std::stable_sort(places.begin(), places.end(), [&](int a, int b) {
    const bool has_a = best[static_cast<size_t>(a)] != nullptr, has_b = best[static_cast<size_t>(b)] != nullptr;
    if (has_a != has_b) return has_a;
    return has_a && where(a) < where(b);
  });
  std::vector<int> records(static_cast<size_t>(y.count));
  for (int k = 0; k < y.count; ++k) records[static_cast<size_t>(k)] = y.records[static_cast<size_t>(places[static_cast<size_t>(k)])];
  reorder_axis(y, records);
}

}  // namespace

std::string DotplotSVG(const MA *head) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  Axis y, x;
  // With one record selected, only that record was searched and only it is drawn.
  if (gp.gp_nbs > 0 && gp.gp_nbs <= first.nbchunks)
    init_axis(y, first, gp.gp_nbs - 1, 1);
  else
    init_axis(y, first, 0, first.nbchunks);
  init_axis(x, second, 0, second.nbchunks);

  // The alignments drawn: those the output writes, the first -O of the list.
  std::vector<const MA *> drawn;
  long written = 0;
  bool cut = false;
  for (const MA *ma = head; ma;) {
    drawn.push_back(ma);
    ++written;
    if (!ma->next) break;
    if (written >= gp.gp_nbO) {
      cut = true;
      break;
    }
    ma = ma->next;
  }
  if (gp.gp_dotplot_order == 1) order_by_target(y, x, drawn);

  // One scale for both axes, so that a 1:1 match runs at 45 degrees, unless
  // that would squash the shorter axis.
  double longer = static_cast<double>(std::max({x.bases, y.bases, 1LL}));
  double common = kPlotMax / longer;
  double scale_x = std::max(common, kPlotMin / static_cast<double>(std::max(x.bases, 1LL)));
  double scale_y = std::max(common, kPlotMin / static_cast<double>(std::max(y.bases, 1LL)));
  place_axis(x, scale_x);
  place_axis(y, scale_y);
  bool stretched = scale_x != scale_y;

  std::vector<Segment> forward, reverse;
  long nb_forward = 0, nb_reverse = 0;
  for (const MA *ma : drawn) {
    int k1 = y.place[static_cast<size_t>(ma->chunk1)], k2 = x.place[static_cast<size_t>(ma->chunk2)];
    if (k1 >= 0 && k2 >= 0) {
      long S = first.chunksize[ma->chunk1];
      long begin1 = ma->reverse ? S - ma->right1 : ma->left1;
      long end1 = ma->reverse ? S - ma->left1 : ma->right1;
      double ox = x.start[static_cast<size_t>(k2)], oy = y.start[static_cast<size_t>(k1)];
      int x1 = unit(ox + ma->left2 * x.scale), x2 = unit(ox + ma->right2 * x.scale);
      int top = unit(oy + static_cast<double>(begin1) * y.scale), bottom = unit(oy + static_cast<double>(end1) * y.scale);
      // A reverse alignment climbs: the first file's forward positions fall as the second's rise.
      if (ma->reverse) {
        reverse.push_back({x1, bottom, x2, top});
        ++nb_reverse;
      } else {
        forward.push_back({x1, top, x2, bottom});
        ++nb_forward;
      }
    }
  }

  // The names start 6 pixels past the bands; the room beside and below the
  // plot grows past kNames to hold the longest of them (those along x slant
  // down to the right and may also reach past the plot's right edge).
  const Names x_names = place_names(x, true), y_names = place_names(y, false);
  double width = std::max({kLeft + x.length + kStrip + std::max(kNames, 6 + y_names.widest + 8), 640.0,
                           kLeft + x_names.reach + 12});
  double height = kTop + y.length + kStrip + std::max(kNames, 6 + x_names.widest * kSlant + 12);
  std::string s;
  s.reserve(4096 + (forward.size() + reverse.size()) * 20 + static_cast<size_t>(x.count + y.count) * 120);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  put(s,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"Helvetica, Arial, sans-serif\" font-size=\"10\">\n",
      std::ceil(width), std::ceil(height), std::ceil(width), std::ceil(height));
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";

  // Legend.
  s += "<g id=\"legend\" font-size=\"12\">\n";
  s += "<text x=\"12\" y=\"20\"><tspan font-weight=\"bold\">quon dot plot</tspan>";
  put(s, " \xE2\x80\x94 %ld alignment%s", nb_forward + nb_reverse, nb_forward + nb_reverse == 1 ? "" : "s");
  if (cut) put(s, " (the first %ld of the sorted list, -O)", written);
  put(s, ", E-value threshold %g</text>\n", gp.gp_expectation);
  put(s, "<path stroke=\"%s\" stroke-width=\"2.5\" d=\"M14 34h22\"/>\n", kForwardColour);
  put(s, "<text x=\"42\" y=\"38\">forward: %ld</text>\n", nb_forward);
  put(s, "<path stroke=\"%s\" stroke-width=\"2.5\" d=\"M164 34h22\"/>\n", kReverseColour);
  put(s, "<text x=\"192\" y=\"38\">reverse (first file reverse-complemented): %ld</text>\n", nb_reverse);
  for (int axis = 0; axis < 2; ++axis) {
    const Axis &a = axis == 0 ? y : x;
    put(s, "<text x=\"12\" y=\"%d\">%s", axis == 0 ? 56 : 74,
        axis == 0 ? "y, top to bottom: " : "x, left to right: ");
    put_text(s, gp.gp_filename[axis == 0 || gv.gv_nbfiles < 2 ? 0 : 1], kFileChars);
    put(s, " (%d record%s", a.count, a.count == 1 ? "" : "s");
    if (axis == 0 && a.count == 1 && first.nbchunks > 1) put(s, ": record %d of %d", a.first + 1, first.nbchunks);
    s += ", ";
    put_bases(s, a.bases);
    s += ")";
    if (stretched && a.scale != common) s += ", stretched: not at the scale of the other axis";
    if (axis == 0 && gp.gp_dotplot_order == 1 && a.count > 1) s += ", ordered by their best alignment along x";
    s += "</text>\n";
  }
  s += "</g>\n";

  // Axes: bands, names, ticks.
  double below = kTop + y.length + 2;
  double beside = kLeft + x.length + 2;
  s += "<g id=\"records\">\n";
  put_bands(s, x, true, below);
  put_bands(s, y, false, beside);
  put_names(s, x, x_names, true, below + kStrip + 4);
  put_names(s, y, y_names, false, beside + kStrip + 4);
  s += "</g>\n<g id=\"ticks\">\n";
  put_ticks(s, x, true);
  put_ticks(s, y, false);
  s += "</g>\n";

  // Plot: frame, record boundaries, alignments.
  put(s, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\"/>\n",
      kLeft, kTop, x.length, y.length);
  put_boundaries(s, x, true, y.length);
  put_boundaries(s, y, false, x.length);
  put(s,
      "<g id=\"alignments\" transform=\"translate(%.0f %.0f) scale(%g)\" fill=\"none\" stroke-width=\"%g\" "
      "stroke-linecap=\"round\">\n",
      kLeft, kTop, 1 / kUnit, 1.4 * kUnit);
  put_segments(s, forward, "forward", kForwardColour);
  put_segments(s, reverse, "reverse", kReverseColour);
  s += "</g>\n</svg>\n";
  return s;
}

namespace {

bool write_all(int fd, const std::string &bytes) {
  const char *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void DotplotWriteError(int error) {
  DiscardPendingFile(kPendingDotplot);
  quon_start_line();
  fprintf(stderr, "* Error : unable to write the dot plot file \"%s\": %s \n", QuotedInput(gp_dotplot_name).c_str(),
          strerror(error ? error : EIO));
  quon_exit(1);
}

void WriteDotplot(const MA *head) {
  if (!gp_dotplot_name[0]) return;
  std::string svg = DotplotSVG(head);
  // A failed run leaves an earlier picture as it was, never a truncated one.
  bool pending;
  const int fd = OpenNamedFile(kPendingDotplot, gp_dotplot_name, &pending);
  if (fd < 0) DotplotWriteError(errno);
  int error = 0;
  if (!write_all(fd, svg)) error = errno ? errno : EIO;
  // on disk before any file of the run takes its name
  if (pending && !error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno ? errno : EIO;
  if (error) DotplotWriteError(error);
}
