// The line tests: four in a row in every direction, the edges and the wrap past the board's side,
// five in a row, the order of the directions, the computer's combination mode, and a property check
// against a brute-force oracle on random boards reached by legal play.
#include <gtest/gtest.h>

#include <random>

#include "board/BoardFixture.h"

namespace fourinarow::testing {
namespace {

using Direction = FourInARow::GridDirection;

class LinesTest : public BareBoardTest {};

struct LineCase {
  const char* name;
  std::vector<std::string> picture;  // 7 x 6, top row first
  int tapped;
  bool wins;
  std::vector<int> line;  // the four outlined, in scan order
  Direction direction = Direction::Vertical;
};

TEST_F(LinesTest, DropsThatMakeOrMissFourInARow) {
  const std::vector<LineCase> cases = {
      {"vertical, column 3 rows 0-3", {"...X...", "...X...", "...X...", "...X..."}, 24, true, {3, 10, 17, 24}},
      {"vertical, three only", {"...X...", "...X...", "...X..."}, 17, false, {}},
      {"vertical, broken by the other colour", {"...X...", "...X...", "...X...", "...O...", "...X..."}, 31, false, {}},
      {"vertical at the top of the last column",
       {"......X", "......X", "......X", "......X", "......O", "......O"}, 41, true, {20, 27, 34, 41}, Direction::Vertical},
      {"horizontal 0-3, tapped at the left end", {"XXXX..."}, 0, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal 0-3, tapped inside", {"XXXX..."}, 2, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal at the right edge", {"...OOOO"}, 6, true, {3, 4, 5, 6}, Direction::Horizontal},
      {"five in a row: the first four are outlined", {"XXXXX.."}, 2, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal with a gap", {"XX.XX.."}, 4, false, {}},
      {"horizontal of the other colour does not count", {"OOOOX.."}, 4, false, {}},
      {"left diagonal 0, 8, 16, 24", {"...X...", "..XO...", ".XOO...", "XOOO..."}, 24, true, {0, 8, 16, 24},
       Direction::LeftDiagonal},
      {"left diagonal tapped at its lower end", {"...X...", "..XO...", ".XOO...", "XOOO..."}, 0, true, {0, 8, 16, 24},
       Direction::LeftDiagonal},
      {"right diagonal 6, 12, 18, 24", {"...X...", "...OX..", "...OOX.", "...OOOX"}, 24, true, {6, 12, 18, 24},
       Direction::RightDiagonal},
      {"right diagonal tapped at its upper end, its lower end empty",
       {"..X....", "..OX...", "..OOX..", "..OOOX.", "..OOOO."}, 30, true, {12, 18, 24, 30}, Direction::RightDiagonal},
      {"right diagonal reaching the left edge", {"X......", "OX.....", "OOX....", "OOOX..."}, 21, true, {3, 9, 15, 21},
       Direction::RightDiagonal},
      {"left diagonal reaching the top row",
       {"......X", ".....XO", "....XOO", "...XOOO", "...OOOO", "...OOOO"}, 41, true, {17, 25, 33, 41},
       Direction::LeftDiagonal},
      {"a chip in both a column and a row: the column is outlined",
       {"...X...", "...X...", "...X...", "XXXX..."}, 3, true, {3, 10, 17, 24}, Direction::Vertical},
      {"the bottom-left corner alone", {"X......"}, 0, false, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(7, 6);
    PaintBoard(b, c.picture);
    EXPECT_EQ(b.HasValidPattern(b.GetCell(c.tapped), true, ChipColor::None, false), c.wins);
    EXPECT_EQ(b.lastWinLine(), c.line);
    if (c.wins) {
      EXPECT_EQ(b.lastWinDirection(), c.direction);
    }
  }
}

TEST_F(LinesTest, EachDirectionOnItsOwn) {
  FourInARow& b = MakeBoard(7, 6);
  // Cells 0, 8, 16, 24: a left diagonal from the bottom-left corner.
  PaintBoard(b, {"...X...", "..X....", ".X.....", "X......"});
  FourInARow::Cell* top = b.GetCell(24);
  EXPECT_FALSE(b.hasValidDirectionalPattern(top, Direction::Vertical, false, ChipColor::None, false));
  EXPECT_FALSE(b.hasValidDirectionalPattern(top, Direction::Horizontal, false, ChipColor::None, false));
  EXPECT_FALSE(b.HasValidDiagonalPattern(top, Direction::RightDiagonal, false, ChipColor::None, false));
  EXPECT_TRUE(b.HasValidDiagonalPattern(top, Direction::LeftDiagonal, false, ChipColor::None, false));
  // Nothing is outlined without drawLine.
  EXPECT_TRUE(b.lastWinLine().empty());
  // The directional test knows no diagonals, and the diagonal test no straight lines.
  EXPECT_FALSE(b.hasValidDirectionalPattern(top, Direction::LeftDiagonal, false, ChipColor::None, false));
}

TEST_F(LinesTest, SingleCellDiagonalsInTheBottomCornersEndAtOnce) {
  FourInARow& b = MakeBoard(7, 6);
  PaintBoard(b, {"X.....X"});
  EXPECT_FALSE(b.HasValidDiagonalPattern(b.GetCell(0), Direction::RightDiagonal, false, ChipColor::None, false));
  EXPECT_FALSE(b.HasValidDiagonalPattern(b.GetCell(6), Direction::LeftDiagonal, false, ChipColor::None, false));
}

TEST_F(LinesTest, AStepPastTheRightEdgeIsIgnoredAndEndsTheScan) {
  FourInARow& b = MakeBoard(7, 6);
  // The left diagonal through row 1, column 5 is cells 4, 12, 20; one step more from 20 wraps to
  // cell 28 (row 4, column 0), which must not join the run.
  PaintBoard(b, {".......", "X......", ".......", "......X", ".....X.", "....X.."});
  EXPECT_FALSE(b.HasValidPattern(b.GetCell(12), true, ChipColor::None, false));
  // The same three with a real fourth chip would need a seventh column: on an 8-wide board it wins.
  GameObject::Destroy(board->gameObject());
  FourInARow& wide = MakeBoard(8, 6);
  PaintBoard(wide, {"........", "........", ".......X", "......X.", ".....X..", "....X..."});
  EXPECT_TRUE(wide.HasValidPattern(wide.GetCell(8 + 5), true, ChipColor::None, false));
  EXPECT_EQ(wide.lastWinLine(), (std::vector<int>{4, 13, 22, 31}));
}

struct CombinationCase {
  const char* name;
  std::vector<std::string> picture;
  int emptyCell;
  ChipColor color;
  bool possible;
};

TEST_F(LinesTest, CombinationModeForTheComputer) {
  const std::vector<CombinationCase> cases = {
      {"three directly below in the column", {"..O....", "..O....", "..O...."}, 23, ChipColor::Chip2, true},
      {"three below, asked for the other colour", {"..O....", "..O....", "..O...."}, 23, ChipColor::Chip1, false},
      {"two below", {"..O....", "..O...."}, 16, ChipColor::Chip2, false},
      {"three within three columns of the row, not adjacent", {"O....OO"}, 3, ChipColor::Chip2, true},
      {"three in the row but four columns away", {"OOO...."}, 6, ChipColor::Chip2, false},
      {"three in the row of a cell that cannot be played yet", {"X.XX...", "O.OOXOX", "XOXOOXO"}, 15, ChipColor::Chip1,
       true},
      {"only a diagonal threat of three", {".......", "..OX...", ".OXX...", "OXXO..."}, 24, ChipColor::Chip2, false},
      {"four already consecutive on a diagonal through the cell", {"..O....", "...O...", "....O..", ".....O."}, 35,
       ChipColor::Chip2, true},
      {"an empty board", {}, 3, ChipColor::Chip1, false},
  };
  for (const CombinationCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(7, 6);
    if (!c.picture.empty()) PaintBoard(b, c.picture);
    ASSERT_EQ(b.GetCell(c.emptyCell)->cellColor, ChipColor::None);
    EXPECT_EQ(b.HasValidPattern(b.GetCell(c.emptyCell), false, c.color, true), c.possible);
    EXPECT_TRUE(b.lastWinLine().empty()) << "the combination test never outlines";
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

TEST_F(LinesTest, AgreesWithABruteForceOracleOnRandomLegalGames) {
  struct Size {
    int columns, rows, games;
    bool winsPossible;  // alternating play never lines up four in one row or one column
  };
  std::mt19937 random(20240611);
  for (Size size : {Size{7, 6, 3000, true}, Size{4, 4, 1500, true}, Size{5, 8, 1500, true}, Size{8, 3, 1000, true},
                    Size{9, 9, 800, true}, Size{4, 1, 300, false}, Size{1, 5, 300, false}, Size{3, 3, 300, false}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(size.columns, size.rows);
    int wins = 0;
    for (int game = 0; game < size.games; ++game) {
      for (const auto& cell : b.cells) cell->cellColor = ChipColor::None;
      std::vector<std::vector<ChipColor>> grid(static_cast<size_t>(size.rows),
                                               std::vector<ChipColor>(static_cast<size_t>(size.columns), ChipColor::None));
      ChipColor mover = ChipColor::Chip1;
      for (int ply = 0; ply < size.columns * size.rows; ++ply) {
        int column;
        do {
          column = std::uniform_int_distribution<int>(0, size.columns - 1)(random);
        } while (!b.GetEmptyCellInCol(Vec2(static_cast<float>(column), 0)));
        FourInARow::Cell* cell = b.GetEmptyCellInCol(Vec2(static_cast<float>(column), 0));
        cell->cellColor = mover;
        grid[static_cast<size_t>(cell->row())][static_cast<size_t>(cell->column())] = mover;
        const bool expected = OracleFourThrough(grid, cell->row(), cell->column());
        const bool actual = b.HasValidPattern(cell, false, ChipColor::None, false);
        ASSERT_EQ(actual, expected) << "game " << game << " ply " << ply << ", drop in cell " << cell->index;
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
