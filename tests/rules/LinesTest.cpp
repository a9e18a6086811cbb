// The rules' line tests: four in a row in every direction (the shared table), each direction on its
// own with the component's odd cases kept, the edges and the wrap past the board's side, other board
// sizes and full boards, the computer's combination mode, the outcome of a drop, and a brute-force
// oracle on random boards reached by legal play.
#include <gtest/gtest.h>

#include <random>

#include "rules/BoardPicture.h"
#include "rules/LineCases.h"
#include "rules/Lines.h"

namespace fourinarow::testing {
namespace {

using rules::Direction;
using rules::LineMode;

std::vector<int> Cells(const rules::LineResult& result) {
  if (!result.hasLine()) return {};
  return {result.cells.begin(), result.cells.end()};
}

TEST(RulesLinesTest, DropsThatMakeOrMissFourInARow) {
  for (const LineCase& c : DropLineCases()) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(7, 6, c.picture);
    const rules::LineResult result = rules::FindFour(board, c.tapped);
    EXPECT_EQ(result.found, c.wins);
    EXPECT_EQ(Cells(result), c.line);
    if (c.wins) {
      EXPECT_EQ(result.direction, c.direction);
    }
  }
}

TEST(RulesLinesTest, EachDirectionOnItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    int cell;
    Direction direction;
    bool straight;  // TestStraightLine, else TestDiagonalLine
    bool found;
  };
  // Cells 0, 8, 16, 24: a left diagonal from the bottom-left corner.
  const std::vector<std::string> leftDiagonal = {"...X...", "..X....", ".X.....", "X......"};
  // Cells 3, 11, 19, 27: four up and to the right from cell 3, which is no diagonal's lower end.
  const std::vector<std::string> fromCell3 = {"......X", ".....X.", "....X..", "...X..."};
  const std::vector<Case> cases = {
      {"the column test misses a diagonal", leftDiagonal, 24, Direction::Vertical, true, false},
      {"the row test misses a diagonal", leftDiagonal, 24, Direction::Horizontal, true, false},
      {"the right diagonal test misses a left diagonal", leftDiagonal, 24, Direction::RightDiagonal, false, false},
      {"the left diagonal test finds it", leftDiagonal, 24, Direction::LeftDiagonal, false, true},
      {"the straight test knows no diagonals", leftDiagonal, 24, Direction::LeftDiagonal, true, false},
      {"the straight test knows no diagonals, to the right", leftDiagonal, 0, Direction::RightDiagonal, true, false},
      // The diagonal test asked about a straight direction scans up and to the right from the cell.
      {"the diagonal test with a straight direction, from the cell", fromCell3, 3, Direction::Vertical, false, true},
      {"the diagonal test with a straight direction, from above the line", fromCell3, 11, Direction::Horizontal,
       false, false},
      {"the diagonal test with a straight direction misses a column", {"X......", "X......", "X......", "X......"}, 0,
       Direction::Vertical, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(7, 6, c.picture);
    const rules::LineResult result =
        c.straight ? rules::TestStraightLine(board, c.cell, c.direction, ChipColor::None, LineMode::Four)
                   : rules::TestDiagonalLine(board, c.cell, c.direction, ChipColor::None, LineMode::Four);
    EXPECT_EQ(result.found, c.found);
    if (c.found) {
      EXPECT_EQ(result.direction, c.direction);
      EXPECT_TRUE(result.hasLine());
    }
  }
}

TEST(RulesLinesTest, SingleCellDiagonalsInTheBottomCornersEndAtOnce) {
  const rules::Board board = Paint(7, 6, {"X.....X"});
  EXPECT_FALSE(rules::TestDiagonalLine(board, 0, Direction::RightDiagonal, ChipColor::None, LineMode::Four));
  EXPECT_FALSE(rules::TestDiagonalLine(board, 6, Direction::LeftDiagonal, ChipColor::None, LineMode::Four));
}

TEST(RulesLinesTest, AStepPastTheRightEdgeIsIgnoredAndEndsTheScan) {
  // The left diagonal through row 1, column 5 is cells 4, 12, 20; one step more from 20 wraps to
  // cell 28 (row 4, column 0), which must not join the run.
  const rules::Board narrow = Paint(7, 6, {".......", "X......", ".......", "......X", ".....X.", "....X.."});
  EXPECT_FALSE(rules::FindFour(narrow, 12));
  // The same three with a real fourth chip would need a seventh column: on an 8-wide board it wins.
  const rules::Board wide = Paint(8, 6, {"........", "........", ".......X", "......X.", ".....X..", "....X..."});
  const rules::LineResult result = rules::FindFour(wide, 8 + 5);
  EXPECT_TRUE(result);
  EXPECT_EQ(Cells(result), (std::vector<int>{4, 13, 22, 31}));
}

TEST(RulesLinesTest, RowsAndColumnsNeverWrapOntoTheNextRow) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::string> picture;
    int cell;
  };
  const std::vector<Case> cases = {
      // Cells 5, 6 end row 0 and cells 7, 8 begin row 1: consecutive indices, two rows.
      {"a row's end and the next row's start", 7, 6, {"XX.....", ".....XX"}, 6},
      {"the same, tapped in the upper row", 7, 6, {"XX.....", ".....XX"}, 7},
      // Cells 2, 8, 14 climb to the left edge; 14 + 6 = 20 is the other end of row 2.
      {"a right diagonal past the left edge", 7, 6, {"X.....X", ".X.....", "..X...."}, 8},
      // Cells 1, 2, 3 end row 0 and cell 4 begins row 1.
      {"a row's last three and the next row's first", 4, 4, {"X...", ".XXX"}, 3},
      {"a board of three columns", 3, 6, {"X..", ".XX", "XX.", "..X"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(c.columns, c.rows, c.picture);
    ASSERT_NE(board.At(c.cell), ChipColor::None);
    EXPECT_FALSE(rules::FindFour(board, c.cell));
  }
}

TEST(RulesLinesTest, OtherBoardSizesAndFullBoards) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::string> picture;
    int cell;
    std::vector<int> line;  // empty: no four
    Direction direction = Direction::Vertical;
  };
  const std::vector<Case> cases = {
      {"a 4 x 4 board's main diagonal", 4, 4, {"...X", "..XO", ".XOO", "XOOX"}, 15, {0, 5, 10, 15},
       Direction::LeftDiagonal},
      {"a 4 x 4 board's other diagonal", 4, 4, {"O...", "XO..", "XXO.", "XXXO"}, 12, {3, 6, 9, 12},
       Direction::RightDiagonal},
      {"a single row of four", 4, 1, {"OOOO"}, 2, {0, 1, 2, 3}, Direction::Horizontal},
      {"a single row of three", 3, 1, {"OOO"}, 2, {}},
      {"a single column of four", 1, 4, {"X", "X", "X", "X"}, 0, {0, 1, 2, 3}, Direction::Vertical},
      {"a single cell", 1, 1, {"X"}, 0, {}},
      {"a 9 x 9 board's long diagonal, high up", 9, 9,
       {"........X", ".......X.", "......X..", ".....X...", ".........", ".........", ".........", ".........",
        "........."},
       80, {50, 60, 70, 80}, Direction::LeftDiagonal},
      {"a full 7 x 6 board without four", 7, 6,
       {"XOXOXOX", "XOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"}, 38, {}},
      {"a full 7 x 6 board with four in the top row", 7, 6,
       {"XXXXOOX", "OOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"}, 38, {35, 36, 37, 38},
       Direction::Horizontal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(c.columns, c.rows, c.picture);
    const rules::LineResult result = rules::FindFour(board, c.cell);
    EXPECT_EQ(Cells(result), c.line);
    EXPECT_EQ(result.found, !c.line.empty());
    if (result) {
      EXPECT_EQ(result.direction, c.direction);
    }
  }
}

TEST(RulesLinesTest, FindFourOnAnEmptyCellOrOffTheBoardFindsNothing) {
  const rules::Board board = Paint(7, 6, {"XXX.XXX"});
  for (int cell : {3, 10, -1, 42}) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(rules::FindFour(board, cell));
  }
}

TEST(RulesLinesTest, CombinationModeForTheComputer) {
  for (const CombinationCase& c : CombinationCases()) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(7, 6, c.picture);
    ASSERT_EQ(board.At(c.emptyCell), ChipColor::None);
    EXPECT_EQ(rules::HasCombination(board, c.emptyCell, c.color), c.possible);
  }
}

TEST(RulesLinesTest, CombinationModeDetails) {
  // Asked about ChipColor::None the straight test counts empty cells, except on an empty line.
  const rules::Board empty(7, 6);
  EXPECT_FALSE(rules::TestStraightLine(empty, 3, Direction::Vertical, ChipColor::None, LineMode::Combination));
  const rules::Board oneChip = Paint(7, 6, {"X......"});
  EXPECT_TRUE(rules::TestStraightLine(oneChip, 14, Direction::Vertical, ChipColor::None, LineMode::Combination));
  EXPECT_TRUE(rules::TestStraightLine(oneChip, 3, Direction::Horizontal, ChipColor::None, LineMode::Combination));
  // A combination found by counting names no cells; one found on a diagonal names its four.
  const rules::Board column = Paint(7, 6, {"..O....", "..O....", "..O...."});
  const rules::LineResult counted = rules::TestLines(column, 23, ChipColor::Chip2, LineMode::Combination);
  EXPECT_TRUE(counted);
  EXPECT_EQ(counted.direction, Direction::Vertical);
  EXPECT_FALSE(counted.hasLine());
  const rules::Board diagonal = Paint(7, 6, {"..O....", "...O...", "....O..", ".....O."});
  const rules::LineResult run = rules::TestLines(diagonal, 35, ChipColor::Chip2, LineMode::Combination);
  EXPECT_EQ(run.direction, Direction::RightDiagonal);
  EXPECT_EQ(Cells(run), (std::vector<int>{5, 11, 17, 23}));
  // Nearness: three rows up or down in a column, three cells along a row.
  const rules::Board board(7, 6);
  EXPECT_TRUE(rules::IsNearForCombination(board, 3, 24, Direction::Vertical));
  EXPECT_FALSE(rules::IsNearForCombination(board, 3, 31, Direction::Vertical));
  EXPECT_TRUE(rules::IsNearForCombination(board, 3, 6, Direction::Horizontal));
  EXPECT_FALSE(rules::IsNearForCombination(board, 2, 6, Direction::Horizontal));
  EXPECT_FALSE(rules::IsNearForCombination(board, 3, 4, Direction::LeftDiagonal));
}

TEST(RulesLinesTest, OutcomeOfADrop) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::string> picture;
    int landed;
    rules::Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"four along the bottom", 7, 6, {"XXXX..."}, 3, rules::Outcome::Win},
      {"three along the bottom", 7, 6, {"XXX...."}, 2, rules::Outcome::Ongoing},
      {"the last cell of a 2 x 2 board", 2, 2, {"OX", "XO"}, 3, rules::Outcome::Draw},
      {"a full board with four made by the last drop", 4, 1, {"XXXX"}, 3, rules::Outcome::Win},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules::OutcomeAfterDrop(Paint(c.columns, c.rows, c.picture), c.landed), c.outcome);
  }
}

// --- The oracle --------------------------------------------------------------------------------

// Whether the colour of (row, column) has four in a row through that cell, by brute force.
bool OracleFourThrough(const std::vector<std::vector<ChipColor>>& grid, int row, int column) {
  const int rows = static_cast<int>(grid.size()), columns = static_cast<int>(grid[0].size());
  const ChipColor color = grid[static_cast<size_t>(row)][static_cast<size_t>(column)];
  if (color == ChipColor::None) return false;
  const int directions[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  for (const auto& d : directions) {
    // Every window of four along this direction that contains the cell.
    for (int start = -3; start <= 0; ++start) {
      bool all = true;
      for (int k = 0; k < 4 && all; ++k) {
        int r = row + d[0] * (start + k), c = column + d[1] * (start + k);
        all = r >= 0 && r < rows && c >= 0 && c < columns && grid[static_cast<size_t>(r)][static_cast<size_t>(c)] == color;
      }
      if (all) return true;
    }
  }
  return false;
}

TEST(RulesLinesTest, AgreesWithABruteForceOracleOnRandomLegalGames) {
  struct Size {
    int columns, rows, games;
    bool winsPossible;  // alternating play never lines up four in one row or one column
  };
  std::mt19937 random(20240611);
  for (Size size : {Size{7, 6, 3000, true}, Size{4, 4, 1500, true}, Size{5, 8, 1500, true}, Size{8, 3, 1000, true},
                    Size{9, 9, 800, true}, Size{4, 1, 300, false}, Size{1, 5, 300, false}, Size{3, 3, 300, false}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    rules::Board b(size.columns, size.rows);
    int wins = 0;
    for (int game = 0; game < size.games; ++game) {
      b.Clear();
      std::vector<std::vector<ChipColor>> grid(static_cast<size_t>(size.rows),
                                               std::vector<ChipColor>(static_cast<size_t>(size.columns), ChipColor::None));
      ChipColor mover = ChipColor::Chip1;
      for (int ply = 0; ply < size.columns * size.rows; ++ply) {
        int column;
        do {
          column = std::uniform_int_distribution<int>(0, size.columns - 1)(random);
        } while (b.LandingCell(column) < 0);
        const int cell = b.Drop(column, mover);
        grid[static_cast<size_t>(b.RowOf(cell))][static_cast<size_t>(b.ColumnOf(cell))] = mover;
        const bool expected = OracleFourThrough(grid, b.RowOf(cell), b.ColumnOf(cell));
        const bool actual = static_cast<bool>(rules::FindFour(b, cell));
        ASSERT_EQ(actual, expected) << "game " << game << " ply " << ply << ", drop in cell " << cell;
        if (expected) {
          ++wins;
          break;
        }
        mover = mover == ChipColor::Chip1 ? ChipColor::Chip2 : ChipColor::Chip1;
      }
    }
    if (size.winsPossible) {
      EXPECT_GT(wins, size.games / 10) << "the sample holds wins";
    } else {
      EXPECT_EQ(wins, 0);
    }
  }
}

}  // namespace
}  // namespace fourinarow::testing
