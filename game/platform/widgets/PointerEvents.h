// Pointer events: what a component implements to hear taps and drags on its object.
//
// The EventSystem finds the topmost raycast target under the pointer and sends the events to the
// nearest object (it or an ancestor) with a handler. A press that turns into a drag is no longer a
// click; the end of a drag goes to the object where the drag began, with the object under the
// pointer at release in `pointerCurrentRaycast`.
#pragma once

#include "platform/Math.h"

namespace fourinarow {

class GameObject;

struct PointerEventData {
  int pointerId = 0;
  Vec2 position;       // screen pixels, y-up
  Vec2 delta;          // since the last event
  Vec2 pressPosition;  // where the press began
  GameObject* pointerPress = nullptr;          // receiver of the press
  GameObject* pointerDrag = nullptr;           // receiver of the drag
  GameObject* pointerCurrentRaycast = nullptr; // topmost raycast target under the pointer now
  bool dragging = false;
  bool eligibleForClick = false;
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& data) = 0;
};
// A pointer moving over the object with nothing pressed (a desktop mouse; fingers never hover).
class IPointerMoveHandler {
 public:
  virtual ~IPointerMoveHandler() = default;
  virtual void OnPointerMove(PointerEventData& data) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& data) = 0;
};

}  // namespace fourinarow
