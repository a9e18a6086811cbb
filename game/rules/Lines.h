// The line tests on a rules::Board. One test serves two callers:
//   - after a drop: does the colour of the landed chip now have four in a row on one of the four
//     lines through that cell (FindFour)? The result names the four cells so a view can outline them;
//   - for the computer: does a colour have a "possible combination" at an empty cell
//     (HasCombination)? This test is deliberately loose: three chips of the colour within three
//     cells in the cell's column or row, or four already consecutive on a diagonal through the cell.
//     It is the computer's character, not a bug to fix.
//
//   rules::LineResult line = rules::FindFour(board, cell);
//   if (line) Outline(line.cells, line.direction);
//
// The answers are those of the game's board component in every case, including the odd ones kept on
// purpose (a straight test asked about a diagonal direction answers false, a diagonal scan stops at
// the left edge, a step that wraps past the right edge ends the scan).
#pragma once

#include <array>

#include "rules/Board.h"

namespace fourinarow::rules {

// The four lines through a cell; the values are those of FourInARow::GridDirection.
//   Vertical: the cell's column, bottom to top.   Horizontal: its row, left to right.
//   RightDiagonal: from its lower right end up and to the left (a step of columns - 1 cells).
//   LeftDiagonal: from its lower left end up and to the right (a step of columns + 1 cells).
enum class Direction { Vertical = 0, Horizontal = 1, RightDiagonal = 2, LeftDiagonal = 3 };

// Four in a row (the drop's question) or a possible combination (the computer's).
enum class LineMode { Four, Combination };

// The answer of a line test.
struct LineResult {
  bool found = false;
  // The direction that answered yes (the first in the order Vertical, Horizontal, RightDiagonal,
  // LeftDiagonal); Vertical when nothing was found.
  Direction direction = Direction::Vertical;
  // When the test found four consecutive chips: their cells in scan order (bottom to top, or left to
  // right) and lineLength 4. A combination found by counting has lineLength 0 and no cells.
  int lineLength = 0;
  std::array<int, 4> cells{-1, -1, -1, -1};

  explicit operator bool() const { return found; }
  bool hasLine() const { return lineLength == 4; }
};

// Four in a row of the colour in `cell` on one of its four lines (anywhere on the line, not
// necessarily through the cell itself). Not found for an empty cell or a cell off the board.
LineResult FindFour(const Board& board, int cell);

// Whether `color` has a possible combination at `cell` (the computer asks about empty cells).
bool HasCombination(const Board& board, int cell, ChipColor color);

// The general test, all four directions in order, stopping at the first that answers yes. In Four
// mode `compareColor` is not used; in Combination mode it is the colour asked about. `cell` must be
// on the board (asserted); FindFour and HasCombination check it for you.
LineResult TestLines(const Board& board, int cell, ChipColor compareColor, LineMode mode);

// The column (Vertical) or row (Horizontal) test on its own. For a diagonal direction the answer is
// always no. Four mode: four consecutive chips of the cell's colour in the whole column or row.
// Combination mode: more than two cells of `compareColor` within three cells of `cell` in that column
// or row (the cell itself included), unless the whole column or row is empty.
LineResult TestStraightLine(const Board& board, int cell, Direction direction, ChipColor compareColor, LineMode mode);

// The diagonal test on its own: four consecutive chips on the diagonal through `cell`, each of the
// cell's colour or, in Combination mode, of `compareColor`. Called with a straight direction it scans
// up and to the right from the cell itself, as the component's test does.
LineResult TestDiagonalLine(const Board& board, int cell, Direction direction, ChipColor compareColor, LineMode mode);

// Whether `other` counts as near `centre` for the combination test: Vertical, within three rows;
// Horizontal, within three cell indices; never for a diagonal. Position only, not colour or line.
bool IsNearForCombination(const Board& board, int centre, int other, Direction direction);

// What a drop ended: the landed chip made four in a row (Win), the board is full without one (Draw),
// or neither (Ongoing). `landedCell` is the cell Drop returned.
enum class Outcome { Ongoing, Win, Draw };
Outcome OutcomeAfterDrop(const Board& board, int landedCell);

}  // namespace fourinarow::rules
