// The shared command-line helper on a small program of its own: both value forms, the value checks
// and their wording, the help and version, and the exit statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CommandLine.h"

namespace fourinarow::cli {
namespace {

// What one parse of the test program leaves behind.
struct Outcome {
  // Empty when parsing succeeded and the program should go on; otherwise the status to exit with.
  std::optional<int> exit;
  std::string out;
  std::string err;
  // The starting values double as the defaults, so an option that was not given shows as an
  // unchanged field.
  int count = 3;
  double pace = 1.0;
  std::optional<long long> seed;
  bool quiet = false;
  std::string name = "unset";
  std::vector<std::string> words;
};

// Builds a fresh parser for each call, binds its options to the fields of the returned Outcome and
// catches both output streams as text. Nothing carries over from one call to the next, so the
// tables can run their cases in a loop.
Outcome Parse(const std::vector<std::string>& args) {
  Outcome run;
  // With no usage lines given, the help is expected to print the single line "sample [options]".
  CommandLine commandLine({.name = "sample", .description = "A sample program.", .usage = {}, .footer = "Notes after the options."});
  CLI::App& app = commandLine.app();
  AddNumber(app, "--count", run.count, {1, 9}, "how many (default 3)");
  // The third member of the range replaces "a whole number" in the fault text: "--pace needs
  // seconds from 0.5 to 2".
  AddNumber(app, "--pace", run.pace, {0.5, 2.0, "seconds"}, "the pace", "SECONDS");
  // An upper bound at the type's maximum counts as open, so the fault says "from 0" and names no
  // upper end. The optional target keeps "not given" apart from a given 0.
  AddNumber(app, "--seed", run.seed, {0, std::numeric_limits<long long>::max()}, "the seed", "S");
  AddFlag(app, "--quiet", run.quiet, "say nothing");
  AddText(app, "--name", run.name, "NAME", "a name");
  app.add_option("words", run.words, "the rest");
  // Holds the program name first, as main's argv does. The other pointers borrow from args, which
  // outlives the parse.
  std::vector<const char*> argv{"sample"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  run.exit = commandLine.Parse(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(CommandLineTest, ValuesInBothForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int count;
    double pace;
    std::optional<long long> seed;
    bool quiet;
    const char* text;
  };
  // Each row lists the arguments, then the expected count, pace, seed, quiet and name. In the last
  // row --name takes the next word even though it is spelled like a flag, so quiet stays false.
  const std::vector<Case> cases = {
      {"nothing given keeps the defaults", {}, 3, 1.0, std::nullopt, false, "unset"},
      {"separate values", {"--count", "7", "--pace", "0.5", "--seed", "0", "--name", "Ann"}, 7, 0.5, 0, false, "Ann"},
      {"joined values", {"--count=7", "--pace=2", "--seed=12", "--name=Ann Lee"}, 7, 2.0, 12, false, "Ann Lee"},
      {"the ends of the ranges", {"--count", "1", "--count=9"}, 9, 1.0, std::nullopt, false, "unset"},
      {"a later value wins", {"--count", "2", "--count", "5"}, 5, 1.0, std::nullopt, false, "unset"},
      {"a leading plus", {"--count", "+4"}, 4, 1.0, std::nullopt, false, "unset"},
      {"a flag", {"--quiet"}, 3, 1.0, std::nullopt, true, "unset"},
      {"a value that looks like an option", {"--name", "--quiet"}, 3, 1.0, std::nullopt, false, "--quiet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Parse(c.args);
    // An empty optional converts to false, so this checks that no exit was asked for; an exit with
    // status 0 would fail too.
    EXPECT_FALSE(run.exit) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.count, c.count);
    EXPECT_DOUBLE_EQ(run.pace, c.pace);
    EXPECT_EQ(run.seed, c.seed);
    EXPECT_EQ(run.quiet, c.quiet);
    EXPECT_EQ(run.name, c.text);
  }
}

TEST(CommandLineTest, PositionalWordsKeepTheirOrderBetweenOptions) {
  // The empty word is kept, and "-1" counts as a word although "-x" is refused as an unknown
  // option. The "2" belongs to --count and must not show up among the words.
  Outcome run = Parse({"play", "--count", "2", "", "-1"});
  EXPECT_FALSE(run.exit) << run.err;
  EXPECT_EQ(run.words, (std::vector<std::string>{"play", "", "-1"}));
  EXPECT_EQ(run.count, 2);
}

TEST(CommandLineTest, FaultsAreOneLineNamingTheOptionAndExitWithTheUsageStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // Messages are given without the "sample: " prefix. In {"--count=", "4"} the empty joined value
  // is a fault of its own: the 4 that follows is not taken in its place. A number too big for the
  // type gets the same wording as one outside the range, with the typed text quoted unchanged.
  const std::vector<Case> cases = {
      {"an unknown option", {"--fast"}, "unknown option '--fast' (see --help)"},
      {"an unknown joined option", {"--fast=1"}, "unknown option '--fast=1' (see --help)"},
      {"an unknown short option", {"-x"}, "unknown option '-x' (see --help)"},
      {"a missing value", {"--count"}, "--count needs a value"},
      {"a missing text", {"--name"}, "--name needs a value"},
      {"an empty joined value", {"--count=", "4"}, "--count needs a value"},
      {"an empty text", {"--name", ""}, "--name needs a value"},
      {"not a number", {"--count", "x"}, "--count needs a whole number from 1 to 9, got 'x'"},
      {"a number with a tail", {"--count=3x"}, "--count needs a whole number from 1 to 9, got '3x'"},
      {"a fraction for a whole number", {"--count", "2.5"}, "--count needs a whole number from 1 to 9, got '2.5'"},
      {"below the range", {"--count", "0"}, "--count needs a whole number from 1 to 9, got '0'"},
      {"above the range", {"--count=10"}, "--count needs a whole number from 1 to 9, got '10'"},
      {"beyond the type", {"--count", "99999999999999999999"},
       "--count needs a whole number from 1 to 9, got '99999999999999999999'"},
      {"seconds out of range", {"--pace", "2.5"}, "--pace needs seconds from 0.5 to 2, got '2.5'"},
      {"not a number of seconds", {"--pace", "nan"}, "--pace needs seconds from 0.5 to 2, got 'nan'"},
      {"an open upper end", {"--seed", "-1"}, "--seed needs a whole number from 0, got '-1'"},
      {"a value for a flag", {"--quiet=1"}, "--quiet takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Parse(c.args);
    EXPECT_EQ(run.exit, EXIT_USAGE);
    // Comparing the whole text proves that one line is printed, with no usage or help after it.
    EXPECT_EQ(run.err, std::string("sample: ") + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLineTest, HelpAndVersionGoToTheOutputAndExitWithZero) {
  for (const char* flag : {"--help", "-h"}) {
    // Names the spelling in a failure, since both run the same checks.
    SCOPED_TRACE(flag);
    // The help wins over a fault that follows it.
    Outcome run = Parse({flag, "--count", "0"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    // Searching backwards from position 0 can match only at the very start, so the usage must open
    // the help. The lines below may stand anywhere in it.
    EXPECT_EQ(run.out.rfind("Usage:\n  sample [options]\n", 0), 0u) << run.out;
    for (const char* line : {"A sample program.", "--count N", "how many (default 3)", "--pace SECONDS", "--seed S",
                             "--quiet", "--name NAME", "-h,--help", "--version", "Notes after the options."})
      EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }
  Outcome version = Parse({"--version"});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, std::string("sample ") + FOURINAROW_TEST_VERSION + "\n");
}

TEST(CommandLineTest, ASubcommandPassesItsUnknownWordsThroughInOrder) {
  CommandLine commandLine({.name = "sample", .description = "", .usage = {"sample [options]", "sample admin COMMAND ARGS..."}, .footer = ""});
  // Shared by the two --db options, the program's own and the one of admin, so the path lands here
  // whether it stands before or after the subcommand.
  std::string db;
  AddText(commandLine.app(), "--db", db, "PATH", "the file");
  CLI::App* admin = commandLine.app().add_subcommand("admin", "admin commands");
  commandLine.Style(*admin, {"sample admin [--db PATH] COMMAND ARGS..."}, "The commands.");
  // Without this, --limit would be an unknown option; with it, unmatched words are collected for
  // remaining().
  admin->allow_extras();
  AddText(*admin, "--db", db, "PATH", "the file");
  // --db stands between the words on purpose: it must be taken out while the others keep their
  // order. The 8 passed to Parse below is the number of elements here.
  const char* argv[] = {"sample", "admin", "events", "--db=x.db", "P1", "--limit", "5", "-3"};
  std::ostringstream out, err;
  EXPECT_FALSE(commandLine.Parse(8, argv, out, err)) << err.str();
  EXPECT_TRUE(admin->parsed());
  EXPECT_EQ(admin->remaining(), (std::vector<std::string>{"events", "P1", "--limit", "5", "-3"}));
  EXPECT_EQ(db, "x.db");

  // Parses a second time with the same object and streams, so the text is searched for anywhere in
  // out rather than at its start.
  const char* help[] = {"sample", "admin", "--help"};
  EXPECT_EQ(commandLine.Parse(3, help, out, err), 0);
  EXPECT_NE(out.str().find("Usage:\n  sample admin [--db PATH] COMMAND ARGS..."), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("The commands."), std::string::npos) << out.str();
}

}  // namespace
}  // namespace fourinarow::cli
