// FourInARow: the line tests. The answers are the rules' (rules/Lines.h), asked about a snapshot of
// the cells; this file turns them back into cells and outlines a winning four when asked to.
// One test serves two callers:
//   - the drop asks whether the landed chip's colour now has four in a row (and has it outlined);
//   - the computer asks whether a colour has a "possible combination" at an empty cell
//     (compareForCombination, with the colour in prevChipColorToCompare).
#include "board/FourInARow.h"

#include "rules/Lines.h"

namespace fourinarow {
namespace {

rules::LineMode Mode(bool compareForCombination) {
  return compareForCombination ? rules::LineMode::Combination : rules::LineMode::Four;
}

static_assert(static_cast<int>(FourInARow::GridDirection::Vertical) == static_cast<int>(rules::Direction::Vertical) &&
              static_cast<int>(FourInARow::GridDirection::Horizontal) == static_cast<int>(rules::Direction::Horizontal) &&
              static_cast<int>(FourInARow::GridDirection::RightDiagonal) == static_cast<int>(rules::Direction::RightDiagonal) &&
              static_cast<int>(FourInARow::GridDirection::LeftDiagonal) == static_cast<int>(rules::Direction::LeftDiagonal),
              "the board's directions and the rules' directions share their values");

rules::Direction ToRules(FourInARow::GridDirection direction) { return static_cast<rules::Direction>(direction); }

// Outlines the four a test found; a combination found by counting has none.
void Outline(FourInARow& board, const rules::LineResult& result, FourInARow::GridDirection direction) {
  if (!result.hasLine()) return;
  std::vector<FourInARow::Cell*> run;
  for (int index : result.cells) run.push_back(board.GetCell(index));
  board.DrawWinLine(run, direction);
}

}  // namespace

bool FourInARow::HasValidPattern(Cell* tappedCell, bool drawLine, ChipColor prevChipColorToCompare,
                                 bool compareForCombination) {
  if (!tappedCell) return false;
  const rules::LineResult result =
      rules::TestLines(RulesBoard(), tappedCell->index, prevChipColorToCompare, Mode(compareForCombination));
  if (drawLine) Outline(*this, result, static_cast<GridDirection>(result.direction));
  return result.found;
}

bool FourInARow::hasValidDirectionalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                                            ChipColor prevChipColorToCompare, bool compareForCombination) {
  const rules::LineResult result = rules::TestStraightLine(RulesBoard(), tappedCell->index, ToRules(direction),
                                                           prevChipColorToCompare, Mode(compareForCombination));
  if (drawLine) Outline(*this, result, direction);
  return result.found;
}

bool FourInARow::HasValidDiagonalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                                         ChipColor prevChipColorToCompare, bool compareForCombination) {
  const rules::LineResult result = rules::TestDiagonalLine(RulesBoard(), tappedCell->index, ToRules(direction),
                                                           prevChipColorToCompare, Mode(compareForCombination));
  if (drawLine) Outline(*this, result, direction);
  return result.found;
}

std::vector<FourInARow::Cell*> FourInARow::GetSurroundingCells(const Cell* curCell, ChipColor tappedCellColor,
                                                               const std::vector<Cell*>& rowCol,
                                                               GridDirection direction) const {
  const rules::Board model = RulesBoard();
  std::vector<Cell*> around;
  for (Cell* cell : rowCol)
    if (cell->cellColor == tappedCellColor && rules::IsNearForCombination(model, curCell->index, cell->index, ToRules(direction)))
      around.push_back(cell);
  return around;
}

}  // namespace fourinarow
