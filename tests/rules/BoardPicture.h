// Boards of the rules core painted from pictures, for the tests.
//
//   rules::Board board = Paint(7, 6, {"...X...",
//                                     "...X..."});   // top row first; 'X' Chip1, 'O' Chip2, '.' empty
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/Board.h"

namespace fourinarow::testing {

// A board of `columns` x `rows` coloured from a picture, top row first. Rows missing from the top
// are empty.
inline rules::Board Paint(int columns, int rows, const std::vector<std::string>& picture) {
  rules::Board board(columns, rows);
  const int top = static_cast<int>(picture.size()) - 1;
  for (int line = 0; line <= top; ++line) {
    const int row = top - line;
    EXPECT_LT(row, rows) << "picture taller than the board";
    EXPECT_EQ(static_cast<int>(picture[static_cast<size_t>(line)].size()), columns) << "picture line " << line;
    for (int column = 0; column < columns && row < rows; ++column) {
      char c = picture[static_cast<size_t>(line)][static_cast<size_t>(column)];
      board.Set(board.CellIndex(column, row), c == 'X' ? ChipColor::Chip1 : c == 'O' ? ChipColor::Chip2 : ChipColor::None);
    }
  }
  return board;
}

}  // namespace fourinarow::testing
