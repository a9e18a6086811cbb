// OrientationLayout: portrait and landscape places, and panels fitted to the canvas.
#include "ui/OrientationLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/GameObject.h"
#include "platform/RectTransform.h"

namespace fourinarow {

// Keeps each registered object's own anchors and position, or panel's scale, as the values to
// return to, and derives both arrangements from them, so repeated switches do not add up.
// Registering clears _applied, which makes the next LateUpdate apply again even on an unchanged
// canvas. Place reads the object as it stands, so call it while the object is still in its
// portrait place.
void OrientationLayout::Place(GameObject* object, Vec2 anchor, Vec2 position) {
  if (!object) return;
  const RectTransform& t = object->rect();
  _placed.push_back({object, t.anchorMin, t.anchorMax, t.anchoredPosition, anchor, position});
  _applied = false;
}

void OrientationLayout::Fit(GameObject* panel) {
  if (!panel) return;
  _fitted.push_back({panel, panel->rect().localScale});
  _applied = false;
}

void OrientationLayout::LateUpdate() {
  Rect canvas = Layout::CanvasRect();
  if (_applied && canvas.width == _appliedFor.width && canvas.height == _appliedFor.height) return;
  Apply();
}

void OrientationLayout::Apply() {
  const Rect canvas = Layout::CanvasRect();
  _appliedFor = canvas;
  _applied = true;
  _landscape = IsLandscape(canvas);
  for (const Placed& p : _placed) {
    GameObject* object = p.object.get();
    if (!object) continue;
    RectTransform& t = object->rect();
    if (_landscape) {
      t.SetAnchors(p.anchor, p.anchor);
      t.anchoredPosition = p.position;
    } else {
      t.SetAnchors(p.portraitMin, p.portraitMax);
      t.anchoredPosition = p.portraitPosition;
    }
  }
  for (const Fitted& f : _fitted) {
    GameObject* panel = f.panel.get();
    if (!panel) continue;
    Vec2 size = Layout::Size(panel);
    // The room from the panel's centre to the nearer edge each way, for a panel placed off the
    // middle of a parent that covers the canvas.
    const Vec2 offset = panel->rect().anchoredPosition;
    const float roomX = 2 * (canvas.width / 2 - std::fabs(offset.x) - FIT_MARGIN);
    const float roomY = 2 * (canvas.height / 2 - std::fabs(offset.y) - FIT_MARGIN);
    float fit = 1;
    if (size.x > 0 && size.y > 0) fit = std::min({1.0f, roomX / (size.x * f.scale.x), roomY / (size.y * f.scale.y)});
    panel->rect().localScale = f.scale * std::max(fit, 0.1f);
  }
}

}  // namespace fourinarow
