// EventSystem: turns the driver's pointer and key input into widget events.
//
// The driver (SDL window, headless bot or test) feeds input before the frame's Step; each call
// dispatches at once:
//
//   EventSystem::current->PointerDown(0, {120, 300});   // screen pixels, y up
//   EventSystem::current->PointerUp(0, {120, 300});     // a click on whatever is there
//
// Hit-testing walks the scene in draw order: roots in creation order, each object before its
// children, children in sibling order; later is on top. An object is a raycast target when it has an
// enabled Graphic (Image, Text, an invisible hit area) with `raycastTarget` set and the point lies in
// its rectangle (rotation and scale included). Inactive objects, objects being destroyed, and the
// subtree of an enabled CanvasGroup with `blocksRaycasts` false are skipped. A ScrollRect clips the
// hits of its content to its own rectangle (the viewport), as it clips their drawing.
//
// Events go to the nearest object, from the topmost target up through its ancestors, that has an
// enabled component implementing the handler; every such component on that object receives it.
// - PointerDown: OnPointerDown. The press also picks the click receiver and the drag receiver.
// - PointerMove with nothing pressed (hovering): OnPointerMove on the receiver under the pointer.
// - PointerMove while pressed: once the pointer is `dragThreshold` pixels (at 160 dpi, scaled by
//   Device::dpi()) from where it was pressed, OnBeginDrag then OnDrag on the drag receiver; from then
//   on every move is an OnDrag. A drag cancels the click.
// - PointerUp: OnPointerUp on the press receiver; OnPointerClick when the click receiver of the
//   release point is the one of the press and no drag happened; OnEndDrag on the drag receiver with
//   `pointerCurrentRaycast` = the topmost target under the pointer at release.
// Text: a click on an InputField focuses it; a press anywhere else, or Return, ends the edit
// (onEndEdit). TextInput and KeyBackspace go to the focused field.
//
// NOTE: handlers may destroy objects (deferred to the frame's end) and change the tree; the
// receivers of a press are held by weak reference between calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/ProcessState.h"
#include "platform/widgets/PointerEvents.h"

namespace fourinarow {

class GameObject;
class InputField;

class EventSystem : public Component {
 public:
  // The scene's event system (the last one enabled), or null.
  static inline EventSystem* current = nullptr;
  static inline const ProcessState::Registrar _processState{"EventSystem", StateLayer::ENGINE, StateScope::Run,
                                                            [] { current = nullptr; }};

  // Movement, in pixels at 160 dpi, that turns a press into a drag.
  float dragThreshold = 10;

  void PointerDown(int pointerId, Vec2 screenPos);
  void PointerMove(int pointerId, Vec2 screenPos);
  void PointerUp(int pointerId, Vec2 screenPos);
  void TextInput(const std::string& utf8);
  void KeyBackspace();
  void KeyReturn();

  // Every raycast target under the point, topmost first.
  std::vector<GameObject*> RaycastAll(Vec2 screenPos) const;
  // The topmost raycast target under the point, or null.
  GameObject* Raycast(Vec2 screenPos) const;

  // The drag threshold in this device's pixels.
  float dragThresholdPixels() const;
  // The field that receives typed text, or null.
  InputField* focusedField() const;
  // Makes `field` the one that receives typed text, ending the edit of the previous one. Called by
  // InputField::ActivateInputField; null ends the current edit.
  void SetFocusedField(InputField* field);
  // Ends the current edit (onEndEdit) and forgets the field.
  void ClearFocus() { SetFocusedField(nullptr); }
  // True while the pointer is pressed (between its down and up).
  bool IsPointerPressed(int pointerId) const { return _pointers.count(pointerId) > 0; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  struct PointerState {
    PointerEventData data;
    Ref<GameObject> pressReceiver;
    Ref<GameObject> clickReceiver;
    Ref<GameObject> dragReceiver;
  };
  void Refresh(PointerState& pointer);

  std::map<int, PointerState> _pointers;
  Ref<InputField> _focused;
};

}  // namespace fourinarow
