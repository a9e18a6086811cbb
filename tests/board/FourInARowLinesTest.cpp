// The board component's line tests: it gives the rules' answers (tests/rules/LinesTest.cpp holds
// the rules' own cases, the edges and the brute-force oracle) and outlines the winning four, over
// the shared table of cases; each direction through the component's own entry points; and the
// component and the rules agreeing on random positions.
#include <gtest/gtest.h>

#include <random>

#include "board/BoardFixture.h"
#include "rules/LineCases.h"
#include "rules/Lines.h"

namespace fourinarow::testing {
namespace {

using Direction = FourInARow::GridDirection;

class LinesTest : public BareBoardTest {};

TEST_F(LinesTest, DropsThatMakeOrMissFourInARow) {
  const std::vector<LineCase> cases = DropLineCases();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(7, 6);
    PaintBoard(b, c.picture);
    EXPECT_EQ(b.HasValidPattern(b.GetCell(c.tapped), true, ChipColor::None, false), c.wins);
    EXPECT_EQ(b.lastWinLine(), c.line);
    if (c.wins) {
      EXPECT_EQ(static_cast<rules::Direction>(b.lastWinDirection()), c.direction);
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

TEST_F(LinesTest, CombinationModeForTheComputer) {
  const std::vector<CombinationCase> cases = CombinationCases();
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

TEST_F(LinesTest, AgreesWithTheRulesOnRandomLegalGames) {
  struct Size {
    int columns, rows, games;
  };
  std::mt19937 random(20240612);
  for (Size size : {Size{7, 6, 60}, Size{5, 8, 30}, Size{9, 3, 30}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    GameObject::Destroy(board ? board->gameObject() : nullptr);
    FourInARow& b = MakeBoard(size.columns, size.rows);
    for (int game = 0; game < size.games; ++game) {
      for (const auto& cell : b.cells) cell->cellColor = ChipColor::None;
      rules::Board model(size.columns, size.rows);
      ChipColor mover = ChipColor::Chip1;
      for (int ply = 0; ply < size.columns * size.rows; ++ply) {
        const int column = model.LegalColumns()[random() % model.LegalColumns().size()];
        FourInARow::Cell* cell = b.GetEmptyCellInCol(Vec2(static_cast<float>(column), 0));
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->index, model.Drop(column, mover)) << "the same landing cell";
        cell->cellColor = mover;
        ASSERT_EQ(b.RulesBoard(), model);
        // The combination test at every empty cell, for both colours.
        for (FourInARow::Cell* empty : b.GetAllEmptyCells())
          for (ChipColor color : {ChipColor::Chip1, ChipColor::Chip2})
            ASSERT_EQ(b.HasValidPattern(empty, false, color, true), rules::HasCombination(model, empty->index, color))
                << "game " << game << " ply " << ply << " cell " << empty->index;
        const bool won = b.HasValidPattern(cell, false, ChipColor::None, false);
        ASSERT_EQ(won, static_cast<bool>(rules::FindFour(model, cell->index))) << "game " << game << " ply " << ply;
        if (won) break;
        mover = mover == ChipColor::Chip1 ? ChipColor::Chip2 : ChipColor::Chip1;
      }
    }
  }
}

}  // namespace
}  // namespace fourinarow::testing
