// rules::Board: storage, the drop and the board-wide questions.
#include "rules/Board.h"

#include <algorithm>
#include <cassert>

#include "rules/Lines.h"

namespace fourinarow::rules {

// Keeps the grid in one row-major vector, so moving up a cell adds `_columns` to the index. Drop
// and LegalColumns both rest on LandingCell's search, so they agree on which columns are open. Set
// writes a cell directly, without that search, and Winner passes each cell to FindFour until one
// hits.
Board::Board(int columns, int rows)
    : _columns(columns), _rows(rows), _cells(static_cast<std::size_t>(columns > 0 && rows > 0 ? columns * rows : 0)) {
  assert(columns >= 1 && rows >= 1 && "a board has at least one column and one row");
}

int Board::CellIndex(int column, int row) const {
  // Checked before the arithmetic, since on a 7-wide board column 7 of row 0 would otherwise yield
  // 7, the first cell of row 1.
  if (column < 0 || column >= _columns || row < 0 || row >= _rows) return -1;
  return row * _columns + column;
}

void Board::Set(int cell, ChipColor color) {
  assert(Contains(cell) && "Set on a cell off the board");
  _cells[static_cast<std::size_t>(cell)] = color;
}

void Board::Clear() { std::fill(_cells.begin(), _cells.end(), ChipColor::None); }

int Board::LandingCell(int column) const {
  if (column < 0 || column >= _columns) return -1;
  // A column's bottom cell has the column's own number: on a 7 x 6 board, column 3 visits 3, 10,
  // 17, 24, 31 and 38.
  for (int cell = column; cell < cellCount(); cell += _columns)
    if (_cells[static_cast<std::size_t>(cell)] == ChipColor::None) return cell;
  return -1;
}

int Board::Drop(int column, ChipColor color) {
  const int cell = LandingCell(column);
  if (cell >= 0) _cells[static_cast<std::size_t>(cell)] = color;
  return cell;
}

std::vector<int> Board::LegalColumns() const {
  std::vector<int> open;
  for (int column = 0; column < _columns; ++column)
    if (IsLegal(column)) open.push_back(column);
  return open;
}

bool Board::IsFull() const {
  return std::none_of(_cells.begin(), _cells.end(), [](ChipColor c) { return c == ChipColor::None; });
}

ChipColor Board::Winner() const {
  for (int cell = 0; cell < cellCount(); ++cell)
    if (FindFour(*this, cell)) return At(cell);
  return ChipColor::None;
}

}  // namespace fourinarow::rules
