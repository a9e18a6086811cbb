// The board's plain records: a lattice point and a playing cell.
//
// Conventions: rows count from the bottom, columns from the left. Cell index = row * (xCount - 1) +
// column; a cell's `position` is (x = row, y = column), while a tap position is (x = column, y = row).
// Point index = y * xCount + x for lattice column x and lattice row y.
#pragma once

#include <array>
#include <string>

#include "platform/Math.h"
#include "state/Enums.h"

namespace fourinarow {

// One corner point of the lattice (FourInARow::Point).
struct FourInARowPoint {
  int index = 0;
  Vec2 position;        // anchored position in the board root's space
  Vec2 positionCached;  // `position` as it was at creation
  bool isCornerPoint = false;  // on the lattice's outer edge (first or last lattice row or column)
};

// One playing cell (FourInARow::Cell).
class FourInARowCell {
 public:
  // Corners: [0] bottom-left, [1] bottom-right, [2] top-right, [3] top-left.
  std::array<FourInARowPoint, 4> points{};
  int index = 0;
  ChipColor cellColor = ChipColor::None;
  Vec2 position;  // x = row, y = column
  bool isBorderCell = false;  // first or last row or column

  FourInARowCell(const std::array<FourInARowPoint, 4>& points_, int index_, Vec2 position_, bool isBorderCell_)
      : points(points_), index(index_), position(position_), isBorderCell(isBorderCell_) {}
  explicit FourInARowCell(int index_) : index(index_) {}

  void SetState(ChipColor color) { cellColor = color; }
  int row() const { return static_cast<int>(position.x); }
  int column() const { return static_cast<int>(position.y); }
  bool isEmpty() const { return cellColor == ChipColor::None; }

  // "index 3 color Chip1 position (0, 3) isBorderCell True": for the diagnostic log.
  std::string BeautyString() const;
};

}  // namespace fourinarow
