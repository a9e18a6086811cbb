// FourInARow: the line tests. One piece of code serves two callers:
//   - the drop asks whether the landed chip's colour now has four in a row (and has it outlined);
//   - the computer asks whether a colour has a "possible combination" at an empty cell
//     (compareForCombination, with the colour in prevChipColorToCompare).
// The combination test is deliberately loose (three chips of the colour within three cells in the
// column or row, or four already consecutive on a diagonal): it is the computer's character.
#include "board/FourInARow.h"

namespace fourinarow {

bool FourInARow::HasValidPattern(Cell* tappedCell, bool drawLine, ChipColor prevChipColorToCompare,
                                 bool compareForCombination) {
  if (!tappedCell) return false;
  return hasValidDirectionalPattern(tappedCell, GridDirection::Vertical, drawLine, prevChipColorToCompare,
                                    compareForCombination) ||
         hasValidDirectionalPattern(tappedCell, GridDirection::Horizontal, drawLine, prevChipColorToCompare,
                                    compareForCombination) ||
         HasValidDiagonalPattern(tappedCell, GridDirection::RightDiagonal, drawLine, prevChipColorToCompare,
                                 compareForCombination) ||
         HasValidDiagonalPattern(tappedCell, GridDirection::LeftDiagonal, drawLine, prevChipColorToCompare,
                                 compareForCombination);
}

bool FourInARow::hasValidDirectionalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                                            ChipColor prevChipColorToCompare, bool compareForCombination) {
  const int column = tappedCell->column();
  const int row = tappedCell->row();
  const ChipColor tappedColor = tappedCell->cellColor;

  // The whole column (bottom to top) or the whole row (left to right), in index order.
  std::vector<Cell*> line;
  for (const auto& cell : cells) {
    if (direction == GridDirection::Vertical && cell->column() == column) line.push_back(cell.get());
    if (direction == GridDirection::Horizontal && cell->row() == row) line.push_back(cell.get());
  }

  const ChipColor candidateColor = compareForCombination ? prevChipColorToCompare : tappedColor;
  std::vector<Cell*> candidates;
  for (Cell* cell : line)
    if (cell->cellColor == candidateColor) candidates.push_back(cell);

  int emptyCount = 0;
  for (Cell* cell : line)
    if (cell->cellColor == ChipColor::None) ++emptyCount;
  const int wholeLine = direction == GridDirection::Vertical ? yCount - 1 : direction == GridDirection::Horizontal ? xCount - 1 : 0;
  if (emptyCount == wholeLine) return false;

  if (compareForCombination) {
    if (GetSurroundingCells(tappedCell, prevChipColorToCompare, line, direction).size() > 2) return true;
    return false;  // the combination test never scans for runs
  }
  if (candidates.size() < 3) return false;

  std::vector<Cell*> run;
  for (Cell* cell : line) {
    if (cell->cellColor != ChipColor::None && cell->cellColor == tappedColor) {
      run.push_back(cell);
      if (run.size() == 4) {
        if (drawLine) DrawWinLine(run, direction);
        return true;
      }
    } else {
      run.clear();
    }
  }
  return false;
}

bool FourInARow::HasValidDiagonalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                                         ChipColor prevChipColorToCompare, bool compareForCombination) {
  const int lastColumn = xCount - 2;
  const int perRow = xCount - 1;
  const ChipColor tappedColor = tappedCell->cellColor;

  // 1. The diagonal's lower end.
  Cell* lowerEnd = tappedCell;
  int row = tappedCell->row();
  int column = tappedCell->column();
  if (direction == GridDirection::RightDiagonal || direction == GridDirection::LeftDiagonal) {
    if (row > 0) {
      if (direction == GridDirection::RightDiagonal) {
        while (column != lastColumn && row != 0) {
          --row;
          ++column;
        }
      } else if (column != 0) {
        while (column != 0 && row != 0) {
          --row;
          --column;
        }
      }
    }
    Cell* found = GetCell(Vec2(static_cast<float>(row), static_cast<float>(column)));
    lowerEnd = found ? found : tappedCell;
  }

  // 2. A diagonal of a single cell.
  if (direction == GridDirection::RightDiagonal && lowerEnd->column() == 0) return false;
  if (direction == GridDirection::LeftDiagonal && lowerEnd->column() == lastColumn) return false;

  // 3. The run, starting with the lower end when it matches.
  auto matches = [&](const Cell* cell) {
    return cell->cellColor != ChipColor::None &&
           (cell->cellColor == tappedColor || (compareForCombination && cell->cellColor == prevChipColorToCompare));
  };
  std::vector<Cell*> run;
  if (matches(lowerEnd)) run.push_back(lowerEnd);

  // 4. Up the diagonal, one row at a time.
  const int step = direction == GridDirection::RightDiagonal ? perRow - 1 : perRow + 1;
  Cell* current = lowerEnd;
  for (int i = 0; i < yCount - 1; ++i) {
    Cell* next = GetCell(current->index + step);
    if (!next) return false;
    if (next->row() == lowerEnd->row() + 1 + i) {
      current = next;
      if (matches(next)) {
        run.push_back(next);
        if (run.size() == 4) {
          if (drawLine) DrawWinLine(run, direction);
          return true;
        }
      } else {
        run.clear();
      }
    }
    // A step that wrapped past the board's edge lands in another row: that cell is ignored.
    if (next->column() == 0) return false;
  }
  return false;
}

std::vector<FourInARow::Cell*> FourInARow::GetSurroundingCells(const Cell* curCell, ChipColor tappedCellColor,
                                                               const std::vector<Cell*>& rowCol,
                                                               GridDirection direction) const {
  std::vector<Cell*> around;
  if (direction == GridDirection::Vertical) {
    for (Cell* cell : rowCol)
      if (cell->row() > curCell->row() - 4 && cell->row() < curCell->row() + 4 && cell->cellColor == tappedCellColor)
        around.push_back(cell);
  } else if (direction == GridDirection::Horizontal) {
    for (Cell* cell : rowCol)
      if (cell->index > curCell->index - 4 && cell->index < curCell->index + 4 && cell->cellColor == tappedCellColor)
        around.push_back(cell);
  }
  return around;
}

}  // namespace fourinarow
