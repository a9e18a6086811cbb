// Layout: anchored rectangles composed up the tree.
#include "RectTransform.h"

#include <cmath>
#include <numbers>

#include "GameObject.h"
#include "ProcessState.h"

namespace fourinarow {
namespace {
constexpr Rect DEFAULT_CANVAS{0, 0, 1080, 1920};
Rect gCanvasRect = DEFAULT_CANVAS;  // the scene's canvas scaler sets it
const ProcessState::Registrar gLayoutState{"Layout", StateLayer::ENGINE, StateScope::Run,
                                           [] { gCanvasRect = DEFAULT_CANVAS; }};

// The parent's rectangle in the parent's local space, or the canvas for a root.
Rect ParentRect(const GameObject* object) {
  const GameObject* parent = object->parent();
  if (!parent) return gCanvasRect;
  // This rectangle is relative to the parent's pivot, so its minimum corner is usually negative.
  // Size and ParentRect call each other up the tree until a root falls back to the canvas.
  return Layout::LocalRect(parent);
}

// The pivot's position in the parent's local space.
Vec2 PivotInParent(const GameObject* object) {
  const RectTransform& t = object->rect();
  Rect pr = ParentRect(object);
  // Example: on the default canvas, both anchors at (0.5, 0.5) meet at (540, 960), and the pivot
  // term adds nothing because their span is zero. With stretched anchors the pivot picks a point
  // within the span.
  Vec2 aMin = pr.Min() + pr.Size().Scaled(t.anchorMin);
  Vec2 aMax = pr.Min() + pr.Size().Scaled(t.anchorMax);
  return aMin + (aMax - aMin).Scaled(t.pivot) + t.anchoredPosition;
}
}  // namespace

Affine2 Affine2::Inverse() const {
  float det = a * d - b * c;
  // A singular matrix, such as one from a zero scale, has no inverse; the identity is returned
  // instead of dividing by zero.
  if (std::fabs(det) < 1e-12f) return {};
  float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The translation is the inverse matrix applied to (tx, ty) and negated, which undoes the
  // original move.
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Affine2 Affine2::ScaleRotate(Vec2 scale, float degrees) {
  float rad = degrees * std::numbers::pi_v<float> / 180.0f;
  float cs = std::cos(rad), sn = std::sin(rad);
  return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, 0, 0};
}

Vec2 Layout::Size(const GameObject* object) {
  const RectTransform& t = object->rect();
  Rect pr = ParentRect(object);
  // Anchors from (0, 0) to (1, 1) on a 1080 by 1920 canvas with a sizeDelta of (-40, 0) give 1040
  // by 1920. Equal anchors leave sizeDelta as the whole size.
  Vec2 span = pr.Size().Scaled(t.anchorMax - t.anchorMin);
  return span + t.sizeDelta;
}

Rect Layout::LocalRect(const GameObject* object) {
  Vec2 size = Size(object);
  Vec2 min = -size.Scaled(object->rect().pivot);
  return {min.x, min.y, size.x, size.y};
}

Affine2 Layout::LocalToWorld(const GameObject* object) {
  const RectTransform& t = object->rect();
  // The right-hand factor applies first: points are scaled and rotated around the pivot, which is
  // the local origin, and then moved to the pivot's place in the parent.
  Affine2 local = Affine2::Translation(PivotInParent(object)) * Affine2::ScaleRotate(t.localScale, t.rotation);
  if (const GameObject* parent = object->parent()) return LocalToWorld(parent) * local;
  return local;
}

Vec2 Layout::WorldToLocal(const GameObject* object, Vec2 world) { return LocalToWorld(object).Inverse().Apply(world); }

Vec2 Layout::WorldPosition(const GameObject* object) { return LocalToWorld(object).Apply({0, 0}); }

void Layout::SetWorldPosition(GameObject* object, Vec2 world) {
  Vec2 inParent = world;
  // A root object skips this step because its parent space is already world space.
  if (const GameObject* parent = object->parent()) inParent = LocalToWorld(parent).Inverse().Apply(world);
  SetLocalPosition(object, inParent);
}

Vec2 Layout::LocalPosition(const GameObject* object) { return PivotInParent(object); }

void Layout::SetLocalPosition(GameObject* object, Vec2 local) {
  Vec2 current = PivotInParent(object);
  // Only the difference is added, so the anchors and size keep their values and the pivot still
  // lands exactly on the requested point.
  object->rect().anchoredPosition += local - current;
}

void Layout::SetCanvasRect(Rect rect) { gCanvasRect = rect; }
Rect Layout::CanvasRect() { return gCanvasRect; }

}  // namespace fourinarow
