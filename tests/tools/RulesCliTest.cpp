// fourinarow-rules run as a process: move strings and their results, invalid moves and command
// lines (status 2), position counts against an independent count, the computer's column, and the
// solver reading positions from standard input.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/RunProgram.h"

namespace fourinarow::testing {
namespace {

ProgramRun Rules(const std::vector<std::string>& args) { return RunProgram("fourinarow-rules", args); }

std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

TEST(RulesCliTest, MovesAndTheirResults) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"an empty board", {"play", ""}, "ongoing"},
      {"two columns of two", {"play", "4455"}, "ongoing"},
      {"the first seat along the bottom row", {"play", "1122334"}, "winner: 0"},
      {"the first seat up a column", {"play", "1213141"}, "winner: 0"},
      {"the second seat along the bottom row", {"play", "71726364"}, "winner: 1"},
      {"the first seat on a diagonal", {"play", "12233734444"}, "winner: 0"},
      {"a full board without a line", {"play", "126613431456475467333341527215612225546777"}, "draw"},
      {"a small board's draw", {"play", "1212", "--cols", "2", "--rows", "2"}, "draw"},
      {"four across a four-wide board", {"play", "1122334", "--cols", "4", "--rows", "2"}, "winner: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Rules(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), c.last);
  }
}

TEST(RulesCliTest, TheBoardIsPrintedTopRowFirst) {
  ProgramRun run = Rules({"play", "4455"});
  EXPECT_EQ(run.out, ".......\n.......\n.......\n.......\n...OO..\n...XX..\nongoing\n");
  run = Rules({"play", "12233734444"});
  EXPECT_EQ(run.out, ".......\n.......\n...X...\n..XO...\n.XXX...\nXOOO..O\nwinner: 0\n");
}

TEST(RulesCliTest, InvalidMovesNameTheMoveAndExitWithStatusTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"a full column", {"play", "44444445"}, "move 7 ('4'): column 4 is full"},
      {"a column right of the board", {"play", "48"}, "move 2 ('8'): column 8 is not on the board"},
      {"column zero", {"play", "0"}, "move 1 ('0')"},
      {"a move after the end", {"play", "11223344"}, "move 8 ('4'): the match is already over"},
      {"not a digit", {"play", "4x"}, "move 2 ('x'): not a column digit"},
      {"outside a small board", {"play", "4", "--cols", "3", "--rows", "2"}, "move 1 ('4')"},
      {"the computer after the end", {"ai", "1122334", "--seed", "1"}, "over"},
      {"the computer without a seed", {"ai", "44"}, "--seed"},
      {"no command", {}, "no command"},
      {"an unknown command", {"undo", "4"}, "unknown command"},
      {"a board of no columns", {"play", "1", "--cols", "0"}, "--cols"},
      {"a board too tall", {"play", "1", "--rows", "21"}, "--rows"},
      {"a negative ply count", {"perft", "-1"}, "perft"},
      {"an unknown option", {"play", "1", "--fast"}, "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Rules(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << "nothing on standard output: " << run.out;
  }
}

// Distinct positions after exactly each number of drops, counted here independently: a position is
// its columns' stacks, a line is looked for anywhere on the board.
std::vector<unsigned long long> IndependentCount(int columns, int rows, int maxPly) {
  using Position = std::vector<std::string>;  // one string per column, bottom first: "XO.."
  auto hasFour = [&](const Position& p) {
    auto at = [&](int c, int r) -> char {
      if (c < 0 || c >= columns || r < 0 || r >= static_cast<int>(p[static_cast<size_t>(c)].size())) return '.';
      return p[static_cast<size_t>(c)][static_cast<size_t>(r)];
    };
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) {
        char v = at(c, r);
        if (v == '.') continue;
        for (auto [dc, dr] : {std::pair{1, 0}, {0, 1}, {1, 1}, {1, -1}})
          if (at(c + dc, r + dr) == v && at(c + 2 * dc, r + 2 * dr) == v && at(c + 3 * dc, r + 3 * dr) == v) return true;
      }
    return false;
  };
  std::vector<unsigned long long> counts{1};
  std::set<Position> open{Position(static_cast<size_t>(columns))};
  for (int ply = 0; ply < maxPly; ++ply) {
    std::set<Position> reached, goesOn;
    for (const Position& p : open)
      for (int c = 0; c < columns; ++c) {
        if (static_cast<int>(p[static_cast<size_t>(c)].size()) == rows) continue;
        Position child = p;
        child[static_cast<size_t>(c)] += ply % 2 == 0 ? 'X' : 'O';
        if (!reached.insert(child).second) continue;
        if (!hasFour(child) && ply + 1 < columns * rows) goesOn.insert(child);
      }
    counts.push_back(reached.size());
    open = std::move(goesOn);
  }
  return counts;
}

std::vector<unsigned long long> Perft(const std::vector<std::string>& args) {
  ProgramRun run = Rules(args);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<unsigned long long> counts;
  std::istringstream lines(run.out);
  unsigned long long ply = 0, count = 0;
  while (lines >> ply >> count) {
    EXPECT_EQ(ply, counts.size());
    counts.push_back(count);
  }
  return counts;
}

TEST(RulesCliTest, PositionCountsPerPly) {
  EXPECT_EQ(Perft({"perft", "6"}), (std::vector<unsigned long long>{1, 7, 49, 238, 1120, 4263, 16422}));
  EXPECT_EQ(Perft({"perft", "0"}), (std::vector<unsigned long long>{1}));
  EXPECT_EQ(Perft({"perft", "1", "--cols", "1", "--rows", "1"}), (std::vector<unsigned long long>{1, 1}));
  struct Size {
    int columns, rows, plies;
  };
  for (Size s : {Size{2, 2, 4}, Size{4, 4, 16}, Size{5, 4, 9}, Size{4, 5, 9}, Size{1, 6, 6}, Size{6, 1, 6}}) {
    SCOPED_TRACE(std::to_string(s.columns) + " x " + std::to_string(s.rows));
    EXPECT_EQ(Perft({"perft", std::to_string(s.plies), "--cols", std::to_string(s.columns), "--rows",
                     std::to_string(s.rows)}),
              IndependentCount(s.columns, s.rows, s.plies));
  }
}

TEST(RulesCliTest, TheComputersColumnDependsOnlyOnTheMovesAndTheSeed) {
  std::map<std::string, int> columns;
  for (int seed = 0; seed < 40; ++seed) {
    ProgramRun run = Rules({"ai", "313131", "--seed", std::to_string(seed)});
    ASSERT_EQ(run.status, 0) << run.err;
    ++columns[LastLine(run.out)];
    EXPECT_EQ(Rules({"ai", "313131", "--seed", std::to_string(seed)}).out, run.out) << "the same seed, the same column";
  }
  // The first seat has three in column 3: it takes the win about three times in four (a miss may
  // still block column 1 or fall on 3 at random).
  EXPECT_GE(columns["3"], 24);
  for (const auto& [column, count] : columns) EXPECT_TRUE(column >= "1" && column <= "7") << column;
  // On an empty board every column comes up.
  std::set<std::string> opening;
  for (int seed = 0; seed < 80; ++seed) opening.insert(LastLine(Rules({"ai", "", "--seed", std::to_string(seed)}).out));
  EXPECT_EQ(opening.size(), 7u);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A sample file fed back whole: the same lines come out (the solver's scores are the samples'),
// and --weak turns each score into its sign.
TEST(RulesCliTest, SolveAnswersEachLineOfASampleFile) {
  const std::string samples = ReadText(std::string(FOURINAROW_SOLVER_SAMPLES) + "/Test_L2_R1.sample");
  ASSERT_FALSE(samples.empty());
  ProgramRun run = RunProgram("fourinarow-rules", {"solve"}, samples);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, samples);

  std::istringstream lines(samples);
  std::string expected, moves;
  int score = 0;
  while (lines >> moves >> score) expected += moves + " " + std::to_string((score > 0) - (score < 0)) + "\n";
  run = RunProgram("fourinarow-rules", {"solve", "--weak"}, samples);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

TEST(RulesCliTest, SolveStatsBadLinesAndOtherBoards) {
  // Blank lines are skipped; a bad line is named on standard error and the others still answer.
  ProgramRun run = RunProgram("fourinarow-rules", {"solve", "--stats"}, "121212\n\n48\n1212121 extra words\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "fourinarow-rules: line 3: move 2 ('8'): column 8 is not on the board (1-7)\n");
  std::istringstream out(run.out);
  struct Line {
    std::string moves;
    int score = 0;
    long long nodes = -1, micros = -1;
  };
  std::vector<Line> lines;
  for (Line l; out >> l.moves >> l.score >> l.nodes >> l.micros;) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0].moves, "121212");
  EXPECT_EQ(lines[0].score, 18);  // the first seat's 4th chip wins now
  EXPECT_EQ(lines[1].moves, "1212121");
  EXPECT_EQ(lines[1].score, -18);  // already lost to that chip
  for (const Line& l : lines) {
    EXPECT_GE(l.nodes, 0);
    EXPECT_GE(l.micros, 0);
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    const char* out;
  };
  const std::vector<Case> cases = {
      // On 4 x 4 (the blank line skipped) a first chip in the corner leads to a draw.
      {"a small board from the start", {"solve", "--cols", "4", "--rows", "4"}, "\n1\n", "1 0\n"},
      // 9 x 7 does not fit a 64-bit board: a search of a few plies still sees an open three.
      {"a board too large to solve exactly", {"solve", "--cols", "9", "--rows", "7", "--depth", "4"}, "44556\n", "44556 -29\n"},
      {"weak on a lost position", {"solve", "--weak"}, "1212121\n", "1212121 -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run = RunProgram("fourinarow-rules", c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }

  run = Rules({"solve", "4455"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("standard input"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace fourinarow::testing
