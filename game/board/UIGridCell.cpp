// UIGridCell: drags over the board.
#include "board/UIGridCell.h"

#include "board/FourInARow.h"
#include "platform/GameObject.h"

namespace fourinarow {

void UIGridCell::OnPointerDown(PointerEventData&) { pointerDown = true; }

void UIGridCell::OnPointerUp(PointerEventData&) { pointerDown = false; }

void UIGridCell::OnBeginDrag(PointerEventData&) {}

void UIGridCell::OnDrag(PointerEventData& data) {
  BoardMatch* match = board ? board->match.get() : nullptr;
  if (BoardLineIndicator* indicator = match ? match->boardLineIndicator() : nullptr)
    indicator->TweenLineIndicator(data.position, data.dragging);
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
