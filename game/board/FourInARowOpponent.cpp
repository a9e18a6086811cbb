// FourInARow: the computer opponent. The choice is the rules' (rules/ComputerOpponent.h: attack,
// defence, then a random open column, each hit taken with probability 0.75), drawn from the game's
// random numbers; this file schedules it, logs it and drops the chip.
#include "board/FourInARow.h"

#include <string>

#include "board/GameRandomSource.h"
#include "platform/Random.h"
#include "rules/Lines.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"

namespace fourinarow {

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

  const rules::Board model = RulesBoard();
  GameRandomSource random;
  const rules::ComputerChoice choice = rules::ChooseComputerMove(model, lastTappedCellIndex, ownColor, random);

  if (showLogs) {
    // The attack hits examined, in the order the choice examined them.
    for (Cell* cell : empty) {
      if (!rules::HasCombination(model, cell->index, ownColor)) continue;
      PrintLog(" Has possible combination " + std::to_string(cell->index));
      if (choice.reason == rules::ChoiceReason::Attack && cell->index == choice.cell) break;
    }
    if (choice.reason != rules::ChoiceReason::Attack)
      PrintLog(
          "FindCellToSpawnForAI Did not find any possible combination continue and check if opponent has any possible "
          "combination ");
  }

  if (Cell* cell = GetCell(choice.cell)) {
    OnCellTap(0, Vec2(static_cast<float>(cell->column()), static_cast<float>(cell->row())), false, true);
  } else {
    PrintLog("no cells found in " + std::to_string(choice.cell) + " this should not happen at all");
  }
}

std::vector<FourInARow::Cell*> FourInARow::GetSurroundingEmptyCells(const Cell* tappedCell) const {
  std::vector<Cell*> around;
  if (!tappedCell) return around;
  const rules::Neighbours neighbours = rules::EmptyNeighbours(RulesBoard(), tappedCell->index);
  for (int i = 0; i < neighbours.count; ++i) around.push_back(GetCell(neighbours.cells[static_cast<size_t>(i)]));
  return around;
}

}  // namespace fourinarow
