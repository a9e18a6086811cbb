// The levels on the solver: names both ways, the seeded mix of best and second-best moves (the same
// seed plays the same columns, and the mistakes come at about the level's rate), Perfect's proven
// choices, and the opening book's lookups (mirrored too) and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "rules/Levels.h"

namespace fourinarow::testing {
namespace {

using rules::Level;
using rules::Position;

class SeededRandom : public rules::RandomSource {
 public:
  explicit SeededRandom(unsigned seed) : _rng(seed) {}
  float Value() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng); }
  int Range(int min, int max) override { return max <= min ? min : std::uniform_int_distribution<int>(min, max - 1)(_rng); }

 private:
  std::mt19937 _rng;
};

Position At(const std::string& moves) { return *Position::FromMoves(7, 6, moves); }

TEST(LevelsTest, NamesAndNumbers) {
  for (int i = 0; i < rules::LEVEL_COUNT; ++i) {
    const Level level = static_cast<Level>(i);
    SCOPED_TRACE(rules::LevelName(level));
    EXPECT_EQ(rules::ParseLevel(rules::LevelName(level)), level);
    EXPECT_EQ(rules::ParseLevel(std::to_string(i)), level);
    EXPECT_EQ(rules::LevelFromNumber(i), level);
  }
  EXPECT_EQ(rules::ParseLevel("pErFeCt"), Level::Perfect);
  EXPECT_FALSE(rules::ParseLevel("5"));
  EXPECT_FALSE(rules::ParseLevel("expert"));
  EXPECT_FALSE(rules::ParseLevel(""));
  EXPECT_EQ(rules::LevelFromNumber(9), Level::Classic);
  EXPECT_EQ(rules::LevelFromNumber(-1), Level::Classic);
}

// Whole games of one level against another, from one seed each: the same seed, the same columns.
std::string PlayOut(Level first, Level second, unsigned seed, int* mistakes = nullptr) {
  rules::Solver solver(7, 6, 18);
  SeededRandom random(seed);
  Position p = At("4");  // past the book's first move, so Perfect searches too
  std::string moves;
  while (!p.lastMoveWon() && !p.IsFull()) {
    const Level level = p.movesPlayed() % 2 == 0 ? first : second;
    rules::LevelChoice c = rules::ChooseLevelColumn(solver, p, level, random);
    EXPECT_GE(c.column, 0);
    if (c.column < 0) break;
    if (mistakes && c.secondBest) ++*mistakes;
    p.Play(c.column);
    moves += static_cast<char>('1' + c.column);
  }
  return moves;
}

TEST(LevelsTest, TheSeededMixIsDeterministic) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string once = PlayOut(Level::Easy, Level::Medium, seed);
    EXPECT_EQ(PlayOut(Level::Easy, Level::Medium, seed), once);
    EXPECT_GE(once.size(), 6u);
  }
  EXPECT_NE(PlayOut(Level::Easy, Level::Easy, 1), PlayOut(Level::Easy, Level::Easy, 2)) << "the seed matters";
}

TEST(LevelsTest, MistakesComeAtTheLevelsRate) {
  rules::Solver solver(7, 6, 16);
  const Position p = At("4433");
  for (Level level : {Level::Easy, Level::Medium}) {
    SCOPED_TRACE(rules::LevelName(level));
    SeededRandom random(7);
    int mistakes = 0;
    const int trials = 400;
    for (int i = 0; i < trials; ++i) mistakes += rules::ChooseLevelColumn(solver, p, level, random).secondBest ? 1 : 0;
    const double rate = static_cast<double>(mistakes) / trials;
    EXPECT_NEAR(rate, rules::PlanOf(level).secondBestChance, 0.06);
  }
}

TEST(LevelsTest, EveryLevelTakesAWinAndBlocksALoss) {
  rules::Solver solver(7, 6, 18);
  struct Case {
    const char* name;
    const char* moves;
    int column;  // 0-based
  };
  const Case cases[] = {
      {"its own four in the first column", "121212", 0},
      {"the only block of the bottom row", "11223", 3},
  };
  for (Level level : {Level::Easy, Level::Medium, Level::Hard, Level::Perfect}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules::LevelName(level)) + ": " + c.name);
      // With a draw that never makes a mistake.
      class Never : public rules::RandomSource {
        float Value() override { return 1.0f; }
        int Range(int min, int) override { return min; }
      } never;
      EXPECT_EQ(rules::ChooseLevelColumn(solver, At(c.moves), level, never).column, c.column);
    }
  }
}

// Past the book Perfect proves its move: in won positions of the samples its move keeps the win.
TEST(LevelsTest, PerfectKeepsAProvenWin) {
  rules::Solver solver(7, 6);
  for (const char* moves : {"52753311433677442422121", "6672375354252731116762237724"}) {
    SCOPED_TRACE(moves);
    Position p = At(moves);
    const int score = solver.Solve(p);
    rules::LevelChoice c = rules::BestColumn(solver, p);
    ASSERT_GE(c.column, 0);
    Position next = p;
    next.Play(c.column);
    const int after = next.IsWinningMove(c.column) ? 0 : -solver.Solve(next);
    EXPECT_EQ((after > 0) - (after < 0), (score > 0) - (score < 0));
  }
}

// Before the 10th move and out of its book, Perfect tries the proof within a budget of positions:
// an easy one it proves (the move keeps the win), a hard one it gives up on and searches a few moves
// deep instead; either way it plays a move, the same one each time.
TEST(LevelsTest, PerfectTriesAProofWithinABudget) {
  struct Case {
    const char* moves;
    bool proven;
  };
  const Case cases[] = {{"32164625", true}, {"3246313", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    rules::Solver solver(7, 6);
    const Position p = At(c.moves);
    const rules::LevelChoice first = rules::BestColumn(solver, p);
    ASSERT_GE(first.column, 0);
    EXPECT_FALSE(solver.cancelled());
    rules::Solver again(7, 6);
    EXPECT_EQ(rules::BestColumn(again, p).column, first.column);
    if (c.proven) {
      Position next = p;
      next.Play(first.column);
      EXPECT_EQ(solver.Solve(next, rules::SolveMode::Weak), -1) << "the win is kept";
    } else {
      EXPECT_GT(solver.nodes(), 2'500'000u) << "the budget was spent first";
    }
  }
}

TEST(LevelsTest, OpeningBookLookupsAndRefusals) {
  rules::OpeningBook book;
  ASSERT_TRUE(book.Parse("# first moves\n 4\n12 3\n"));
  EXPECT_EQ(book.size(), 2u);
  EXPECT_EQ(book.Find(Position(7, 6)), 3);
  EXPECT_EQ(book.Find(At("12")), 2);
  EXPECT_EQ(book.Find(At("76")), 4) << "the mirror image, answered mirrored";
  EXPECT_FALSE(book.Find(At("13")));
  rules::Solver solver(7, 6, 16);
  rules::LevelChoice c = rules::BestColumn(solver, At("12"), &book);
  EXPECT_TRUE(c.fromBook);
  EXPECT_EQ(c.column, 2);

  for (const char* bad : {"44", "4 8\n", "4 44\n", "1212121 1\n", "111111 1\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(book.Parse(bad));
    EXPECT_EQ(book.size(), 2u) << "a refused book keeps the old entries";
  }
}

// The book the game ships reads back, covers every position the first seat meets following it, and
// spot checks of its moves against the solver keep the first seat's win (positions late enough in
// it to prove within the test's time).
TEST(LevelsTest, TheShippedBookReadsAndItsLateMovesKeepTheWin) {
  std::ifstream in(FOURINAROW_OPENING_BOOK);
  std::ostringstream text;
  text << in.rdbuf();
  rules::OpeningBook book;
  ASSERT_TRUE(book.Parse(text.str()));
  EXPECT_GT(book.size(), 100u);
  EXPECT_EQ(book.Find(Position(7, 6)), 3) << "the centre first";

  // Whole: following it, the first seat finds every position before its 10th move in it, or a four
  // to make at once.
  int inBook = 0, missing = 0;
  std::function<void(const Position&)> walk = [&](const Position& p) {
    if (p.movesPlayed() >= 10 || p.lastMoveWon() || p.IsFull()) return;
    for (int c = 0; c < 7; ++c)
      if (p.CanPlay(c) && p.IsWinningMove(c)) return;
    std::optional<int> column = book.Find(p);
    if (!column) {
      ++missing;
      return;
    }
    ++inBook;
    Position mine = p;
    mine.Play(*column);
    for (int reply = 0; reply < 7; ++reply) {
      if (!mine.CanPlay(reply)) continue;
      Position next = mine;
      next.Play(reply);
      walk(next);
    }
  };
  walk(Position(7, 6));
  EXPECT_EQ(missing, 0);
  EXPECT_GT(inBook, 1000);

  std::istringstream lines(text.str());
  std::vector<std::string> late;
  for (std::string line; std::getline(lines, line);)
    if (line.size() == 10 && line[0] != '#') late.push_back(line.substr(0, 8));  // 8 moves, a column
  ASSERT_FALSE(late.empty());
  rules::Solver solver(7, 6);
  for (std::size_t i = 0; i < late.size(); i += late.size() / 2 + 1) {
    SCOPED_TRACE(late[i]);
    Position p = At(late[i]);
    std::optional<int> column = book.Find(p);
    ASSERT_TRUE(column);
    p.Play(*column);
    EXPECT_EQ(solver.Solve(p, rules::SolveMode::Weak), -1) << "the second seat, to move, loses";
  }
}

}  // namespace
}  // namespace fourinarow::testing
