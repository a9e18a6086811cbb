// KeyboardAim: the keys over the board's columns.
#include "scene/KeyboardAim.h"

#include <algorithm>
#include <cmath>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Input.h"
#include "platform/RectTransform.h"
#include "scene/UIGameSceneController.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

FourInARow* Board() {
  GameManager* gm = GameManager::instance;
  return gm ? gm->fourInARow.get() : nullptr;
}

}  // namespace

void KeyboardAim::Update() {
  bool left = Input::GetKeyDown(KeyCode::Left);
  bool right = Input::GetKeyDown(KeyCode::Right);
  bool drop = Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space) ||
              Input::GetKeyDown(KeyCode::Down);
  const bool hint = Input::GetKeyDown(KeyCode::H);
  const bool undo = Input::GetKeyDown(KeyCode::U) || Input::GetKeyDown(KeyCode::Backspace);
  if (!left && !right && !drop && !hint && !undo) return;
  // Keys belong to the board only on the bare game screen.
  const Ref<GameObject>& indicator = _scene.lineIndicator;
  if (!indicator || !indicator->activeInHierarchy() || _scene.IsAnyWindowOpen() || DialogBox::showingDialog() ||
      DialogBox::showingLoadingScreen() || !_scene.LocalHumanMayMove()) {
    return;
  }
  if (hint) _scene.ShowHint();
  if (undo) _scene.UndoMove();
  if (left) MoveColumn(-1);
  if (right) MoveColumn(+1);
  if (drop) DropAtColumn();
}

int KeyboardAim::Column() const {
  FourInARow* board = Board();
  GameObject* indicator = _scene.lineIndicator.get();
  if (!board || !indicator || board->cellSize <= 0 || board->columnCount() <= 0) return -1;
  float fromLeft = indicator->rect().anchoredPosition.x + board->gridWidth() * 0.5f;
  int column = static_cast<int>(std::floor(fromLeft / static_cast<float>(board->cellSize)));
  return std::clamp(column, 0, board->columnCount() - 1);
}

void KeyboardAim::MoveColumn(int step) {
  FourInARow* board = Board();
  int column = Column();
  if (!board || column < 0) return;
  column = std::clamp(column + step, 0, board->columnCount() - 1);
  // Aim at the column's bottom cell view, as a tap there would.
  FourInARow::Cell* cell = board->GetCell(Vec2(0.0f, static_cast<float>(column)));
  GameObject* view = cell ? board->GetCellRect(*cell) : nullptr;
  if (view) _scene.TweenLineIndicator(Layout::WorldPosition(view));
}

void KeyboardAim::DropAtColumn() {
  FourInARow* board = Board();
  int column = Column();
  if (!board || column < 0) return;
  // The same call as a tap on the column's bottom cell; the board finds the landing cell and
  // refuses a full column itself.
  FourInARow::Cell* bottom = board->GetCell(Vec2(0.0f, static_cast<float>(column)));
  board->OnCellTap(bottom ? bottom->index : column, Vec2(static_cast<float>(column), 0.0f), false, false);
}

}  // namespace fourinarow
