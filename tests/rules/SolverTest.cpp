// The solver on its own: every line of the solved 7 x 6 samples (strong and weak; the hard beginning
// set and most of the medium one are in the solver benchmark, which checks them too), hand-made
// positions (an immediate win, a forced block, a win with the third chip from now), a brute-force
// oracle on small boards, the depth-limited search on a board too wide to solve exactly, positions
// read from a board, and cancelling a search.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rules/Solver.h"

namespace fourinarow::testing {
namespace {

using rules::MoveScore;
using rules::Position;
using rules::Solver;
using rules::SolveMode;

struct Sample {
  std::string moves;
  int score;
};

std::vector<Sample> ReadSamples(const std::string& name, std::size_t limit = 1000) {
  std::ifstream in(std::string(FOURINAROW_SOLVER_SAMPLES) + "/" + name + ".sample");
  EXPECT_TRUE(in) << "cannot open " << name;
  std::vector<Sample> samples;
  Sample s;
  while (samples.size() < limit && in >> s.moves >> s.score) samples.push_back(s);
  return samples;
}

Position At(const std::string& moves, int columns = 7, int rows = 6) {
  std::optional<Position> p = Position::FromMoves(columns, rows, moves);
  EXPECT_TRUE(p) << moves;
  return p ? *p : Position(columns, rows);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Each set in both modes with one solver, as the tool runs them (the table carries over).
TEST(SolverSamplesTest, EverySampleScoresExactly) {
  struct Set {
    const char* name;
    std::size_t lines;
  };
  // Ten lines of the medium beginning set keep this test within a few seconds; the benchmark runs all.
  const Set sets[] = {{"Test_L3_R1", 1000}, {"Test_L2_R1", 1000}, {"Test_L2_R2", 1000}, {"Test_L1_R1", 1000}, {"Test_L1_R2", 10}};
  Solver solver(7, 6);
  for (const Set& set : sets) {
    std::vector<Sample> samples = ReadSamples(set.name, set.lines);
    ASSERT_EQ(samples.size(), std::min<std::size_t>(set.lines, 100)) << set.name;
    for (const Sample& sample : samples) {
      SCOPED_TRACE(std::string(set.name) + ": " + sample.moves);
      Position p = At(sample.moves);
      EXPECT_EQ(solver.Solve(p), sample.score);
      EXPECT_EQ(solver.Solve(p, SolveMode::Weak), Sign(sample.score));
    }
  }
}

// The best move's score is the position's; every move's score is the child's, negated.
TEST(SolverSamplesTest, AnalyseAgreesWithSolve) {
  Solver solver(7, 6);
  for (const Sample& sample : ReadSamples("Test_L2_R1", 15)) {
    SCOPED_TRACE(sample.moves);
    Position p = At(sample.moves);
    std::vector<MoveScore> moves = solver.Analyse(p);
    ASSERT_FALSE(moves.empty());
    int best = -100;
    for (const MoveScore& m : moves) {
      best = std::max(best, m.score);
      Position next = p;
      next.Play(m.column);
      EXPECT_EQ(m.score, -solver.Solve(next)) << "column " << m.column;
    }
    EXPECT_EQ(best, sample.score);
  }
}

TEST(SolverTest, HandMadePositions) {
  struct Case {
    const char* name;
    const char* moves;
    int score;                 // of the position
    std::vector<int> best;     // the only columns (0-based) that keep that score
  };
  const std::vector<Case> cases = {
      // X has three in column 1 and drops its 4th chip: 21 + 1 - 4.
      {"immediate win in a column", "121212", 18, {0}},
      // O (to move, 6 chips) wins with its 9th: its next three drops.
      {"a win with the third chip from now", "2743255666347", 13, {}},
  };
  Solver solver(7, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position p = At(c.moves);
    EXPECT_EQ(solver.Solve(p), c.score);
    std::vector<int> best;
    for (const MoveScore& m : solver.Analyse(p))
      if (m.score == c.score) best.push_back(m.column);
    if (!c.best.empty()) EXPECT_EQ(best, c.best);
    else EXPECT_EQ(best.size(), 1u);
  }
}

// X has 1 2 3 on the bottom row and can complete on the right only: O must block there. A shallow
// search sees it.
TEST(SolverTest, ForcedBlockLeavesEveryOtherColumnLost) {
  Solver solver(7, 6);
  for (const MoveScore& m : solver.Analyse(At("11223"), SolveMode::Strong, 4)) {
    SCOPED_TRACE(m.column);
    if (m.column == 3) EXPECT_GT(m.score, -18);
    else EXPECT_EQ(m.score, -18);  // X's 4th chip completes the row
  }
}

// The win with the third chip from now comes from two threats made with the second: a search of
// three plies sees the position with both threats open (and that the opponent cannot answer them),
// one of two plies does not.
TEST(SolverTest, DepthLimitSeesOnlyItsHorizon) {
  Solver solver(7, 6);
  Position p = At("2743255666347");
  EXPECT_EQ(solver.Solve(p, SolveMode::Strong, 3), 13);
  solver.ClearTable();
  EXPECT_LT(solver.Solve(p, SolveMode::Strong, 2), 13);
  EXPECT_EQ(solver.Solve(p, SolveMode::Strong, 2), solver.Solve(p, SolveMode::Strong, 1)) << "nothing seen either way";
}

// A full minimax with memory, no pruning: the oracle on boards small enough to search whole.
class Oracle {
 public:
  int Score(const Position& p) {
    std::string key;
    for (const auto& stack : p.stacks()) {
      for (auto chip : stack) key += static_cast<char>('0' + chip);
      key += '|';
    }
    if (auto it = _memo.find(key); it != _memo.end()) return it->second;
    const int half = (p.columns() * p.rows() + 1) / 2;
    int best = -1000;
    bool any = false;
    for (int c = 0; c < p.columns(); ++c) {
      if (!p.CanPlay(c)) continue;
      any = true;
      int score;
      if (p.IsWinningMove(c)) {
        score = half - p.movesPlayed() / 2;
      } else {
        Position next = p;
        next.Play(c);
        score = -Score(next);
      }
      best = std::max(best, score);
    }
    if (!any) best = 0;
    _memo[key] = best;
    return best;
  }

 private:
  std::map<std::string, int> _memo;
};

TEST(SolverTest, MatchesBruteForceOnSmallBoards) {
  struct Size {
    int columns, rows, fromPly;
  };
  // 5 x 5 has an odd number of cells: the first player's last chip is worth 1 there too.
  const Size sizes[] = {{4, 4, 0}, {5, 4, 6}, {4, 5, 6}, {5, 5, 14}, {6, 4, 12}};
  std::mt19937 rng(17);
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    Solver solver(size.columns, size.rows, 16);
    Oracle oracle;
    int checked = 0;
    for (int attempt = 0; attempt < 400 && checked < 40; ++attempt) {
      Position p(size.columns, size.rows);
      std::string moves;
      bool ok = true;
      const int plies = size.fromPly + static_cast<int>(rng() % 4);
      for (int i = 0; i < plies && ok; ++i) {
        const int c = static_cast<int>(rng() % static_cast<unsigned>(size.columns));
        ok = p.CanPlay(c) && !p.IsWinningMove(c);
        if (ok) {
          p.Play(c);
          moves += static_cast<char>('1' + c);
        }
      }
      if (!ok) continue;
      SCOPED_TRACE(moves);
      const int expected = oracle.Score(p);
      EXPECT_EQ(solver.Solve(p), expected);
      EXPECT_EQ(solver.Solve(p, SolveMode::Weak), Sign(expected));
      ++checked;
    }
    EXPECT_GE(checked, 20);
  }
}

// 9 x 7 takes 72 bits: the three-word search, depth-limited, finds what lies within its horizon.
TEST(SolverTest, WideBoardSearchesToItsDepth) {
  Solver solver(9, 7);
  EXPECT_FALSE(solver.exact());
  const int fourth = (9 * 7 + 1) / 2 + 1 - 4;  // a win with the winner's 4th chip: 29
  struct Case {
    const char* name;
    const char* moves;
    int score;
  };
  const std::vector<Case> cases = {
      {"immediate win in the rightmost column", "989898", fourth},
      // X plays 6 and makes an open three (3 and 7 both win): its 4th chip, two plies on.
      {"open three to make", "4455", fourth},
      // O cannot stop both ends of X's open three: it loses to X's 4th chip.
      {"open three made", "44556", -fourth},
      {"nothing within the horizon", "5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position p = At(c.moves, 9, 7);
    EXPECT_EQ(solver.Solve(p, SolveMode::Strong, 6), c.score);
  }
}

TEST(SolverTest, PositionFromBoardAndBadInput) {
  const std::string moves = "52753311433677442422121";  // a middle-game sample: 8
  rules::Board board(7, 6);
  for (std::size_t i = 0; i < moves.size(); ++i) board.Drop(moves[i] - '1', i % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2);
  std::optional<Position> p = Position::FromBoard(board);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->movesPlayed(), 23);
  Solver solver(7, 6);
  EXPECT_EQ(solver.Solve(*p), 8);

  rules::Board hanging(7, 6);
  hanging.Set(hanging.CellIndex(2, 1), ChipColor::Chip1);
  EXPECT_FALSE(Position::FromBoard(hanging)) << "a chip above an empty cell";
  rules::Board counts(7, 6);
  counts.Drop(0, ChipColor::Chip2);
  std::optional<Position> second = Position::FromBoard(counts, ChipColor::Chip1);
  EXPECT_TRUE(second) << "Chip1 to move after Chip2's first chip";
  if (second) {
    EXPECT_EQ(second->stacks()[0], std::vector<std::uint8_t>{1}) << "the first mover's chips are seat 1's";
  }
  EXPECT_FALSE(Position::FromBoard(counts, ChipColor::Chip2)) << "Chip2 cannot move twice";
  counts.Drop(1, ChipColor::Chip2);
  EXPECT_FALSE(Position::FromBoard(counts, ChipColor::Chip1)) << "two chips behind";

  // A column off the board, a seventh chip in a column, a move after four in a row, not a digit.
  for (const char* bad : {"8", "0", "1111111", "12121211", "4a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Position::FromMoves(7, 6, bad));
  }
  // After four in a row the position scores as the loss it is (X's 4th chip); a full board as a draw.
  EXPECT_EQ(solver.Solve(At("1212121")), -18);
  EXPECT_EQ(solver.Solve(At("1212121"), SolveMode::Weak), -1);
  EXPECT_EQ(solver.Solve(At("467542311242375735765675733135661624214421")), 0);
  EXPECT_TRUE(solver.Analyse(At("1212121")).empty());
}

TEST(SolverTest, CancelAbandonsTheSearch) {
  Solver solver(7, 6);
  int calls = 0;
  solver.SetCancelCheck([](void* context) { return ++*static_cast<int*>(context) >= 2; }, &calls);
  Position p = At("");  // the empty board: far too long to finish
  EXPECT_EQ(solver.Solve(p), 0);
  EXPECT_TRUE(solver.cancelled());
  EXPECT_EQ(calls, 2);
  EXPECT_LT(solver.nodes(), 3u * 4096u);
  solver.SetCancelCheck(nullptr, nullptr);
  EXPECT_EQ(solver.Solve(At("121212")), 18);
  EXPECT_FALSE(solver.cancelled());
}

}  // namespace
}  // namespace fourinarow::testing
