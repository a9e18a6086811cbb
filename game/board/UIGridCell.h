// UIGridCell: the component on every cell view. It knows its cell (index and tap position) and
// follows drags over the board: each drag event moves the line indicator, and a drag released over
// a cell view drops into that view's column. Taps arrive through the view's button instead.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/widgets/PointerEvents.h"

namespace fourinarow {

class FourInARow;

class UIGridCell : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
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
  void OnBeginDrag(PointerEventData& data) override;
  // Moves the line indicator to the pointer's screen position.
  void OnDrag(PointerEventData& data) override;
  // Drops into the column of the cell view under the pointer, if there is one.
  void OnEndDrag(PointerEventData& data) override;
};

}  // namespace fourinarow
