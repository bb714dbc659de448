// The VCF of the calls, BGZF for a name that ends in .gz, and the files of
// the comparison.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef QUON_GZIP
#include <zlib.h>
#endif

#include "compare/compare.h"
#include "core/params.h"
#include "core/pending_file.h"
#include "core/process.h"
#include "core/version.h"

namespace {

// A record's name inside an INFO value, where ';', '=', ',' and blanks
// would end it: those bytes (and '%') as %XX, as VCF 4.3 writes them.
void append_info_name(std::string &out, const char *name, int length) {
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ';' || c == '=' || c == ',' || c == '%' || c <= ' ') {
      char escape[4];
      snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string sample_name() {
  const char *path = gp.gp_filename[0];
  const char *slash = strrchr(path, '/');
  std::string name = slash && slash[1] ? slash + 1 : path;
  for (char &c : name)
    if (c == '\t' || c == '\n' || c == '\r') c = '_';
  return name;
}

}  // namespace

std::string VariantText(const Comparison &c) {
  const data &first = gv.gv_data[0];
  const data &second = gv.gv_data[1];
  std::string t;
  t += "##fileformat=VCFv4.2\n";
  t += "##source=quon " + std::string(QUON_VERSION) + "\n";
  t += "##reference=" + std::string(gv.gv_nbfiles == 2 ? gp.gp_filename[1] : gp.gp_filename[0]) + "\n";
  for (int r = 0; r < second.nbchunks; ++r) {
    t += "##contig=<ID=";
    t.append(second.chunkname[r], static_cast<size_t>(record_id(second, r)));
    t += ",length=" + std::to_string(second.chunksize[r]) + ">\n";
  }
  t += "##INFO=<ID=QNAME,Number=1,Type=String,Description=\"Record of the first file\">\n"
       "##INFO=<ID=QPOS,Number=1,Type=Integer,Description=\"Position on the forward strand of the first-file "
       "record of the base aligned with POS\">\n"
       "##INFO=<ID=QSTRAND,Number=1,Type=Character,Description=\"Strand of the first-file record in the alignment "
       "(+ or -)\">\n"
       "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
  t += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + sample_name() + "\n";
  for (const Variant &v : c.calls) {
    t.append(second.chunkname[v.record2], static_cast<size_t>(record_id(second, v.record2)));
    t += '\t' + std::to_string(v.position) + "\t.\t" + v.ref + '\t' + v.alt + "\t.\tPASS\tQNAME=";
    append_info_name(t, first.chunkname[v.record1], record_id(first, v.record1));
    t += ";QPOS=" + std::to_string(v.position1) + ";QSTRAND=" + (v.reverse ? "-" : "+") + "\tGT\t1\n";
  }
  return t;
}

// ---------------------------------------------------------------------------
// BGZF: each block a gzip member whose extra field "BC" holds the member's
// size less one, of at most 64 KiB; the file ends with an empty member.
// zlib's raw deflate makes the data; the rest is the dozen bytes the format
// fixes.

#ifdef QUON_GZIP

bool CanWriteBgzf() { return true; }

namespace {

// Input per block: what deflate makes of it, even stored, fits in a block.
constexpr size_t kBlockInput = 0xff00;

void put16(std::string &out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string &out, unsigned long value) {
  put16(out, static_cast<unsigned>(value & 0xffff));
  put16(out, static_cast<unsigned>((value >> 16) & 0xffff));
}

void block(std::string &out, const unsigned char *data, size_t size) {
  unsigned char packed[0x10000];
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    quon_allocation_error("bgzf", "Bgzf");
  z.next_in = const_cast<unsigned char *>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = packed;
  z.avail_out = sizeof packed - 26;
  int status = deflate(&z, Z_FINISH);
  size_t packed_size = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) {
    // Input that deflate cannot shrink enough goes in stored blocks.
    z = z_stream{};
    if (deflateInit2(&z, Z_NO_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      quon_allocation_error("bgzf", "Bgzf");
    z.next_in = const_cast<unsigned char *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = packed;
    z.avail_out = sizeof packed - 26;
    status = deflate(&z, Z_FINISH);
    packed_size = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) quon_allocation_error("bgzf", "Bgzf");
  }
  static const unsigned char header[] = {31, 139, 8, 4, 0, 0, 0, 0, 0, 255, 6, 0, 'B', 'C', 2, 0};
  out.append(reinterpret_cast<const char *>(header), sizeof header);
  put16(out, static_cast<unsigned>(packed_size + 25));  // the member's size less one
  out.append(reinterpret_cast<const char *>(packed), packed_size);
  put32(out, crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
  put32(out, static_cast<unsigned long>(size));
}

}  // namespace

std::string Bgzf(const std::string &text) {
  std::string out;
  out.reserve(text.size() / 3 + 64);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t at = 0; at < text.size(); at += kBlockInput)
    block(out, p + at, std::min(kBlockInput, text.size() - at));
  block(out, p, 0);  // the end-of-file member
  return out;
}

#else

bool CanWriteBgzf() { return false; }
std::string Bgzf(const std::string &text) { return text; }

#endif

// ---------------------------------------------------------------------------
// The files.

namespace {

constexpr PendingSlot kSlots[kCompareFiles] = {kPendingReport, kPendingReportJson, kPendingVariants};
constexpr const char *kWhat[kCompareFiles] = {"report", "report", "variant"};

[[noreturn]] void write_error(int file, int error) {
  DiscardPendingFile(kSlots[file]);
  quon_start_line();
  fprintf(stderr, "* Error : unable to write the %s file \"%s\": %s \n", kWhat[file], gp.gp_compare_file[file],
          strerror(error ? error : EIO));
  quon_exit(1);
}

bool write_all(int fd, const std::string &text) {
  const char *p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool ends_with_gz(const char *name) {
  const size_t n = strlen(name);
  return n >= 3 && strcmp(name + n - 3, ".gz") == 0;
}

void write_file(int file, const std::string &text) {
  const char *name = gp.gp_compare_file[file];
  if (strcmp(name, "-") == 0) {
    fflush(stdout);
    if (!write_all(STDOUT_FILENO, text)) write_error(file, errno);
    return;
  }
  // written the way the name leads, as the -o file is: beside a regular
  // file, to take its name with the run's other files at the end
  bool pending;
  const int fd = OpenNamedFile(kSlots[file], name, &pending);
  // the temporary's name may lack memory, which is no fault of the file
  if (fd < 0 && errno == ENOMEM) quon_allocation_error("pending_file", "WriteComparison");
  if (fd < 0) write_error(file, errno);
  int error = 0;
  if (!write_all(fd, text)) error = errno ? errno : EIO;
  // on disk before any file of the run takes its name
  if (pending && !error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno ? errno : EIO;
  if (error) write_error(file, error);
}

}  // namespace

void WriteComparison(const Comparison &c) {
  if (gp.gp_compare_file[kReportText][0]) write_file(kReportText, ReportText(c));
  if (gp.gp_compare_file[kReportJson][0]) write_file(kReportJson, ReportJson(c));
  if (gp.gp_compare_file[kVariantFile][0]) {
    const std::string text = VariantText(c);
    write_file(kVariantFile, ends_with_gz(gp.gp_compare_file[kVariantFile]) ? Bgzf(text) : text);
  }
}

void ComparisonWriteError(PendingSlot slot, int error) {
  for (int file = 0; file < kCompareFiles; ++file)
    if (kSlots[file] == slot) write_error(file, error);
}
