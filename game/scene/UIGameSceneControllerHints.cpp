// UIGameSceneController: the hint and the undo on the game screen (their buttons and the H, U and
// Backspace keys), against the computer and in pass-and-play.
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Log.h"
#include "scene/UIGameSceneController.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

bool OfflineMode() {
  GameManager* gm = GameManager::instance;
  return gm && !gm->testingAIvsAI && !gm->gameOver &&
         (Game::gameMode == GameModes::PlayerVsAI || Game::gameMode == GameModes::PlayerVsPlayer);
}

FourInARow* Board() { return GameManager::instance ? GameManager::instance->fourInARow.get() : nullptr; }

}  // namespace

bool UIGameSceneController::CanHint() const {
  FourInARow* board = Board();
  return OfflineMode() && board && !board->tweeningChip && LocalHumanMayMove();
}

bool UIGameSceneController::CanUndo() const {
  FourInARow* board = Board();
  if (!OfflineMode() || !board || board->tweeningChip || !LocalHumanMayMove()) return false;
  const size_t needed = Game::gameMode == GameModes::PlayerVsAI ? 2 : 1;
  return board->uiChips.size() >= needed;
}

void UIGameSceneController::RefreshHintUndoButtons() {
  // NOTE: online the stand-in computer plays under a player's name too, so the mode, not the seat,
  // decides: an online match never offers them.
  const bool offered = !Game::isOnlineGame();
  auto refresh = [offered](const Ref<Button>& button, bool pressable) {
    if (!button) return;
    if (button->gameObject()->activeSelf() != offered) button->gameObject()->SetActive(offered);
    button->interactable = offered && pressable;
  };
  refresh(hintButton, CanHint());
  refresh(undoButton, CanUndo());
}

void UIGameSceneController::ShowHint() {
  if (!CanHint()) return;
  FourInARow* board = Board();
  board->FindHint([ref = Ref<FourInARow>(board)](int column) {
    if (ref && column >= 0) ref->ShowHint(column);
  });
}

void UIGameSceneController::UndoMove() {
  if (!CanUndo()) return;
  GameManager* gm = GameManager::instance;
  FourInARow* board = Board();
  if (Game::gameMode == GameModes::PlayerVsAI) {
    // The player is to move: the computer's reply and the player's drop before it go; the turn
    // stays with the player.
    board->TakeBackDrops(2);
  } else if (board->TakeBackDrops(1)) {
    gm->ChangePlayerTurn(-1);
  }
  Log::Info("UndoMove");
}

}  // namespace fourinarow
