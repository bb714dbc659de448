// The command line as a user meets it: usage, version, every error and
// warning with its exact text and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plant.h"
#include "testutil.h"
#include "usage_expected.h"

namespace {

// Runs the program with chosen arguments and checks its exit status, standard output and standard
// error, mostly against exact text. The fixture gives a test its own temporary directory with one
// small FASTA file in it, and the class of error cases derives from it to run a table of bad
// command lines. The usage text built by ExpectedUsage is shared: it is the whole output of a help
// run, and it is also what follows an error message or a cost warning. The tests further down run
// real comparisons, to check that extreme costs do not overflow and that a preset gives the same
// results as its options typed out.
class CommandLine : public ::testing::Test {
 protected:
  // Must stay above fasta: members are initialised in the order they are declared, and the
  // initialiser of fasta already writes into this directory.
  TempDir dir;
  // Holds the path that Write returns, which the tests pass as the sequence file. GoogleTest
  // builds a new fixture for each test, so a test that damaged this file would not affect the
  // next.
  std::string fasta = dir.Write("a.fa", ">a\nACGTACGTACGTACGTACGTAAACCCGGGTTT\n");
};

// Standard output is checked to be empty because it is where results go: a user who pipes it must
// not receive the usage as data. The long form is compared by its text alone.
TEST_F(CommandLine, HelpWritesTheWholeUsageToStandardErrorOnly) {
  RunResult r = RunQuon({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ExpectedUsage());
  EXPECT_EQ(RunQuon({"--help"}).err, ExpectedUsage());
}

TEST_F(CommandLine, UsageShowsTheValuesSetBeforeIt) {
  EXPECT_EQ(RunQuon({"-X", "30", "-h"}).err, ExpectedUsage("30"));
  // The seeds go in as "#@#,##" and are expected back as "##,#@#", so the usage shows the value
  // after it was parsed, not the text as typed. The "25" is what the usage shows for -X when it
  // was not given.
  EXPECT_EQ(RunQuon({"-p", "#@#,##", "-h"}).err, ExpectedUsage("25", "##,#@#"));
}

// The version goes to standard error, as the usage does, and still counts as success.
TEST_F(CommandLine, Version) {
  RunResult r = RunQuon({"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "version 1.14\n");
}

// One bad command line. The name becomes part of the test's name, so it must be unique in the
// table and hold just letters, digits and underscores, or GoogleTest refuses it. The message is
// given without the "** ERROR:" line, the two-space indent and the final newline, which the test
// adds.
struct ErrorCase {
  const char *name;
  std::vector<std::string> args;  // "@" stands for an existing FASTA file
  std::string message;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ErrorCase. Without it a failing case would be described by a dump of the struct's bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class CommandLineErrors : public CommandLine, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandLineErrors, WritesMessageThenUsageAndFails) {
  std::vector<std::string> args;
  // The path is known once the fixture exists, long after the table was built, hence the
  // placeholder. It is replaced just where it is the whole argument: {"-d", "10", "@"} becomes -d
  // 10 and the path, while an "@" inside a seed such as "###-#@-##@##" stays.
  for (const auto &a : GetParam().args) args.push_back(a == "@" ? fasta : a);
  RunResult r = RunQuon(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string expected = "** ERROR:\n  " + GetParam().message + "\n";
  // An ASSERT, since the substr at expected.size() below throws when the output is shorter than
  // the message.
  ASSERT_GE(r.err.size(), expected.size()) << r.err;
  EXPECT_EQ(r.err.substr(0, expected.size()), expected);
  // The rest has to be the complete usage and nothing more, so a second message or a stray warning
  // fails the case as well.
  EXPECT_EQ(r.err.substr(expected.size()), ExpectedUsage());
}

// Messages are compared byte for byte, so their odd spacing is part of the expectation: "integers
// outside" has two spaces for -W and -G but one for -s 19. The same mistake can also read
// differently by kind of option: 99999999999 after -O is reported as no integer, while 3000000000,
// past the int maximum of 2147483647, inside the pair of -W is reported as out of range.
const ErrorCase kErrors[] = {
    {"E1", {"@", "-d"}, "\"-d\" found without argument"},
    {"E1_costs", {"@", "-C"}, "\"-C\" found without argument"},
    {"E1_lambda", {"@", "--Lambda"}, "\"--Lambda\" found without argument"},
    {"E2_no_digits", {"-X", "abc", "@"}, "\"-X\" is not followed by an integer or by an integer outside the range"},
    {"E2_overflow", {"-O", "99999999999", "@"},
     "\"-O\" is not followed by an integer or by an integer outside the range"},
    {"E3", {"-d", "10", "@"}, "\"-d\" is followed by an integer outside the range"},
    {"E3_threads", {"-P", "0", "@"}, "\"-P\" is followed by an integer outside the range"},
    {"E2_threads", {"--threads", "two", "@"},
     "\"--threads\" is not followed by an integer or by an integer outside the range"},
    {"E1_threads", {"@", "-P"}, "\"-P\" found without argument"},
    {"E3_sort90", {"-s", "90", "@"}, "\"-s\" is followed by an integer outside the range"},
    {"E4_overflow", {"-E", "1e999", "@"}, "\"-E\" is not followed by a double"},
    {"E4_not_a_number", {"-e", "abc", "@"}, "\"-e\" is not followed by a double"},
    {"E5", {"-e", "7", "@"}, "\"-e\" is followed by a double outside the range"},
    {"E5_nan", {"-w", "nan", "@"}, "\"-w\" is followed by a double outside the range"},
    {"E6", {"-G", "12", "@"}, "\"-G\" is not followed by an <int>,<int>"},
    {"E7", {"-W", "10,-1", "@"}, "\"-W\" is followed by integers  outside the range"},
    {"E8", {"-s", "19", "@"}, "\"-s\" is followed by integers outside the range"},
    {"E9", {"@", "-o"}, "\"-o\" found without filename"},
    {"E10", {"-o", "/nonexistent-dir/out.txt", "@"}, "Can't create file \"/nonexistent-dir/out.txt\""},
    {"E11", {"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "@"}, " -\"-C\" has too many arguments"},
    {"E12", {"-C", "5,x", "@"}, "\"-C\" is not followed by a list of integers"},
    {"E13", {"-C", "1,2,3,4,5", "@"}, " -\"-C\" has an incorrect number of arguments"},
    {"E14", {"-L", "0.2", "@"}, "\"-L\" is not followed by an <real>,<real>"},
    {"E15", {"-L", "0.2,2e9", "@"}, "\"-L\" is followed by integers outside the range"},
    {"E16", {"@", "-p"}, "\"-p\" found without motif"},
    {"E17", {"-p", "--", "@"}, " pattern \"--\"  doesn't have any \"#\" or \"@\" symbol"},
    {"E19", {"--", "@"}, "\"--\" is not a valid argument"},  // a lone "-" is standard input
    {"E19_joined", {"-d1", "@"}, "\"-d1\" is not a valid argument"},
    {"E20", {"@", "@", "third.fa"}, "Too many files : \"third.fa\" is the third one ..."},
    {"E21", {"/nonexistent.fa", "-h"}, "Can't open file \"/nonexistent.fa\""},
    {"E22", {"-d", "2"}, "No file found ... give at least one file ..."},
    // A number followed by anything is no number, for every numeric option
    // and for each item of a pair or list.
    {"int_exponent", {"-O", "1e6", "@"}, "\"-O\" is not followed by an integer or by an integer outside the range"},
    {"int_fraction", {"-m", "0.5", "@"}, "\"-m\" is not followed by an integer or by an integer outside the range"},
    {"int_letters", {"-d", "3x", "@"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
    {"real_junk", {"-E", "1e-5junk", "@"}, "\"-E\" is not followed by a double"},
    {"pair_junk", {"-G", "-16,-4xyz", "@"}, "\"-G\" is not followed by an <int>,<int>"},
    {"pair_first_junk", {"-W", "10x,20", "@"}, "\"-W\" is not followed by an <int>,<int>"},
    {"pair_overflow", {"-W", "10,3000000000", "@"}, "\"-W\" is followed by integers  outside the range"},
    {"list_junk", {"-C", "5x,-4", "@"}, "\"-C\" is not followed by a list of integers"},
    {"lambda_junk", {"-L", "0.2,0.1x", "@"}, "\"-L\" is not followed by an <real>,<real>"},
    {"lambda_first_junk", {"-L", "0.2x,0.1", "@"}, "\"-L\" is not followed by an <real>,<real>"},
    // Costs stay within 1000 in magnitude, so that no score overflows.
    {"cost_too_large", {"-C", "2147483647,-4,-4,-4", "@"}, "\"-C\" is followed by a cost outside the range -1000..1000"},
    {"cost_most_negative", {"-C", "-2147483648", "@"}, "\"-C\" is followed by a cost outside the range -1000..1000"},
    {"matrix_cost_too_large", {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,1001", "@"},
     "\"-C\" is followed by a cost outside the range -1000..1000"},
    {"gap_too_large", {"-G", "-1001,-4", "@"}, "\"-G\" is followed by integers  outside the range"},
    // Every seed needs a '#' or '@': an empty one (a stray comma) or one of
    // jokers only is refused.
    {"trailing_comma", {"-p", "###-#@-##@##,###--#-#--#-###,", "@"},
     " pattern \"###-#@-##@##,###--#-#--#-###,\" has an empty seed"},
    {"leading_comma", {"-p", ",#", "@"}, " pattern \",#\" has an empty seed"},
    {"double_comma", {"-p", "#,,#", "@"}, " pattern \"#,,#\" has an empty seed"},
    {"jokers_only", {"-p", "##,_", "@"}, " pattern \"_\"  doesn't have any \"#\" or \"@\" symbol"},
    // The selection options and the order of the dot plot.
    {"best_per_query_zero", {"--best-per-query", "0", "@"},
     "\"--best-per-query\" is followed by an integer outside the range"},
    {"min_identity_above_100", {"--min-identity", "100.5", "@"},
     "\"--min-identity\" is followed by a double outside the range"},
    {"min_query_cover_negative", {"--min-query-cover", "-1", "@"},
     "\"--min-query-cover\" is followed by a double outside the range"},
    {"mask_low_complexity_above_1000", {"--mask-low-complexity", "1000.5", "@"},
     "\"--mask-low-complexity\" is followed by a double outside the range"},
    {"min_length_fraction", {"--min-length", "99.5", "@"},
     "\"--min-length\" is not followed by an integer or by an integer outside the range"},
    {"secondaries_negative", {"--secondaries", "-1", "@"},
     "\"--secondaries\" is followed by an integer outside the range"},
    {"secondary_ratio_above_1", {"--secondary-ratio", "1.01", "@"},
     "\"--secondary-ratio\" is followed by a double outside the range"},
    {"dotplot_order_unknown", {"--dotplot-order", "query", "@"},
     "\"--dotplot-order\" is followed by neither file nor target"},
    {"dotplot_order_without_plot", {"--dotplot-order", "target", "@"},
     "\"--dotplot-order\" orders the records of a dot plot: it needs \"-D\""},
};

// The last argument names each instance after its case instead of its index, so that one case can
// be picked with a filter, such as All/CommandLineErrors.WritesMessageThenUsageAndFails/E3_sort90.
INSTANTIATE_TEST_SUITE_P(All, CommandLineErrors, ::testing::ValuesIn(kErrors),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandLine, TooManySeedsShowsTheValueAsTyped) {
  // One seed to start with and 32 more from the loop make 33.
  std::string value = "#";
  for (int i = 0; i < 32; ++i) value += ",#";
  RunResult r = RunQuon({"-p", value, fasta});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test;
  // the usage that follows is not compared. The message itself begins with a space, which gives
  // three after the newline.
  EXPECT_EQ(r.err.rfind("** ERROR:\n   pattern \"" + value + "\" has too many seeds\n", 0), 0u) << r.err;
}

TEST_F(CommandLine, TooHeavySeedIsRefused) {
  const std::string heavy(32, '#');  // 64 bits: the heaviest key there is
  // A '#' weighs two bits, so 32 of them fill the 64 exactly, and the one '@' added here is enough
  // to go past. The message must quote the seed as typed.
  RunResult r = RunQuon({"-p", heavy + "@", fasta});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pattern \"" + heavy + "@\" weighs more than 64 bits"), std::string::npos) << r.err;
  // accepted, its reach short enough at a low mutation rate
  EXPECT_EQ(RunQuon({"-p", heavy, "-m", "5", "-d", "0", fasta}).status, 0);
}

// The largest costs and gap costs accepted, with the single-hit test and a
// tiny lambda that lets nearly every chain through: no score overflows (the
// sanitizer build stops at the first signed overflow).
TEST_F(CommandLine, ExtremeCostsWithinTheBoundsRunCleanly) {
  // The value of -C has to stay second in each row, because args[1] labels the failures.
  const std::vector<std::vector<std::string>> cases = {
      {"-C", "1000,-1", "-G", "0,-1", "-c", "1", "-L", "0.2,0.1"},
      {"-C", "1000,-1,-1,-1,-1,1000,-1,-1,-1,-1,1000,-1,-1,-1,-1,1000", "-G", "0,0", "-X", "100", "-c", "1", "-L",
       "0.001,0.1"},
      {"-C", "1000,-1000,-1000,-1000", "-G", "-1000,-1000"},
  };
  // Taken by value, since the loop body appends to the list and the table is const.
  for (std::vector<std::string> args : cases) {
    args.insert(args.end(), {"-d", "3", SourcePath("examples/query.fa"), SourcePath("examples/target.fa")});
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0) << args[1] << "\n" << r.err;
    // A run that found no alignment would never add up a large score and would prove nothing, so
    // empty output fails too.
    EXPECT_GT(r.out.size(), 0u) << args[1];
  }
}

// Two copies of 2.15 Mbp at match 1000: the alignment of the whole record
// scores 2150000000, past INT_MAX, and every format that writes the score
// writes it whole (no mismatch costs rescaled: the 16 values are used as
// given). Under the sanitizer build a signed overflow anywhere stops the run.
TEST_F(CommandLine, ScoresBeyondTheIntRangeAreWrittenWhole) {
  // At 1000 a match the score passes 2147483647 from 2147484 bases on; 2150000 bases give
  // 2150000000, which is 2516353 above it. A shorter record would no longer test anything here.
  const int n = 2150000;
  const std::string bases = plant::Generator(22).Random(n);
  std::string text;
  // Wraps the sequence at 80 bases a line. 2150000 is 26875 full lines; for a length that 80 does
  // not divide, substr would cut the last line short by itself.
  for (int k = 0; k < n; k += 80) text += bases.substr(k, 80) + "\n";
  const std::string first = dir.Write("one.fa", ">one\n" + text);
  const std::string second = dir.Write("two.fa", ">two\n" + text);
  // The 16 costs form a 4 by 4 matrix with 1000 on the diagonal, at positions 0, 5, 10 and 15, and
  // -1000 elsewhere.
  const std::vector<std::string> common = {
      "-C", "1000,-1000,-1000,-1000,-1000,1000,-1000,-1000,-1000,-1000,1000,-1000,-1000,-1000,-1000,1000",
      "-p", "############", "-E", "1e-100", "-r", "0", first, second};
  // What to look for in one format. The line is a zero-based index into the output, so 2 is the
  // third line. The expected text stops where the bit score's value begins, which leaves that
  // value unchecked.
  const struct {
    const char *format;
    int line;  // of the score, in the first alignment
    std::string start;
  } cases[] = {
      {"1", 2, "* score = 2150000000 : bitscore = "},
      {"6", 0, "one\t2150000\t0\t2150000\t+\ttwo\t2150000\t0\t2150000\t2150000\t2150000\t255\ttp:A:P\t"
               "cg:Z:2150000=\tNM:i:0\tAS:i:2150000000\tZE:f:0\tZB:f:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> args = {"-d", c.format};
    args.insert(args.end(), common.begin(), common.end());
    RunResult r = RunQuon(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // "runtime error" is how the undefined behaviour sanitizer words its reports. Looking for it
    // catches a build that reports an overflow and then carries on to exit with 0.
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Guards the indexing below against output with too few lines.
    ASSERT_GT(lines.size(), static_cast<size_t>(c.line));
    EXPECT_EQ(lines[c.line].substr(0, c.start.size()), c.start);
  }
}

// The warnings are the complete text expected ahead of the usage, final newline included. The
// failure message prints args[0] and args[1], so a case needs at least two arguments.
struct WarningCase {
  std::vector<std::string> args;
  std::string warnings;
};

TEST_F(CommandLine, CostWarnings) {
  const WarningCase cases[] = {
      {{"-C", "-5"}, "* Warning : \"match costs are converted into positive value\" \n"},
      {{"-C", "5,4,3"},
       "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n"},
      {{"-G", "16,4"}, "* Warning : \"gaps costs are converted into negative values\" \n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    // Ending with -h lets the run succeed without a sequence file, and the usage then marks where
    // the warnings stop. Because the whole of standard error is compared, -C 5,4,3 must give its
    // one warning about mismatch costs and no second one.
    args.push_back("-h");
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.warnings + ExpectedUsage()) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(CommandLine, OutputFileNamingAnInputIsRefusedAndLeftAlone) {
  std::string before = ReadFile(fasta);
  // The output file is named once before and once after the input, so the refusal cannot depend on
  // which of the two is read first.
  for (const auto &args : {std::vector<std::string>{"-o", fasta, fasta}, std::vector<std::string>{fasta, "-o", fasta}}) {
    RunResult r = RunQuon(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("** ERROR:\n  Can't write the output file \"" + fasta + "\" : it is one of the sequence files\n", 0), 0u)
        << r.err;
    // An output file opened before the check would already have been truncated, even if the run
    // then failed with the right message.
    EXPECT_EQ(ReadFile(fasta), before);
  }
}

// A preset is the options it stands for, read where it stands: options
// after it override it, options before it are overridden; the report names
// it and what it set, and an unknown name is refused.
TEST_F(CommandLine, PresetsAreTheOptionsTheyStandFor) {
  const std::string query = SourcePath("examples/query.fa"), target = SourcePath("examples/target.fa");
  // Cuts the preset line, from its indent through its newline, because a run with the options
  // typed out has none. It then drops what comes before the first line of dashes, so that two
  // reports can be compared from there on.
  auto without_preset_line = [](std::string err) {
    const size_t at = err.find("  preset = ");
    if (at != std::string::npos) err.erase(at, err.find('\n', at) + 1 - at);
    return Lines(err).size() > 0 ? err.substr(err.find("\n-------")) : err;
  };
  // Leaves out the lines that mention a time, which differ from run to run even for equal options.
  auto times_out = [](const std::string &err) {
    std::string kept;
    for (const std::string &line : Lines(err))
      if (line.find("time") == std::string::npos) kept += line + "\n";
    return kept;
  };
  const std::string far = "####--@#@-#-@-@@@#,#@@#@@#@#@###,#@-#@#@----#-@@##@#";
  // The report is the exact preset line expected, or null where it is enough that some preset line
  // is there.
  struct Case {
    std::vector<std::string> preset, by_hand;
    const char *report;
  };
  // The position of -m shows the rule: "-x far -m 20" must run as -m 20, while "-m 20 -x far" must
  // run as -m 33, the preset's own value.
  const Case cases[] = {
      {{"-x", "near"}, {"-p", "#####-######", "-t", "10", "-O", "auto"}, "  preset = near (-p #####-###### -t 10 -O auto)\n"},
      {{"--preset", "far"}, {"-p", far, "-m", "33", "-X", "40", "-O", "auto"}, nullptr},
      {{"-x", "far", "-m", "20"}, {"-p", far, "-m", "20", "-X", "40", "-O", "auto"}, nullptr},
      {{"-m", "20", "-x", "far"}, {"-p", far, "-m", "33", "-X", "40", "-O", "auto"}, nullptr},
      // a limit given after the preset is a limit in the order of -s again
      {{"-x", "near", "-O", "2"}, {"-p", "#####-######", "-t", "10", "-O", "2"}, nullptr},
      {{"-x", "asm"},
       {"-p", "#####-######", "-E", "1e-10", "--secondaries", "5", "--secondary-ratio", "0.8", "-O", "auto"},
       "  preset = asm (-p #####-###### -E 1e-10 --secondaries 5 --secondary-ratio 0.8 -O auto)\n"},
      {{"-x", "asm", "--secondaries", "0"},
       {"-p", "#####-######", "-E", "1e-10", "--secondaries", "0", "--secondary-ratio", "0.8", "-O", "auto"}, nullptr},
  };
  for (const Case &c : cases) {
    std::vector<std::string> a = c.preset, b = c.by_hand;
    // The format and the files are added to both lists alike, so that the preset is the one thing
    // in which the two runs can differ.
    for (auto *args : {&a, &b}) args->insert(args->end(), {"-d", "2", query, target});
    const RunResult preset = RunQuon(a), by_hand = RunQuon(b);
    ASSERT_EQ(preset.status, 0) << preset.err;
    EXPECT_EQ(preset.out, by_hand.out) << c.preset[1];
    // The output alone could agree by luck on such small files; the report must match as well.
    EXPECT_EQ(times_out(without_preset_line(preset.err)), times_out(without_preset_line(by_hand.err))) << c.preset[1];
    EXPECT_NE(preset.err.find("  preset = "), std::string::npos);
    if (c.report) {
      EXPECT_NE(preset.err.find(c.report), std::string::npos) << preset.err;
    }
    // Options that happen to equal a preset must not be reported as one.
    EXPECT_EQ(by_hand.err.find("preset"), std::string::npos);
  }
  const RunResult unknown = RunQuon({"-x", "medium", query});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("** ERROR:\n  \"-x\" is followed by an unknown preset (near, far or asm)\n", 0), 0u)
      << unknown.err;
}

}  // namespace
