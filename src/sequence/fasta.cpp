// The multi-FASTA reader. A file is read twice: the first pass checks it and
// counts its bases so that the code array is allocated once at its exact
// size, the second pass stores the codes, the record table and the counts.
// Both passes read the file in large blocks and walk the bytes through small
// class tables, since a genome-sized file has hundreds of millions of bytes.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/process.h"
#include "run/records.h"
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

[[noreturn]] void read_error(const char *filename, int error) {
  fprintf(stderr, "* Error : unable to read \"%s\": errno = %d (%s) \n", filename, error, strerror(error));
  quon_exit(1);
}

// The second pass found the file different from the first (it was written to
// while being read); storing on would overrun the tables sized by the first.
[[noreturn]] void changed_error(const char *filename) {
  fprintf(stderr, "* Error : file \"%s\" changed while being read\n", filename);
  quon_exit(1);
}

// An open sequence file and its read buffer, both released when the reader
// goes out of scope. `next` hands out the file block by block; a failed read
// ends the process rather than passing a short file for a whole one.
class BlockReader {
 public:
  explicit BlockReader(const char *filename) : filename_(filename) {
    file_ = fopen(filename, "rb");
    if (!file_ && errno == ENOMEM) {
      fprintf(stderr, "* Allocation Error :\"file\", function \"CreateData()\"\n");
      quon_exit(1);
    }
    if (!file_) {
      fprintf(stderr, "* Error : unable to open \"%s\": errno = %d \n", filename, errno);
      quon_exit(1);
    }
    // A directory opens fine on some systems and then reads as empty or fails
    // late; name the real cause at once.
    struct stat st;
    if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) read_error(filename, EISDIR);
    buffer_ = quon_alloc<unsigned char>(kBlockSize, "buffer", "CreateData");
  }
  ~BlockReader() {
    fclose(file_);
    free(buffer_);
  }
  BlockReader(const BlockReader &) = delete;
  BlockReader &operator=(const BlockReader &) = delete;

  // Reads the next block of the file into `block()`; returns its length, 0
  // at the end of the file.
  size_t next() {
    errno = 0;
    size_t n = fread(buffer_, 1, kBlockSize, file_);
    if (n < kBlockSize && ferror(file_)) read_error(filename_, errno ? errno : EIO);
    return n;
  }
  const unsigned char *block() const { return buffer_; }

  void rewind() {
    errno = 0;
    if (fseek(file_, 0, SEEK_SET) != 0) read_error(filename_, errno ? errno : EIO);
    clearerr(file_);
  }

 private:
  const char *filename_;
  FILE *file_ = nullptr;
  unsigned char *buffer_ = nullptr;
};

struct FirstPass {
  int64_t bases = 0;
  int64_t headers = 0;
  bool leading_letters = false;  // letters before the first header line
};

// Checks the file and counts its bases and header lines.
FirstPass check_and_count(BlockReader &reader, const char *filename) {
  FirstPass result;
  bool reported[256] = {};
  bool in_header = false;
  int64_t line = 1, column = 1;
  size_t n;
  while ((n = reader.next()) > 0) {
    const unsigned char *const block = reader.block();
    for (size_t i = 0; i < n; ++i) {
      if (in_header) {
        while (i < n && block[i] != '\n' && block[i] != '\r') ++i;
        if (i == n) break;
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
          column += run;
          i = j - 1;
          break;
        }
        case kLineEnd:
          ++line;
          column = 1;
          break;
        case kBlank:
          ++column;
          break;
        case kHeader:
          if (column != 1) {
            fprintf(stderr, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n", filename,
                    c, static_cast<long>(line), static_cast<long>(column));
            quon_exit(1);
          }
          ++result.headers;
          ++line;
          in_header = true;
          break;
        default:
          if (!reported[c]) {
            reported[c] = true;
            fprintf(stderr,
                    "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld (ignored "
                    "and not reported anymore on this file)\n",
                    filename, c, static_cast<unsigned>(c), static_cast<long>(line), static_cast<long>(column));
          }
          ++column;
          break;
      }
    }
  }
  return result;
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

}  // namespace

int CreateData(const char *filename, unsigned char **codes_out, int *size_out, int *nbchunks_out, char ***names_out,
               int **lengths_out, int **starts_out, int *base_count, int *triplet_count) {
  BlockReader reader(filename);
  const FirstPass first = check_and_count(reader, filename);
  if (first.bases > INT_MAX) {
    fprintf(stderr, "* Error : file \"%s\" is too large\n", filename);
    quon_exit(1);
  }
  if (first.bases == 0) {
    fprintf(stderr, "* Error : empty file \"%s\"\n", filename);
    quon_exit(1);
  }
  const int size = static_cast<int>(first.bases);
  // Letters before the first header line form a record of their own, named
  // after the file, so that every stored code belongs to exactly one record.
  const int64_t slots = first.headers + (first.leading_letters ? 1 : 0);
  if (slots > INT_MAX) {
    fprintf(stderr, "* Error : file \"%s\" is too large\n", filename);
    quon_exit(1);
  }

  unsigned char *codes = quon_alloc<unsigned char>(static_cast<size_t>(size), "data", "CreateData");
  char **names = quon_alloc_zero<char *>(static_cast<size_t>(slots), "chunkname", "CreateData");
  int *lengths = quon_alloc<int>(static_cast<size_t>(slots), "chunksize", "CreateData");
  int *starts = quon_alloc<int>(static_cast<size_t>(slots), "chunkstart", "CreateData");

  reader.rewind();
  LetterRun letters;
  int &p = letters.p;  // next free position
  int d = 0;           // start of the current record
  int r = 0;           // records opened so far
  int name_slot = -1;  // record whose name is being read, -1 outside header lines
  char name[kNameLimit + 1];
  int name_length = 0;

  auto finish_name = [&]() {
    name[name_length] = '\0';
    names[name_slot] = quon_strdup(name, "chunkname[j]", "CreateData");
    name_slot = -1;
  };
  auto open_record = [&]() -> int {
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
  };

  size_t n;
  while ((n = reader.next()) > 0) {
    const unsigned char *const block = reader.block();
    for (size_t i = 0; i < n; ++i) {
      if (name_slot >= 0) {
        for (; i < n; ++i) {
          const unsigned char c = block[i];
          if (c == '\n' || c == '\r') break;
          if (name_length < kNameLimit) name[name_length++] = (c == ' ' || c == '\t') ? '_' : static_cast<char>(c);
        }
        if (i == n) break;
        finish_name();
        continue;
      }
      const unsigned char c = block[i];
      const unsigned char cls = byte_class[c];
      if (cls == kLetter) {
        if (r == 0) {
          open_record();
          names[0] = quon_strdup(filename, "chunkname[j]", "CreateData");
        }
        i = store_letters(block, i, n, codes, size, filename, letters) - 1;
      } else if (cls == kHeader) {
        name_slot = open_record();
        name_length = 0;
      }
    }
  }
  if (name_slot >= 0) finish_name();
  if (p != size) changed_error(filename);
  for (int b = 0; b < 4; ++b) {
    int64_t count = letters.early_bases[b];
    for (int t = b; t < 64; t += 4) count += letters.triplets[t];
    base_count[b] += static_cast<int>(count);
  }
  for (int t = 0; t < 64; ++t) triplet_count[t] += static_cast<int>(letters.triplets[t]);

  int nbchunks = r;
  if (p > d) {
    lengths[r - 1] = p - d;
  } else {
    // A trailing header without bases; the set is not empty, so an earlier
    // record holds them.
    --nbchunks;
    free(names[nbchunks]);
    names[nbchunks] = nullptr;
  }

  if (codes_out) *codes_out = codes; else free(codes);
  if (size_out) *size_out = size;
  if (nbchunks_out) *nbchunks_out = nbchunks;
  if (names_out) {
    *names_out = names;
  } else {
    for (int k = 0; k < nbchunks; ++k) free(names[k]);
    free(names);
  }
  if (lengths_out) *lengths_out = lengths; else free(lengths);
  if (starts_out) *starts_out = starts; else free(starts);
  return 0;
}

void CreateDataSet(const char *filename, data *set) {
  set->filename = quon_strdup(filename, "filename", "CreateDataSet");
  CreateData(filename, &set->data, &set->size, &set->nbchunks, &set->chunkname, &set->chunksize, &set->chunkstart,
             set->base_count, set->triplet_count);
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
