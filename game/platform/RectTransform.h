// RectTransform: every scene object's layout rectangle, in the parent's space.
//
// The rectangle follows the usual anchored layout: anchors are fractions of the parent's rectangle,
// the pivot is a fraction of the object's own rectangle, `anchoredPosition` moves the pivot away from
// the anchor reference point, and `sizeDelta` is the size beyond the anchors' span. Coordinates are
// y-up. Scale and rotation (degrees, counter-clockwise) turn about the pivot.
#pragma once

#include "Math.h"

namespace fourinarow {

class GameObject;

// A 2D affine transform: p' = (a c; b d) p + (tx, ty).
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Affine2 operator*(const Affine2& o) const {  // this after o
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  Affine2 Inverse() const;
  static Affine2 Translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Affine2 ScaleRotate(Vec2 scale, float degrees);
};

struct RectTransform {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 localScale{1, 1};
  float rotation = 0;  // degrees about the pivot

  // Convenience: a fixed-size rectangle centred on its anchor point.
  void SetAnchors(Vec2 min, Vec2 max) { anchorMin = min; anchorMax = max; }
  void StretchToParent() { anchorMin = {0, 0}; anchorMax = {1, 1}; sizeDelta = {0, 0}; anchoredPosition = {0, 0}; }
};

// Layout queries over the tree. The root's parent rectangle is the canvas (see Canvas).
class Layout {
 public:
  // The object's rectangle in its own local space (relative to its pivot), before scale/rotation.
  static Rect LocalRect(const GameObject* object);
  // The object's size after anchors and sizeDelta.
  static Vec2 Size(const GameObject* object);
  // Local space of `object` to canvas (world) space.
  static Affine2 LocalToWorld(const GameObject* object);
  // A point in world space (canvas units, y-up) to the object's local space.
  static Vec2 WorldToLocal(const GameObject* object, Vec2 world);
  static Vec2 LocalToWorldPoint(const GameObject* object, Vec2 local) { return LocalToWorld(object).Apply(local); }
  // The world position of the object's pivot.
  static Vec2 WorldPosition(const GameObject* object);
  // Moves the object so its pivot lands on `world` (changes anchoredPosition).
  static void SetWorldPosition(GameObject* object, Vec2 world);
  // Position of the pivot in the parent's local space ("local position").
  static Vec2 LocalPosition(const GameObject* object);
  static void SetLocalPosition(GameObject* object, Vec2 local);
  // The world-space rectangle of the canvas root objects are laid out in.
  static void SetCanvasRect(Rect rect);
  static Rect CanvasRect();
};

}  // namespace fourinarow
