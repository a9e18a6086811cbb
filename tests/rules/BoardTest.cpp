// rules::Board: the cell conventions on several sizes, the drop and its guards, the open columns,
// and the board-wide questions (full, draw, winner).
#include <gtest/gtest.h>

#include "rules/BoardPicture.h"

namespace fourinarow::testing {
namespace {

// Checks the board's cell numbering and everything built on it, always against a board made on the
// spot, so the tests share no state and can run in any order. Cells are first compared with the
// plain formula, then drops and hand-set cells exercise the landing search, and painted pictures
// feed the board-wide questions. Set places a chip anywhere, while Drop obeys gravity, so
// positions that play could not reach are built with Set.
TEST(RulesBoardTest, CellIndicesCountRowsFromTheBottomOnEverySize) {
  struct Size {
    int columns, rows;
  };
  // Unequal sides expose a mix-up of columns and rows: on 9 x 2, column 8 of row 1 is 1 * 9 + 8 =
  // 17, while multiplying by the rows would give 10.
  for (Size size : {Size{7, 6}, Size{1, 1}, Size{3, 5}, Size{9, 2}, Size{2, 8}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    const rules::Board board(size.columns, size.rows);
    ASSERT_EQ(board.cellCount(), size.columns * size.rows);
    for (int row = 0; row < size.rows; ++row)
      for (int column = 0; column < size.columns; ++column) {
        const int cell = board.CellIndex(column, row);
        EXPECT_EQ(cell, row * size.columns + column);
        EXPECT_EQ(board.ColumnOf(cell), column);
        EXPECT_EQ(board.RowOf(cell), row);
        EXPECT_EQ(board.At(cell), ChipColor::None);
      }
    EXPECT_EQ(board.CellIndex(-1, 0), -1);
    // The bare formula would give 7 here on a 7 x 6 board, which is the first cell of row 1, so
    // the column has to be range-checked before the sum.
    EXPECT_EQ(board.CellIndex(size.columns, 0), -1);
    EXPECT_EQ(board.CellIndex(0, size.rows), -1);
    EXPECT_EQ(board.At(-1), ChipColor::None);
    EXPECT_EQ(board.At(board.cellCount()), ChipColor::None);
  }
}

TEST(RulesBoardTest, ADropLandsOnTheLowestEmptyCellAndRefusesFullOrMissingColumns) {
  rules::Board board(7, 6);
  struct Step {
    int column;
    int landing;  // -1: refused
  };
  // The steps share one board, so their order matters: column 3 climbs by 7 from cell 3 to 38, and
  // its seventh drop is refused.
  const std::vector<Step> steps = {{3, 3},  {3, 10}, {3, 17}, {3, 24}, {3, 31}, {3, 38}, {3, -1},
                                   {-1, -1}, {7, -1}, {0, 0},  {6, 6},  {2, 2}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ", column " + std::to_string(steps[i].column));
    const rules::Board before = board;
    // LandingCell and IsLegal are asked before Drop, which changes the answer for the next step.
    EXPECT_EQ(board.LandingCell(steps[i].column), steps[i].landing);
    EXPECT_EQ(board.IsLegal(steps[i].column), steps[i].landing >= 0);
    EXPECT_EQ(board.Drop(steps[i].column, ChipColor::Chip2), steps[i].landing);
    if (steps[i].landing < 0) {
      EXPECT_EQ(board, before) << "a refused drop changes nothing";
    } else {
      EXPECT_EQ(board.At(steps[i].landing), ChipColor::Chip2);
    }
  }
  EXPECT_EQ(board.LegalColumns(), (std::vector<int>{0, 1, 2, 4, 5, 6}));
}

TEST(RulesBoardTest, UnderAHangingChipTheLandingCellIsTheLowestEmptyOne) {
  rules::Board board(4, 4);
  board.Set(board.CellIndex(1, 2), ChipColor::Chip1);  // set up, no gravity
  // A search from the top down to the first chip would answer 13, above the hanging chip at 9.
  EXPECT_EQ(board.LandingCell(1), 1);
  board.Set(board.CellIndex(1, 3), ChipColor::Chip1);
  board.Set(board.CellIndex(1, 0), ChipColor::Chip1);
  board.Set(board.CellIndex(1, 1), ChipColor::Chip1);
  EXPECT_EQ(board.LandingCell(1), -1);
  board.Set(board.CellIndex(1, 1), ChipColor::None);  // a drop taken back
  EXPECT_EQ(board.LandingCell(1), 5);
  board.Clear();
  EXPECT_EQ(board, rules::Board(4, 4));
}

TEST(RulesBoardTest, FullDrawAndWinner) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::string> picture;
    bool full;
    ChipColor winner;
  };
  const std::vector<Case> cases = {
      {"an empty board", 7, 6, {}, false, ChipColor::None},
      {"a full board without four", 7, 6, {"XOXOXOX", "XOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"}, true,
       ChipColor::None},
      {"a full board with four", 7, 6, {"XXXXOOX", "OOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"}, true,
       ChipColor::Chip1},
      {"four of the second colour on a diagonal, board not full", 7, 6, {"...O...", "..OX...", ".OXX...", "OXXX..."},
       false, ChipColor::Chip2},
      {"the smallest draw", 2, 2, {"OX", "XO"}, true, ChipColor::None},
      {"a single cell", 1, 1, {"X"}, true, ChipColor::None},
      {"a single row of four", 4, 1, {"OOOO"}, true, ChipColor::Chip2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::Board board = Paint(c.columns, c.rows, c.picture);
    EXPECT_EQ(board.IsFull(), c.full);
    EXPECT_EQ(board.Winner(), c.winner);
    EXPECT_EQ(board.IsDraw(), c.full && c.winner == ChipColor::None);
    // No picture leaves an empty cell beneath a chip, so here a board that is not full has an open
    // column.
    EXPECT_EQ(board.LegalColumns().empty(), c.full);
  }
}

}  // namespace
}  // namespace fourinarow::testing
