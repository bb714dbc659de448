// The manual page against the program: every option of the usage text has
// its entry, every -d value its section whose example lines are lines quon
// writes, the page is clean roff, and `make install` puts it in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "testutil.h"

namespace {

// Reads the options, -d values and example lines out of the roff source of quon.1 and compares
// them with what quon itself prints. ReadManPage and ReadUsage reduce the page and the output of
// -h to sets and maps, which the ManPage tests compare in both directions for options. Both
// readers depend on the exact layout of their text, so the tests first demand a minimum number of
// entries where an empty result could pass unnoticed. The last test installs the built program
// under a temporary prefix and runs it from there.
std::string RightTrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// Text of a line of the page as the reader sees it.
std::string Unescaped(const std::string &roff) {
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      // Steps onto the character behind the backslash, so the pair is used up together: \- gives a
      // hyphen, \e a backslash and \& nothing, while other pairs are kept as they stand. A lone
      // backslash at the end of the line is copied.
      const char c = roff[++i];
      if (c == '-') out += '-';
      else if (c == 'e') out += '\\';
      else if (c != '&') out += '\\', out += c;
      continue;
    }
    out += roff[i];
  }
  return out;
}

struct ManPage {
  std::map<char, std::string> options;          // short option -> long name ("" if none)
  std::map<int, std::vector<std::string>> formats;  // -d value -> example lines
  std::set<std::string> long_only;                  // options without a short name
};

ManPage ReadManPage() {
  ManPage page;
  const std::vector<std::string> lines = Lines(ReadFile(SourcePath("quon.1")));
  // Matches the bold option line under .TP, as in \fB\-x\fR, \fB\-\-name\fR. The long name is
  // optional; without it group 3 is empty.
  const std::regex head(R"(^\\fB\\-([A-Za-z])\\fR(, \\fB\\-\\-([A-Za-z]+)\\fR)?)");
  const std::regex format(R"(^\.SS "\\-d ([0-9]+):)");
  std::string section;
  int current = -1;
  bool in_example = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    std::smatch m;
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      // A new section ends the current -d entry, so no later example can be added to it.
      current = -1;
    } else if (section == "OPTIONS" && line == ".TP" && i + 1 < lines.size() &&
               std::regex_search(lines[i + 1], m, head)) {
      page.options[m[1].str()[0]] = m[3].str();
    } else if (section == "OPTIONS" && line == ".TP" && i + 1 < lines.size() &&
               std::regex_search(lines[i + 1], m, std::regex(R"(^\\fB\\-\\-([a-z]+)\\fR)"))) {
      page.long_only.insert(m[1].str());
    } else if (section == "\"OUTPUT FORMATS\"" || section == "OUTPUT FORMATS") {
      if (std::regex_search(line, m, format)) {
        current = std::stoi(m[1].str());
        // Creates the entry even if no example follows, so that a section without examples is told
        // apart from a missing section.
        page.formats[current];
      } else if (line == ".nf") {
        in_example = true;
      } else if (line == ".fi") {
        in_example = false;
      } else if (in_example && current >= 0) {
        // Only lines between .nf and .fi count as examples; the text around them is ignored.
        page.formats[current].push_back(Unescaped(line));
      }
    }
  }
  return page;
}

// Options and -d values as `quon -h` lists them.
struct Usage {
  std::set<char> options;
  std::set<int> formats;
  std::set<std::string> long_only;
};

Usage ReadUsage() {
  Usage usage;
  // The usage text is read from standard error, not standard output.
  RunResult r = RunQuon({"-h"});
  const std::regex option(R"(^      -([A-Za-z]) )");
  const std::regex format(R"(^ +(-d <int> +)?([0-9]+) : )");
  bool in_formats = false;
  for (const std::string &line : Lines(r.err)) {
    std::smatch m;
    if (std::regex_search(line, m, option)) {
      usage.options.insert(m[1].str()[0]);
      // True from the -d line up to the next short option, so numbered lists of other options are
      // not taken for formats.
      in_formats = m[1].str() == "d";
    }
    // Comes after the flag is set, because the first format stands on the -d line itself.
    if (in_formats && std::regex_search(line, m, format)) usage.formats.insert(std::stoi(m[2].str()));
    if (std::regex_search(line, m, std::regex(R"(^      --([a-z]+) )"))) usage.long_only.insert(m[1].str());
  }
  return usage;
}

TEST(ManPage, HasAnEntryForEveryOptionOfTheUsageAndNoOther) {
  const Usage usage = ReadUsage();
  const ManPage page = ReadManPage();
  // If the pattern in ReadUsage no longer fitted the usage text, the first loop would have nothing
  // to check.
  ASSERT_GT(usage.options.size(), 20u);
  for (char o : usage.options) EXPECT_TRUE(page.options.count(o)) << "-" << o << " is not in quon.1";
  for (const auto &[o, name] : page.options) {
    EXPECT_TRUE(usage.options.count(o)) << "quon.1 has -" << o << ", which quon -h does not list";
    if (name.empty()) continue;
    // Alone on the command line a long name either does its work or asks
    // for its value; only an unknown name is "not a valid argument".
    RunResult r = RunQuon({"--" + name});
    EXPECT_EQ(r.err.find("is not a valid argument"), std::string::npos) << "--" << name;
  }
}

TEST(ManPage, HasAnEntryForEveryLongOnlyOptionOfTheUsageAndNoOther) {
  const Usage usage = ReadUsage();
  const ManPage page = ReadManPage();
  // Comparing the sets covers both directions at once.
  EXPECT_EQ(page.long_only, usage.long_only);
  for (const std::string &name : page.long_only) {
    RunResult r = RunQuon({"--" + name});
    EXPECT_EQ(r.err.find("is not a valid argument"), std::string::npos) << "--" << name;
  }
}

TEST(ManPage, ExamplesOfEveryFormatAreLinesQuonWrites) {
  const Usage usage = ReadUsage();
  const ManPage page = ReadManPage();
  ASSERT_GE(usage.formats.size(), 6u);
  for (int d : usage.formats) {
    auto it = page.formats.find(d);
    // Has to be an ASSERT, since it is dereferenced below.
    ASSERT_NE(it, page.formats.end()) << "quon.1 has no section for -d " << d;
    RunResult r = RunQuon({"-d", std::to_string(d), SourcePath("examples/query.fa"), SourcePath("examples/target.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    // A set, so examples may stand in any order and leave lines out. Blanks at line ends are
    // trimmed on both sides.
    for (const std::string &line : Lines(r.out)) written.insert(RightTrimmed(line));
    int examples = 0;
    for (const std::string &line : it->second) {
      if (RightTrimmed(line).empty()) continue;
      // Blank lines are not counted, so a section holding nothing else fails below.
      ++examples;
      EXPECT_TRUE(written.count(RightTrimmed(line))) << "-d " << d << " does not write\n" << line;
    }
    EXPECT_GT(examples, 0) << "-d " << d << " has no example line";
  }
}

TEST(ManPage, GroffFindsNothingToWarnAbout) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian groff-base): quon.1 was not checked";
  // -z suppresses the formatted page and -ww turns on all warnings, so whatever is printed is a
  // complaint.
  RunResult r = RunProgram(groff, {"-man", "-ww", "-z", SourcePath("quon.1")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(Install, PutsTheProgramAndTheManualPageUnderThePrefix) {
  TempDir dir;
  // Installs from the existing build folder, so the program must already be built.
  RunResult r = RunProgram(QUON_CMAKE, {"--install", QUON_BUILD_DIR, "--prefix", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.File("bin/quon").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The installed page must equal the source byte for byte.
  EXPECT_EQ(ReadFile(dir.File("share/man/man1/quon.1")), ReadFile(SourcePath("quon.1")));
  RunResult v = RunProgram(dir.File("bin/quon"), {"-v"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "version 1.14\n");
}

}  // namespace
