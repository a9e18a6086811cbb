// rules::Board: the playing field as a value, the colour of every cell and the drop. It knows no
// engine, no view and no player: the board component, the rules tool, the tests and the server use
// the same value.
//
//   rules::Board board(7, 6);                       // 7 columns, 6 rows
//   int cell = board.Drop(3, ChipColor::Chip1);     // lands in cell 3, the bottom of column 3
//   if (rules::OutcomeAfterDrop(board, cell) == rules::Outcome::Win) ...
//
// Conventions (the board component's too): columns count from the left and rows from the bottom,
// both from 0; cell index = row * columns + column.
#pragma once

#include <cstddef>
#include <vector>

#include "rules/ChipColor.h"

namespace fourinarow::rules {

class Board {
 public:
  // An empty board of `columns` x `rows` cells; both must be at least 1 (asserted). The game plays
  // 7 x 6; the tools accept any size.
  Board(int columns, int rows);

  int columns() const { return _columns; }
  int rows() const { return _rows; }
  int cellCount() const { return _columns * _rows; }

  // The cell at (column, row), or -1 when either is off the board.
  int CellIndex(int column, int row) const;
  // The column and row of a cell index (no range check).
  int ColumnOf(int cell) const { return cell % _columns; }
  int RowOf(int cell) const { return cell / _columns; }
  bool Contains(int cell) const { return cell >= 0 && cell < cellCount(); }

  // The colour in a cell; None for an empty cell and for an index off the board.
  ChipColor At(int cell) const { return Contains(cell) ? _cells[static_cast<std::size_t>(cell)] : ChipColor::None; }
  // Colours one cell, without gravity: for setting up positions and for taking a drop back (Set(cell,
  // None)). The cell must be on the board (asserted).
  void Set(int cell, ChipColor color);
  // Empties every cell.
  void Clear();

  // The cell a chip dropped into `column` lands in: the lowest empty cell of that column (even when
  // a chip hangs above it in a position set up with Set). -1 when the column is full or not on the
  // board. Does not allocate.
  int LandingCell(int column) const;
  // Drops a chip of `color` into `column`: colours the landing cell and returns it, or returns -1 and
  // changes nothing when LandingCell is -1.
  int Drop(int column, ChipColor color);
  // Whether a drop into `column` lands somewhere.
  bool IsLegal(int column) const { return LandingCell(column) >= 0; }
  // The columns a drop can go into, from left to right.
  std::vector<int> LegalColumns() const;

  // No empty cell is left.
  bool IsFull() const;
  // The colour of the first cell (in index order) whose line test (FindFour) finds four in a row;
  // None when there is no four on the board. Scans the whole board: for a referee or a test, not
  // for each drop (OutcomeAfterDrop asks about the landed cell only).
  ChipColor Winner() const;
  // Full without four in a row.
  bool IsDraw() const { return IsFull() && Winner() == ChipColor::None; }

  bool operator==(const Board&) const = default;

 private:
  int _columns;
  int _rows;
  std::vector<ChipColor> _cells;  // index order
};

}  // namespace fourinarow::rules
