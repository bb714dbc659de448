// The output file and the standard streams: results land in the -o file only
// when the run succeeds, an earlier file survives a failed run, and closed
// standard streams never redirect messages into the results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "testutil.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

// Runs quon through the shell, so that a redirection such as 2>&- applies.
int Shell(const std::string &arguments) {
  std::string command = std::string("exec '") + QUON_BINARY + "' " + arguments;
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OutputFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string query = Example("query.fa");
  std::string target = Example("target.fa");

  // The names in the folder, sorted: a run leaves no file of its own behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(OutputFile, ASuccessfulRunReplacesTheFileAndKeepsItsPermissions) {
  RunResult reference = RunQuon({"-d", "3", query, target});
  ASSERT_EQ(reference.status, 0);
  std::string out = dir.Write("out.txt", "earlier results\n");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  RunResult r = RunQuon({"-d", "3", "-o", out, query, target});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(out), reference.out);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

// Whatever ends the run before its end, at whatever stage, the earlier file
// keeps its bytes, a new name is never created, and nothing is left behind.
TEST_F(OutputFile, AFailedRunLeavesTheEarlierFileAsItWas) {
  std::string bad = dir.Write("bad.fa", ">only a header\n");
  struct Case {
    const char *name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"unreadable sequence file", {bad, target}},
      {"record that does not exist", {"-S", "5", query, target}},
      {"later command-line error", {query, target, "-d", "9"}},
      {"help", {"-h"}},
  };
  for (const Case &c : cases) {
    std::string old = dir.Write("old.txt", "earlier results\n");
    std::string fresh = dir.File("fresh.txt");
    for (const std::string &out : {old, fresh}) {
      std::vector<std::string> args = {"-o", out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult r = RunQuon(args);
      EXPECT_EQ(r.status, std::string(c.name) == "help" ? 0 : 1) << c.name;
    }
    EXPECT_EQ(ReadFile(old), "earlier results\n") << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"bad.fa", "old.txt"})) << c.name;
  }
}

TEST_F(OutputFile, AnOverriddenOutputIsNeverCreatedOrTouched) {
  std::string old = dir.Write("a.txt", "earlier results\n");
  struct stat before;
  ASSERT_EQ(stat(old.c_str(), &before), 0);
  RunResult r = RunQuon({"-d", "3", "-o", old, "-o", dir.File("b.txt"), "-o", dir.File("c.txt"), query, target});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(old), "earlier results\n");
  struct stat after;
  ASSERT_EQ(stat(old.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_GT(ReadFile(dir.File("c.txt")).size(), 100u);
}

// A link named with -o stays a link: the file it leads to receives the results.
TEST_F(OutputFile, ALinkKeepsPointingToItsFile) {
  std::string real = dir.Write("real.txt", "earlier results\n");
  std::string link = dir.File("link.txt");
  ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
  RunResult r = RunQuon({"-d", "3", "-o", link, query, target});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_GT(ReadFile(real).size(), 100u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST_F(OutputFile, OutputsThatAreNoRegularFileAreWrittenDirectly) {
  RunResult reference = RunQuon({"-d", "3", query, target});
  RunResult r = RunQuon({"-d", "3", "-o", "/dev/stdout", query, target});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reference.out);
}

TEST_F(OutputFile, AFolderThatCannotReceiveTheFileIsRefusedAtOnce) {
  std::string locked = dir.File("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "running with privileges that ignore permissions";
  RunResult r = RunQuon({"-o", locked + "/out.txt", "-d", "9", query});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("** ERROR:\n  Can't create file \"" + locked + "/out.txt\"\n*  usage:\n", 0), 0u) << r.err;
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
