// The computer opponent's choice. The scans walk the board in place and allocate nothing.
#include "rules/ComputerOpponent.h"

#include "rules/Lines.h"

namespace fourinarow::rules {
namespace {
// A heuristic hit is taken when a uniform draw in [0, 1] exceeds this: a take rate of 0.75.
constexpr float SKIP_CHANCE = 0.25f;

ComputerChoice Choice(const Board& board, int cell, ChoiceReason reason) {
  return ComputerChoice{cell, board.ColumnOf(cell), reason};
}
}  // namespace

Neighbours EmptyNeighbours(const Board& board, int cell) {
  Neighbours around;
  if (!board.Contains(cell)) return around;
  const int perRow = board.columns();
  const int row = board.RowOf(cell);
  struct Step {
    int offset;
    int rowDelta;
  };
  const Step steps[] = {
      {perRow, 1},        // up
      {perRow + 1, 1},    // up-right
      {1, 0},             // right
      {-perRow + 1, -1},  // down-right
      {-perRow, -1},      // down
      {-perRow - 1, -1},  // down-left
      {-1, 0},            // left
      {perRow - 1, 1},    // up-left
  };
  for (const Step& s : steps) {
    const int next = cell + s.offset;
    if (board.Contains(next) && board.RowOf(next) == row + s.rowDelta && board.At(next) == ChipColor::None)
      around.cells[static_cast<std::size_t>(around.count++)] = next;
  }
  return around;
}

ComputerChoice ChooseComputerMove(const Board& board, int lastCell, ChipColor ownColor, RandomSource& random) {
  if (board.IsFull()) return {};
  auto taken = [&random] { return random.Value() > SKIP_CHANCE; };

  // Attack.
  for (int cell = 0; cell < board.cellCount(); ++cell)
    if (board.At(cell) == ChipColor::None && HasCombination(board, cell, ownColor) && taken())
      return Choice(board, cell, ChoiceReason::Attack);

  // Defence around the chip just played, then anywhere.
  if (board.Contains(lastCell)) {
    const ChipColor theirs = board.At(lastCell);
    const Neighbours around = EmptyNeighbours(board, lastCell);
    for (int i = 0; i < around.count; ++i) {
      const int cell = around.cells[static_cast<std::size_t>(i)];
      if (HasCombination(board, cell, theirs) && taken()) return Choice(board, cell, ChoiceReason::Defence);
    }
    for (int cell = 0; cell < board.cellCount(); ++cell)
      if (board.At(cell) == ChipColor::None && HasCombination(board, cell, theirs) && taken())
        return Choice(board, cell, ChoiceReason::Defence);
  }

  // A random open column, each with the same chance: the empty cells of the top row, from the
  // rightmost to the leftmost.
  const int topRowStart = (board.rows() - 1) * board.columns();
  int openCount = 0;
  for (int cell = board.cellCount() - 1; cell >= topRowStart; --cell)
    if (board.At(cell) == ChipColor::None) ++openCount;
  if (openCount == 0) return {};
  int pick = random.Range(0, openCount);
  for (int cell = board.cellCount() - 1; cell >= topRowStart; --cell)
    if (board.At(cell) == ChipColor::None && pick-- == 0) return Choice(board, cell, ChoiceReason::RandomColumn);
  return {};  // unreachable for a source that keeps to [0, openCount)
}

}  // namespace fourinarow::rules
