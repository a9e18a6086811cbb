// The computer opponent's choice on the rules alone: the order in which it draws its random numbers
// (what seeded runs depend on), the neighbours it looks at, attack before defence, the 0.75 take
// rate and the uniform random open column over many seeded trials.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>

#include "rules/BoardPicture.h"
#include "rules/ComputerOpponent.h"

namespace fourinarow::testing {
namespace {

using rules::ChoiceReason;

// Hands out the draws it was given and records every call: "V" for Value, "R0-7" for Range(0, 7).
class ScriptedRandom : public rules::RandomSource {
 public:
  ScriptedRandom(std::deque<float> values, std::deque<int> ranges) : _values(std::move(values)), _ranges(std::move(ranges)) {}
  float Value() override {
    calls.push_back("V");
    EXPECT_FALSE(_values.empty()) << "an unexpected Value draw";
    if (_values.empty()) return 0.0f;
    float v = _values.front();
    _values.pop_front();
    return v;
  }
  int Range(int min, int max) override {
    calls.push_back("R" + std::to_string(min) + "-" + std::to_string(max));
    EXPECT_FALSE(_ranges.empty()) << "an unexpected Range draw";
    if (_ranges.empty()) return min;
    int v = _ranges.front();
    _ranges.pop_front();
    return v;
  }
  std::vector<std::string> calls;

 private:
  std::deque<float> _values;
  std::deque<int> _ranges;
};

// A seeded generator with the game's ranges: Value in [0, 1], Range with max exclusive.
class SeededRandom : public rules::RandomSource {
 public:
  explicit SeededRandom(uint32_t seed) : _engine(seed) {}
  float Value() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_engine); }
  int Range(int min, int max) override {
    return max <= min ? min : std::uniform_int_distribution<int>(min, max - 1)(_engine);
  }

 private:
  std::mt19937 _engine;
};

TEST(RulesComputerOpponentTest, DrawsItsRandomNumbersInAFixedOrder) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::string> picture;
    int lastCell;
    std::deque<float> values;
    std::deque<int> ranges;
    int cell;
    ChoiceReason reason;
    std::vector<std::string> calls;
  };
  // Chip2 (the computer) has three in columns 2 and 5: attack hits at cells 23 and 26.
  const std::vector<std::string> twoAttacks = {"..O..O.", "..O..O.", "..O..O."};
  // Chip1 just played cell 16 on top of 2 and 9: cell 23 is a defence hit, first among 16's
  // neighbours and again in the full scan. Chip2 has no combination.
  const std::vector<std::string> oneDefence = {"..X....", "..XO...", "..XO..O"};
  // Chip1 just played cell 16: cell 23 above completes column 2, cell 15 to its left makes three
  // near it in row 2 (14, 16, 17).
  const std::vector<std::string> twoNeighbourHits = {"X.XX...", "O.XO...", "O.XO..."};
  const std::vector<Case> cases = {
      {"the first attack hit taken", 7, 6, twoAttacks, -1, {0.9f}, {}, 23, ChoiceReason::Attack, {"V"}},
      {"the first attack hit missed, the second taken", 7, 6, twoAttacks, -1, {0.1f, 0.9f}, {}, 26,
       ChoiceReason::Attack, {"V", "V"}},
      {"a draw of exactly 0.25 misses", 7, 6, twoAttacks, -1, {0.25f, 0.26f}, {}, 26, ChoiceReason::Attack, {"V", "V"}},
      {"every attack hit missed and no defence without a last cell", 7, 6, twoAttacks, -1, {0.1f, 0.1f}, {0}, 41,
       ChoiceReason::RandomColumn, {"V", "V", "R0-7"}},
      {"the defence hit among the neighbours", 7, 6, oneDefence, 16, {0.8f}, {}, 23, ChoiceReason::Defence, {"V"}},
      {"the same hit again in the full scan, with a fresh draw", 7, 6, oneDefence, 16, {0.2f, 0.8f}, {}, 23,
       ChoiceReason::Defence, {"V", "V"}},
      {"two neighbour hits: up (23) comes before left (15)", 7, 6, twoNeighbourHits, 16, {0.9f}, {}, 23,
       ChoiceReason::Defence, {"V"}},
      {"two neighbour hits: the first missed", 7, 6, twoNeighbourHits, 16, {0.1f, 0.9f}, {}, 15, ChoiceReason::Defence,
       {"V", "V"}},
      {"both missed: the random column, counted from the right", 7, 6, oneDefence, 16, {0.2f, 0.2f}, {2}, 39,
       ChoiceReason::RandomColumn, {"V", "V", "R0-7"}},
      {"a last cell off the board: no defence", 7, 6, oneDefence, 99, {}, {6}, 35, ChoiceReason::RandomColumn,
       {"R0-7"}},
      // Columns 1 and 3 are full: the open top cells from the right are 6 and 4.
      {"only the open columns are counted", 4, 2, {".X.X", ".O.O"}, -1, {}, {1}, 4, ChoiceReason::RandomColumn,
       {"R0-2"}},
      {"a set-up position with no open top cell: no move and no draw", 2, 2, {"XO", ".."}, -1, {}, {}, -1,
       ChoiceReason::None, {}},
      {"a full board: no move and no draw", 2, 2, {"XO", "OX"}, 3, {}, {}, -1, ChoiceReason::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(c.columns, c.rows, c.picture);
    ScriptedRandom random(c.values, c.ranges);
    const rules::ComputerChoice choice = rules::ChooseComputerMove(board, c.lastCell, ChipColor::Chip2, random);
    EXPECT_EQ(choice.cell, c.cell);
    EXPECT_EQ(choice.column, c.cell < 0 ? -1 : board.ColumnOf(c.cell));
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_EQ(random.calls, c.calls);
  }
}

TEST(RulesComputerOpponentTest, NeighboursInTheirFixedOrderWithoutWrappingPastTheEdges) {
  struct Case {
    int cell;
    std::vector<int> filled;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {6, {}, {13, 5, 12}},                                   // bottom-right: up, left, up-left
      {0, {}, {7, 8, 1}},                                     // bottom-left: up, up-right, right
      {24, {}, {31, 32, 25, 18, 17, 16, 23, 30}},             // all eight, in order
      {41, {}, {34, 33, 40}},                                 // top-right: down, down-left, left
      {35, {}, {36, 29, 28}},                                 // top-left: right, down-right, down
      {24, {31, 18, 17, 16}, {32, 25, 23, 30}},               // filled neighbours are left out
      {13, {}, {20, 6, 5, 12, 19}},                           // last column: no step to the right
      {-1, {}, {}},                                           // off the board
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    rules::Board board(7, 6);
    for (int index : c.filled) board.Set(index, ChipColor::Chip1);
    const rules::Neighbours around = rules::EmptyNeighbours(board, c.cell);
    EXPECT_EQ(std::vector<int>(around.cells.begin(), around.cells.begin() + around.count), c.expected);
  }
}

// How often the computer (Chip2) picks each column from the painted position over `trials` draws of
// one seeded generator; -1 counts "no move".
std::map<int, int> ColumnsChosen(const std::vector<std::string>& picture, int lastCell, int trials) {
  const rules::Board board = Paint(7, 6, picture);
  SeededRandom random(20240613);
  std::map<int, int> chosen;
  for (int trial = 0; trial < trials; ++trial) ++chosen[rules::ChooseComputerMove(board, lastCell, ChipColor::Chip2, random).column];
  return chosen;
}

TEST(RulesComputerOpponentTest, TakesAWinningCellThreeTimesInFour) {
  // Computer chips in cells 2, 9 and 16; cell 23 completes the column. Taken with probability
  // 0.75; otherwise the random column still picks column 2 one time in seven.
  const int trials = 4000;
  std::map<int, int> chosen = ColumnsChosen({"..O....", "..OX...", "..OX..X"}, -1, trials);
  EXPECT_NEAR(chosen[2] / static_cast<double>(trials), 0.75 + 0.25 / 7, 0.025);
}

TEST(RulesComputerOpponentTest, BlocksAroundTheChipJustPlayedAndLooksAgainInTheFullScan) {
  // The human just played cell 16 on top of 2 and 9. Cell 23 is found among 16's neighbours and
  // taken with 0.75; a miss is examined again in the full scan with a fresh draw.
  const int trials = 4000;
  std::map<int, int> chosen = ColumnsChosen({"..X....", "..XO...", "..XO..O"}, 16, trials);
  const double expected = 0.75 + 0.25 * 0.75 + 0.25 * 0.25 / 7;
  EXPECT_NEAR(chosen[2] / static_cast<double>(trials), expected, 0.02);
}

TEST(RulesComputerOpponentTest, AttackComesBeforeDefence) {
  // Both threaten: the computer in column 5, the human (last move in cell 16) in column 2.
  const int trials = 2000;
  std::map<int, int> chosen = ColumnsChosen({"..X..O.", "..X..O.", "..X..O."}, 16, trials);
  EXPECT_NEAR(chosen[5] / static_cast<double>(trials), 0.75 + 0.25 * 0.25 * 0.25 / 7, 0.03);
  EXPECT_GT(chosen[2], trials / 6) << "a missed attack still blocks most of the time";
}

TEST(RulesComputerOpponentTest, WithoutCombinationsEveryOpenColumnIsEquallyLikely) {
  const int trials = 7000;
  std::map<int, int> chosen = ColumnsChosen({}, -1, trials);
  ASSERT_EQ(chosen.size(), 7u) << "every column is chosen";
  for (auto [column, count] : chosen) {
    SCOPED_TRACE(column);
    EXPECT_NEAR(count / static_cast<double>(trials), 1.0 / 7, 0.02);
  }
}

TEST(RulesComputerOpponentTest, ASingleOpenColumnIsAlwaysTheOneChosen) {
  std::map<int, int> chosen = ColumnsChosen(
      {".OXOXOX", ".XOXOXO", ".XOXOXO", ".OXOXOX", ".OXOXOX", ".XOXOXO"}, -1, 200);
  EXPECT_EQ(chosen, (std::map<int, int>{{0, 200}}));
}

TEST(RulesComputerOpponentTest, AFullBoardGetsNoMove) {
  std::map<int, int> chosen =
      ColumnsChosen({"XOXOXOX", "XOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"}, 3, 20);
  EXPECT_EQ(chosen, (std::map<int, int>{{-1, 20}}));
}

}  // namespace
}  // namespace fourinarow::testing
