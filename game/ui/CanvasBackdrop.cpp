// CanvasBackdrop: the object's rectangle from the canvas and its parent's transform.
#include "ui/CanvasBackdrop.h"

#include <cmath>

#include "platform/GameObject.h"
#include "platform/RectTransform.h"

namespace fourinarow {

void CanvasBackdrop::Cover() {
  RectTransform& t = rect();
  const Rect canvas = Layout::CanvasRect();
  t.anchorMin = t.anchorMax = {0.5f, 0.5f};
  t.pivot = {0.5f, 0.5f};
  t.localScale = {1, 1};
  t.rotation = 0;
  Vec2 parentScale{1, 1};
  if (const GameObject* parent = gameObject()->parent()) {
    const Affine2 toWorld = Layout::LocalToWorld(parent);
    parentScale = {std::hypot(toWorld.a, toWorld.b), std::hypot(toWorld.c, toWorld.d)};
  }
  if (parentScale.x <= 0 || parentScale.y <= 0) return;
  // NOTE: a unit past each edge, so that rounding through the parents' scale never leaves it a
  // hair smaller than the canvas (the layout takes "as large as the canvas" for a backdrop).
  t.sizeDelta = {(canvas.width + 2 * BLEED) / parentScale.x, (canvas.height + 2 * BLEED) / parentScale.y};
  Layout::SetWorldPosition(gameObject(), {canvas.x + canvas.width / 2, canvas.y + canvas.height / 2});
}

}  // namespace fourinarow
