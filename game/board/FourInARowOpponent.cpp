// FourInARow: the computer opponent. The choice is the rules' (rules/ComputerOpponent.h: attack,
// defence, then a random open column, each hit taken with probability 0.75), drawn from the game's
// random numbers; this file schedules it, logs it and drops the chip.
#include "board/FourInARow.h"

#include <string>

#include "board/GameRandomSource.h"
#include "board/UIChip.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "platform/Random.h"
#include "rules/Lines.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"

namespace fourinarow {

// Turns a computer turn or a hint request into a column, and sends computer moves through
// OnCellTap, the same entry a player's tap uses. PlayAITurn waits out its delay, then the finder
// either asks the rules for a cell at once or, offline and above Classic, hands the turn to the
// solver worker. Worker answers arrive later, so each carries the `_boardGeneration` it was
// started with and is dropped when the board has been reset since. Moves and hints share one
// worker, and taking drops back cancels its search.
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
  // Checked again although PlayAITurn did so, because the match can end or go away during the
  // delay.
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
  // Online the level is ignored and the rules' choice below is used, whatever the seat is set to.
  if (const rules::Level level = gm->aiLevel(gm->currentSeatIndex()); level != rules::Level::Classic && !Game::isOnlineGame()) {
    PlaySolverTurn(level);
    return;
  }

  const rules::Board model = RulesBoard();
  GameRandomSource random;
  const rules::ComputerChoice choice = rules::ChooseComputerMove(model, lastTappedCellIndex, ownColor, random);

  // Repeats the combination test for the log only. It draws no random numbers, so switching logs
  // on does not change the moves of a seeded run.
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

  // A tap is (column, row) while a cell's own position is (row, column), hence the accessors. With
  // 7 columns, cell 9 is row 1, column 2 and is sent as (2, 1). The last argument marks the
  // computer's move.
  if (Cell* cell = GetCell(choice.cell)) {
    OnCellTap(0, Vec2(static_cast<float>(cell->column()), static_cast<float>(cell->row())), false, true);
  } else {
    PrintLog("no cells found in " + std::to_string(choice.cell) + " this should not happen at all");
  }
}

void FourInARow::PlaySolverTurn(rules::Level level) {
  BoardMatch* gm = match.get();
  std::optional<BoardSeat> me = gm ? gm->currentSeat() : std::nullopt;
  // Runs before the null test of `gm`, so the seat falls back to nullopt and the colour to None
  // when there is no match.
  std::optional<rules::Position> position = rules::Position::FromBoard(RulesBoard(), me ? me->chipColor : ChipColor::None);
  if (!gm || !position) return;
  // One draw from the game's generator per move, on this thread, so a seeded run plays alike.
  const float draw = level == rules::Level::Perfect ? 0.0f : Random::value();
  // Seat and generation are captured now and compared when the answer arrives, since the search
  // runs while the game goes on.
  const int seat = gm->currentSeatIndex();
  const uint64_t generation = _boardGeneration;
  // The test run searches on the calling thread and drops before returning, so no stale answer is
  // possible and the checks below are not needed.
  if (gm->isTestingAIvsAI()) {
    const rules::LevelChoice choice = _solverWorker.RunNow(*position, level, draw, gm->openingBook());
    PrintLog(std::string("solver ") + rules::LevelName(level) + " column " + std::to_string(choice.column));
    DropInColumn(choice.column, true);
    return;
  }
  _solverWorker.Start(*position, level, draw, gm->openingBook(),
                      [board = Ref<FourInARow>(this), seat, generation](rules::LevelChoice choice) {
                        FourInARow* self = board.get();
                        if (!self || self->_boardGeneration != generation) return;
                        BoardMatch* m = self->match.get();
                        // The same board can still have moved on: the answer counts only while the
                        // match runs and the seat it was computed for is to move.
                        if (!m || m->isGameOver() || m->currentSeatIndex() != seat) return;
                        self->DropInColumn(choice.column, true);
                      });
}

void FourInARow::FindHint(std::function<void(int column)> done) {
  BoardMatch* gm = match.get();
  std::optional<BoardSeat> me = gm ? gm->currentSeat() : std::nullopt;
  std::optional<rules::Position> position = rules::Position::FromBoard(RulesBoard(), me ? me->chipColor : ChipColor::None);
  if (!gm || !position || gm->isGameOver()) return;
  const uint64_t generation = _boardGeneration;
  // Searches at Perfect level with a draw of 0, so a hint uses up none of the game's random
  // numbers. Only the board is checked on arrival, so `done` has to judge for itself whether the
  // turn is still the same.
  _solverWorker.Start(*position, rules::Level::Perfect, 0.0f, gm->openingBook(),
                      [board = Ref<FourInARow>(this), generation, done = std::move(done)](rules::LevelChoice choice) {
                        if (!board || board->_boardGeneration != generation) return;
                        done(choice.column);
                      });
}

// True means that the column had a landing cell, not that OnCellTap accepted the drop. A full or
// unknown column gives no cell and returns false.
bool FourInARow::DropInColumn(int column, bool isAIMove) {
  const int cellIndex = RulesBoard().LandingCell(column);
  Cell* cell = GetCell(cellIndex);
  if (!cell) return false;
  OnCellTap(0, Vec2(static_cast<float>(cell->column()), static_cast<float>(cell->row())), false, isAIMove);
  return true;
}

bool FourInARow::TakeBackDrops(int count) {
  if (tweeningChip || count < 0 || static_cast<int>(uiChips.size()) < count) return false;
  // Taking back does not change `_boardGeneration`, so a search begun on the old cells would still
  // pass that check; cancelling is what stops it.
  _solverWorker.Cancel();
  for (int i = 0; i < count; ++i) {
    // `uiChips` is in drop order, so the newest chip goes first and no column is left with a gap
    // under a chip. After drops into cells 3 and 10, a count of 2 empties 10, then 3.
    UIChip* chip = uiChips.back().get();
    uiChips.pop_back();
    if (!chip) continue;
    if (Cell* cell = GetCell(chip->index)) cell->SetState(ChipColor::None);
    GameObject::Destroy(chip->gameObject());
  }
  PrintLog("took back " + std::to_string(count) + " drops");
  return true;
}

void FourInARow::ShowHint(int column) {
  Cell* cell = GetCell(RulesBoard().LandingCell(column));
  if (!cell) return;
  GameObject* view = GetCellRect(*cell);
  Image* image = cellSelectionImage.get();
  if (!view || !image) return;
  // The landing highlight, held for a second and a half rather than a tap's flash.
  GameObject* mark = image->gameObject();
  mark->rect().anchoredPosition = view->rect().anchoredPosition;
  mark->SetActive(true);
  ExtensionUtils::SetTransparency(image, 0.0f);
  // Ends a fade left by an earlier tap or hint, which would otherwise compete with the new one for
  // the same alpha.
  Tween::Cancel(mark);
  Tween::Alpha(mark, 1.0f, 0.2f);
  ++hintsShown;
  // Lets only the latest hint's timer hide the mark. With hints at 0 s and 1 s, the first timer
  // fires at 1.5 s, finds 2 instead of 1 and does nothing; the second hides the mark at 2.5 s.
  const int shown = hintsShown;
  ExtensionUtils::InvokeDelayed(this, [self = Ref<FourInARow>(this), target = Ref<Image>(image), shown] {
    if (self && target && self->hintsShown == shown) target->gameObject()->SetActive(false);
  }, HINT_SECONDS);
}

std::vector<FourInARow::Cell*> FourInARow::GetSurroundingEmptyCells(const Cell* tappedCell) const {
  std::vector<Cell*> around;
  if (!tappedCell) return around;
  // The rules answer with cell indices, of which only the first `count` entries are used. The
  // returned pointers belong to the board, so don't keep them across ResetGrid.
  const rules::Neighbours neighbours = rules::EmptyNeighbours(RulesBoard(), tappedCell->index);
  for (int i = 0; i < neighbours.count; ++i) around.push_back(GetCell(neighbours.cells[static_cast<size_t>(i)]));
  return around;
}

}  // namespace fourinarow
