// The line tests. They walk the board's cells in place: no allocation, a few dozen cells per test.
#include "rules/Lines.h"

#include <cassert>
#include <cstdlib>

namespace fourinarow::rules {
namespace {

// A run of consecutive matching cells, at most four long.
struct Run {
  std::array<int, 4> cells{};
  int length = 0;

  // Adds a cell; true when the run has reached four.
  bool Push(int cell) {
    cells[static_cast<std::size_t>(length++)] = cell;
    return length == 4;
  }
  void Reset() { length = 0; }
};

LineResult Found(Direction direction, const Run* run) {
  LineResult result;
  result.found = true;
  result.direction = direction;
  if (run) {
    result.lineLength = 4;
    result.cells = run->cells;
  }
  return result;
}

}  // namespace

LineResult FindFour(const Board& board, int cell) {
  if (!board.Contains(cell)) return {};
  return TestLines(board, cell, ChipColor::None, LineMode::Four);
}

bool HasCombination(const Board& board, int cell, ChipColor color) {
  if (!board.Contains(cell)) return false;
  return TestLines(board, cell, color, LineMode::Combination).found;
}

LineResult TestLines(const Board& board, int cell, ChipColor compareColor, LineMode mode) {
  assert(board.Contains(cell));
  for (Direction d : {Direction::Vertical, Direction::Horizontal})
    if (LineResult r = TestStraightLine(board, cell, d, compareColor, mode)) return r;
  for (Direction d : {Direction::RightDiagonal, Direction::LeftDiagonal})
    if (LineResult r = TestDiagonalLine(board, cell, d, compareColor, mode)) return r;
  return {};
}

bool IsNearForCombination(const Board& board, int centre, int other, Direction direction) {
  if (direction == Direction::Vertical) return std::abs(board.RowOf(other) - board.RowOf(centre)) < 4;
  if (direction == Direction::Horizontal) return std::abs(other - centre) < 4;
  return false;
}

LineResult TestStraightLine(const Board& board, int cell, Direction direction, ChipColor compareColor, LineMode mode) {
  assert(board.Contains(cell));
  if (direction != Direction::Vertical && direction != Direction::Horizontal) return {};
  const bool vertical = direction == Direction::Vertical;
  // The whole column (bottom to top) or the whole row (left to right), in index order.
  const int first = vertical ? board.ColumnOf(cell) : board.RowOf(cell) * board.columns();
  const int step = vertical ? board.columns() : 1;
  const int length = vertical ? board.rows() : board.columns();

  if (mode == LineMode::Combination) {
    int empty = 0, near = 0;
    for (int i = 0, c = first; i < length; ++i, c += step) {
      const ChipColor color = board.At(c);
      if (color == ChipColor::None) ++empty;
      if (color == compareColor && IsNearForCombination(board, cell, c, direction)) ++near;
    }
    // NOTE: the empty-line guard matters only when asked about ChipColor::None, which then counts
    // empty cells; the combination test never scans for runs.
    if (empty == length) return {};
    return near > 2 ? Found(direction, nullptr) : LineResult{};
  }

  const ChipColor own = board.At(cell);
  if (own == ChipColor::None) return {};
  Run run;
  for (int i = 0, c = first; i < length; ++i, c += step) {
    if (board.At(c) == own) {
      if (run.Push(c)) return Found(direction, &run);
    } else {
      run.Reset();
    }
  }
  return {};
}

LineResult TestDiagonalLine(const Board& board, int cell, Direction direction, ChipColor compareColor, LineMode mode) {
  assert(board.Contains(cell));
  const int lastColumn = board.columns() - 1;
  const int perRow = board.columns();
  const ChipColor own = board.At(cell);
  const bool right = direction == Direction::RightDiagonal;
  const bool left = direction == Direction::LeftDiagonal;

  // 1. The diagonal's lower end (the cell itself for a straight direction).
  int lowerEnd = cell;
  if (right || left) {
    int row = board.RowOf(cell);
    int column = board.ColumnOf(cell);
    if (row > 0) {
      if (right) {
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
    lowerEnd = row * perRow + column;
  }

  // 2. A diagonal of a single cell.
  if (right && board.ColumnOf(lowerEnd) == 0) return {};
  if (left && board.ColumnOf(lowerEnd) == lastColumn) return {};

  // 3. The run, starting with the lower end when it matches.
  auto matches = [&](int c) {
    const ChipColor color = board.At(c);
    return color != ChipColor::None &&
           (color == own || (mode == LineMode::Combination && color == compareColor));
  };
  Run run;
  if (matches(lowerEnd)) run.Push(lowerEnd);

  // 4. Up the diagonal, one row at a time.
  const int step = right ? perRow - 1 : perRow + 1;
  const int lowerRow = board.RowOf(lowerEnd);
  int current = lowerEnd;
  for (int i = 0; i < board.rows(); ++i) {
    const int next = current + step;
    if (!board.Contains(next)) return {};
    if (board.RowOf(next) == lowerRow + 1 + i) {
      current = next;
      if (matches(next)) {
        if (run.Push(next)) return Found(direction, &run);
      } else {
        run.Reset();
      }
    }
    // NOTE: a step that wrapped past the board's edge lands in another row: that cell is ignored and
    // the scan stays where it was. A cell in the first column ends the scan (after it was counted).
    if (board.ColumnOf(next) == 0) return {};
  }
  return {};
}

Outcome OutcomeAfterDrop(const Board& board, int landedCell) {
  if (FindFour(board, landedCell)) return Outcome::Win;
  return board.IsFull() ? Outcome::Draw : Outcome::Ongoing;
}

}  // namespace fourinarow::rules
