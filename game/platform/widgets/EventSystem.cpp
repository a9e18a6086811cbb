// EventSystem: hit-testing in draw order and the press, click, drag and text-focus rules.
#include "platform/widgets/EventSystem.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

bool IsRaycastTarget(const GameObject* object) {
  for (const auto& c : object->components())
    if (auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->raycastTarget && g->isActiveAndEnabled()) return true;
  return false;
}

bool BlocksSubtree(const GameObject* object) {
  // Being inside a group that blocks raycasts does not matter here; one enabled group with the
  // flag off is enough to drop the whole subtree.
  for (const auto& c : object->components())
    if (auto* group = dynamic_cast<const CanvasGroup*>(c.get()); group && group->enabled() && !group->blocksRaycasts)
      return true;
  return false;
}

bool ClipsChildren(const GameObject* object) {
  for (const auto& c : object->components())
    if (auto* scroll = dynamic_cast<const ScrollRect*>(c.get()); scroll && scroll->isActiveAndEnabled()) return true;
  return false;
}

// Whether the canvas point lies inside the object's rectangle, its transform included.
bool Contains(const GameObject* object, Vec2 canvasPoint) {
  Affine2 toWorld = Layout::LocalToWorld(object);
  // An object squashed to zero area has no inverse transform, so no point can be inside it.
  if (std::fabs(toWorld.a * toWorld.d - toWorld.b * toWorld.c) < 1e-12f) return false;
  return Layout::LocalRect(object).Contains(toWorld.Inverse().Apply(canvasPoint));
}

// Appends the hits of the subtree in draw order (bottom first).
void Collect(GameObject* node, Vec2 canvasPoint, std::vector<GameObject*>& hits) {
  if (!node->activeSelf() || node->isPendingDestroy() || BlocksSubtree(node)) return;
  bool inside = Contains(node, canvasPoint);
  if (inside && IsRaycastTarget(node)) hits.push_back(node);
  // Children may reach beyond their parent's rectangle, so missing the parent does not end the
  // walk. Only an active ScrollRect cuts its subtree off at its own edge.
  if (!inside && ClipsChildren(node)) return;
  for (GameObject* child : node->children()) Collect(child, canvasPoint, hits);
}

template <typename Handler>
bool HasHandler(const GameObject* object) {
  for (const auto& c : object->components())
    if (c->isActiveAndEnabled() && dynamic_cast<Handler*>(c.get())) return true;
  return false;
}

// The nearest object, from `hit` up through its ancestors, with an enabled `Handler`.
template <typename Handler>
GameObject* FindReceiver(GameObject* hit) {
  for (GameObject* o = hit; o; o = o->parent())
    if (HasHandler<Handler>(o)) return o;
  return nullptr;
}

// Calls `call` on every enabled component of `object` that implements `Handler`.
template <typename Handler, typename Call>
void Send(GameObject* object, Call call) {
  // Callers may pass a receiver that has gone since the press; the event is then dropped.
  if (!object || !object->IsAlive()) return;
  // NOTE: a handler may add or disable components of this object; work on a snapshot and check
  // each one again before calling it.
  std::vector<Ref<Component>> receivers;
  for (const auto& c : object->components())
    if (dynamic_cast<Handler*>(c.get())) receivers.push_back(c.get());
  for (auto& ref : receivers) {
    Component* c = ref.get();
    // An earlier receiver may have removed or disabled this component, so it is tested at its turn
    // and not when the list was built.
    if (c && c->isActiveAndEnabled()) call(*dynamic_cast<Handler*>(c));
  }
}

bool IsAncestorOrSelf(const GameObject* ancestor, const GameObject* object) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

void EventSystem::OnEnable() { current = this; }

void EventSystem::OnDisable() {
  if (current == this) current = nullptr;
  // Open presses are dropped without OnPointerUp or OnEndDrag; a later PointerUp for them finds
  // nothing and returns.
  _pointers.clear();
}

std::vector<GameObject*> EventSystem::RaycastAll(Vec2 screenPos) const {
  std::vector<GameObject*> hits;
  Engine* engine = Engine::instance();
  if (!engine) return hits;
  Vec2 canvasPoint = CanvasScaler::ScreenToCanvas(screenPos);
  for (GameObject* root : engine->roots()) Collect(root, canvasPoint, hits);
  // Collect lists the bottom object first, so reversing puts the topmost at the front, where
  // Raycast takes it.
  return {hits.rbegin(), hits.rend()};
}

GameObject* EventSystem::Raycast(Vec2 screenPos) const {
  std::vector<GameObject*> hits = RaycastAll(screenPos);
  return hits.empty() ? nullptr : hits.front();
}

float EventSystem::dragThresholdPixels() const {
  float dpi = Device::dpi();
  // A threshold of 10 becomes 20 pixels at 320 dpi. When the device reports no dpi, the threshold
  // is used as plain pixels.
  return dragThreshold * (dpi > 0 ? dpi / 160.0f : 1.0f);
}

// Copies the weak references into the raw pointers that handlers see. It has to run again before a
// dispatch whenever handlers may have run since, or the event data could still name an object that
// is gone.
void EventSystem::Refresh(PointerState& pointer) {
  pointer.data.pointerPress = pointer.pressReceiver.get();
  pointer.data.pointerDrag = pointer.dragReceiver.get();
}

void EventSystem::PointerDown(int pointerId, Vec2 screenPos) {
  if (_pointers.count(pointerId)) PointerUp(pointerId, screenPos);  // a lost release: finish that press first

  GameObject* hit = Raycast(screenPos);
  // Pressing the focused field or one of its descendants keeps the edit going. Otherwise the edit
  // ends here, before the new press is recorded or OnPointerDown is sent.
  if (InputField* field = focusedField(); field && !(hit && IsAncestorOrSelf(field->gameObject(), hit))) ClearFocus();

  PointerState& pointer = _pointers[pointerId];
  pointer.data.pointerId = pointerId;
  pointer.data.position = screenPos;
  pointer.data.pressPosition = screenPos;
  pointer.data.delta = {0, 0};
  pointer.data.pointerCurrentRaycast = hit;
  pointer.data.dragging = false;
  pointer.data.eligibleForClick = true;
  GameObject* down = hit ? FindReceiver<IPointerDownHandler>(hit) : nullptr;
  GameObject* click = hit ? FindReceiver<IPointerClickHandler>(hit) : nullptr;
  // An object that handles only clicks still counts as pressed, so it can get OnPointerUp later,
  // but OnPointerDown goes to `down` alone.
  pointer.pressReceiver = down ? down : click;
  pointer.clickReceiver = click;
  pointer.dragReceiver = hit ? FindReceiver<IDragHandler>(hit) : nullptr;
  Refresh(pointer);
  Send<IPointerDownHandler>(down, [&](IPointerDownHandler& h) { h.OnPointerDown(pointer.data); });
}

void EventSystem::PointerMove(int pointerId, Vec2 screenPos) {
  auto it = _pointers.find(pointerId);
  if (it == _pointers.end()) {
    // Hovering: only the object under the pointer hears it.
    GameObject* hit = Raycast(screenPos);
    GameObject* receiver = hit ? FindReceiver<IPointerMoveHandler>(hit) : nullptr;
    if (!receiver) return;
    PointerEventData hover;
    hover.pointerId = pointerId;
    hover.position = screenPos;
    hover.pressPosition = screenPos;
    hover.pointerCurrentRaycast = hit;
    Send<IPointerMoveHandler>(receiver, [&](IPointerMoveHandler& h) { h.OnPointerMove(hover); });
    return;
  }
  PointerState& pointer = it->second;
  // The delta needs the old position, so it is taken before the position is overwritten.
  pointer.data.delta = screenPos - pointer.data.position;
  pointer.data.position = screenPos;
  pointer.data.pointerCurrentRaycast = Raycast(screenPos);
  Refresh(pointer);
  GameObject* drag = pointer.dragReceiver.get();
  // Without a drag receiver the press never turns into a drag, so the click stays possible however
  // far the pointer moves.
  if (!drag) return;

  if (!pointer.data.dragging) {
    // The distance is measured from the press point, not from the last move, so many small steps
    // add up. With a threshold of 10, moves to 4, 8 and 12 pixels away start the drag on the
    // third.
    if (Vec2::Distance(screenPos, pointer.data.pressPosition) < dragThresholdPixels()) return;
    pointer.data.dragging = true;
    // Nothing sets this back during the press, so returning to the starting point does not bring
    // the click back.
    pointer.data.eligibleForClick = false;
    // The press on another object (a button inside a scroll view) is let go.
    if (GameObject* press = pointer.pressReceiver.get(); press && press != drag) {
      Send<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(pointer.data); });
      // Cleared so that PointerUp does not send this object a second OnPointerUp.
      pointer.pressReceiver = nullptr;
      Refresh(pointer);
    }
    Send<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(pointer.data); });
  }
  // The handlers above may have ended this press, which erases the entry `pointer` refers to; the
  // id is looked up before the entry is used again.
  if (_pointers.count(pointerId) == 0) return;
  Refresh(pointer);
  // The move that crosses the threshold delivers OnBeginDrag and then this OnDrag, with the same
  // delta.
  Send<IDragHandler>(pointer.dragReceiver.get(), [&](IDragHandler& h) { h.OnDrag(pointer.data); });
}

void EventSystem::PointerUp(int pointerId, Vec2 screenPos) {
  auto it = _pointers.find(pointerId);
  if (it == _pointers.end()) return;
  // The press ends here whatever the handlers do.
  PointerState pointer = std::move(it->second);
  // The state is moved out and erased before any handler runs, so IsPointerPressed is already
  // false inside them and a nested PointerUp for this id returns at once.
  _pointers.erase(it);
  pointer.data.delta = screenPos - pointer.data.position;
  pointer.data.position = screenPos;
  GameObject* hit = Raycast(screenPos);
  pointer.data.pointerCurrentRaycast = hit;
  Refresh(pointer);

  Send<IPointerUpHandler>(pointer.pressReceiver.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(pointer.data); });

  GameObject* click = pointer.clickReceiver.get();
  // Receivers are compared, not the objects hit: pressing a button's icon and releasing on its
  // label is still a click if both lead up to the same button.
  if (pointer.data.eligibleForClick && click && hit && FindReceiver<IPointerClickHandler>(hit) == click) {
    Send<IPointerClickHandler>(click, [&](IPointerClickHandler& h) { h.OnPointerClick(pointer.data); });
  }
  if (pointer.data.dragging) {
    // OnPointerUp has run since the last refresh and may have changed what the references resolve
    // to.
    Refresh(pointer);
    Send<IEndDragHandler>(pointer.dragReceiver.get(), [&](IEndDragHandler& h) { h.OnEndDrag(pointer.data); });
  }
}

InputField* EventSystem::focusedField() const {
  InputField* field = _focused.get();
  // A field that has ended its own edit reads as no focus, even though the reference still points
  // to it.
  return field && field->isFocused() ? field : nullptr;
}

void EventSystem::SetFocusedField(InputField* field) {
  InputField* previous = focusedField();
  // The new field is stored before the old one is deactivated, so code that runs during the
  // deactivation already sees the new focus. `previous` must be read first, and focusing the same
  // field again does not end its edit.
  _focused = field;
  if (previous && previous != field) previous->DeactivateInputField();
}

void EventSystem::TextInput(const std::string& utf8) {
  if (InputField* field = focusedField()) field->InsertText(utf8);
}

void EventSystem::KeyBackspace() {
  if (InputField* field = focusedField()) field->Backspace();
}

void EventSystem::KeyReturn() { ClearFocus(); }

}  // namespace fourinarow
