// The multi-FASTA reader, which also reads FASTQ (a text that starts with
// '@'). A file is read in two passes: the first checks it and counts its
// bases so that the code array is allocated once at its exact size, the
// second stores the codes, the record table and the counts. A
// regular file is read twice from disk; a gzip file, a pipe or standard input
// is read (and decompressed) once, the second pass walking the kept text.
// Both passes read the file in large blocks and walk the bytes through small
// class tables, since a genome-sized file has hundreds of millions of bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef QUON_GZIP
#include <zlib.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "core/process.h"
#include "core/params.h"
#include "sequence/sequence.h"

namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr int kNameLimit = 1024;

enum ByteClass : unsigned char { kOther, kLetter, kLineEnd, kBlank, kHeader };

constexpr std::array<unsigned char, 256> make_byte_classes() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = gp_letter_code[c] >= 0 ? kLetter : kOther;
  table['\n'] = table['\r'] = kLineEnd;
  table[' '] = table['\t'] = kBlank;
  table['>'] = table['#'] = table[':'] = kHeader;
  return table;
}
constexpr std::array<unsigned char, 256> byte_class = make_byte_classes();

// Base index (A 0, C 1, G 2, T 3, U as T) of the letters that enter the base
// counts and the trinucleotide window, -1 for every other byte.
constexpr std::array<signed char, 256> make_counted_bases() {
  std::array<signed char, 256> table{};
  for (auto &b : table) b = -1;
  const char *letters = "ACGTUacgtu";
  const signed char bases[] = {0, 1, 2, 3, 3, 0, 1, 2, 3, 3};
  for (int k = 0; letters[k]; ++k) table[static_cast<unsigned char>(letters[k])] = bases[k];
  return table;
}
constexpr std::array<signed char, 256> counted_base = make_counted_bases();

// The bytes that end a walk through a header or quality line: its line end,
// or a zero byte, which makes the file binary data.
constexpr std::array<bool, 256> make_line_stops() {
  std::array<bool, 256> table{};
  table['\n'] = table['\r'] = table[0] = true;
  return table;
}
constexpr std::array<bool, 256> line_stop = make_line_stops();

[[noreturn]] void read_error(const char *filename, int error) {
  fprintf(stderr, "* Error : unable to read \"%s\": errno = %d (%s) \n", QuotedInput(filename).c_str(), error,
          strerror(error));
  quon_exit(1);
}

// The second pass found the file different from the first (it was written to
// while being read); storing on would overrun the tables sized by the first.
[[noreturn]] void changed_error(const char *filename) {
  fprintf(stderr, "* Error : file \"%s\" changed while being read\n", QuotedInput(filename).c_str());
  quon_exit(1);
}

// Reads up to `size` bytes, fewer only at the end of the input: a pipe hands
// out at most its own buffer at each read.
// `error` receives the error number of a failed read, 0 otherwise.
size_t read_full(int fd, unsigned char *buffer, size_t size, int *error) {
  size_t done = 0;
  *error = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = errno;
      break;
    }
  }
  return done;
}

size_t read_full(int fd, unsigned char *buffer, size_t size, const char *filename) {
  int error;
  const size_t n = read_full(fd, buffer, size, &error);
  if (error) read_error(filename, error);
  return n;
}

#ifdef QUON_GZIP
[[noreturn]] void truncated_error(const char *filename) {
  fprintf(stderr, "* Error : file \"%s\" : truncated gzip data (the file ends inside a compressed member)\n",
          QuotedInput(filename).c_str());
  quon_exit(1);
}

[[noreturn]] void damaged_error(const char *filename, const char *cause) {
  fprintf(stderr, "* Error : file \"%s\" : damaged gzip data (%s)\n", QuotedInput(filename).c_str(),
          cause ? cause : "unknown error");
  quon_exit(1);
}
#endif

// Sequence text never holds a zero byte, while a compressed archive, a
// compressed alignment file, a file compressed twice or an index nearly
// always does within its first bytes, and so does a text in UTF-16 or a file
// whose end a crash filled with zeros: reading one of them as letters would
// only give a flood of warnings and a meaningless set. The gzip file's
// message says what was decompressed.
[[noreturn]] void binary_error(const char *filename, bool compressed) {
  if (compressed)
    fprintf(stderr, "* Error : file \"%s\" : gzip file holding binary data, not sequence text\n",
            QuotedInput(filename).c_str());
  else
    fprintf(stderr, "* Error : file \"%s\" : binary data, not sequence text\n", QuotedInput(filename).c_str());
  quon_exit(1);
}

// Control characters that no text holds but by accident: every byte below
// 0x20 but the zero byte (binary by itself), tab, line feed, vertical tab,
// form feed and carriage return, and DEL. Random bytes hold about one in
// ten of them, text a few at most (the separators of merged deflines).
constexpr std::array<bool, 256> make_controls() {
  std::array<bool, 256> table{};
  for (int c = 1; c < 0x20; ++c) table[c] = c < '\t' || c > '\r';
  table[0x7f] = true;
  return table;
}
constexpr std::array<bool, 256> is_control = make_controls();

// A text whose first 64 KiB hold more than one control character in 16, and
// at least 32 of them, is binary data even without a zero byte; a text with a
// few stray control characters is read, each warned of once.
constexpr size_t kControlSample = 64 << 10, kControlShare = 16, kControlLeast = 32;

// Past its first 64 MiB, a text must hold at least one base in every 64 of
// its bytes. A gzip file or a stream is kept whole for the second pass, so a
// text with no sequence (endless empty lines, header lines alone) would
// otherwise be kept until memory runs out; real files are far from the
// bound: wrapped lines with CR LF ends cost about 1.03 bytes a base, FASTQ
// reads 2 bytes a base and their headers, a FASTQ file of 20 bp reads under
// 60-character headers repeated on the '+' lines about 9.
constexpr int64_t kTextFloor = int64_t{64} << 20;
constexpr int64_t kTextPerBase = 64;

constexpr unsigned char kByteOrderMark[3] = {0xef, 0xbb, 0xbf};

// The byte is written as a character only when it is printable, as every
// message quotes the input: a control byte would reach the terminal as it
// is, and an escape sequence in a damaged file could clear the screen or
// hide the lines around the warning.
void invalid_character_warning(const char *filename, unsigned char c, int64_t line, int64_t column) {
  fprintf(stderr,
          "* Warning : file \"%s\" : invalid character '%s' (\"0x%02X\") on line %ld, column %ld (ignored and not "
          "reported anymore on this file)\n",
          QuotedInput(filename).c_str(), QuotedInput(&c, 1).c_str(), static_cast<unsigned>(c), static_cast<long>(line),
          static_cast<long>(column));
}

constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

// A sequence file, handed out block by block to the two passes of the reader.
// A regular uncompressed file is simply read twice. Any other input is read
// once: a pipe, a FIFO or standard input ("-") cannot be read again, and a
// gzip file would cost its decompression twice; the first pass then keeps
// every block it was given and the second pass walks them again. A gzip file
// is recognised by its first two bytes, whatever its name, and every member
// of it is read (bgzip files and concatenated gzip files have several). A
// failed read or a damaged or truncated compressed stream ends the process
// rather than passing a short file for a whole one.
class BlockReader {
 public:
  explicit BlockReader(const char *filename) : filename_(filename) {
    if (strcmp(filename, "-") == 0) {
      file_.fd = 0;
      file_.owned = false;
    } else {
      // Opening a FIFO waits for a writer, and one that has already written
      // everything and gone (the command line keeps the FIFO open, so what it
      // wrote is still there) would never come: open without waiting, then
      // read as usual.
      file_.fd = open(filename, O_RDONLY | O_NONBLOCK);
      if (file_.fd < 0 && errno == ENOMEM) {
        fprintf(stderr, "* Allocation Error :\"file\", function \"CreateData()\"\n");
        quon_exit(1);
      }
      if (file_.fd < 0) {
        const int error = errno;
        fprintf(stderr, "* Error : unable to open \"%s\": errno = %d \n", QuotedInput(filename).c_str(), error);
        quon_exit(1);
      }
      const int flags = fcntl(file_.fd, F_GETFL);
      if (flags < 0 || fcntl(file_.fd, F_SETFL, flags & ~O_NONBLOCK) < 0) read_error(filename, errno);
    }
    // A directory opens fine on some systems and then reads as empty or fails
    // late; name the real cause at once.
    struct stat st;
    if (fstat(file_.fd, &st) != 0) read_error(filename, errno);
    if (S_ISDIR(st.st_mode)) read_error(filename, EISDIR);
    buffer_ = quon_alloc<unsigned char>(kBlockSize, "buffer", "CreateData");
    buffered_ = read_full(file_.fd, buffer_, kBlockSize, filename);
    compressed_ = buffered_ >= 2 && memcmp(buffer_, kGzipMagic, 2) == 0;
    // Standard input may start anywhere in a regular file, and a second pass
    // must not go back beyond that start: it too is read once.
    keep_ = compressed_ || !file_.owned || !S_ISREG(st.st_mode);
    if (compressed_) start_inflating();
  }
  ~BlockReader() {
#ifdef QUON_GZIP
    if (compressed_) {
      abandon();
      inflateEnd(&stream_);
    }
#endif
    for (size_t k = 0; k < kept_count_; ++k) free(kept_[k].bytes);
    free(kept_);
    free(buffer_);
  }
  BlockReader(const BlockReader &) = delete;
  BlockReader &operator=(const BlockReader &) = delete;

  bool compressed() const { return compressed_; }
  // Bytes of text handed out so far by the first pass.
  int64_t text_bytes() const { return text_bytes_; }

  // Hands out the next block of the file as `block()`; returns its length, 0
  // at the end of the file.
  size_t next() {
    const size_t n = next_block();
    if (first_pass_ && n > 0) inspect(n);
    return n;
  }
  const unsigned char *block() const { return block_; }

  void rewind() {
#ifdef QUON_GZIP
    if (compressed_) wait_inflated();
#endif
    first_pass_ = false;
    if (keep_) {
      replaying_ = true;
      handed_ = 0;
      return;
    }
    if (lseek(file_.fd, 0, SEEK_SET) != 0) read_error(filename_, errno ? errno : EIO);
    buffered_ = 0;
  }

 private:
  struct KeptBlock {
    unsigned char *bytes;
    size_t length;
  };

  // Binary data is nearly always binary from its first bytes on: the first
  // block is looked at whole before a warning about its bytes is written.
  // The first pass finds a zero byte further on where it meets it.
  void inspect(size_t n) {
    if (text_bytes_ == 0) {
      if (memchr(block_, 0, n)) binary_error(filename_, compressed_);
      const size_t sample = n < kControlSample ? n : kControlSample;
      size_t controls = 0;
      for (size_t i = 0; i < sample; ++i) controls += is_control[block_[i]];
      if (controls >= kControlLeast && controls * kControlShare > sample) binary_error(filename_, compressed_);
    }
    text_bytes_ += static_cast<int64_t>(n);
  }

  size_t next_block() {
    if (replaying_) {
      if (handed_ == kept_count_) return 0;
      block_ = kept_[handed_].bytes;
      return kept_[handed_++].length;
    }
    if (!keep_) {
      // The first block was read when the file was opened, to look for the
      // gzip magic.
      size_t n = buffered_;
      buffered_ = 0;
      if (n == 0) n = read_full(file_.fd, buffer_, kBlockSize, filename_);
      block_ = buffer_;
      return n;
    }
#ifdef QUON_GZIP
    if (compressed_) return next_inflated();
#endif
    unsigned char *block;
    size_t n;
    if (buffered_ > 0) {
      block = buffer_;
      n = buffered_;
      buffered_ = 0;
      buffer_ = nullptr;
    } else {
      block = quon_alloc<unsigned char>(kBlockSize, "buffer", "CreateData");
      n = read_full(file_.fd, block, kBlockSize, filename_);
    }
    if (n == 0) {
      free(block);
      return 0;
    }
    keep(block, n);
    handed_ = kept_count_;
    block_ = block;
    return n;
  }

  // Appends a block to the kept text (under mutex_ while a thread inflates).
  void keep(unsigned char *bytes, size_t length) {
    if (kept_count_ == kept_capacity_) {
      const size_t capacity = kept_capacity_ ? 2 * kept_capacity_ : 64;
      void *grown = realloc(kept_, capacity * sizeof(KeptBlock));
      if (!grown) {
        fprintf(stderr, "* Allocation Error :\"buffer\", function \"CreateData()\"\n");
        quon_exit(1);
      }
      kept_ = static_cast<KeptBlock *>(grown);
      kept_capacity_ = capacity;
    }
    kept_[kept_count_++] = {bytes, length};
  }

#ifdef QUON_GZIP
  [[noreturn]] static void allocation_error() {
    fprintf(stderr, "* Allocation Error :\"inflate\", function \"CreateData()\"\n");
    quon_exit(1);
  }

  void start_inflating() {
    // 16 + 15: gzip framing only, with the largest window.
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) allocation_error();
    stream_.next_in = buffer_;
    stream_.avail_in = static_cast<uInt>(buffered_);
    buffered_ = 0;
    // Decompression runs beside the first pass, which takes each block as
    // soon as it is ready; without a thread the first pass inflates its
    // blocks itself.
    // The thread is detached, so that an error that ends the process while
    // it runs, or after it has finished, leaves no thread to be joined; it
    // touches the reader no more once it has set inflated_.
    try {
      std::thread([this] {
        while (inflate_next()) {
        }
      }).detach();
      threaded_ = true;
    } catch (const std::exception &) {
    }
  }

  void wait_inflated() {
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return inflated_; });
  }

  // Ends the decompression wherever it is, at its next block, and waits for
  // the thread to let go of the reader: a reader left at an error of the
  // first pass must not be written to once it is gone.
  void abandon() {
    if (!threaded_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    room_.notify_one();
    wait_inflated();
  }

  // What ended the decompression early; reported by the first pass when it
  // reaches that point, so that the messages come in the order of the text.
  enum class Failure { kNone, kRead, kTruncated, kDamaged };

  // Decompresses the next block of text and hands it over; returns false
  // once the text has ended or failed. A member that ends is followed by the
  // next one.
  bool inflate_next() {
    {
      // A bomb (a few megabytes that inflate to many gigabytes) must not be
      // kept whole before the first pass has counted its bases: the thread
      // keeps only a few blocks ahead of it, so that decompression stops
      // soon after the first pass stops.
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return abandoned_ || kept_count_ - taken_ < kLead; });
      if (abandoned_) {
        inflated_ = true;
        ready_.notify_one();
        return false;
      }
    }
    unsigned char *out = quon_alloc<unsigned char>(kBlockSize, "buffer", "CreateData");
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(kBlockSize);
    Failure failure = Failure::kNone;
    int error = 0;
    const char *cause = nullptr;  // of a failure found here rather than by inflate
    while (stream_.avail_out > 0 && failure == Failure::kNone) {
      if (stream_.avail_in == 0) {
        const size_t n = input_ended_ ? 0 : read_full(file_.fd, buffer_, kBlockSize, &error);
        if (error) {
          failure = Failure::kRead;
          break;
        }
        if (n == 0) {
          input_ended_ = true;
          if (in_member_) failure = Failure::kTruncated;
          break;
        }
        stream_.next_in = buffer_;
        stream_.avail_in = static_cast<uInt>(n);
      }
      if (!in_member_) {
        // Tape and block-copy tools pad a file with zeros up to a whole
        // block, and gzip reads such a file: zeros after the last member
        // are skipped (and told of at the end). Any other bytes after a
        // member must start another one; inflate refuses anything else as a
        // bad header.
        if (padding_ > 0 || *stream_.next_in == 0) {
          while (stream_.avail_in > 0 && *stream_.next_in == 0) ++stream_.next_in, --stream_.avail_in, ++padding_;
          if (stream_.avail_in == 0) continue;
          failure = Failure::kDamaged;
          cause = "bytes after the zeros that follow the last member";
          break;
        }
        inflateReset(&stream_);
        in_member_ = true;
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        in_member_ = false;
      } else if (status == Z_MEM_ERROR) {
        allocation_error();
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        failure = Failure::kDamaged;
      }
    }
    const size_t n = kBlockSize - stream_.avail_out;
    // A block cut short by a failure is not handed out: the text stops at
    // the last whole block before it, as it would if read in one go.
    const bool more = failure == Failure::kNone && n > 0;
    if (!more) free(out);
    std::lock_guard<std::mutex> lock(mutex_);
    if (more) {
      keep(out, n);
    } else {
      inflated_ = true;
      failure_ = failure;
      failure_errno_ = error;
      if (failure == Failure::kDamaged)
        snprintf(cause_, sizeof cause_, "%s", cause ? cause : stream_.msg ? stream_.msg : "unknown error");
    }
    ready_.notify_one();
    return more;
  }

  size_t next_inflated() {
    if (!threaded_ && !inflated_) inflate_next();
    const size_t index = handed_;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return index < kept_count_ || inflated_; });
      if (index < kept_count_) {
        block_ = kept_[index].bytes;
        const size_t n = kept_[index].length;
        taken_ = index + 1;
        lock.unlock();
        room_.notify_one();
        ++handed_;
        return n;
      }
    }
    switch (failure_) {
      case Failure::kRead:
        read_error(filename_, failure_errno_);
      case Failure::kTruncated:
        truncated_error(filename_);
      case Failure::kDamaged:
        damaged_error(filename_, cause_);
      case Failure::kNone:
        break;
    }
    if (padding_ > 0) {
      fprintf(stderr, "* Warning : file \"%s\" : %ld zero bytes after the last gzip member (ignored)\n",
              QuotedInput(filename_).c_str(),
              static_cast<long>(padding_));
      padding_ = 0;
    }
    return 0;
  }
#else
  // Built without zlib: the file is refused rather than read as letters.
  [[noreturn]] void start_inflating() {
    fprintf(stderr, "* Error : file \"%s\" is gzip-compressed, and this quon was built without gzip support\n",
            QuotedInput(filename_).c_str());
    quon_exit(1);
  }
#endif

  // The descriptor is closed by the member's destructor, so that a reader
  // whose constructor fails after the open (a directory, a failed read)
  // leaves it closed in the fuzz targets, where an error unwinds instead of
  // ending the process.
  struct Descriptor {
    int fd = -1;
    bool owned = true;
    ~Descriptor() {
      if (owned && fd >= 0) close(fd);
    }
  };

  const char *filename_;
  Descriptor file_;
  unsigned char *buffer_ = nullptr;  // the read buffer; for a gzip file, its compressed bytes
  size_t buffered_ = 0;              // bytes read ahead into buffer_ and not yet handed out
  const unsigned char *block_ = nullptr;
  bool compressed_ = false;
  bool keep_ = false;  // read once, the first pass keeping the blocks for the second
  bool replaying_ = false;
  bool first_pass_ = true;
  int64_t text_bytes_ = 0;  // handed out by the first pass
  size_t handed_ = 0;       // blocks handed out so far by this pass
  KeptBlock *kept_ = nullptr;
  size_t kept_count_ = 0, kept_capacity_ = 0;
#ifdef QUON_GZIP
  z_stream stream_{};
  bool in_member_ = true;
  bool input_ended_ = false;
  // Zeros after the last member: counted by the decompression, read by the
  // first pass once inflated_ is set.
  int64_t padding_ = 0;
  // Shared with the decompressing thread: the kept blocks and the six
  // below, under mutex_, until it has set inflated_.
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;  // a block was kept, or the text ended
  std::condition_variable room_;   // the first pass took a block, or the reader is left
  static constexpr size_t kLead = 8;  // blocks kept ahead of the first pass, at most
  size_t taken_ = 0;                  // blocks taken by the first pass
  bool abandoned_ = false;
  bool inflated_ = false;  // the text has ended (or failed)
  Failure failure_ = Failure::kNone;
  int failure_errno_ = 0;
  char cause_[256] = "";
#endif
};

struct FirstPass {
  int64_t bases = 0;
  int64_t headers = 0;
  bool leading_letters = false;  // letters before the first header line
  bool fastq = false;            // the text starts with '@'
};

// Codes, lengths and offsets are 32-bit, so a set holds at most INT_MAX bases
// in at most INT_MAX records, whichever file it comes from, and a text holds
// at most kTextPerBase bytes a base past its first kTextFloor. The first
// pass checks after every block and stops there: a compressed or streamed
// file is kept for the second pass, and a file far beyond a limit would be
// kept whole (many gigabytes from a gzip file of a few megabytes) before a
// check at its end.
void check_limits(const FirstPass &counted, const BlockReader &reader, const char *filename) {
  if (counted.bases > INT_MAX || counted.headers + (counted.leading_letters ? 1 : 0) > INT_MAX) {
    fprintf(stderr, "* Error : file \"%s\" is too large\n", QuotedInput(filename).c_str());
    quon_exit(1);
  }
  const int64_t text = reader.text_bytes();
  if (text > kTextFloor && text > kTextPerBase * counted.bases) {
    fprintf(stderr, "* Error : file \"%s\" is not sequence text (%ld bases in its first %ld bytes)\n",
            QuotedInput(filename).c_str(),
            static_cast<long>(counted.bases), static_cast<long>(text));
    quon_exit(1);
  }
}

// Where the first pass stands in the text, for its messages. Lines are
// numbered as an editor shows them, a "\r\n" ending one line as a lone '\n'
// or '\r' does: the messages name lines of a file that its reader will look
// for.
struct TextPlace {
  int64_t line = 1, column = 1;
  unsigned char last = 0;  // the last byte of the previous block

  // At the line end block[i].
  void line_end(const unsigned char *block, size_t i) {
    const unsigned char before = i > 0 ? block[i - 1] : last;
    if (block[i] != '\n' || before != '\r') ++line;
    column = 1;
  }
};

// Checks a FASTA file and counts its bases and header lines from block[i] on,
// `at` being that byte's place; `n` is the length of the block, already
// handed out.
FirstPass check_fasta(BlockReader &reader, size_t n, size_t i, TextPlace at, const char *filename) {
  FirstPass result;
  bool reported[256] = {};
  bool in_header = false;
  for (; n > 0; n = reader.next(), i = 0) {
    const unsigned char *const block = reader.block();
    for (; i < n; ++i) {
      if (in_header) {
        while (i < n && !line_stop[block[i]]) ++i;
        if (i == n) break;
        if (block[i] == 0) binary_error(filename, reader.compressed());
        in_header = false;  // the header line's end was counted with the header
        continue;
      }
      const unsigned char c = block[i];
      switch (byte_class[c]) {
        case kLetter: {
          // Runs of letters make up nearly all of a file: count them in one go.
          size_t j = i + 1;
          while (j < n && byte_class[block[j]] == kLetter) ++j;
          const int64_t run = static_cast<int64_t>(j - i);
          if (result.headers == 0) result.leading_letters = true;
          result.bases += run;
          at.column += run;
          i = j - 1;
          break;
        }
        case kLineEnd:
          at.line_end(block, i);
          break;
        case kBlank:
          ++at.column;
          break;
        case kHeader:
          if (at.column != 1) {
            fprintf(stderr, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                    QuotedInput(filename).c_str(), c, static_cast<long>(at.line), static_cast<long>(at.column));
            quon_exit(1);
          }
          ++result.headers;
          ++at.line;  // the header line's end is skipped with it
          in_header = true;
          break;
        default:
          if (c == 0) binary_error(filename, reader.compressed());
          if (!reported[c]) {
            reported[c] = true;
            invalid_character_warning(filename, c, at.line, at.column);
          }
          ++at.column;
          break;
      }
    }
    at.last = block[n - 1];
    check_limits(result, reader, filename);
  }
  return result;
}

// FASTQ, the reads of a sequencer: each record is a header line that starts
// with '@', sequence lines, a line that starts with '+' and quality lines
// holding one character for each byte of the sequence lines. A record may
// run over several lines, so its qualities end only when they are as many as
// its sequence's bytes: a quality line may start with '@' without starting a
// record. The qualities are not used. A record is named after its header up
// to the first blank (the read's ID, the name that aligners report), and
// blank lines between records, and blanks before a header, are skipped (a
// text that came through an editor or a script may hold them). Both passes
// walk the text with this cursor, so that they cut it into the same records.
struct FastqCursor : TextPlace {
  enum State : unsigned char { kBetween, kHeader, kLineStart, kSequence, kPlus, kQuality };
  State state = kBetween;
  int64_t record_line = 0;  // the line of the current record's header
  int64_t sequence = 0;     // bytes of the record's sequence lines
  int64_t quality = 0;      // quality characters of the record so far

  FastqCursor() = default;
  explicit FastqCursor(const TextPlace &place) : TextPlace(place) {}
  bool complete() const { return state == kBetween || (state == kQuality && quality == sequence); }
};

// Walks one block. `pass` is told of each header (`header`, then its bytes
// in pieces through `name` and its end through `name_end`), walks each piece
// of a sequence line itself (`sequence`, returning where the piece ends: a
// line end or the block's end) and is given every fault, which it does not
// return from.
template <class Pass>
void scan_fastq(FastqCursor &at, const unsigned char *block, size_t n, Pass &pass) {
  size_t i = 0;
  while (i < n) {
    switch (at.state) {
      case FastqCursor::kBetween:
        if (byte_class[block[i]] == kLineEnd) {
          at.line_end(block, i++);
          break;
        }
        if (byte_class[block[i]] == kBlank) {
          ++at.column;
          ++i;
          break;
        }
        if (block[i] == 0) pass.zero_byte();
        if (block[i] != '@') pass.no_header(at);
        at.record_line = at.line;
        at.sequence = 0;
        pass.header();
        at.state = FastqCursor::kHeader;
        ++i;
        break;
      case FastqCursor::kHeader: {
        size_t j = i;
        while (j < n && !line_stop[block[j]]) ++j;
        pass.name(block + i, j - i);
        if ((i = j) == n) break;
        if (block[i] == 0) pass.zero_byte();
        pass.name_end();
        at.line_end(block, i++);
        at.state = FastqCursor::kLineStart;
        break;
      }
      case FastqCursor::kLineStart:
        if (block[i] == '+') {
          at.state = FastqCursor::kPlus;
          ++i;
          break;
        }
        // No sequence line starts with '@': the record lost its '+' line
        // and its qualities, and this is the next one.
        if (block[i] == '@') pass.no_plus(at);
        at.state = FastqCursor::kSequence;
        [[fallthrough]];
      case FastqCursor::kSequence: {
        const size_t j = pass.sequence(block, i, n, at);
        at.sequence += static_cast<int64_t>(j - i);
        if ((i = j) == n) break;
        at.line_end(block, i++);
        at.state = FastqCursor::kLineStart;
        break;
      }
      case FastqCursor::kPlus:
        while (i < n && !line_stop[block[i]]) ++i;
        if (i == n) break;
        if (block[i] == 0) pass.zero_byte();
        at.line_end(block, i++);
        at.quality = 0;
        at.state = FastqCursor::kQuality;
        break;
      case FastqCursor::kQuality: {
        size_t j = i;
        while (j < n && !line_stop[block[j]]) ++j;
        at.quality += static_cast<int64_t>(j - i);
        if (at.quality > at.sequence) pass.mismatch(at);
        if ((i = j) == n) break;
        if (block[i] == 0) pass.zero_byte();
        at.line_end(block, i++);
        if (at.quality == at.sequence) at.state = FastqCursor::kBetween;
        break;
      }
    }
  }
  if (n > 0) at.last = block[n - 1];
}

// The first pass over a FASTQ file: counts and checks, with the messages.
struct FastqCheck {
  const char *filename;
  bool compressed;
  FirstPass &counted;
  bool reported[256] = {};

  void header() { ++counted.headers; }
  void name(const unsigned char *, size_t) {}
  void name_end() {}
  size_t sequence(const unsigned char *block, size_t i, size_t n, FastqCursor &at) {
    while (i < n) {
      const unsigned char c = block[i];
      switch (byte_class[c]) {
        case kLetter: {
          size_t j = i + 1;
          while (j < n && byte_class[block[j]] == kLetter) ++j;
          counted.bases += static_cast<int64_t>(j - i);
          at.column += static_cast<int64_t>(j - i);
          i = j;
          continue;
        }
        case kLineEnd:
          return i;
        case kBlank:
          break;
        default:
          // '>', '#' and ':' start no record here: like any other byte that
          // is no base, they are warned of once and skipped.
          if (c == 0) zero_byte();
          if (!reported[c]) {
            reported[c] = true;
            invalid_character_warning(filename, c, at.line, at.column);
          }
          break;
      }
      ++at.column;
      ++i;
    }
    return n;
  }
  [[noreturn]] void zero_byte() { binary_error(filename, compressed); }
  [[noreturn]] void no_header(const FastqCursor &at) {
    fprintf(stderr, "* Error : file \"%s\" : FASTQ header ('@') expected on line %ld\n", QuotedInput(filename).c_str(),
            static_cast<long>(at.line));
    quon_exit(1);
  }
  [[noreturn]] void no_plus(const FastqCursor &at) {
    fprintf(stderr, "* Error : file \"%s\" : FASTQ record of line %ld has no '+' line before the header on line %ld\n",
            QuotedInput(filename).c_str(), static_cast<long>(at.record_line), static_cast<long>(at.line));
    quon_exit(1);
  }
  [[noreturn]] void mismatch(const FastqCursor &at) {
    fprintf(stderr,
            "* Error : file \"%s\" : FASTQ record of line %ld has more quality characters than the %ld of its "
            "sequence (on line %ld)\n",
            QuotedInput(filename).c_str(), static_cast<long>(at.record_line), static_cast<long>(at.sequence),
            static_cast<long>(at.line));
    quon_exit(1);
  }
  [[noreturn]] void cut_short(const FastqCursor &at) {
    fprintf(stderr, "* Error : file \"%s\" : FASTQ record of line %ld cut short by the end of the file\n",
            QuotedInput(filename).c_str(), static_cast<long>(at.record_line));
    quon_exit(1);
  }
};

// Checks a FASTQ file from block[i] on, as check_fasta does.
FirstPass check_fastq(BlockReader &reader, size_t n, size_t i, const TextPlace &place, const char *filename) {
  FirstPass result;
  result.fastq = true;
  FastqCursor at(place);
  FastqCheck check{filename, reader.compressed(), result};
  for (; n > 0; n = reader.next(), i = 0) {
    scan_fastq(at, reader.block() + i, n - i, check);
    check_limits(result, reader, filename);
  }
  if (!at.complete()) check.cut_short(at);
  return result;
}

// A UTF-8 byte-order mark, which some editors write at the start of a text,
// is no part of it.
size_t byte_order_mark(const unsigned char *block, size_t n) {
  return n >= sizeof kByteOrderMark && memcmp(block, kByteOrderMark, sizeof kByteOrderMark) == 0
             ? sizeof kByteOrderMark
             : 0;
}

// Checks the file and counts its bases and records. The first byte after a
// byte-order mark and blank lines tells the format: '@' starts FASTQ (in
// FASTA it is no sequence letter), anything else FASTA.
FirstPass check_and_count(BlockReader &reader, const char *filename) {
  size_t n = reader.next();
  size_t i = byte_order_mark(reader.block(), n);
  TextPlace at;
  for (; n > 0; n = reader.next(), i = 0) {
    const unsigned char *const block = reader.block();
    for (; i < n; ++i) {
      const unsigned char cls = byte_class[block[i]];
      if (cls == kLineEnd)
        at.line_end(block, i);
      else if (cls == kBlank)
        ++at.column;
      else
        break;
    }
    if (i < n) break;
    at.last = block[n - 1];
    check_limits(FirstPass{}, reader, filename);
  }
  if (n > 0 && reader.block()[i] == '@') return check_fastq(reader, n, i, at, filename);
  return check_fasta(reader, n, i, at, filename);
}

// State of the store across runs of letters: the next free position, the
// trinucleotide window and the two count tables. Every counted base either
// fills the window after a header (the first two of a record) or completes a
// trinucleotide, whose last base it is, so the base counts follow from these
// two tables and the loop over every base updates one counter, not two.
struct LetterRun {
  int p = 0;
  unsigned window = 0;  // the bases seen, two bits each; the low six bits are the last three
  int window_fill = 0;
  int64_t early_bases[4] = {};
  int64_t triplets[64] = {};
};

// Stores the run of letters that starts at block[i] and returns the index of
// the byte after it. The position and the window are copied to locals (and
// the code array marked as not aliasing the counts) so that storing a code
// does not force them back to memory at every base.
size_t store_letters(const unsigned char *block, size_t i, size_t n, unsigned char *__restrict codes, int size,
                     const char *filename, LetterRun &run) {
  int p = run.p, fill = run.window_fill;
  unsigned window = run.window;
  int64_t *__restrict triplets = run.triplets;
  for (; i < n; ++i) {
    const unsigned char letter = block[i];
    const int code = gp_letter_code[letter];
    if (code < 0) break;
    if (p == size) changed_error(filename);
    codes[p++] = static_cast<unsigned char>(code);
    const int b = counted_base[letter];
    if (b >= 0) {
      // Masking only at the lookup keeps the chain from one base to the next
      // down to a single shift-and-add.
      window = window * 4 + static_cast<unsigned>(b);
      if (fill >= 2)
        ++triplets[window & 63];
      else
        ++run.early_bases[b], ++fill;
    }
  }
  run.p = p;
  run.window = window;
  run.window_fill = fill;
  return i;
}

// Letters before any header are named after the file; the ".gz" of a gzip
// file's name is dropped so that the set is named as the same file
// uncompressed would be.
char *headerless_name(const char *filename, bool compressed) {
  char *name = quon_strdup(filename, "chunkname[j]", "CreateData");
  const size_t length = strlen(name);
  if (compressed && length > 3 && strcmp(name + length - 3, ".gz") == 0) name[length - 3] = '\0';
  return name;
}

// The set that the second pass stores: the code array and the record table,
// sized by the first pass, and where the store stands in them.
struct SetBuilder {
  const char *filename;
  int size;
  int64_t slots;
  unsigned char *codes;
  char **names;
  int *lengths, *starts, *ids;
  LetterRun letters;   // letters.p: the next free position
  int d = 0;           // start of the current record
  int r = 0;           // records opened so far
  int name_slot = -1;  // record whose name is being read, -1 outside header lines
  char name[kNameLimit + 1];
  int name_length = 0;
  int id_length = -1;  // where the first space or tab of the header stood

  SetBuilder(const char *file, int bases, int64_t records)
      : filename(file),
        size(bases),
        slots(records),
        codes(quon_alloc<unsigned char>(static_cast<size_t>(bases), "data", "CreateData")),
        names(quon_alloc_zero<char *>(static_cast<size_t>(records), "chunkname", "CreateData")),
        lengths(quon_alloc<int>(static_cast<size_t>(records), "chunksize", "CreateData")),
        starts(quon_alloc<int>(static_cast<size_t>(records), "chunkstart", "CreateData")),
        ids(quon_alloc<int>(static_cast<size_t>(records), "chunkidlength", "CreateData")) {}

  void finish_name() {
    name[name_length] = '\0';
    names[name_slot] = quon_strdup(name, "chunkname[j]", "CreateData");
    ids[name_slot] = id_length < 0 ? name_length : id_length;
    name_slot = -1;
  }
  int open_record() {
    const int p = letters.p;
    int slot = r;
    if (r > 0 && p == d) {
      // The previous record got no base: drop it and reuse its slot.
      slot = r - 1;
      free(names[slot]);
      names[slot] = nullptr;
    } else if (r > 0) {
      lengths[r - 1] = p - d;
    }
    if (slot >= slots) changed_error(filename);
    starts[slot] = p;
    d = p;
    r = slot + 1;
    letters.window = letters.window_fill = 0;
    return slot;
  }
  // A header line: its record is opened and its name follows.
  void open_named_record() {
    name_slot = open_record();
    name_length = 0;
    id_length = -1;
  }
};

void store_fasta(BlockReader &reader, SetBuilder &set) {
  size_t n;
  while ((n = reader.next()) > 0) {
    const unsigned char *const block = reader.block();
    for (size_t i = 0; i < n; ++i) {
      if (set.name_slot >= 0) {
        for (; i < n; ++i) {
          const unsigned char c = block[i];
          if (c == '\n' || c == '\r') break;
          const bool blank = c == ' ' || c == '\t';
          if (blank && set.id_length < 0) set.id_length = set.name_length;
          if (set.name_length < kNameLimit) set.name[set.name_length++] = blank ? '_' : static_cast<char>(c);
        }
        if (i == n) break;
        set.finish_name();
        continue;
      }
      const unsigned char c = block[i];
      const unsigned char cls = byte_class[c];
      if (cls == kLetter) {
        if (set.r == 0) {
          set.open_record();
          set.names[0] = headerless_name(set.filename, reader.compressed());
          set.ids[0] = static_cast<int>(strlen(set.names[0]));
        }
        i = store_letters(block, i, n, set.codes, set.size, set.filename, set.letters) - 1;
      } else if (cls == kHeader) {
        set.open_named_record();
      }
    }
  }
  if (set.name_slot >= 0) set.finish_name();
}

// The second pass over a FASTQ file, which the first pass found sound: a
// fault now means that the file changed in between.
struct FastqStore {
  SetBuilder &set;
  bool in_id = false;  // the header's name is kept up to its first blank

  void header() {
    set.open_named_record();
    in_id = true;
  }
  void name(const unsigned char *bytes, size_t n) {
    for (size_t k = 0; k < n && in_id; ++k) {
      if (bytes[k] == ' ' || bytes[k] == '\t')
        in_id = false;
      else if (set.name_length < kNameLimit)
        set.name[set.name_length++] = static_cast<char>(bytes[k]);
    }
  }
  void name_end() { set.finish_name(); }
  size_t sequence(const unsigned char *block, size_t i, size_t n, FastqCursor &) {
    while (i < n) {
      const unsigned char cls = byte_class[block[i]];
      if (cls == kLetter)
        i = store_letters(block, i, n, set.codes, set.size, set.filename, set.letters);
      else if (cls == kLineEnd)
        return i;
      else
        ++i;
    }
    return n;
  }
  [[noreturn]] void zero_byte() { changed_error(set.filename); }
  [[noreturn]] void no_header(const FastqCursor &) { changed_error(set.filename); }
  [[noreturn]] void no_plus(const FastqCursor &) { changed_error(set.filename); }
  [[noreturn]] void mismatch(const FastqCursor &) { changed_error(set.filename); }
};

void store_fastq(BlockReader &reader, SetBuilder &set) {
  FastqCursor at;
  FastqStore store{set};
  size_t n = reader.next();
  const size_t mark = byte_order_mark(reader.block(), n);
  if (n > 0) scan_fastq(at, reader.block() + mark, n - mark, store);
  while ((n = reader.next()) > 0) scan_fastq(at, reader.block(), n, store);
  if (!at.complete()) changed_error(set.filename);
}

}  // namespace

int CreateData(const char *filename, unsigned char **codes_out, int *size_out, int *nbchunks_out, char ***names_out,
               int **lengths_out, int **starts_out, int *base_count, int *triplet_count, int **id_lengths_out) {
  BlockReader reader(filename);
  const FirstPass first = check_and_count(reader, filename);
  if (first.bases == 0) {
    fprintf(stderr, "* Error : empty file \"%s\"\n", QuotedInput(filename).c_str());
    quon_exit(1);
  }
  // Letters before the first header line form a record of their own, named
  // after the file, so that every stored code belongs to exactly one record.
  SetBuilder set(filename, static_cast<int>(first.bases), first.headers + (first.leading_letters ? 1 : 0));

  reader.rewind();
  if (first.fastq)
    store_fastq(reader, set);
  else
    store_fasta(reader, set);
  const int size = set.size, p = set.letters.p, d = set.d, r = set.r;
  if (p != size) changed_error(filename);
  for (int b = 0; b < 4; ++b) {
    int64_t count = set.letters.early_bases[b];
    for (int t = b; t < 64; t += 4) count += set.letters.triplets[t];
    base_count[b] += static_cast<int>(count);
  }
  for (int t = 0; t < 64; ++t) triplet_count[t] += static_cast<int>(set.letters.triplets[t]);

  char **names = set.names;
  int nbchunks = r;
  if (p > d) {
    set.lengths[r - 1] = p - d;
  } else {
    // A trailing header without bases; the set is not empty, so an earlier
    // record holds them.
    --nbchunks;
    free(names[nbchunks]);
    names[nbchunks] = nullptr;
  }

  if (codes_out) *codes_out = set.codes; else free(set.codes);
  if (size_out) *size_out = size;
  if (nbchunks_out) *nbchunks_out = nbchunks;
  if (names_out) {
    *names_out = names;
  } else {
    for (int k = 0; k < nbchunks; ++k) free(names[k]);
    free(names);
  }
  if (lengths_out) *lengths_out = set.lengths; else free(set.lengths);
  if (starts_out) *starts_out = set.starts; else free(set.starts);
  if (id_lengths_out) *id_lengths_out = set.ids; else free(set.ids);
  return 0;
}

void CreateDataSet(const char *filename, data *set) {
  set->filename = quon_strdup(filename, "filename", "CreateDataSet");
  CreateData(filename, &set->data, &set->size, &set->nbchunks, &set->chunkname, &set->chunksize, &set->chunkstart,
             set->base_count, set->triplet_count, &set->chunkidlength);
}

void DisplayData(const data *set) {
  fprintf(stderr, "filename : \"%s\"\n", set->filename);
  fprintf(stderr, "- size : %ld\n", static_cast<long>(set->size));
  fprintf(stderr, "- nbchunks : %ld\n", static_cast<long>(set->nbchunks));
  char line[4096];
  for (int k = 0; k < set->nbchunks; ++k) {
    const int start = set->chunkstart[k], length = set->chunksize[k];
    printf(">\"%s\"|[start:%ld,size:%ld]\n", set->chunkname[k], static_cast<long>(start), static_cast<long>(length));
    for (int done = 0; done < length;) {
      int m = 0;
      for (; m < static_cast<int>(sizeof line) && done < length; ++m, ++done)
        line[m] = gp_alphabet[set->data[start + done] & 31];
      fwrite(line, 1, static_cast<size_t>(m), stdout);
    }
    putchar('\n');
  }
}
