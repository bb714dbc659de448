// The output file and the standard streams: results land in the -o file only
// when the run succeeds, an earlier file survives a failed run, and closed
// standard streams never redirect messages into the results.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plant.h"
#include "testutil.h"

namespace {

std::string Example(const char *name) { return SourcePath(std::string("examples/") + name); }

// Runs quon through the shell, so that a redirection such as 2>&- applies.
int Shell(const std::string &arguments) {
  std::string command = std::string("exec '") + QUON_BINARY + "' " + arguments;
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs quon as the user nobody, so that the files of root stand for another
// user's. Empty, with the reason in `why`, where that cannot be done.
std::optional<RunResult> RunQuonAsNobody(const std::vector<std::string> &args, std::string *why) {
  const std::string setpriv = FindProgram("setpriv");
  const struct passwd *nobody = getpwnam("nobody");
  if (geteuid() != 0) *why = "another user's files need root to set up";
  else if (setpriv.empty()) *why = "setpriv (util-linux) is not installed";
  else if (!nobody) *why = "there is no user nobody";
  if (!why->empty()) return std::nullopt;
  std::vector<std::string> command = {"--reuid=" + std::to_string(nobody->pw_uid),
                                      "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", QUON_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(setpriv, command);
}

class OutputFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string query = Example("query.fa");
  std::string target = Example("target.fa");

  // The names in the folder, sorted: a run leaves no file of its own behind.
  std::vector<std::string> Names(const std::string &folder = "") const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.empty() ? dir.path() : folder))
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
      {"later command-line error", {query, target, "-d", "10"}},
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
  const std::vector<std::string> args = {"-o", locked + "/out.txt", "-d", "10", query};
  RunResult r;
  if (access(locked.c_str(), W_OK) == 0) {
    // privileges that ignore permissions: the folder is another user's
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string why;
    std::optional<RunResult> as_nobody = RunQuonAsNobody(args, &why);
    if (!as_nobody) GTEST_SKIP() << why;
    r = *as_nobody;
  } else {
    r = RunQuon(args);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("** ERROR:\n  Can't create file \"" + locked + "/out.txt\"\n*  usage:\n", 0), 0u) << r.err;
}

// A name of one of quon's descriptors is written through it, as standard
// output is: a file the shell opened with >> is appended to, never replaced
// by a file of the same name (which would lose what it held), and a
// descriptor open for reading only is refused before the run. Another
// process's descriptor is appended to.
TEST_F(OutputFile, ANameOfADescriptorIsWrittenThroughIt) {
  const std::string pair = "'" + query + "' '" + target + "'";
  const std::string alignments = RunQuon({"-d", "3", query, target}).out;
  ASSERT_EQ(RunQuon({"-d", "3", "-o", "/dev/null", "-D", dir.File("picture.svg"), query, target}).status, 0);
  const std::string picture = ReadFile(dir.File("picture.svg"));
  ASSERT_GT(alignments.size(), 100u);
  ASSERT_GT(picture.size(), 100u);
  struct Case {
    const char *run;  // after "$QUON -d 3", before the pair of files
    const char *redirection;
    int status;
    const std::string &appended;
  };
  const std::string none;
  const Case cases[] = {
      {"-o /dev/stdout", ">> log", 0, alignments},
      {"-o /dev/fd/1", ">> log", 0, alignments},
      {"-o /proc/self/fd/1", ">> log", 0, alignments},
      {"-o to-stdout", ">> log", 0, alignments},  // a link to /dev/stdout
      {"-o /dev/fd/3", "3>> log", 0, alignments},
      {"-o /proc/$holder/fd/1", "", 0, alignments},  // another process's descriptor
      {"-o out.txt -D /dev/stdout", ">> log", 0, picture},
      {"-o /dev/fd/3", "3< log", 1, none},
  };
  ASSERT_EQ(symlink("/dev/stdout", dir.File("to-stdout").c_str()), 0);
  for (const Case &c : cases) {
    const std::string run = std::string(
                                "echo previous > log; sleep 60 >> log & holder=$!; "
                                // the holder's output is the log only once its shell has redirected it
                                "for i in $(seq 500); do [ \"$(readlink /proc/$holder/fd/1)\" -ef log ] && break; sleep 0.01; done; "
                                "\"$QUON\" -d 3 ") + c.run +
                            " " + pair + " " + c.redirection + " 2> err; echo $? > status; kill $holder; cat err >&2";
    RunResult r = RunShell(run, dir.path());
    EXPECT_EQ(ReadFile(dir.File("status")), std::to_string(c.status) + "\n") << c.run << "\n" << r.err;
    EXPECT_EQ(ReadFile(dir.File("log")), "previous\n" + c.appended) << c.run;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("Can't create file \"/dev/fd/3\""), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "") << c.run;
    for (const std::string &name : Names()) EXPECT_NE(name[0], '.') << c.run << ": " << name << " left behind";
  }
}

// A symbolic link that names no file yet is followed, as any link: the file
// it names is made and the link stays; one that leads into no folder is
// refused before the run, and a picture cannot be the output through one.
TEST_F(OutputFile, ADanglingLinkHasTheFileItNamesMade) {
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("second-link", dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink("sub/made", dir.File("second-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/made", dir.File("lost").c_str()), 0);
  const std::string made = dir.File("sub/made");
  for (const char *option : {"-o", "-D"}) {
    RunResult r = RunQuon({"-d", "3", option, dir.File("link"), query, target});
    ASSERT_EQ(r.status, 0) << option << "\n" << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link"))) << option;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("second-link"))) << option;
    EXPECT_EQ(ReadFile(made).substr(0, 5), std::string(option) == "-o" ? "# q. " : "<?xml") << option;
    EXPECT_EQ(Names(dir.File("sub")), std::vector<std::string>{"made"}) << option;
    std::filesystem::remove(made);

    r = RunQuon({"-d", "3", option, dir.File("lost"), query, target});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err.rfind("** ERROR:\n  Can't create file \"" + dir.File("lost") + "\"\n", 0), 0u) << r.err;
  }
  RunResult r = RunQuon({"-d", "3", "-o", dir.File("link"), "-D", made, query, target});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't write the dot plot file \"" + made + "\" : it is the output file"), std::string::npos)
      << r.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"link", "lost", "second-link", "sub"}));
  EXPECT_EQ(Names(dir.File("sub")), std::vector<std::string>{});
}

// In a sticky folder (/tmp) a file of another user can be written but not
// replaced: it is written over in place once the run has succeeded, keeping
// its owner and permissions, and one that cannot be written is refused
// before the run; the files of a run take their names together, so such a
// picture leaves the -o file as it was.
TEST_F(OutputFile, AnotherUsersFileInAStickyFolderIsWrittenInPlaceOrRefusedAtOnce) {
  const std::string alignments = RunQuon({"-d", "3", query, target}).out;
  ASSERT_EQ(RunQuon({"-d", "3", "-o", "/dev/null", "-D", dir.File("picture.svg"), query, target}).status, 0);
  const std::string picture = ReadFile(dir.File("picture.svg"));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string sticky = dir.File("sticky"), open_folder = dir.File("open");
  ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(open_folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  const std::string file = sticky + "/s.txt", svg = sticky + "/s.svg", out = open_folder + "/out.txt";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    mode_t mode;  // of the sticky folder's files, root's
    int status;
    const std::string &file_after, &svg_after, &out_after;
    bool refused_at_once;
  };
  const std::string earlier = "earlier\n";
  const Case cases[] = {
      {"output", {"-o", file, query, target}, 0666, 0, alignments, earlier, earlier, false},
      {"picture", {"-o", out, "-D", svg, query, target}, 0666, 0, earlier, picture, alignments, false},
      {"failed run", {"-o", file, "-S", "5", query, target}, 0666, 1, earlier, earlier, earlier, false},
      {"picture not writable", {"-o", out, "-D", svg, query, target}, 0644, 1, earlier, earlier, earlier, true},
  };
  for (const Case &c : cases) {
    for (const std::string &name : {file, svg, out}) {
      dir.Write(name.substr(dir.path().size() + 1), earlier);
      ASSERT_EQ(chmod(name.c_str(), name == out ? 0666 : c.mode), 0);
    }
    std::vector<std::string> args = {"-d", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string why;
    std::optional<RunResult> r = RunQuonAsNobody(args, &why);
    if (!r) GTEST_SKIP() << why;
    EXPECT_EQ(r->status, c.status) << c.name << "\n" << r->err;
    EXPECT_EQ(ReadFile(file), c.file_after) << c.name;
    EXPECT_EQ(ReadFile(svg), c.svg_after) << c.name;
    EXPECT_EQ(ReadFile(out), c.out_after) << c.name;
    if (c.refused_at_once) {
      EXPECT_EQ(r->err.rfind("** ERROR:\n  Can't create file \"" + svg + "\"\n", 0), 0u) << c.name << "\n" << r->err;
    }
    for (const std::string &name : {file, svg}) {
      struct stat st;
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << c.name << ": " << name;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name << ": " << name;
    }
    EXPECT_EQ(Names(sticky), (std::vector<std::string>{"s.svg", "s.txt"})) << c.name;
    EXPECT_EQ(Names(open_folder), std::vector<std::string>{"out.txt"}) << c.name;
  }
}

// A run ended by a signal once both of its files are pending (the picture is
// written, standard error blocks in the report because nobody reads it)
// removes both temporaries, keeps the earlier files, and still ends by that
// signal; a signal the caller ignores stays ignored.
TEST_F(OutputFile, ASignalRemovesEveryPendingFile) {
  const std::string out = dir.Write("out.txt", "earlier results\n");
  const std::string svg = dir.Write("p.svg", "earlier picture\n");
  const std::vector<std::string> args = {"-P", "1", "-o", out, "-D", svg, query, target};
  RunResult free_run = RunQuon(args);
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  const size_t before_report = free_run.err.find("-------");
  ASSERT_NE(before_report, std::string::npos);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGXCPU, SIGPIPE}) {
    dir.Write("out.txt", "earlier results\n");
    dir.Write("p.svg", "earlier picture\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // room for what comes before the report and one byte more
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, static_cast<int>(before_report) + 1);
    const std::string filler(static_cast<size_t>(capacity) - before_report - 1, '#');
    ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char *> argv = {const_cast<char *>(QUON_BINARY)};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUON_BINARY, argv.data());
      _exit(127);
    }
    close(fds[1]);
    // the picture's temporary is there once it has been written
    bool picture_pending = false;
    for (int wait = 0; wait < 2000 && !picture_pending; ++wait) {
      for (const std::string &name : Names())
        if (name != "p.svg" && name.find("p.svg") != std::string::npos) picture_pending = true;
      if (!picture_pending) usleep(5000);
    }
    EXPECT_TRUE(picture_pending) << signal;
    usleep(20000);
    if (signal == SIGPIPE)
      close(fds[0]);  // the blocked report meets a pipe with no reader
    else
      kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (signal != SIGPIPE) close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " status " << status;
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "p.svg"})) << signal;
    EXPECT_EQ(ReadFile(out), "earlier results\n") << signal;
    EXPECT_EQ(ReadFile(svg), "earlier picture\n") << signal;
  }
}

// Past the file size limit a write fails with its own error (File too large)
// instead of the process being killed with the temporary left; a full disk
// is named as such, not as an input/output error.
TEST_F(OutputFile, AFailedWriteIsReportedWithItsCause) {
  RunResult reference = RunQuon({"-d", "1", query, target});
  ASSERT_GT(reference.out.size(), 4096u);
  const std::string pair = query + " " + target;
  const std::string err = dir.File("err.txt");
  const std::string out = dir.Write("out.txt", "earlier results\n");
  EXPECT_EQ(std::system(("ulimit -f 2; exec '" + std::string(QUON_BINARY) + "' -d 1 -o " + out + " " + pair +
                         " 2>" + err)
                            .c_str()),
            1 << 8);
  EXPECT_NE(ReadFile(err).find("unable to write the output file \"" + out + "\": File too large \n"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_EQ(ReadFile(out), "earlier results\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"err.txt", "out.txt"}));
  // a long output, written in several runs of entries on the workers,
  // meets the full disk in one of its large writes
  plant::Pair long_pair = plant::MakePair(1224, 5, 30000, 8, 40, 600, {0.02, 0.08, 0.15}, false);
  plant::WriteFasta(dir.File("long1.fa"), long_pair.first);
  plant::WriteFasta(dir.File("long2.fa"), long_pair.second);
  EXPECT_EQ(Shell("-P 2 -d 1 " + dir.File("long1.fa") + " " + dir.File("long2.fa") + " >/dev/full 2>" + err), 1);
  EXPECT_NE(ReadFile(err).find("\"standard output\": No space left on device \n"), std::string::npos)
      << ReadFile(err);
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
