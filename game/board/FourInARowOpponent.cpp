// FourInARow: the computer opponent. A short list of heuristics with a random element, not a
// search: attack where its own colour has a possible combination, defend where the colour of the
// chip just played has one, otherwise drop into a random open column. Each heuristic hit is taken
// only with probability 0.75, so the computer sometimes overlooks a winning or a blocking move.
#include "board/FourInARow.h"

#include <string>

#include "platform/Random.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"

namespace fourinarow {
namespace {
// A heuristic hit is taken when a uniform draw in [0, 1] exceeds this: a take rate of 0.75.
constexpr float SKIP_CHANCE = 0.25f;
}  // namespace

void FourInARow::PlayAITurn(int lastTappedCellIndex) {
  BoardMatch* gm = match.get();
  if (!gm || gm->isGameOver()) return;
  float delay = Game::isOnlineGame() ? Random::Range(1.0f, 5.0f) : Random::Range(0.01f, 0.1f);
  if (gm->isTestingAIvsAI()) delay = 0.0f;
  ExtensionUtils::InvokeDelayed(
      this, [this, lastTappedCellIndex] { FindCellToSpawnForAIAndSpawnChip(lastTappedCellIndex); }, delay);
}

void FourInARow::FindCellToSpawnForAIAndSpawnChip(int lastTappedCellIndex) {
  BoardMatch* gm = match.get();
  if (!gm || gm->isGameOver()) return;
  std::vector<Cell*> empty = GetAllEmptyCells();
  PrintLog("FindCellToSpawnForAI lastTappedCellIndex " + std::to_string(lastTappedCellIndex) +
           " GetAllEmptyCells().Count " + std::to_string(empty.size()));
  if (empty.empty()) {
    PrintLog("FindCellToSpawnForAI  lastTappedCellIndex " + std::to_string(lastTappedCellIndex) +
             " no empty cells found");
    return;
  }
  std::optional<BoardSeat> me = gm->currentSeat();
  const ChipColor ownColor = me ? me->chipColor : ChipColor::None;

  auto drop = [this](const Cell* cell) {
    OnCellTap(0, Vec2(static_cast<float>(cell->column()), static_cast<float>(cell->row())), false, true);
  };
  // A hit is taken with probability 0.75; the caller goes on with the next candidate otherwise.
  auto tryCell = [&](const Cell* cell) {
    if (Random::value() > SKIP_CHANCE) {
      drop(cell);
      return true;
    }
    return false;
  };

  // Open columns, from the rightmost to the leftmost: the empty cells of the top row.
  std::vector<int> openColumns;
  const int topRowStart = (yCount - 2) * (xCount - 1);
  for (int index = topRowStart + (xCount - 2); index >= topRowStart; --index) {
    Cell* top = GetCell(index);
    if (top && top->cellColor == ChipColor::None) openColumns.push_back(index);
  }

  // Attack.
  for (Cell* cell : empty) {
    if (HasValidPattern(cell, false, ownColor, true)) {
      PrintLog(" Has possible combination " + std::to_string(cell->index));
      if (tryCell(cell)) return;
    }
  }
  PrintLog(
      "FindCellToSpawnForAI Did not find any possible combination continue and check if opponent has any possible "
      "combination ");

  // Defence around the chip just played, then anywhere.
  if (lastTappedCellIndex >= 0) {
    if (Cell* last = GetCell(lastTappedCellIndex)) {
      const ChipColor theirs = last->cellColor;
      for (Cell* cell : GetSurroundingEmptyCells(last))
        if (HasValidPattern(cell, false, theirs, true) && tryCell(cell)) return;
      for (Cell* cell : empty)
        if (HasValidPattern(cell, false, theirs, true) && tryCell(cell)) return;
    }
  }

  // A random open column, each with the same chance.
  int chosen = openColumns.empty() ? -1 : openColumns[static_cast<size_t>(Random::Range(0, static_cast<int>(openColumns.size())))];
  if (Cell* cell = GetCell(chosen)) {
    drop(cell);
  } else {
    PrintLog("no cells found in " + std::to_string(chosen) + " this should not happen at all");
  }
}

std::vector<FourInARow::Cell*> FourInARow::GetSurroundingEmptyCells(const Cell* tappedCell) const {
  std::vector<Cell*> around;
  if (!tappedCell) return around;
  const int perRow = xCount - 1;
  const int row = tappedCell->row();
  struct Step {
    int offset;
    int rowDelta;
  };
  const Step steps[] = {
      {perRow, 1},       // up
      {perRow + 1, 1},   // up-right
      {1, 0},            // right
      {-perRow + 1, -1}, // down-right
      {-perRow, -1},     // down
      {-perRow - 1, -1}, // down-left
      {-1, 0},           // left
      {perRow - 1, 1},   // up-left
  };
  for (const Step& s : steps) {
    Cell* cell = GetCell(tappedCell->index + s.offset);
    if (cell && cell->row() == row + s.rowDelta && cell->cellColor == ChipColor::None) around.push_back(cell);
  }
  return around;
}

}  // namespace fourinarow
