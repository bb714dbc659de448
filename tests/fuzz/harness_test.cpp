// The reader's fuzz target driven as libFuzzer drives it, input after input
// in one process: an input that fails must leave no descriptor, thread or
// file behind, or a fuzzing run ends early with the descriptors used up.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testutil.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size);

namespace {

// Entries of a directory whose names start with `prefix`.
int CountEntries(const char *directory, const std::string &prefix) {
  DIR *dir = opendir(directory);
  if (!dir) return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir))
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) ++count;
  closedir(dir);
  return count;
}

int OpenDescriptors() { return CountEntries("/proc/self/fd", ""); }

TEST(FuzzReader, FailingInputsLeaveNothingBehind) {
  const int temporary_files = CountEntries("/tmp", "quon-fuzz-reader-");
  LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string failing[] = {
      "AC>\n",
      "",
      ">a\n>b\n",
      Gzip(">a\nACGT\n").substr(0, 12),  // truncated
      // The error is in the first block while the thread still inflates the
      // 24 MiB after it: the reader must stop and wait for it before its
      // frame is left.
      Gzip(">a\nAC\n  >b\n" + std::string(24 << 20, 'A')),
  };
  const std::string good = ">a\nACGT\n";
  testing::internal::CaptureStderr();
  const int descriptors = OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    for (const std::string &input : failing)
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(good.data()), good.size());
  }
  const int descriptors_after = OpenDescriptors();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(descriptors_after, descriptors);
  size_t messages = 0;
  for (size_t at = err.find("* Error : "); at != std::string::npos; at = err.find("* Error : ", at + 1)) ++messages;
  EXPECT_EQ(messages, 20 * std::size(failing)) << err.substr(0, 2000);
  EXPECT_EQ(CountEntries("/tmp", "quon-fuzz-reader-"), temporary_files);
}

}  // namespace
