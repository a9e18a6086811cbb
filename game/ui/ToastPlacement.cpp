// ToastPlacement: the toast's height, clear of the buttons that take taps.
#include "ui/ToastPlacement.h"

#include <algorithm>
#include <cmath>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

// The canvas rectangle around an object's rectangle (its scale and rotation included).
Rect WorldBounds(const GameObject* object) {
  Rect local = Layout::LocalRect(object);
  Affine2 toWorld = Layout::LocalToWorld(object);
  Vec2 corners[4] = {toWorld.Apply(local.Min()), toWorld.Apply({local.x + local.width, local.y}), toWorld.Apply(local.Max()),
                     toWorld.Apply({local.x, local.y + local.height})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (Vec2 c : corners) {
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Overlap(const Rect& a, const Rect& b, float margin) {
  return a.x < b.x + b.width + margin && b.x < a.x + a.width + margin && a.y < b.y + b.height + margin &&
         b.y < a.y + a.height + margin;
}

bool IsAncestorOrSelf(const GameObject* ancestor, const GameObject* object) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

void CollectButtons(GameObject* node, std::vector<Button*>& out) {
  if (!node->activeSelf() || node->isPendingDestroy()) return;
  if (auto* button = node->GetComponent<Button>(); button && button->isActiveAndEnabled())
    out.push_back(button);
  for (GameObject* child : node->children()) CollectButtons(child, out);
}

}  // namespace

void ToastPlacement::Awake() {
  _spotX = rect().anchoredPosition.x;
  _spotY = rect().anchoredPosition.y;
  _spotScale = rect().localScale;
}

Rect ToastPlacement::ToastRect() const { return WorldBounds(gameObject()); }

std::vector<ToastPlacement::Candidate> ToastPlacement::Buttons() const {
  std::vector<Candidate> found;
  Engine* engine = Engine::instance();
  if (!engine) return found;
  std::vector<Button*> buttons;
  for (GameObject* root : engine->roots()) CollectButtons(root, buttons);
  const Rect canvas = Layout::CanvasRect();
  for (Button* button : buttons) {
    GameObject* object = button->gameObject();
    if (IsAncestorOrSelf(gameObject(), object)) continue;
    Rect bounds = WorldBounds(object);
    if (bounds.width <= 0 || bounds.height <= 0) continue;
    // A backdrop that closes its window on a tap anywhere is no button to keep clear of.
    if (bounds.width >= canvas.width && bounds.height >= canvas.height) continue;
    found.push_back({bounds, object});
  }
  return found;
}

bool ToastPlacement::Tappable(Candidate& button) const {
  if (button.tappable < 0) {
    // A button under a window's or a dialog's backdrop takes no taps: what a tap at its centre
    // reaches is something else.
    EventSystem* events = EventSystem::current;
    GameObject* hit = events ? events->Raycast(CanvasScaler::CanvasToScreen(button.bounds.Center())) : button.object;
    button.tappable = hit && IsAncestorOrSelf(button.object, hit) ? 1 : 0;
  }
  return button.tappable == 1;
}

std::vector<Rect> ToastPlacement::TappableButtons() const {
  std::vector<Rect> rects;
  for (Candidate& button : Buttons())
    if (Tappable(button)) rects.push_back(button.bounds);
  return rects;
}

void ToastPlacement::Place() {
  GameObject* parent = gameObject()->parent();
  if (!parent || !_spotY) return;
  // NOTE: the hit test behind "takes taps" walks the scene, so it runs only for the buttons a
  // height being tried would cover.
  std::vector<Candidate> buttons = Buttons();
  RectTransform& t = rect();
  const Rect area = WorldBounds(parent);
  // Tried at its own width and column first.
  t.localScale = _spotScale;
  t.anchoredPosition.x = _spotX;
  const Rect now = ToastRect();
  const float height = now.height;
  // The toast's bottom edge in canvas units for an anchored height, and back.
  const float bottomAtZero = now.y - t.anchoredPosition.y;
  auto rectAt = [&](float anchoredY) { return Rect{now.x, bottomAtZero + anchoredY, now.width, height}; };
  auto fits = [&](float anchoredY) {
    Rect r = rectAt(anchoredY);
    if (r.y < area.y + MARGIN || r.y + r.height > area.y + area.height - MARGIN) return false;
    for (Candidate& b : buttons)
      if (Overlap(r, b.bounds, MARGIN) && Tappable(b)) return false;
    return true;
  };
  // Its own spot, else the nearest height just above or below a button or at an edge.
  float best = *_spotY;
  if (!fits(best)) {
    std::vector<float> candidates = {area.y + MARGIN - bottomAtZero,
                                     area.y + area.height - MARGIN - height - bottomAtZero};
    for (const Candidate& b : buttons) {
      candidates.push_back(b.bounds.y + b.bounds.height + MARGIN + 0.5f - bottomAtZero);  // just above it
      candidates.push_back(b.bounds.y - MARGIN - 0.5f - height - bottomAtZero);           // just below it
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](float a, float b) { return std::fabs(a - *_spotY) < std::fabs(b - *_spotY); });
    bool found = false;
    for (float y : candidates) {
      if (!fits(y)) continue;
      best = y;
      found = true;
      break;
    }
    // No height is free (a window as tall as a landscape canvas): beside the buttons, as wide as
    // the side leaves.
    if (!found && PlaceBeside(buttons, area, now)) return;
  }
  t.localScale = _spotScale;
  t.anchoredPosition = {_spotX, best};
}

bool ToastPlacement::PlaceBeside(std::vector<Candidate>& buttons, const Rect& area, const Rect& now) {
  float left = area.x + area.width, right = area.x;
  for (Candidate& b : buttons) {
    if (!Tappable(b)) continue;
    left = std::min(left, b.bounds.x);
    right = std::max(right, b.bounds.x + b.bounds.width);
  }
  if (left > right) return false;
  const float leftSide = left - area.x - 2 * MARGIN, rightSide = area.x + area.width - right - 2 * MARGIN;
  const float side = std::max(leftSide, rightSide);
  RectTransform& t = rect();
  const float unscaledWidth = now.width / std::fabs(t.localScale.x);
  if (side <= 0 || unscaledWidth <= 0) return false;
  const float scale = std::min(1.0f, side / unscaledWidth);
  const float centre = leftSide >= rightSide ? area.x + MARGIN + side / 2 : right + MARGIN + side / 2;
  t.localScale = _spotScale * scale;
  t.anchoredPosition = {centre - (area.x + area.width / 2), *_spotY};
  return true;
}

}  // namespace fourinarow
