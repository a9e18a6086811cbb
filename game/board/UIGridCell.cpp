// UIGridCell: drags over the board.
#include "board/UIGridCell.h"

#include "board/FourInARow.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

// Follows a drag across the cell views. OnBeginDrag records the starting view as the pressed one,
// OnDrag moves the line indicator and hands the pressed look on through ShowPressed, and OnEndDrag
// clears that look before it plays the cell under the pointer.
void UIGridCell::OnPointerDown(PointerEventData&) { pointerDown = true; }

void UIGridCell::OnPointerUp(PointerEventData&) { pointerDown = false; }

void UIGridCell::OnPointerMove(PointerEventData&) {
  BoardMatch* match = board ? board->match.get() : nullptr;
  if (BoardLineIndicator* indicator = match ? match->boardLineIndicator() : nullptr)
    indicator->HoverLineIndicator(Layout::WorldPosition(gameObject()));
}

void UIGridCell::OnBeginDrag(PointerEventData&) { _shownPressed = gameObject(); }

void UIGridCell::OnDrag(PointerEventData& data) {
  BoardMatch* match = board ? board->match.get() : nullptr;
  if (BoardLineIndicator* indicator = match ? match->boardLineIndicator() : nullptr)
    indicator->TweenLineIndicator(data.position, data.dragging);
  GameObject* over = data.pointerCurrentRaycast;
  // The raycast may hit a child of the cell view, so the cell is looked up among its parents; off
  // the board this gives null and no view stays pressed.
  UIGridCell* cell = over ? over->GetComponentInParent<UIGridCell>() : nullptr;
  ShowPressed(cell ? cell->gameObject() : nullptr, data);
}

void UIGridCell::ShowPressed(GameObject* view, PointerEventData& data) {
  // Drag events repeat over the same view; without this its button would be released and pressed
  // again on each one.
  if (_shownPressed.get() == view) return;
  if (GameObject* previous = _shownPressed.get())
    if (auto* button = previous->GetComponent<Button>()) button->OnPointerUp(data);
  _shownPressed = view;
  if (view)
    if (auto* button = view->GetComponent<Button>()) button->OnPointerDown(data);
}

void UIGridCell::OnEndDrag(PointerEventData& data) {
  pointerDown = false;
  ShowPressed(nullptr, data);
  GameObject* over = data.pointerCurrentRaycast;
  UIGridCell* target = over ? over->GetComponentInParent<UIGridCell>() : nullptr;
  if (!target) return;
  // The target's own board comes first, this cell's board being the fallback.
  FourInARow* grid = target->board ? target->board.get() : board.get();
  if (grid) grid->OnCellTap(target->cellIndex, target->position, false, false);
}

}  // namespace fourinarow
