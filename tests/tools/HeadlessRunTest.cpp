// The game program's headless computer-against-computer run, as a process.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tools/RunProgram.h"

namespace fourinarow::testing {
namespace {

// Runs the fourinarow program as a child process and judges it by its exit status and printed text
// alone. Headless puts two fixed flags in front of a test's own options, so a test that needs a
// command line without them calls RunProgram directly. The match tests read one line per match and
// check the totals printed after them, while the repeat tests compare whole outputs for equal
// seeds. Refused options must give status 2 and a message on standard error.
ProgramRun Headless(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"--headless", "--testing-ai-vs-ai"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProgram("fourinarow", args);
}

TEST(HeadlessRunTest, PlaysTheAskedMatchesAndSumsThemUp) {
  ProgramRun run = Headless({"--matches", "40", "--seed", "11"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  const std::regex match(R"(match (\d+): winner (0|1|draw) in (\d+) moves)");
  int k = 0, wins0 = 0, wins1 = 0, draws = 0;
  // The loop stops with the first line that is not a match line still in `line`; the summary check
  // below reads it from there.
  while (std::getline(lines, line) && line.rfind("match ", 0) == 0) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, match)) << line;
    EXPECT_EQ(std::stoi(m[1]), ++k);
    const int moves = std::stoi(m[3]);
    if (m[2] == "draw") {
      ++draws;
      EXPECT_EQ(moves, 42) << "a draw fills the board";
    } else {
      (m[2] == "0" ? wins0 : wins1)++;
      // Seats alternate, so the seat that starts places its fourth chip on drop 7 (1, 3, 5, 7) and
      // the other seat on drop 8 at the earliest.
      EXPECT_GE(moves, 7) << "four chips of one seat need seven drops";
      EXPECT_LE(moves, 42);
    }
  }
  EXPECT_EQ(k, 40);
  const std::string summary = "summary: 40 matches, seat 0 won " + std::to_string(wins0) + ", seat 1 won " +
                              std::to_string(wins1) + ", draws " + std::to_string(draws) + ", ";
  // Only the start is compared, up to the comma after the draws; what follows on that line may
  // differ from run to run.
  EXPECT_EQ(line.substr(0, summary.size()), summary) << line;
  EXPECT_GT(wins0, 0);
  EXPECT_GT(wins1, 0);
}

TEST(HeadlessRunTest, TheSameSeedPlaysTheSameMatches) {
  ProgramRun first = Headless({"--matches", "15", "--seed", "5"});
  ProgramRun second = Headless({"--matches", "15", "--seed", "5"});
  ProgramRun other = Headless({"--matches", "15", "--seed", "6"});
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
  // Without this a program that ignored its seed would pass the comparison above.
  EXPECT_NE(first.out, other.out);
}

TEST(HeadlessRunTest, BadOptionsAreRefusedAndTheHelpExplainsTheRestarts) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--headless", "--matches", "0"}, {"--headless", "--matches"}, {"--seed", "x"}, {"--what"}}) {
    ProgramRun run = RunProgram("fourinarow", args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_FALSE(run.err.empty());
  }
  ProgramRun help = RunProgram("fourinarow", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("RestartGame"), std::string::npos);
  EXPECT_NE(help.out.find("--testing-ai-vs-ai"), std::string::npos);
}

// Two levels against each other: each line names the seat that moved first, the summary the levels
// and the matches each seat lost moving first. Perfect, in seat 1, loses none of those.
TEST(HeadlessRunTest, LevelsPlayEachOther) {
  ProgramRun run = Headless({"--matches", "5", "--seed", "5", "--levels", "easy,PERFECT"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  const std::regex match(R"(match (\d+): winner (0|1|draw) in (\d+) moves \(seat (0|1) first\))");
  int k = 0, perfectLostMovingFirst = 0;
  while (std::getline(lines, line) && line.rfind("match ", 0) == 0) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, match)) << line;
    ++k;
    // Counts a line such as "match 2: winner 0 in 20 moves (seat 1 first)": seat 1 began and seat
    // 0 won. Losses of seat 1 when moving second are not counted.
    if (m[4] == "1" && m[2] == "0") ++perfectLostMovingFirst;
  }
  EXPECT_EQ(k, 5);
  EXPECT_EQ(perfectLostMovingFirst, 0);
  EXPECT_NE(run.out.find("levels: seat 0 Easy, seat 1 Perfect; lost when moving first: seat 0 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", seat 1 0\n"), std::string::npos) << run.out;
  const ProgramRun once = Headless({"--matches", "10", "--seed", "5", "--levels", "medium,hard"});
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(Headless({"--matches", "10", "--seed", "5", "--levels", "medium,hard"}).out, once.out) << "seeded alike";

  // A single level, an empty second level, an unknown name and numbers in place of names must each
  // be refused with a message that names the option.
  for (const char* bad : {"easy", "easy,", "easy,expert", "1,9"}) {
    SCOPED_TRACE(bad);
    ProgramRun refused = Headless({"--levels", bad});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--levels"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace fourinarow::testing
