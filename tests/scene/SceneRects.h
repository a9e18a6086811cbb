// Rectangles of scene objects on the canvas, for the layout tests: an object's bounds (its own and
// its parents' scale and rotation included), whether two overlap and whether one lies inside another.
//
//   EXPECT_TRUE(Inside(Bounds(button), Layout::CanvasRect()));
#pragma once

#include <algorithm>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/RectTransform.h"

namespace fourinarow::testing {

// The canvas rectangle around an object's rectangle.
inline Rect Bounds(const GameObject* object) {
  const Rect local = Layout::LocalRect(object);
  const Affine2 toWorld = Layout::LocalToWorld(object);
  const Vec2 corners[4] = {toWorld.Apply(local.Min()), toWorld.Apply({local.x + local.width, local.y}),
                           toWorld.Apply(local.Max()), toWorld.Apply({local.x, local.y + local.height})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (Vec2 c : corners) {
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// True when the two share more than an edge.
inline bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// True when `inner` lies in `outer`, give or take half a unit of rounding.
inline bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f &&
         inner.x + inner.width <= outer.x + outer.width + 0.5f &&
         inner.y + inner.height <= outer.y + outer.height + 0.5f;
}

}  // namespace fourinarow::testing
