// The line-test cases on the standard 7 x 6 board, shared by the rules' own tests (the answers) and
// the board component's (the outline it draws from them): one table, two users.
#pragma once

#include <string>
#include <vector>

#include "rules/ChipColor.h"
#include "rules/Lines.h"

namespace fourinarow::testing {

// Holds two tables of painted positions with their expected answers: one asks whether a chip
// already on the board completes a four, the other whether an empty cell offers a colour a
// combination. Pictures read from the top row down, but cell numbers count from the bottom left as
// row * 7 + column, so the last string of a picture is cells 0 to 6. Each call builds a fresh
// vector, so a test may change its copy.
struct LineCase {
  const char* name;
  std::vector<std::string> picture;  // 7 x 6, top row first
  // This cell is already coloured in the picture, and its chip decides which colour is looked for.
  int tapped;
  bool wins;
  // Runs from the lowest cell number to the highest wherever the tap was, and stays empty when
  // wins is false.
  std::vector<int> line;  // the four outlined, in scan order
  // Means something only when wins is true; the losing cases just keep the default.
  rules::Direction direction = rules::Direction::Vertical;
};

// A chip tapped (landed) into a painted position: four in a row or not, and which four.
inline std::vector<LineCase> DropLineCases() {
  using Direction = rules::Direction;
  // Neighbours in a line differ by 7 vertically, 1 horizontally, 8 on a left diagonal and 6 on a
  // right one. Some pictures also hold a four of the other colour, such as the O cells 2 to 5
  // under the tap at 30, which must not be reported. Where a column and a row both win through
  // cell 3, the column is expected.
  return {
      {"vertical, column 3 rows 0-3", {"...X...", "...X...", "...X...", "...X..."}, 24, true, {3, 10, 17, 24}},
      {"vertical, three only", {"...X...", "...X...", "...X..."}, 17, false, {}},
      {"vertical, broken by the other colour", {"...X...", "...X...", "...X...", "...O...", "...X..."}, 31, false, {}},
      {"vertical at the top of the last column",
       {"......X", "......X", "......X", "......X", "......O", "......O"}, 41, true, {20, 27, 34, 41}, Direction::Vertical},
      {"horizontal 0-3, tapped at the left end", {"XXXX..."}, 0, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal 0-3, tapped inside", {"XXXX..."}, 2, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal at the right edge", {"...OOOO"}, 6, true, {3, 4, 5, 6}, Direction::Horizontal},
      {"five in a row: the first four are outlined", {"XXXXX.."}, 2, true, {0, 1, 2, 3}, Direction::Horizontal},
      {"horizontal with a gap", {"XX.XX.."}, 4, false, {}},
      {"horizontal of the other colour does not count", {"OOOOX.."}, 4, false, {}},
      {"left diagonal 0, 8, 16, 24", {"...X...", "..XO...", ".XOO...", "XOOO..."}, 24, true, {0, 8, 16, 24},
       Direction::LeftDiagonal},
      {"left diagonal tapped at its lower end", {"...X...", "..XO...", ".XOO...", "XOOO..."}, 0, true, {0, 8, 16, 24},
       Direction::LeftDiagonal},
      {"right diagonal 6, 12, 18, 24", {"...X...", "...OX..", "...OOX.", "...OOOX"}, 24, true, {6, 12, 18, 24},
       Direction::RightDiagonal},
      {"right diagonal tapped at its upper end, its lower end empty",
       {"..X....", "..OX...", "..OOX..", "..OOOX.", "..OOOO."}, 30, true, {12, 18, 24, 30}, Direction::RightDiagonal},
      {"right diagonal reaching the left edge", {"X......", "OX.....", "OOX....", "OOOX..."}, 21, true, {3, 9, 15, 21},
       Direction::RightDiagonal},
      {"left diagonal reaching the top row",
       {"......X", ".....XO", "....XOO", "...XOOO", "...OOOO", "...OOOO"}, 41, true, {17, 25, 33, 41},
       Direction::LeftDiagonal},
      {"a chip in both a column and a row: the column is outlined",
       {"...X...", "...X...", "...X...", "XXXX..."}, 3, true, {3, 10, 17, 24}, Direction::Vertical},
      {"the bottom-left corner alone", {"X......"}, 0, false, {}},
  };
}

struct CombinationCase {
  const char* name;
  std::vector<std::string> picture;
  // Empty in the picture, so the colour asked about has to be given separately.
  int emptyCell;
  ChipColor color;
  bool possible;
};

// The computer's question at an empty cell: has this colour a possible combination there?
inline std::vector<CombinationCase> CombinationCases() {
  // A combination is looser than a winning move. In the row, three chips within three columns are
  // enough: from cell 3, chips at 0, 5 and 6 count, though a chip there makes no four. The cell
  // need not be playable either: 15 counts while 8 below it is empty. Diagonals differ: three at
  // 0, 8 and 16 give no for cell 24, but four standing at 5, 11, 17 and 23 give yes for cell 35.
  return {
      {"three directly below in the column", {"..O....", "..O....", "..O...."}, 23, ChipColor::Chip2, true},
      {"three below, asked for the other colour", {"..O....", "..O....", "..O...."}, 23, ChipColor::Chip1, false},
      {"two below", {"..O....", "..O...."}, 16, ChipColor::Chip2, false},
      {"three within three columns of the row, not adjacent", {"O....OO"}, 3, ChipColor::Chip2, true},
      {"three in the row but four columns away", {"OOO...."}, 6, ChipColor::Chip2, false},
      {"three in the row of a cell that cannot be played yet", {"X.XX...", "O.OOXOX", "XOXOOXO"}, 15, ChipColor::Chip1,
       true},
      {"only a diagonal threat of three", {".......", "..OX...", ".OXX...", "OXXO..."}, 24, ChipColor::Chip2, false},
      {"four already consecutive on a diagonal through the cell", {"..O....", "...O...", "....O..", ".....O."}, 35,
       ChipColor::Chip2, true},
      {"an empty board", {}, 3, ChipColor::Chip1, false},
  };
}

}  // namespace fourinarow::testing
