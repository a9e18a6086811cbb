// UIGridCell: the component on every cell view. It knows its cell (index and tap position) and
// follows drags over the board: each drag event moves the line indicator and shows the cell view
// under the pointer pressed (and no other), and a drag released over a cell view drops into that
// view's column. A mouse hovering over the view puts the line indicator over its column. Taps
// arrive through the view's button instead.
#pragma once

#include "platform/Component.h"
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/widgets/PointerEvents.h"

namespace fourinarow {

class FourInARow;

class UIGridCell : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerMoveHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
 public:
  int cellIndex = 0;
  Vec2 position;  // the tap convention: x = column, y = row
  bool pointerDown = false;  // set while a pointer is held on the view; nothing reads it
  Ref<FourInARow> board;

  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  // Hovering: the line indicator over this view's column.
  void OnPointerMove(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  // Moves the line indicator to the pointer's screen position; the view under it looks pressed.
  void OnDrag(PointerEventData& data) override;
  // Drops into the column of the cell view under the pointer, if there is one.
  void OnEndDrag(PointerEventData& data) override;

 private:
  // Shows `view`'s button pressed (null: none) instead of the one shown so far.
  void ShowPressed(GameObject* view, PointerEventData& data);
  Ref<GameObject> _shownPressed;  // during a drag: the view that looks pressed
};

}  // namespace fourinarow
