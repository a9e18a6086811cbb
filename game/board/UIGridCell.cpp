// UIGridCell: drags over the board.
#include "board/UIGridCell.h"

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/GameObject.h"
#include "ui/UIGameSceneController.h"

namespace fourinarow {

void UIGridCell::OnPointerDown(PointerEventData&) { pointerDown = true; }

void UIGridCell::OnPointerUp(PointerEventData&) { pointerDown = false; }

void UIGridCell::OnBeginDrag(PointerEventData&) {}

void UIGridCell::OnDrag(PointerEventData& data) {
  GameManager* gm = GameManager::instance;
  if (gm && gm->uiGameSceneController) gm->uiGameSceneController->TweenLineIndicator(data.position, data.dragging);
}

void UIGridCell::OnEndDrag(PointerEventData& data) {
  pointerDown = false;
  GameObject* over = data.pointerCurrentRaycast;
  UIGridCell* target = over ? over->GetComponentInParent<UIGridCell>() : nullptr;
  if (!target) return;
  FourInARow* grid = target->board ? target->board.get() : board.get();
  if (grid) grid->OnCellTap(target->cellIndex, target->position, false, false);
}

}  // namespace fourinarow
