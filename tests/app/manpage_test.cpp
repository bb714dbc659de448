// The manual page against the program: every option of the usage text has
// its entry, every -d value its section whose example lines are lines quon
// writes, the page is clean roff, and `make install` puts it in place. The
// README's options list is held against the option table likewise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/app.h"
#include "testutil.h"

namespace {

std::string RightTrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// Text of a line of the page as the reader sees it.
std::string Unescaped(const std::string &roff) {
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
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
        page.formats[current];
      } else if (line == ".nf") {
        in_example = true;
      } else if (line == ".fi") {
        in_example = false;
      } else if (in_example && current >= 0) {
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
  RunResult r = RunQuon({"-h"});
  const std::regex option(R"(^      -([A-Za-z]) )");
  const std::regex format(R"(^ +(-d <int> +)?([0-9]+) : )");
  bool in_formats = false;
  for (const std::string &line : Lines(r.err)) {
    std::smatch m;
    if (std::regex_search(line, m, option)) {
      usage.options.insert(m[1].str()[0]);
      in_formats = m[1].str() == "d";
    }
    if (in_formats && std::regex_search(line, m, format)) usage.formats.insert(std::stoi(m[2].str()));
    if (std::regex_search(line, m, std::regex(R"(^      --([a-z]+) )"))) usage.long_only.insert(m[1].str());
  }
  return usage;
}

// The head line of an option's entry, as the option table names it: the
// value's words in italics, its punctuation plain.
std::string EntryHead(const CommandOption &o) {
  auto roff = [](const std::string &text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  std::string head = o.letters ? "\\fB" + roff(o.letters) + "\\fR, " : "";
  head += "\\fB" + roff(o.name) + "\\fR";
  if (!o.value) return head;
  head += " ";
  const std::string value = o.value;
  for (size_t i = 0; i < value.size();) {
    if (isalpha(static_cast<unsigned char>(value[i]))) {
      size_t j = i;
      while (j < value.size() && isalpha(static_cast<unsigned char>(value[j]))) ++j;
      head += "\\fI" + value.substr(i, j - i) + "\\fR";
      i = j;
    } else {
      head += value[i++];
    }
  }
  return head;
}

// Every option of the table has its entry in the manual page, named and
// valued as the table has it, stating the table's range and default; and
// the page has no entry for an option the program does not know.
TEST(ManPage, HasAnEntryForEveryOptionOfTheTableAndNoOther) {
  const std::vector<std::string> lines = Lines(ReadFile(SourcePath("quon.1")));
  std::map<std::string, std::string> entries;  // head line -> the entry's text as a reader sees it
  std::string section;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) section = lines[i].substr(4);
    if (section != "OPTIONS" || lines[i] != ".TP" || i + 1 >= lines.size()) continue;
    std::string text;
    for (size_t j = i + 2; j < lines.size() && lines[j] != ".TP" && lines[j].rfind(".SH ", 0) != 0; ++j)
      text += Unescaped(lines[j]) + " ";
    entries[lines[i + 1]] = text;
  }
  ASSERT_GT(kCommandOptionCount, 20);
  std::set<std::string> heads;
  for (int k = 0; k < kCommandOptionCount; ++k) {
    const CommandOption &o = kCommandOptions[k];
    const std::string head = EntryHead(o);
    heads.insert(head);
    auto it = entries.find(head);
    ASSERT_NE(it, entries.end()) << o.name << ": quon.1 has no entry headed " << head;
    if (o.range) {
      EXPECT_NE(it->second.find(o.range), std::string::npos) << o.name << " range " << o.range;
    }
    if (o.fallback) {
      EXPECT_NE(it->second.find(o.fallback), std::string::npos) << o.name << " default " << o.fallback;
    }
    // alone on the command line a long name either does its work or asks
    // for its value; only an unknown name is "not a valid argument"
    RunResult r = RunQuon({o.name});
    EXPECT_EQ(r.err.find("is not a valid argument"), std::string::npos) << o.name;
  }
  for (const auto &[head, text] : entries) EXPECT_TRUE(heads.count(head)) << "quon.1 has " << head << ", no option of quon";
}

// A row of the README's options table, `| letters, long name | value |
// range | default | meaning |`, its cells as a reader sees them (code
// marks and surrounding blanks left out).
struct ReadmeOption {
  std::string letters;  // "" for an option known by its long name alone
  std::string value, range, fallback;
};

std::map<std::string, std::vector<ReadmeOption>> ReadReadmeOptions() {
  std::map<std::string, std::vector<ReadmeOption>> rows;  // long name -> its rows
  auto cell = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : RightTrimmed(text.substr(begin));
  };
  const std::regex names(R"(^(?:(-[A-Za-z]), )?(--[A-Za-z][A-Za-z-]*)$)");
  bool in_options = false;
  for (const std::string &line : Lines(ReadFile(SourcePath("README.md")))) {
    if (line.rfind("## ", 0) == 0) in_options = line == "## Options";
    if (!in_options || line.rfind("| `-", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string c; std::getline(row, c, '|');) cells.push_back(cell(c));
    std::smatch m;
    EXPECT_EQ(cells.size(), 5u) << "README options row: " << line;
    if (cells.size() < 4 || !std::regex_match(cells[0], m, names)) {
      ADD_FAILURE() << "README options row names no option as `-x`, `--name`: " << line;
      continue;
    }
    rows[m[2].str()].push_back({m[1].str(), cells[1], cells[2], cells[3]});
  }
  return rows;
}

// The README's options list holds every option of the table once, with its
// letters, long name, value, range and default as the table has them, and
// no option the table lacks.
TEST(ReadmeOptions, ListEveryOptionOfTheTableAndNoOther) {
  const std::map<std::string, std::vector<ReadmeOption>> rows = ReadReadmeOptions();
  ASSERT_GT(kCommandOptionCount, 20);
  std::set<std::string> known;
  for (int k = 0; k < kCommandOptionCount; ++k) {
    const CommandOption &o = kCommandOptions[k];
    known.insert(o.name);
    auto it = rows.find(o.name);
    if (it == rows.end()) {
      ADD_FAILURE() << o.name << ": the README's options list has no line for it";
      continue;
    }
    ASSERT_EQ(it->second.size(), 1u) << o.name << " has " << it->second.size() << " lines in the README";
    const ReadmeOption &r = it->second[0];
    EXPECT_EQ(r.letters, o.letters ? o.letters : "") << o.name;
    EXPECT_EQ(r.value, o.value ? o.value : "") << o.name << " value";
    EXPECT_EQ(r.range, o.range ? o.range : "") << o.name << " range";
    EXPECT_EQ(r.fallback, o.fallback ? o.fallback : "") << o.name << " default";
  }
  for (const auto &[name, lines] : rows) EXPECT_TRUE(known.count(name)) << "the README lists " << name << ", no option of quon";
}

TEST(ManPage, ExamplesOfEveryFormatAreLinesQuonWrites) {
  const Usage usage = ReadUsage();
  const ManPage page = ReadManPage();
  ASSERT_GE(usage.formats.size(), 6u);
  for (int d : usage.formats) {
    auto it = page.formats.find(d);
    ASSERT_NE(it, page.formats.end()) << "quon.1 has no section for -d " << d;
    RunResult r = RunQuon({"-d", std::to_string(d), SourcePath("examples/query.fa"), SourcePath("examples/target.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const std::string &line : Lines(r.out)) written.insert(RightTrimmed(line));
    int examples = 0;
    for (const std::string &line : it->second) {
      if (RightTrimmed(line).empty()) continue;
      ++examples;
      EXPECT_TRUE(written.count(RightTrimmed(line))) << "-d " << d << " does not write\n" << line;
    }
    EXPECT_GT(examples, 0) << "-d " << d << " has no example line";
  }
}

TEST(ManPage, GroffFindsNothingToWarnAbout) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian groff-base): quon.1 was not checked";
  RunResult r = RunProgram(groff, {"-man", "-ww", "-z", SourcePath("quon.1")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(Install, PutsTheProgramTheManualPageAndTheLicenceUnderThePrefix) {
  TempDir dir;
  RunResult r = RunProgram(QUON_CMAKE, {"--install", QUON_BUILD_DIR, "--prefix", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.File("bin/quon").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(ReadFile(dir.File("share/man/man1/quon.1")), ReadFile(SourcePath("quon.1")));
  // the licence travels with every copy
  EXPECT_EQ(ReadFile(dir.File("share/doc/quon/LICENSE")), ReadFile(SourcePath("LICENSE")));
  RunResult v = RunProgram(dir.File("bin/quon"), {"-v"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "version 1.14\n");
}

}  // namespace
