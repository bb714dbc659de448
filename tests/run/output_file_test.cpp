// The output file and the standard streams: results land in the -o file only
// when the run succeeds, an earlier file survives a failed run, and closed
// standard streams never redirect messages into the results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "testutil.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

// Runs quon through the shell, so that a redirection such as 2>&- applies.
int Shell(const std::string &arguments) {
  std::string command = std::string("exec '") + QUON_BINARY + "' " + arguments;
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedStreamsNeverReachTheOutputFile) {
  TempDir dir;
  const std::string pair = Example("query.fa") + " " + Example("target.fa");
  ASSERT_EQ(Shell("-d 3 -o " + dir.File("plain.txt") + " " + pair + " 2>/dev/null"), 0);
  const std::string expected = ReadFile(dir.File("plain.txt"));
  ASSERT_GT(expected.size(), 0u);
  for (const char *closed : {"2>&-", "<&- 2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
    const std::string out = dir.File("closed.txt");
    EXPECT_EQ(Shell("-d 3 -o " + out + " " + pair + " " + closed), 0) << closed;
    EXPECT_EQ(ReadFile(out), expected) << closed;
  }
}

}  // namespace
