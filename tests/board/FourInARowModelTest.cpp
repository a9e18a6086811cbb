// The board's lattice and cells, cell look-ups and the landing cell, on several board sizes.
#include <gtest/gtest.h>

#include "board/BoardFixture.h"

namespace fourinarow::testing {
namespace {

using Cell = FourInARow::Cell;

// Pins the numbering that board code builds on: cells count along a row and then upwards, a cell's
// position is (row, column), and a tap's position is (column, row). The tests work on a bare board
// from MakeBoard, with no match running, and paint cells by writing their colour directly. The
// first test rebuilds the grid for several sizes and checks each point and cell against the
// formulas; the others use fixed boards to check what the look-ups return, including null for
// places that do not exist.
class ModelTest : public BareBoardTest {};

TEST_F(ModelTest, LatticeAndCellsFollowTheBoardConventionsForEverySize) {
  struct Size {
    int columns, rows;
  };
  // Unequal sides expose a swap of rows and columns; 1 x 1 is the smallest lattice, one cell with
  // four points.
  for (Size size : {Size{7, 6}, Size{1, 1}, Size{3, 5}, Size{9, 2}, Size{2, 8}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(size.columns, size.rows);
    b.cellSize = 10;
    // The origin and cell size go in before CreateGrid, which computes the points from them: point
    // (2, 1) lies at (-5 + 20, -7 + 10) = (15, 3).
    b.fixedScreenCenter = Vec2(-5, -7);
    b.CreateGrid();
    ASSERT_EQ(b.cells.size(), static_cast<size_t>(size.columns * size.rows));
    // Points outnumber cells by one each way: 7 x 6 gives 42 cells and 8 * 7 = 56 points.
    ASSERT_EQ(b.grid.size(), static_cast<size_t>((size.columns + 1) * (size.rows + 1)));
    for (int x = 0; x <= size.columns; ++x) {
      for (int y = 0; y <= size.rows; ++y) {
        const FourInARow::Point& p = b.GridPoint(x, y);
        EXPECT_EQ(p.index, y * (size.columns + 1) + x);
        EXPECT_EQ(p.position, Vec2(-5.0f + 10.0f * x, -7.0f + 10.0f * y));
        EXPECT_EQ(p.positionCached, p.position);
        EXPECT_EQ(p.isCornerPoint, x == 0 || y == 0 || x == size.columns || y == size.rows);
      }
    }
    for (int i = 0; i < static_cast<int>(b.cells.size()); ++i) {
      const Cell& cell = *b.cells[static_cast<size_t>(i)];
      // On 7 columns, cell 10 is row 1, column 3.
      const int row = i / size.columns, column = i % size.columns;
      EXPECT_EQ(cell.index, i);
      EXPECT_EQ(cell.position, Vec2(static_cast<float>(row), static_cast<float>(column))) << "cell " << i;
      EXPECT_EQ(cell.cellColor, ChipColor::None);
      EXPECT_EQ(cell.isBorderCell, row == 0 || column == 0 || row == size.rows - 1 || column == size.columns - 1);
      // The corners run counter-clockwise from the bottom left; cell 10 has lattice points (3, 1),
      // (4, 1), (4, 2) and (3, 2).
      EXPECT_EQ(cell.points[0].position, b.GridPoint(column, row).position);
      EXPECT_EQ(cell.points[1].position, b.GridPoint(column + 1, row).position);
      EXPECT_EQ(cell.points[2].position, b.GridPoint(column + 1, row + 1).position);
      EXPECT_EQ(cell.points[3].position, b.GridPoint(column, row + 1).position);
    }
  }
}

TEST_F(ModelTest, CellLookupsByIndexAndPosition) {
  FourInARow& b = MakeBoard(7, 6);
  struct Case {
    int index;
    bool found;
  };
  for (Case c : {Case{-1, false}, Case{0, true}, Case{6, true}, Case{41, true}, Case{42, false}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(b.GetCell(c.index) != nullptr, c.found);
  }
  // Position is (row, column): cell 6 is the bottom-right cell, cell 7 the first of the second row.
  EXPECT_EQ(b.GetCell(Vec2(0, 6))->index, 6);
  EXPECT_EQ(b.GetCell(Vec2(1, 0))->index, 7);
  EXPECT_EQ(b.GetCell(Vec2(5, 6))->index, 41);
  EXPECT_EQ(b.GetCell(Vec2(6, 0)), nullptr);
  EXPECT_EQ(b.GetCell(Vec2(0, 7)), nullptr);
  // A fractional position matches no cell; it is not rounded to a neighbour.
  EXPECT_EQ(b.GetCell(Vec2(0.5f, 0)), nullptr);
}

TEST_F(ModelTest, LandingCellIsTheLowestEmptyCellOfTheTappedColumn) {
  FourInARow& b = MakeBoard(7, 6);
  // The tap position is (column, row); the row is ignored.
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(3, 0))->index, 3);
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(3, 5))->index, 3);
  // Cells of one column are 7 apart, so with 3, 10 and 17 taken the next free one is 24.
  for (int index : {3, 10, 17}) b.GetCell(index)->cellColor = ChipColor::Chip1;
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(3, 0))->index, 24);
  for (int index : {24, 31, 38}) b.GetCell(index)->cellColor = ChipColor::Chip2;
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(3, 0)), nullptr) << "a full column has no landing cell";
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(7, 0)), nullptr) << "no such column";
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(-1, 0)), nullptr);
  EXPECT_EQ(b.GetEmptyCellInCol(Vec2(2, 0))->index, 2);
}

TEST_F(ModelTest, EmptyCellsComeInIndexOrder) {
  FourInARow& b = MakeBoard(3, 2);
  // Cells 1 and 4 are the whole middle column of the 3 x 2 board.
  b.GetCell(1)->cellColor = ChipColor::Chip1;
  b.GetCell(4)->cellColor = ChipColor::Chip2;
  std::vector<int> indices;
  for (Cell* cell : b.GetAllEmptyCells()) indices.push_back(cell->index);
  EXPECT_EQ(indices, (std::vector<int>{0, 2, 3, 5}));
}

TEST_F(ModelTest, BeautyStringNamesIndexColourPositionAndBorder) {
  FourInARow& b = MakeBoard(7, 6);
  b.GetCell(10)->SetState(ChipColor::Chip2);
  // Cell 10 is 1 * 7 + 3, hence row 1, column 3, away from all four edges.
  EXPECT_EQ(b.GetCell(10)->BeautyString(), "index 10 color Chip2 position (1, 3) isBorderCell False");
}

}  // namespace
}  // namespace fourinarow::testing
